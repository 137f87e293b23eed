// ScriptedGrabber: see ScriptedGrabber.h.
#include "ScriptedGrabber.h"

bool ScriptedGrabber::initGrabber(int w, int h) {
    width = w;
    height = h;
    return true;
}

void ScriptedGrabber::update() {
    frameNew = !pending.empty();
    if (frameNew) {
        pixels = std::move(pending.back().pixels);
        frameTime = pending.back().seconds;
    }
    pending.clear();
}
