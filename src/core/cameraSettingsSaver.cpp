// CameraSettingsSaver: see cameraSettingsSaver.h.
// Layer: the tracker's core (src/core/).
#include "cameraSettingsSaver.h"

#include <algorithm>
#include <utility>

#include "ofLog.h"

CameraSettingsSaver::CameraSettingsSaver(Refusal refusal, Clock clock)
    : refusal_(std::move(refusal)), clock_(std::move(clock)) {}

void CameraSettingsSaver::changed(ofBaseCameraControls& camera, std::string said, std::string note) {
    // Another camera's changes are no later state of the due ones.
    if (isDue() && due_->camera != &camera) flush();
    if (!isDue()) {
        due_ = Changes{&camera, std::move(said), std::move(note), {}};
        return;
    }
    due_->last = std::move(said);
    due_->more++;
}

void CameraSettingsSaver::poll() {
    if (isDue() && clock_() - lastWrite_ >= gap()) flush();
}

void CameraSettingsSaver::flush() {
    if (!isDue()) return;
    const Changes changes = std::move(*due_);
    due_.reset();
    lastWrite_ = clock_();
    std::string line = changes.first;
    if (changes.more > 0)
        line += ", then " + std::to_string(changes.more) + " more change" + (changes.more == 1 ? "" : "s") +
                " (the last: " + changes.last + ")";
    // storeSettings says itself why it could not keep them.
    const bool open = changes.camera->isCameraOpen();
    lastWriteFailed_ = !open || !changes.camera->storeSettings();
    if (lastWriteFailed_) {
        refusal_(line + (open ? ": not kept for later starts" : ": the camera went away before it was kept"));
        return;
    }
    ofLog(OF_LOG_WARNING, line + ", kept for later starts" + changes.note);
}

bool CameraSettingsSaver::nextWakeUp(ofWakeUp& wakeUp) const {
    if (!isDue()) return true;
    // The loop's clock is ofSteadySeconds: the time left, counted on it.
    wakeUp.dueSeconds = ofSteadySeconds() + std::max(0.0, lastWrite_ + gap() - clock_());
    return true;
}
