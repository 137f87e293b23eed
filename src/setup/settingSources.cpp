// settingSources: see settingSources.h.
// Layer: setting up the process (src/setup/).
#include "settingSources.h"

#include <cstdlib>

#include "ofEscapedText.h"
#include "ofLog.h"
#include "trackerOrientation.h"

namespace {
// The upper bound is spelled out in this text, so it has to change together with
// frameRateCapLimit, which parseFrameRateCap checks against.
constexpr const char* frameRateCapChoices = "a whole number of frames a second from 1 to 1000";

// Presence decides, not the value: an empty string or a false from the command line still wins.
// The result refers to one of the arguments, so they must outlive it; when no place gives the
// setting, it is configFile's empty optional.
template <typename Value>
const std::optional<Value>& firstGiven(const std::optional<Value>& commandLine, const std::optional<Value>& environment,
                                       const std::optional<Value>& configFile) {
    return commandLine ? commandLine : environment ? environment : configFile;
}

// The text is copied into the result, so a later change to the environment doesn't reach it.
std::optional<std::string> variable(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr || value[0] == '\0') return std::nullopt;
    return value;
}
} // namespace

void takeTrackerSettings(TrackerOptions& options, const TrackerSettingTexts& commandLine,
                         const TrackerSettingTexts& environment, const TrackerSettingTexts& configFile) {
    options.source = firstGiven(commandLine.source, environment.source, configFile.source).value_or("");
    options.osc = firstGiven(commandLine.osc, environment.osc, configFile.osc).value_or("");
    // Repeats firstGiven's order by hand, so the two must change together. The config file is also
    // named when no place gives osc.
    options.oscOrigin = commandLine.osc ? "--osc" : environment.osc ? "TRACKER_OSC" : "osc in the config file";
    options.listen = firstGiven(commandLine.listen, environment.listen, configFile.listen).value_or("");
    options.http = firstGiven(commandLine.http, environment.http, configFile.http).value_or("");
    options.hueWrap = firstGiven(commandLine.hueWrap, environment.hueWrap, configFile.hueWrap).value_or(false);
    const std::optional<std::string>& orientation =
        firstGiven(commandLine.orientation, environment.orientation, configFile.orientation);
    // The place is chosen before its text is looked up, so a text that names no orientation ends
    // as mirror and not as the next place's choice.
    options.orientation = trackerOrientationNamed(orientation.value_or("")).value_or(ofxCvOrientation::mirror);
    // 0 lies outside the range parseFrameRateCap accepts, so it can only mean that no place gave a
    // cap.
    options.fps = firstGiven(commandLine.fps, environment.fps, configFile.fps).value_or(0);
}

std::optional<int> parseFrameRateCap(const std::string& text) {
    // Digits only, at most four: no sign, blank or fraction slips through.
    if (text.empty() || text.size() > 4 || text.find_first_not_of("0123456789") != std::string::npos)
        return std::nullopt;
    // Four digits make at most 9999, so stoi cannot throw. Leading zeros count towards the length:
    // "0060" gives 60, "01000" is already refused.
    const int rate = std::stoi(text);
    if (rate < 1 || rate > frameRateCapLimit) return std::nullopt;
    return rate;
}

std::string notAnOrientation(const std::string& text) {
    return "\"" + ofEscapedText(text) + "\" is none of " + trackerOrientationChoices;
}

std::string notAFrameRateCap(const std::string& text) {
    return "\"" + ofEscapedText(text) + "\" is not " + frameRateCapChoices;
}

// hueWrap has no variable here and stays unset, which leaves it to the command line or the config
// file.
TrackerSettingTexts environmentSettings() {
    TrackerSettingTexts settings;
    settings.source = variable("TRACKER_SOURCE");
    settings.osc = variable("TRACKER_OSC");
    settings.listen = variable("TRACKER_LISTEN");
    settings.http = variable("TRACKER_HTTP");
    settings.orientation = variable("TRACKER_ORIENTATION");
    if (settings.orientation && !trackerOrientationNamed(*settings.orientation)) {
        ofLogf(OF_LOG_WARNING, "TRACKER_ORIENTATION %s; it is not used",
               notAnOrientation(*settings.orientation).c_str());
        // Left set, the refused text would still win over the config file's orientation in
        // takeTrackerSettings. The warning comes first because it quotes the text.
        settings.orientation.reset();
    }
    if (const std::optional<std::string> fps = variable("TRACKER_FPS")) {
        // A refused text such as "60.5" leaves fps unset, so the config file's cap can still
        // apply.
        settings.fps = parseFrameRateCap(*fps);
        if (!settings.fps)
            ofLogf(OF_LOG_WARNING, "TRACKER_FPS %s; it is not used", notAFrameRateCap(*fps).c_str());
    }
    return settings;
}
