// ofCameraSettingsStore: the stored settings' key and text (see
// ofCameraSettingsStore.h). Layer: video.
#include "ofCameraSettingsStore.h"

#include <algorithm>
#include <sstream>
#include <utility>

// Keeps a camera's settings as text under one preferences key, and checks that text against the
// camera's present controls when it comes back. Saving serialises and writes in one call. Reading
// takes two: load returns the raw text, and parse turns it into values ready to apply, so that one
// bad line costs only itself.
ofCameraSettingsStore::ofCameraSettingsStore(ofPreferences preferences) : preferences_(std::move(preferences)) {}

std::string ofCameraSettingsStore::keyFor(const std::string& card, const std::string& input) {
    return "ofVideoSettings-" + card + "-" + input;
}

std::optional<std::string> ofCameraSettingsStore::load(const std::string& key) { return preferences_.get(key); }

bool ofCameraSettingsStore::save(const std::string& key, const std::vector<ofCameraControl>& controls) {
    return preferences_.set(key, serialise(controls));
}

std::string ofCameraSettingsStore::serialise(const std::vector<ofCameraControl>& controls) {
    std::string text;
    // Escaping turns a newline in a name into two characters, which keeps each control on one
    // line.
    for (const ofCameraControl& control : controls)
        if (control.isKept()) text += ofPreferences::escape(control.name) + "=" + std::to_string(control.value) + "\n";
    return text;
}

ofCameraSettingsStore::Parsed ofCameraSettingsStore::parse(const std::string& text,
                                                           const std::vector<ofCameraControl>& controls) {
    Parsed parsed;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        // Splits at the last '=' because a name may contain one and the number cannot: "a=b=5"
        // gives the name "a=b" and the value 5.
        std::size_t equals = line.rfind('=');
        std::optional<std::string> name = ofPreferences::unescape(line.substr(0, equals));
        std::int32_t value = 0;
        std::istringstream number(equals == std::string::npos ? "" : line.substr(equals + 1));
        // The number must fill the rest of the line: "12x" stops before the end and is skipped. A
        // missing '=' leaves no number, and one too large for 32 bits fails to read.
        if (!name || !(number >> value) || !number.eof()) {
            parsed.skipped.push_back("stored camera setting \"" + line + "\" cannot be read, skipped");
            continue;
        }
        auto control = std::find_if(controls.begin(), controls.end(),
                                    [&](const ofCameraControl& candidate) { return candidate.name == *name; });
        if (control == controls.end() || !control->isKept()) {
            parsed.skipped.push_back("this camera has no setting \"" + *name + "\" any more, skipped");
            continue;
        }
        if (!control->accepts(value)) {
            parsed.skipped.push_back("stored value " + std::to_string(value) + " of \"" + *name + "\" is outside " +
                                     std::to_string(control->minimum) + ".." + std::to_string(control->maximum) +
                                     " now, skipped");
            continue;
        }
        // Pairs the control as the camera reports it now with the stored number, so the control's
        // own `value` may differ.
        parsed.values.emplace_back(*control, value);
    }
    return parsed;
}
