// ofBaseCameraControls: what a settings dialog needs of a camera whose
// settings can be changed, listed and kept: its controls, the values stored
// for it, and capture that runs while the dialog shows the picture.
// Layer: video.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "ofCameraControl.h"

class ofBaseCameraControls {
public:
    virtual ~ofBaseCameraControls() = default;

    // True while a camera is held; false before a start, after a failed one
    // and while an unplugged camera is away.
    virtual bool isCameraOpen() const = 0;
    // The camera's controls in the order the camera lists them; empty
    // without a camera.
    virtual std::vector<ofCameraControl> listControls() = 0;
    virtual std::optional<ofCameraControl> getControl(std::uint32_t id) = 0;
    // Sets the control and returns the value the camera then reports (it may
    // round or clamp); nothing, with one error line, when it refuses.
    virtual std::optional<std::int32_t> setControl(std::uint32_t id, std::int32_t value) = 0;
    // Applies the values in the one order (ofCameraControlsInApplyOrder),
    // leaving alone a value whose control an automatic mode governs by its
    // turn; one error line for each the camera refuses. True when all went.
    virtual bool applyControls(const ofCameraControlValues& values) = 0;
    // Applies the values stored for this camera, as applyControls does.
    virtual bool applyStoredSettings() = 0;
    // Stores the current values for this camera.
    virtual bool storeSettings() = 0;
};
