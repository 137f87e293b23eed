// ofLog: level names, threshold and the line format (see ofLog.h).
// Layer: core.
#include "ofLog.h"

#include <cstdarg>
#include <cstdio>
#include <vector>

#include "ofFixedTexts.h"

namespace {
// Lower levels are not printed; nothing changes this.
constexpr ofLogLevel logThreshold = OF_LOG_WARNING;

// The level's name as printed: "OF_VERBOSE", "OF_LOG_NOTICE", ...
const char* levelName(ofLogLevel level) {
    switch (level) {
    case OF_LOG_VERBOSE: return ofFixedText::levelVerbose;
    case OF_LOG_NOTICE: return ofFixedText::levelNotice;
    case OF_LOG_WARNING: return ofFixedText::levelWarning;
    case OF_LOG_ERROR: return ofFixedText::levelError;
    case OF_LOG_FATAL_ERROR: return ofFixedText::levelFatalError;
    case OF_LOG_SILENT: return ofFixedText::levelSilent;
    }
    // Reached only by a value outside the enum, since each enumerator returns above.
    return "OF_LOG_UNKNOWN";
}
} // namespace

void ofLog(ofLogLevel level, const std::string& message) {
    // OF_LOG_SILENT is the highest level and would pass the threshold comparison, so it needs its
    // own test.
    if (level < logThreshold || level == OF_LOG_SILENT) return;
    FILE* stream = level >= OF_LOG_ERROR ? stderr : stdout;
    std::fputs(ofLogLine(level, message).c_str(), stream);
    std::fflush(stream);
}

std::string ofLogLine(ofLogLevel level, const std::string& message) {
    // This pass writes nothing and only measures; the length leaves out the terminating zero.
    // Level OF_LOG_ERROR with "hi" gives 4 + 12 + 2 + 2 + 1 = 21, so the buffer takes 22 bytes.
    const int length = std::snprintf(nullptr, 0, ofFixedText::logLine, levelName(level), message.c_str());
    // A negative length means formatting failed; the single zero byte then makes the result an
    // empty string.
    std::vector<char> line(length > 0 ? length + 1 : 1, '\0');
    if (length > 0) std::snprintf(line.data(), line.size(), ofFixedText::logLine, levelName(level), message.c_str());
    return line.data();
}

void ofLogf(ofLogLevel level, const char* format, ...) {
    // Same test as in ofLog, made here first so that a dropped message is never formatted.
    if (level < logThreshold || level == OF_LOG_SILENT) return;
    va_list args;
    va_start(args, format);
    va_list sizing;
    // vsnprintf uses up the list it is given, so measuring works on a copy and args stays unread
    // for the real pass.
    va_copy(sizing, args);
    int length = std::vsnprintf(nullptr, 0, format, sizing);
    va_end(sizing);
    std::vector<char> text(length > 0 ? length + 1 : 1, '\0');
    if (length > 0) std::vsnprintf(text.data(), text.size(), format, args);
    va_end(args);
    // The finished text goes on as an argument, not as a format, so a % in it prints as it is.
    ofLog(level, std::string(text.data()));
}
