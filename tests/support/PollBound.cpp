// PollBound: the factor read once from the environment; polls that sleep a
// step between looks.
#include "PollBound.h"

#include <cstdlib>
#include <iostream>
#include <string>
#include <thread>

namespace {

constexpr long maxScale = 100;

long readScale() {
    const char* text = std::getenv("COLORTRACKER_TEST_TIME_SCALE");
    if (text == nullptr) return 1;
    char* end = nullptr;
    const long scale = std::strtol(text, &end, 10);
    // end must have reached the end of the text, so "4x" is refused; a number too large for long
    // is clamped by strtol and then fails the maxScale test.
    if (*text == '\0' || *end != '\0' || scale < 1 || scale > maxScale) {
        std::cerr << "COLORTRACKER_TEST_TIME_SCALE=\"" << text << "\" is not a whole number from 1 to " << maxScale
                  << "; the tests' bounds stay as written\n";
        return 1;
    }
    return scale;
}

} // namespace

std::chrono::milliseconds scaledBound(std::chrono::milliseconds bound) {
    // Being static, the factor is read, and a bad value reported, at the first call alone.
    static const long scale = readScale();
    return bound * scale;
}

bool eventually(const std::function<bool()>& condition, std::chrono::milliseconds bound,
                std::chrono::milliseconds step) {
    const auto deadline = std::chrono::steady_clock::now() + scaledBound(bound);
    while (!condition()) {
        // The condition may have come true since the look above, so the deadline does not decide
        // without another one.
        if (std::chrono::steady_clock::now() > deadline) return condition();
        std::this_thread::sleep_for(step);
    }
    return true;
}
