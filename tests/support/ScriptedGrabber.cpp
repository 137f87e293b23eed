// ScriptedGrabber: see ScriptedGrabber.h.
#include "ScriptedGrabber.h"

bool ScriptedGrabber::initGrabber(int w, int h) {
    width_ = w;
    height_ = h;
    return true;
}

void ScriptedGrabber::update() {
    frameNew_ = !pending_.empty();
    // Three pending frames mean two skipped. With none pending, pixels_ and frameTime_ keep the
    // last frame's values.
    skipped_ = frameNew_ ? static_cast<long>(pending_.size()) - 1 : 0;
    if (frameNew_) {
        pixels_ = std::move(pending_.back().pixels);
        frameTime_ = pending_.back().seconds;
    }
    pending_.clear();
}
