// ofV4l2Controls: control description, reading, setting and the order of a
// set of values (see ofV4l2Controls.h). Layer: video.
#include "ofV4l2Controls.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <string>

namespace {
// "control 0x980900", as the errors name it.
std::string controlName(std::uint32_t id) {
    char hex[16];
    std::snprintf(hex, sizeof hex, "0x%x", id);
    return std::string("control ") + hex;
}

std::string toValue(std::int32_t value) { return " to " + std::to_string(value); }
} // namespace

ofV4l2Controls::ofV4l2Controls(std::shared_ptr<ofV4l2DeviceIo> io) : io_(std::move(io)) {}

int ofV4l2Controls::read(int fd, std::uint32_t id, std::int32_t& value) {
    v4l2_control control{};
    control.id = id;
    if (io_->ioctl(fd, VIDIOC_G_CTRL, &control) != 0) return ofV4l2::lastError();
    value = control.value;
    return 0;
}

int ofV4l2Controls::write(int fd, std::uint32_t id, std::int32_t value) {
    v4l2_control control{};
    control.id = id;
    control.value = value;
    return io_->ioctl(fd, VIDIOC_S_CTRL, &control) == 0 ? 0 : ofV4l2::lastError();
}

// The control `query` describes, with its menu and current value; a failed
// value read leaves the default and its error code in `readError` (when that
// is still 0).
std::optional<ofCameraControl> ofV4l2Controls::describe(int fd, const v4l2_queryctrl& query, int& readError) {
    ofCameraControl control;
    switch (query.type) {
    case V4L2_CTRL_TYPE_INTEGER: control.type = ofCameraControl::Type::integer; break;
    case V4L2_CTRL_TYPE_BOOLEAN: control.type = ofCameraControl::Type::boolean; break;
    case V4L2_CTRL_TYPE_MENU:
    case V4L2_CTRL_TYPE_INTEGER_MENU: control.type = ofCameraControl::Type::menu; break;
    case V4L2_CTRL_TYPE_BUTTON: control.type = ofCameraControl::Type::button; break;
    default: return std::nullopt; // 64-bit, string, class headers: not offered
    }
    control.id = query.id;
    control.name = ofV4l2::fieldText(query.name);
    control.minimum = query.minimum;
    control.maximum = query.maximum;
    control.step = query.step;
    control.defaultValue = query.default_value;
    control.value = query.default_value;
    control.disabled = query.flags & V4L2_CTRL_FLAG_DISABLED;
    control.readOnly = query.flags & (V4L2_CTRL_FLAG_READ_ONLY | V4L2_CTRL_FLAG_GRABBED);
    control.writeOnly = query.flags & V4L2_CTRL_FLAG_WRITE_ONLY;
    control.inactive = query.flags & V4L2_CTRL_FLAG_INACTIVE;
    if (control.type == ofCameraControl::Type::menu) {
        v4l2_querymenu item{};
        item.id = query.id;
        std::int64_t last = std::min<std::int64_t>(query.maximum, std::int64_t{query.minimum} + ofV4l2::listLimit - 1);
        control.menuItemsCut = last < query.maximum;
        for (std::int64_t index = query.minimum; index <= last; ++index) {
            item.index = static_cast<std::uint32_t>(index);
            if (io_->ioctl(fd, VIDIOC_QUERYMENU, &item) != 0) continue; // gaps are allowed
            std::string name =
                query.type == V4L2_CTRL_TYPE_MENU ? ofV4l2::fieldText(item.name) : std::to_string(item.value);
            control.menuItems.emplace_back(static_cast<std::int32_t>(index), name);
        }
    }
    if (control.hasValue()) {
        int error = read(fd, control.id, control.value);
        if (error != 0 && readError == 0) readError = error;
    }
    return control;
}

ofV4l2Controls::Listing ofV4l2Controls::list(int fd) {
    Listing listing;
    if (fd < 0) {
        listing.error = -ENODEV;
        return listing;
    }
    int readError = 0;
    int listEnd = 0;
    v4l2_queryctrl query{};
    query.id = V4L2_CTRL_FLAG_NEXT_CTRL;
    std::uint32_t previousId = 0;
    while (io_->ioctl(fd, VIDIOC_QUERYCTRL, &query) == 0) {
        // Each answer must name a later control than the one asked after; a
        // driver that goes back would list forever.
        if (query.id <= previousId) {
            listing.endless = true;
            listEnd = -EINVAL;
            break;
        }
        previousId = query.id;
        if (auto control = describe(fd, query, readError)) listing.controls.push_back(std::move(*control));
        query.id |= V4L2_CTRL_FLAG_NEXT_CTRL;
    }
    if (listEnd == 0) listEnd = ofV4l2::lastError();
    // The enumeration ends with EINVAL; anything else means it broke off.
    listing.error = listEnd != -EINVAL ? listEnd : readError;
    return listing;
}

std::optional<ofCameraControl> ofV4l2Controls::get(int fd, std::uint32_t id) {
    if (fd < 0) return std::nullopt;
    v4l2_queryctrl query{};
    query.id = id;
    if (io_->ioctl(fd, VIDIOC_QUERYCTRL, &query) != 0) return std::nullopt;
    int readError = 0;
    return describe(fd, query, readError);
}

ofResult<std::int32_t> ofV4l2Controls::set(int fd, std::uint32_t id, std::int32_t value) {
    if (int error = fd < 0 ? -ENODEV : write(fd, id, value))
        return ofError::fromCode("setting " + controlName(id) + toValue(value), error);
    std::int32_t applied = value;
    int readBack = read(fd, id, applied);
    if (readBack == 0) return applied;
    // EACCES: nothing to read back (a button or a write-only control).
    if (readBack == -EACCES) return value;
    return ofError::fromCode("reading back " + controlName(id) + " after setting it" + toValue(value), readBack);
}

// The auto-mode rule, the one place it is applied: a manual value that an
// automatic mode governs (the control is inactive) cannot be set, and the
// modes just set may have changed which ones are governed, so after them
// each control is read again before its value goes.
std::vector<ofError> ofV4l2Controls::apply(int fd, const ofCameraControlValues& values) {
    std::vector<ofError> errors;
    const ofCameraControlValues ordered = ofCameraControlsInApplyOrder(values);
    const bool anyFirst = !ordered.empty() && ordered.front().first.isAppliedFirst();
    for (const auto& [control, value] : ordered) {
        if (!control.isAppliedFirst()) {
            if (anyFirst) {
                std::optional<ofCameraControl> now = get(fd, control.id);
                if (!now || now->inactive) continue;
            } else if (control.inactive) {
                continue;
            }
        }
        if (int error = write(fd, control.id, value))
            errors.push_back(ofError::fromCode("setting " + controlName(control.id) + toValue(value), error));
    }
    return errors;
}
