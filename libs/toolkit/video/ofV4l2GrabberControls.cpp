// ofV4l2Grabber: the camera's settings, as ofBaseCameraControls: its
// controls read and set through ofV4l2Controls, kept in and applied from
// ofCameraSettingsStore (see ofV4l2Grabber.h). Layer: video.
#include "ofV4l2Grabber.h"

#include "ofFixedTexts.h"
#include "ofLog.h"

std::vector<ofCameraControl> ofV4l2Grabber::listControls() { return listCameraControls().controls; }

// The camera's controls, with one warning for each list its driver never ended.
ofV4l2Controls::Listing ofV4l2Grabber::listCameraControls() {
    ofV4l2Controls::Listing listing = controls_.list(stream_.descriptor());
    for (const ofCameraControl& control : listing.controls) reportCutMenu(control);
    if (listing.endless)
        ofLogf(OF_LOG_WARNING, "ofV4l2Grabber: %s: the control list does not end; the first %zu are used",
               camera_.path.c_str(), listing.controls.size());
    return listing;
}

void ofV4l2Grabber::reportCutMenu(const ofCameraControl& control) {
    if (control.menuItemsCut)
        ofLogf(OF_LOG_WARNING, "ofV4l2Grabber: menu \"%s\" claims items %i..%i; only the first %u are read",
               control.name.c_str(), control.minimum, control.maximum, ofV4l2::listLimit);
}

std::optional<ofCameraControl> ofV4l2Grabber::getControl(std::uint32_t id) {
    std::optional<ofCameraControl> control = controls_.get(stream_.descriptor(), id);
    if (control) reportCutMenu(*control);
    return control;
}

std::optional<std::int32_t> ofV4l2Grabber::setControl(std::uint32_t id, std::int32_t value) {
    if (!stream_.isOpen()) return std::nullopt;
    ofResult<std::int32_t> applied = controls_.set(stream_.descriptor(), id, value);
    if (applied) return *applied;
    ofLogf(OF_LOG_ERROR, "ofV4l2Grabber: %s", applied.error().reason.c_str());
    return std::nullopt;
}

std::string ofV4l2Grabber::getSettingsKey() const { return ofCameraSettingsStore::keyFor(camera_.card, camera_.name); }

bool ofV4l2Grabber::storeSettings() {
    if (!stream_.isOpen()) {
        ofLog(OF_LOG_ERROR, "ofV4l2Grabber: no camera open, no settings to store");
        return false;
    }
    // A value that cannot be read is not replaced by a guess: nothing is stored.
    ofV4l2Controls::Listing current = listCameraControls();
    if (current.error != 0) {
        ofLogf(OF_LOG_ERROR, ofFixedText::gettingSettingsFailed, -current.error);
        return false;
    }
    return settings_.save(getSettingsKey(), current.controls);
}

bool ofV4l2Grabber::applyStoredSettings() { return applyStoredSettings(true, true); }

bool ofV4l2Grabber::applyStoredSettings(bool reportWhenNone, bool reportSkipped) {
    if (!stream_.isOpen()) return false;
    std::optional<std::string> stored = settings_.load(getSettingsKey());
    if (!stored) {
        if (reportWhenNone) ofLog(OF_LOG_WARNING, ofFixedText::noStoredSettings);
        return false;
    }
    // A camera that lists no controls at all (it has just gone, say) gets
    // one line, not one per stored setting.
    ofV4l2Controls::Listing current = listCameraControls();
    if (current.error != 0 && current.controls.empty()) {
        ofLogf(OF_LOG_ERROR, ofFixedText::applyingStoredSettingsFailed, -current.error);
        return false;
    }
    ofCameraSettingsStore::Parsed parsed = ofCameraSettingsStore::parse(*stored, current.controls);
    for (const std::string& skipped : parsed.skipped)
        if (reportSkipped) ofLogf(OF_LOG_WARNING, "ofV4l2Grabber: %s", skipped.c_str());
    std::vector<ofError> errors = controls_.apply(stream_.descriptor(), parsed.values);
    for (const ofError& error : errors) ofLogf(OF_LOG_ERROR, ofFixedText::applyingStoredSettingsFailed, -error.code);
    return errors.empty();
}

bool ofV4l2Grabber::applyControls(const ofCameraControlValues& values) {
    std::vector<ofError> errors = controls_.apply(stream_.descriptor(), values);
    for (const ofError& error : errors) ofLogf(OF_LOG_ERROR, "ofV4l2Grabber: %s", error.reason.c_str());
    return errors.empty();
}
