// configFile: the file read line by line, each line parsed by libinih (see
// configFile.h).
// Layer: setting up the process (src/setup/).
#include "configFile.h"

#include <ini.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <fstream>

#include "ofLog.h"
#include "oscControlInput.h"
#include "oscDestination.h"

namespace {
const char* const fileName = "colortracker.conf";
// libinih's buffer holds a line, its line end and the terminating zero.
constexpr std::size_t longestLine = 4095;
constexpr int iniLineBuffer = longestLine + 3;

struct LineReading {
    const std::string& path;
    int lineNumber;
    TrackerSettingTexts& settings;
};

void warn(const LineReading& reading, const std::string& problem) {
    ofLogf(OF_LOG_WARNING, "%s:%d: %s", reading.path.c_str(), reading.lineNumber, problem.c_str());
}

// libinih's handler for the one key of a line. Always 1: the line's problem is told here.
// Each line is parsed alone, so the section is always "".
int takeSetting(void* user, const char*, const char* name, const char* value) {
    const LineReading& reading = *static_cast<LineReading*>(user);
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
    } else if (key == "hue-wrap") {
        const std::string answer = value;
        if (answer == "yes" || answer == "no")
            reading.settings.hueWrap = answer == "yes";
        else
            problem = "\"" + answer + "\" is neither yes nor no";
    } else {
        warn(reading, "unknown key \"" + key + "\" (the keys are source, osc, listen and hue-wrap); line ignored");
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
} // namespace

std::string configFilePath(const ofPreferences& preferences) { return preferences.getDirectory() + "/" + fileName; }

TrackerSettingTexts readConfigFile(const std::string& path) {
    TrackerSettingTexts settings;
    struct stat info;
    if (::stat(path.c_str(), &info) != 0) {
        if (errno != ENOENT && errno != ENOTDIR)
            ofLogf(OF_LOG_WARNING, "cannot read %s: %s; the config file is not used", path.c_str(),
                   std::strerror(errno));
        return settings;
    }
    if (!S_ISREG(info.st_mode)) {
        ofLogf(OF_LOG_WARNING, "%s is not a regular file; the config file is not used", path.c_str());
        return settings;
    }
    std::ifstream file(path, std::ios::binary);
    if (!file.is_open()) {
        ofLogf(OF_LOG_WARNING, "cannot read %s: %s; the config file is not used", path.c_str(), std::strerror(errno));
        return settings;
    }
    LineReading reading{path, 0, settings};
    std::string line;
    while (std::getline(file, line)) {
        ++reading.lineNumber;
        readLine(line, reading);
    }
    return settings;
}
