// configFile: the file read line by line, each line parsed by libinih (see
// configFile.h).
// Layer: setting up the process (src/setup/).
#include "configFile.h"

#include <ini.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>

#include "ofEscapedText.h"
#include "ofLog.h"
#include "oscAddresses.h"
#include "trackerOrientation.h"

namespace {
const char* const fileName = "colortracker.conf";
// libinih's buffer holds a line, its line end and the terminating zero.
constexpr std::size_t longestLine = 4095;
constexpr int iniLineBuffer = longestLine + 3;
// A settings file of a few lines; anything much larger is not one.
constexpr std::size_t largestFile = 1 << 20;
// A file of nothing but bad lines says so in this many lines, then one with the count.
constexpr int warningsTold = 10;

struct LineReading {
    const std::string& path;
    int lineNumber;
    TrackerSettingTexts& settings;
    int warnings;
};

void warn(LineReading& reading, const std::string& problem) {
    if (++reading.warnings > warningsTold) return;
    ofLogf(OF_LOG_WARNING, "%s:%d: %s", reading.path.c_str(), reading.lineNumber, problem.c_str());
}

void tellUntoldWarnings(const LineReading& reading) {
    const int untold = reading.warnings - warningsTold;
    if (untold <= 0) return;
    ofLogf(OF_LOG_WARNING, "%s: %d more line%s ignored, not told one by one", reading.path.c_str(), untold,
           untold == 1 ? "" : "s");
}

// libinih's handler for the one key of a line. Always 1: the line's problem is told here.
// Each line is parsed alone, so the section is always "".
int takeSetting(void* user, const char*, const char* name, const char* value) {
    LineReading& reading = *static_cast<LineReading*>(user);
    const std::string key = name;
    std::string problem;
    if (key == "source") {
        reading.settings.source = value;
    } else if (key == "osc") {
        problem = oscListProblem(value);
        if (problem.empty()) reading.settings.osc = value;
    } else if (key == "listen") {
        problem = listenProblem(value);
        if (problem.empty()) reading.settings.listen = value;
    } else if (key == "http") {
        problem = listenProblem(value);
        if (problem.empty()) reading.settings.http = value;
    } else if (key == "hue-wrap") {
        const std::string answer = value;
        if (answer == "yes" || answer == "no")
            reading.settings.hueWrap = answer == "yes";
        else
            problem = "\"" + ofEscapedText(answer) + "\" is neither yes nor no";
    } else if (key == "orientation") {
        if (trackerOrientationNamed(value))
            reading.settings.orientation = value;
        else
            problem = notAnOrientation(value);
    } else if (key == "fps") {
        if (const std::optional<int> fps = parseFrameRateCap(value))
            reading.settings.fps = fps;
        else
            problem = notAFrameRateCap(value);
    } else {
        warn(reading, "unknown key \"" + ofEscapedText(key) +
                          "\" (the keys are source, osc, listen, http, hue-wrap, orientation and fps); line ignored");
        return 1;
    }
    if (!problem.empty()) warn(reading, key + ": " + problem + "; " + key + " ignored");
    return 1;
}

bool isSectionHeader(const std::string& line) {
    const std::size_t first = line.find_first_not_of(" \t");
    return first != std::string::npos && line[first] == '[';
}

void readLine(const std::string& line, LineReading& reading) {
    if (line.size() > longestLine) {
        warn(reading, "the line is longer than " + std::to_string(longestLine) + " bytes; line ignored");
        return;
    }
    // libinih would stop at the NUL and take the line's start as if it were all.
    if (line.find('\0') != std::string::npos) {
        warn(reading, "the line holds a NUL byte; line ignored");
        return;
    }
    // libinih's own buffer is sized at run time in Debian's build; the
    // default (200) is short for a long list of destinations.
    const int usualBuffer = ini_max_line;
    ini_max_line = iniLineBuffer;
    const int failedLine = ini_parse_string(line.c_str(), takeSetting, &reading);
    ini_max_line = usualBuffer;
    if (failedLine != 0) {
        warn(reading, "not \"key = value\"; line ignored");
    } else if (isSectionHeader(line)) { // parsed, and nothing taken from it
        warn(reading, "sections are not used in this file; line ignored");
    }
}

// One line for a file that is there but not used: `why` names it.
void refuseFile(const std::string& why) { ofLogf(OF_LOG_WARNING, "%s; the config file is not used", why.c_str()); }

// Reads `file` to its end into `contents`, unless it holds more than `limit`
// bytes: then false, and no more than a chunk past the limit is read.
bool readAtMost(std::ifstream& file, std::size_t limit, std::string& contents) {
    char chunk[4096];
    while (file.read(chunk, sizeof chunk) || file.gcount() > 0) {
        contents.append(chunk, static_cast<std::size_t>(file.gcount()));
        if (contents.size() > limit) return false;
    }
    return true;
}

// The whole file at `path` in `contents`, or false and one line on why not
// (none for a missing file).
bool readWholeFile(const std::string& path, std::string& contents) {
    struct stat info;
    if (::stat(path.c_str(), &info) != 0) {
        if (errno != ENOENT && errno != ENOTDIR) refuseFile("cannot read " + path + ": " + std::strerror(errno));
        return false;
    }
    if (!S_ISREG(info.st_mode)) {
        refuseFile(path + " is not a regular file");
        return false;
    }
    std::ifstream file(path, std::ios::binary);
    if (!file.is_open()) {
        refuseFile("cannot read " + path + ": " + std::strerror(errno));
        return false;
    }
    if (!readAtMost(file, largestFile, contents)) {
        refuseFile(path + " is larger than 1 MB");
        return false;
    }
    if (file.bad()) {
        refuseFile("cannot read " + path);
        return false;
    }
    return true;
}
} // namespace

std::string configFilePath(const ofPreferences& preferences) { return preferences.getDirectory() + "/" + fileName; }

TrackerSettingTexts readConfigFile(const std::string& path) {
    TrackerSettingTexts settings;
    std::string contents;
    if (!readWholeFile(path, contents)) return settings;
    LineReading reading{path, 0, settings, 0};
    for (std::size_t start = 0; start < contents.size();) {
        const std::size_t end = std::min(contents.find('\n', start), contents.size());
        ++reading.lineNumber;
        readLine(contents.substr(start, end - start), reading);
        start = end + 1;
    }
    tellUntoldWarnings(reading);
    return settings;
}
