// ofCameraControl: one adjustable camera setting as the camera reports it
// (V4L2 control), with its range, its current value and, for menus, the names
// of the valid items. A plain value: reading it again needs a new query.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

struct ofCameraControl {
    enum class Type { Integer, Boolean, Menu, Button };

    std::uint32_t id = 0;
    std::string name;
    Type type = Type::Integer;
    std::int32_t minimum = 0;
    std::int32_t maximum = 0;
    std::int32_t step = 1;
    std::int32_t defaultValue = 0;
    // Not meaningful for buttons (they have no value).
    std::int32_t value = 0;
    // The camera has the control but it cannot be used at all.
    bool disabled = false;
    bool readOnly = false;
    // Can be set but not read back (a relative move): `value` means nothing.
    bool writeOnly = false;
    // Governed by another control now (a manual value while its auto mode is on).
    bool inactive = false;
    // Menus only: (item index, item name) of each valid item, in index order.
    std::vector<std::pair<std::int32_t, std::string>> menuItems;
};
