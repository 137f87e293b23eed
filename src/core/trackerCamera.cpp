// Tracker: the camera's settings as control messages reach them: the light
// locked and unlocked, one control set, the controls listed (see tracker.h).
// Layer: the tracker's core (src/core/). Needs the frame source's camera
// controls (ofBaseCameraControls); everything goes through them as the
// settings dialog's changes do: values through setControl and
// applyControls (whose rule sets an automatic mode before what it
// governs), then storeSettings, the dialog's own keeping.
// Cost: a listing of the camera's controls per command (one QUERYCTRL and
// G_CTRL per control), and the listing storeSettings makes.
#include <algorithm>
#include <cstdint>
#include <vector>

#include "ofBaseCameraControls.h"
#include "ofCameraAutoModes.h"
#include "ofEscapedText.h"
#include "ofLog.h"
#include "tracker.h"

namespace {
const char* const keptForLaterStarts = ", kept for later starts";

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
    if (camera == nullptr) {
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

bool Tracker::lockCameraLight(bool locked) {
    const char* const verb = locked ? "lock" : "unlock";
    std::string problem;
    ofBaseCameraControls* camera = openCamera(problem);
    if (camera == nullptr) {
        ofLogf(OF_LOG_ERROR, "cannot %s the camera's light: %s", verb, problem.c_str());
        return false;
    }
    const std::vector<ofCameraControl> controls = camera->listControls();
    const ofCameraAutoModes modes = locked ? ofCameraLockValues(controls) : ofCameraUnlockValues(controls);
    const std::string source = ofEscapedText(sourceName());
    if (modes.present.empty()) {
        ofLogf(OF_LOG_WARNING, "%s has no %s; nothing to %s", source.c_str(),
               ofCameraListedNames(modes.missing, "or").c_str(), verb);
        return false;
    }
    const bool applied = camera->applyControls(modes.values);
    const bool kept = camera->storeSettings();
    std::string line = std::string("light ") + verb + "ed on " + source + ": " + ofCameraListedNames(modes.present) +
                       (locked ? " manual at their values now" : " automatic again") +
                       (kept ? keptForLaterStarts : "");
    if (!modes.missing.empty()) line += "; it has no " + ofCameraListedNames(modes.missing, "or");
    ofLog(OF_LOG_WARNING, line);
    return applied && kept;
}

bool Tracker::setCameraControl(const std::string& name, int value) {
    std::string problem;
    ofBaseCameraControls* camera = openCamera(problem);
    ofResult<ofCameraControl> control = camera ? settableControl(*camera, name, value) : ofError{problem};
    // The mode is set first when both come: in separate datagrams, or as the light's lock.
    if (control && control->inactive)
        control = ofError{quoted(name) + " is governed by its automatic mode now; lock the light or set the mode to "
                                         "manual first"};
    if (!control) {
        ofLogf(OF_LOG_ERROR, "cannot set a camera setting: %s", control.error().reason.c_str());
        return false;
    }
    const std::optional<std::int32_t> applied = camera->setControl(control->id, value);
    if (!applied) return false; // the camera has said why
    const bool kept = camera->storeSettings();
    ofLogf(OF_LOG_WARNING, "%s of %s set to %d%s", quoted(name).c_str(), ofEscapedText(sourceName()).c_str(), *applied,
           kept ? keptForLaterStarts : "");
    return kept;
}

bool Tracker::sendCameraControls() {
    std::string problem;
    ofBaseCameraControls* camera = openCamera(problem);
    if (camera != nullptr && !blobSender_.isOn()) {
        problem = "there is no OSC destination to send them to (--osc)";
        camera = nullptr;
    }
    if (camera == nullptr) {
        ofLogf(OF_LOG_ERROR, "cannot list the camera's settings: %s", problem.c_str());
        return false;
    }
    std::vector<ofCameraControl> listed = camera->listControls();
    listed.erase(std::remove_if(listed.begin(), listed.end(), [](const auto& c) { return !c.hasValue(); }),
                 listed.end());
    blobSender_.sendCameraControls(listed);
    return true;
}
