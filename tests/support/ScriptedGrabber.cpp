// ScriptedGrabber: see ScriptedGrabber.h.
#include "ScriptedGrabber.h"

bool ScriptedGrabber::initGrabber(int w, int h) {
    width_ = w;
    height_ = h;
    return true;
}

void ScriptedGrabber::update() {
    frameNew_ = !pending_.empty();
    if (frameNew_) {
        pixels_ = std::move(pending_.back().pixels);
        frameTime_ = pending_.back().seconds;
    }
    pending_.clear();
}
