// ofV4l2Controls: the controls of an open V4L2 device: describing them
// (range, flags, menu items, value), reading and setting one, and applying
// a set of values in the one order (ofCameraControlsInApplyOrder).
// Layer: video. Depends on: ofV4l2DeviceIo, ofCameraControl, ofV4l2Types,
// core (log).
//
// Calls return error codes (see ofV4l2Types.h); the caller logs with its own
// context. Only lists that a broken driver never ends get a warning here.
// Cost: a full listing is one QUERYCTRL and one G_CTRL per control, plus one
// QUERYMENU per menu item.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "ofCameraControl.h"
#include "ofV4l2DeviceIo.h"
#include "ofV4l2Types.h"

class ofV4l2Controls {
public:
    // The value a set left in the device, or the step that failed.
    struct SetResult {
        std::int32_t value = 0;
        std::optional<ofV4l2Failure> failure;
    };

    explicit ofV4l2Controls(std::shared_ptr<ofV4l2DeviceIo> io);

    // The integer, boolean, menu and button controls of the device open as
    // `fd`, in the driver's order. A list that broke off, or a value that
    // could not be read, gives its error code with what was read (a value
    // not read stays at its default). `path` names the device in warnings.
    ofV4l2Result<std::vector<ofCameraControl>> list(int fd, const std::string& path);
    // One control, described afresh; nothing when the device does not know it.
    std::optional<ofCameraControl> get(int fd, std::uint32_t id);
    // Sets the control and reads back what the device applied (it may round
    // or clamp); a control that cannot be read back (a button, a write-only
    // one) gives the value that was set. A failed set, or a read-back that
    // failed otherwise, is the failure.
    SetResult set(int fd, std::uint32_t id, std::int32_t value);
    // Sets the values, those applied first before the others (each group in
    // the given order). A value whose control an automatic mode governs by
    // then is left alone. The error codes of the sets that failed, in order.
    std::vector<int> apply(int fd, const ofCameraControlValues& values);

private:
    std::optional<ofCameraControl> describe(int fd, const v4l2_queryctrl& query, int& readError);
    int read(int fd, std::uint32_t id, std::int32_t& value);
    int write(int fd, std::uint32_t id, std::int32_t value);

    std::shared_ptr<ofV4l2DeviceIo> io;
};
