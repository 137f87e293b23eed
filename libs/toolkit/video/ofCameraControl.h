// ofCameraControl: one adjustable camera setting as the camera reports it
// (V4L2 control), with its range, its current value and, for menus, the names
// of the valid items. A plain value: reading it again needs a new query.
// Layer: video.
//
// The rules every part uses alike, stated once here: which controls a
// settings list shows, which it stores and restores, and which of a set of
// values go to the camera first.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

struct ofCameraControl {
    enum class Type { integer, boolean, menu, button };

    std::uint32_t id = 0;
    std::string name;
    Type type = Type::integer;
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
    // Menus only: the camera claims more items than are read (a broken
    // driver); menuItems holds the first ones.
    bool menuItemsCut = false;

    // Has a value to show: not a button, not write-only, not disabled.
    bool hasValue() const { return type != Type::button && !writeOnly && !disabled; }
    // A value that is stored, and put back: one that can also be set.
    bool isKept() const { return hasValue() && !readOnly; }
    // Goes to the camera before the other values of a set: booleans and
    // menus. The automatic modes are among them, and a mode decides whether
    // the manual values it governs can be set at all (exposure mode before
    // exposure time, automatic white balance before the temperature).
    bool isAppliedFirst() const { return type == Type::boolean || type == Type::menu; }
    // Within the range, and for menus one of the items.
    bool accepts(std::int32_t candidate) const {
        if (candidate < minimum || candidate > maximum) return false;
        if (type != Type::menu) return true;
        for (const auto& item : menuItems)
            if (item.first == candidate) return true;
        return false;
    }
};

// Values for a set of controls, in the order they were given.
using ofCameraControlValues = std::vector<std::pair<ofCameraControl, std::int32_t>>;

// The one order in which a set of values goes to the camera: those applied
// first (isAppliedFirst) before the others, each group in the given order.
inline ofCameraControlValues ofCameraControlsInApplyOrder(ofCameraControlValues values) {
    std::stable_partition(values.begin(), values.end(), [](const auto& entry) { return entry.first.isAppliedFirst(); });
    return values;
}
