// Tracker: the camera's settings as control messages reach them: the light
// locked and unlocked, one control set, the controls listed (see tracker.h).
// Layer: the tracker's core (src/core/). Needs the frame source's camera
// controls (ofBaseCameraControls); everything goes through them as the
// settings dialog's changes do: values through setControl and
// applyControls (whose rule sets an automatic mode before what it
// governs), then storeSettings, the dialog's own keeping, at the pace of
// CameraSettingsSaver.
// Cost: a listing of the camera's controls per command (one QUERYCTRL and
// G_CTRL per control); the listing storeSettings makes once per write.
#include <algorithm>
#include <cstdint>
#include <vector>

#include "ofBaseCameraControls.h"
#include "ofCameraAutoModes.h"
#include "ofEscapedText.h"
#include "ofStopRequest.h"
#include "tracker.h"

namespace {
std::string quoted(const std::string& name) { return "\"" + ofEscapedText(name) + "\""; }

std::string rangeOf(const ofCameraControl& control) {
    if (control.type != ofCameraControl::Type::menu)
        return std::to_string(control.minimum) + " to " + std::to_string(control.maximum);
    std::string items;
    for (const auto& item : control.menuItems)
        items += (items.empty() ? "" : ", ") + std::to_string(item.first) + " (" + item.second + ")";
    return "one of " + items;
}

// The control the settings dialog lists as `name`, if it can take `value`.
ofResult<ofCameraControl> settableControl(ofBaseCameraControls& camera, const std::string& name, int value) {
    for (const ofCameraControl& control : camera.listControls()) {
        if (control.name != name || !control.hasValue()) continue;
        if (control.readOnly) return ofError{quoted(name) + " is read-only"};
        if (!control.accepts(value))
            return ofError{quoted(name) + " takes " + rangeOf(control) + ", not " + std::to_string(value)};
        return control;
    }
    return ofError{"the camera has no setting " + quoted(name)};
}
} // namespace

ofBaseCameraControls* Tracker::openCamera(std::string& problem) {
    ofBaseCameraControls* camera = grabber_ ? grabber_->getCameraControls() : nullptr;
    if (ofStopRequested()) {
        // The end has begun: the camera's calls give up now (the control
        // input drops what is refused then, without a word).
        problem = "the program is stopping";
        camera = nullptr;
    } else if (camera == nullptr) {
        problem = "the source is not a camera; it has no settings";
    } else if (!camera->isCameraOpen()) {
        problem = "no camera is open";
        camera = nullptr;
    }
    return camera;
}

std::string Tracker::cameraCommandProblem(const ControlCommand& command) {
    switch (command.kind) {
    case ControlCommand::Kind::cameraLock:
    case ControlCommand::Kind::cameraUnlock:
    case ControlCommand::Kind::cameraSet:
    case ControlCommand::Kind::cameraList: break;
    default: return {};
    }
    std::string problem;
    ofBaseCameraControls* camera = openCamera(problem);
    if (camera != nullptr && command.kind == ControlCommand::Kind::cameraSet) {
        const ofResult<ofCameraControl> control =
            settableControl(*camera, command.name, static_cast<int>(command.values[0]));
        if (!control) problem = control.error().reason;
    }
    if (camera != nullptr && command.kind == ControlCommand::Kind::cameraList && !blobSender_.isOn())
        problem = "there is no OSC destination to send the list to (--osc)";
    return problem.empty() ? problem : std::string(controlAddressOf(command.kind)) + ": " + problem;
}

ofResult<void> Tracker::lockCameraLight(bool locked) {
    const char* const verb = locked ? "lock" : "unlock";
    std::string problem;
    ofBaseCameraControls* camera = openCamera(problem);
    if (camera == nullptr) return ofError{problem};
    const std::vector<ofCameraControl> controls = camera->listControls();
    const ofCameraAutoModes modes = locked ? ofCameraLockValues(controls) : ofCameraUnlockValues(controls);
    const std::string source = ofEscapedText(sourceName());
    if (modes.present.empty())
        return ofError{source + " has no " + ofCameraListedNames(modes.missing, "or") + "; nothing to " + verb};
    // What the camera refuses of them it says itself; the rest is applied and kept.
    camera->applyControls(modes.values);
    cameraSettingsSaver_.changed(
        *camera,
        std::string("light ") + verb + "ed on " + source + ": " + ofCameraListedNames(modes.present) +
            (locked ? " manual at their values now" : " automatic again"),
        modes.missing.empty() ? "" : "; it has no " + ofCameraListedNames(modes.missing, "or"));
    return {};
}

ofResult<void> Tracker::setCameraControl(const std::string& name, int value) {
    std::string problem;
    ofBaseCameraControls* camera = openCamera(problem);
    ofResult<ofCameraControl> control = camera ? settableControl(*camera, name, value) : ofError{problem};
    // The mode is set first when both come: in separate datagrams, or as the light's lock.
    if (control && control->inactive)
        control = ofError{quoted(name) + " is governed by its automatic mode now; lock the light or set the mode to "
                                         "manual first"};
    if (!control) return control.error();
    const std::optional<std::int32_t> applied = camera->setControl(control->id, value);
    if (!applied) return ofError{quoted(name) + " was refused by the camera"}; // which has said why
    cameraSettingsSaver_.changed(*camera, quoted(name) + " of " + ofEscapedText(sourceName()) + " set to " +
                                              std::to_string(*applied));
    return {};
}

ofResult<void> Tracker::sendCameraControls() {
    std::string problem;
    ofBaseCameraControls* camera = openCamera(problem);
    if (camera == nullptr) return ofError{problem};
    if (!blobSender_.isOn()) return ofError{"there is no OSC destination to send them to (--osc)"};
    std::vector<ofCameraControl> listed = camera->listControls();
    listed.erase(std::remove_if(listed.begin(), listed.end(), [](const auto& c) { return !c.hasValue(); }),
                 listed.end());
    blobSender_.sendCameraControls(listed);
    return {};
}
