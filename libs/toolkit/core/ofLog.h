// ofLog: the toolkit's log.
// Layer: core.
//
// One line per message: "OF: <level name>: <message>". Messages below the
// warning level are dropped; error and fatal-error lines go to standard
// error, all others to standard output. Each line is flushed at once so that
// it is never lost when the process ends through exit().
#pragma once

#include <string>

enum ofLogLevel { OF_LOG_VERBOSE, OF_LOG_NOTICE, OF_LOG_WARNING, OF_LOG_ERROR, OF_LOG_FATAL_ERROR, OF_LOG_SILENT };

void ofLog(ofLogLevel level, const std::string& message);
// The line ofLog prints for `message`, with its newline: for a line written
// where the C library cannot be used (a signal handler).
std::string ofLogLine(ofLogLevel level, const std::string& message);
// printf-style form.
void ofLogf(ofLogLevel level, const char* format, ...) __attribute__((format(printf, 2, 3)));
