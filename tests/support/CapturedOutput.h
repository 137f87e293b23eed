// CapturedOutput: what an action printed on standard output and standard
// error (log lines, the camera's device list), for exact comparisons.
#pragma once

#include <functional>
#include <string>

struct CapturedOutput {
    std::string out;
    std::string err;

    // Runs `action` with both streams captured.
    static CapturedOutput of(const std::function<void()>& action);
};
