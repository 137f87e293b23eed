// CameraSettingsSaver: see cameraSettingsSaver.h.
// Layer: the tracker's core (src/core/).
#include "cameraSettingsSaver.h"

#include <utility>

#include "ofLog.h"

CameraSettingsSaver::CameraSettingsSaver(Refusal refusal, Clock clock)
    : write_([refusal = std::move(refusal)](Changes& changes) { return store(changes, refusal); },
             minimumGapSeconds, retryGapSeconds, std::move(clock)) {}

void CameraSettingsSaver::changed(ofBaseCameraControls& camera, std::string said, std::string note) {
    // Another camera's changes are no later state of the due ones.
    if (const Changes* due = write_.due(); due != nullptr && due->camera != &camera) flush();
    Changes* due = write_.due();
    if (due == nullptr) {
        write_.makeDue(Changes{&camera, std::move(said), std::move(note), {}});
        return;
    }
    due->last = std::move(said);
    due->more++;
}

bool CameraSettingsSaver::store(Changes& changes, const Refusal& refusal) {
    std::string line = changes.first;
    if (changes.more > 0)
        line += ", then " + std::to_string(changes.more) + " more change" + (changes.more == 1 ? "" : "s") +
                " (the last: " + changes.last + ")";
    // storeSettings says itself why it could not keep them.
    const bool open = changes.camera->isCameraOpen();
    if (!open || !changes.camera->storeSettings()) {
        refusal(line + (open ? ": not kept for later starts" : ": the camera went away before it was kept"));
        return false;
    }
    ofLog(OF_LOG_WARNING, line + ", kept for later starts" + changes.note);
    return true;
}
