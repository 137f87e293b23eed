// keptColour: the entry's text, written and read back (see keptColour.h).
// Layer: the tracker's core (src/core/).
#include "keptColour.h"

#include <array>
#include <cstddef>

#include "ofLog.h"
#include "ofResult.h"
#include "trackerLimits.h"

namespace {
struct Field {
    const char* name;
    int TrackerColour::*member;
    int maximum;
};
// In the order they are written, with the largest value each can take.
const std::array<Field, 7> fields{{
    {"hue", &TrackerColour::hue, trackerHueLimit},
    {"saturation", &TrackerColour::saturation, trackerByteLimit},
    {"brightness", &TrackerColour::brightness, trackerByteLimit},
    {"hue-width", &TrackerColour::hueWidth, trackerHueLimit},
    {"saturation-width", &TrackerColour::saturationWidth, trackerWidthLimit},
    {"brightness-width", &TrackerColour::brightnessWidth, trackerWidthLimit},
    {"hue-wrap", &TrackerColour::hueWrap, 1},
}};
// Entries kept before the hue wrap end after this field.
const Field& lastOfOlderEntries = fields[5];

// The entry's text as a colour, or what is wrong with it.
ofResult<TrackerColour> parseKeptColour(const std::string& text) {
    TrackerColour colour;
    std::size_t at = 0;
    for (const Field& field : fields) {
        // "name=123", then a space, or the end after the last field. At most
        // four digits, so that the value cannot overflow.
        const std::string prefix = std::string(at == 0 ? "" : " ") + field.name + "=";
        if (text.compare(at, prefix.size(), prefix) != 0) break;
        at += prefix.size();
        const std::size_t digits = text.find_first_not_of("0123456789", at);
        const std::size_t length = (digits == std::string::npos ? text.size() : digits) - at;
        if (length == 0 || length > 4) break;
        const int value = std::stoi(text.substr(at, length));
        at += length;
        if (value > field.maximum) {
            return ofError{"has " + std::string(field.name) + " " + std::to_string(value) + ", outside 0.." +
                           std::to_string(field.maximum)};
        }
        colour.*field.member = value;
        if ((&field == &fields.back() || &field == &lastOfOlderEntries) && at == text.size()) return colour;
    }
    return ofError{"cannot be read (\"" + text + "\")"};
}

std::string sayColour(const TrackerColour& colour) {
    return "hue " + std::to_string(colour.hue) + ", saturation " + std::to_string(colour.saturation) + ", brightness " +
           std::to_string(colour.brightness) + " and their half-widths " + std::to_string(colour.hueWidth) + ", " +
           std::to_string(colour.saturationWidth) + ", " + std::to_string(colour.brightnessWidth) +
           (colour.hueWrap != 0 ? ", the hue wrapping around" : "");
}
} // namespace

bool TrackerColour::operator==(const TrackerColour& other) const {
    for (const Field& field : fields)
        if (this->*field.member != other.*field.member) return false;
    return true;
}

std::string keptColourKey(const std::string& source) { return "colortracker-colour-" + source; }

std::string describeKeptColour(const TrackerColour& colour) {
    std::string text;
    for (const Field& field : fields)
        text += (text.empty() ? "" : " ") + std::string(field.name) + "=" + std::to_string(colour.*field.member);
    return text;
}

bool keepColour(ofPreferences& preferences, const std::string& source, const TrackerColour& colour) {
    if (source.empty()) {
        ofLog(OF_LOG_ERROR, "the colour was not kept: the camera has not opened, so it has no name to keep it by");
        return false;
    }
    if (!preferences.set(keptColourKey(source), describeKeptColour(colour))) {
        ofLogf(OF_LOG_ERROR, "the colour for %s was not kept", source.c_str());
        return false;
    }
    ofLogf(OF_LOG_WARNING, "kept %s for %s", sayColour(colour).c_str(), source.c_str());
    return true;
}

std::optional<TrackerColour> loadKeptColour(ofPreferences& preferences, const std::string& source) {
    if (source.empty()) return std::nullopt;
    const std::optional<std::string> text = preferences.get(keptColourKey(source));
    if (!text) return std::nullopt;
    const ofResult<TrackerColour> colour = parseKeptColour(*text);
    if (!colour) {
        ofLogf(OF_LOG_WARNING, "the colour kept for %s %s; the built-in colour is used", source.c_str(),
               colour.error().reason.c_str());
        return std::nullopt;
    }
    ofLogf(OF_LOG_WARNING, "using the colour kept for %s: %s", source.c_str(), sayColour(*colour).c_str());
    return *colour;
}
