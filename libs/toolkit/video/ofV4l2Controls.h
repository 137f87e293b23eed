// ofV4l2Controls: the controls of an open V4L2 device: describing them
// (range, flags, menu items, value), reading and setting one, and applying
// a set of values in the one order (ofCameraControlsInApplyOrder).
// Layer: video.
//
// Calls return error codes (see ofV4l2Types.h) or an ofResult, and say what
// a broken driver made them cut; nothing is logged here: the caller logs
// with its own context.
// Cost: a full listing is one QUERYCTRL and one G_CTRL per control, plus one
// QUERYMENU per menu item.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "ofCameraControl.h"
#include "ofResult.h"
#include "ofV4l2DeviceIo.h"
#include "ofV4l2Types.h"

class ofV4l2Controls {
public:
    // The controls read, and how the reading ended.
    struct Listing {
        // In the driver's order; up to the failure when there was one.
        std::vector<ofCameraControl> controls;
        // The list broke off, or a value could not be read (it stays at its
        // default): the first such error code. 0 otherwise.
        int error = 0;
        // The driver never ended the list; it was cut where it went back.
        bool endless = false;
    };

    explicit ofV4l2Controls(std::shared_ptr<ofV4l2DeviceIo> io);

    // The integer, boolean, menu and button controls of the device open as
    // `fd`, in the driver's order.
    Listing list(int fd);
    // One control, described afresh; nothing when the device does not know it.
    std::optional<ofCameraControl> get(int fd, std::uint32_t id);
    // Sets the control and reads back what the device applied (it may round
    // or clamp); a control that cannot be read back (a button, a write-only
    // one) gives the value that was set. A failed set, or a read-back that
    // failed otherwise, is the error ("setting control 0x980900 to 5: ...").
    ofResult<std::int32_t> set(int fd, std::uint32_t id, std::int32_t value);
    // Sets the values, those applied first before the others (each group in
    // the given order). The auto-mode rule, here alone: a value whose control
    // an automatic mode governs by its turn is left alone. The sets that
    // failed, in order ("setting control 0x980900 to 5: ...").
    std::vector<ofError> apply(int fd, const ofCameraControlValues& values);

private:
    std::optional<ofCameraControl> describe(int fd, const v4l2_queryctrl& query, int& readError);
    int read(int fd, std::uint32_t id, std::int32_t& value);
    int write(int fd, std::uint32_t id, std::int32_t value);

    std::shared_ptr<ofV4l2DeviceIo> io_;
};
