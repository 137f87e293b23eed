// CapturedOutput: gtest's stream capture around one action.
#include "CapturedOutput.h"

#include <gtest/gtest.h>

// Both captures begin before the action, and reading them back ends them; gtest allows one capture
// a stream, so calls cannot nest.
CapturedOutput CapturedOutput::of(const std::function<void()>& action) {
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    action();
    CapturedOutput output;
    output.out = ::testing::internal::GetCapturedStdout();
    output.err = ::testing::internal::GetCapturedStderr();
    return output;
}
