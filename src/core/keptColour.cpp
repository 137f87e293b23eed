// keptColour: the entry's text, written and read back (see keptColour.h).
// Layer: the tracker's core (src/core/).
#include "keptColour.h"

#include <array>
#include <cstddef>
#include <optional>

#include "ofEscapedText.h"
#include "ofLog.h"
#include "ofResult.h"

namespace {
struct Field {
    // Part of the stored text: with another name or order, entries kept earlier can no longer be
    // read.
    const char* name;
    TrackerSetting setting;
};
// In the order they are written, before the hue wrap.
const std::array<Field, 6> fields{{
    {"hue", TrackerSetting::targetHue},
    {"saturation", TrackerSetting::targetSat},
    {"brightness", TrackerSetting::targetBri},
    {"hue-width", TrackerSetting::hueWidth},
    {"saturation-width", TrackerSetting::satWidth},
    {"brightness-width", TrackerSetting::briWidth},
}};
const char* const hueWrapName = "hue-wrap";

// "name=123" at `at` (after a space, unless at the start), `at` moved past
// it: the value, or nothing when the text holds no such field there. At
// most four digits, so that the value cannot overflow.
std::optional<int> readField(const std::string& text, std::size_t& at, const char* name) {
    // The "=" keeps "hue" from matching "hue-width=". For "hue=60 saturation=255" the first call
    // looks for "hue=" at 0, returns 60 and leaves `at` at 6, where the next call expects "
    // saturation=".
    const std::string prefix = std::string(at == 0 ? "" : " ") + name + "=";
    // `at` may equal the text's size, where compare simply finds no match; beyond it, it would
    // throw.
    if (text.compare(at, prefix.size(), prefix) != 0) return std::nullopt;
    const std::size_t start = at + prefix.size();
    const std::size_t digits = text.find_first_not_of("0123456789", start);
    const std::size_t length = (digits == std::string::npos ? text.size() : digits) - start;
    // No digits covers "hue=" as well as "hue=-5", since a sign is no digit. `at` is moved only on
    // success.
    if (length == 0 || length > 4) return std::nullopt;
    at = start + length;
    return std::stoi(text.substr(start, length));
}

// The reason continues the sentence loadKeptColour begins: "the colour kept for <source> has hue
// 200, outside 0..180".
ofError outside(const char* name, int value, int limit) {
    return ofError{"has " + std::string(name) + " " + std::to_string(value) + ", outside 0.." + std::to_string(limit)};
}

// The entry's text as a colour, or what is wrong with it.
ofResult<TrackerColour> parseKeptColour(const std::string& text) {
    // The text comes from a file, so it is escaped before it goes into a log line.
    const ofError unreadable{"cannot be read (\"" + ofEscapedText(text) + "\")"};
    TrackerColour colour;
    std::size_t at = 0;
    // Each field must stand at its place in the table's order; one that is missing, swapped or
    // misspelt makes the whole entry unreadable, and no half-read colour is returned.
    for (const Field& field : fields) {
        const std::optional<int> value = readField(text, at, field.name);
        if (!value) return unreadable;
        if (!trackerSettingAccepts(field.setting, *value))
            return outside(field.name, *value, trackerSettingLimit(field.setting));
        colour[field.setting] = *value;
    }
    // An entry kept before the hue wrap was known ends here.
    if (at == text.size()) return colour;
    const std::optional<int> wrap = readField(text, at, hueWrapName);
    // Anything after the wrap, even a single space, refuses the entry.
    if (!wrap || at != text.size()) return unreadable;
    // readField gives no negative numbers, so only the upper end needs a check: 2 is told as "has
    // hue-wrap 2, outside 0..1".
    if (*wrap > 1) return outside(hueWrapName, *wrap, 1);
    colour.hueWrap = *wrap == 1;
    return colour;
}

std::string sayColour(const TrackerColour& colour) {
    return "hue " + std::to_string(colour.targetHue) + ", saturation " + std::to_string(colour.targetSat) +
           ", brightness " + std::to_string(colour.targetBri) + " and their half-widths " +
           std::to_string(colour.hueWidth) + ", " + std::to_string(colour.satWidth) + ", " +
           std::to_string(colour.briWidth) + (colour.hueWrap ? ", the hue wrapping around" : "");
}
} // namespace

// Both keepColour and loadKeptColour build the key here, from the source's name as it stands; with
// another prefix the colours kept before would not be found.
std::string keptColourKey(const std::string& source) { return "colortracker-colour-" + source; }

// The counterpart of parseKeptColour: it walks the same table, so both agree on names and order,
// and it always writes the wrap. The values are not checked here, only on reading.
std::string describeKeptColour(const TrackerColour& colour) {
    std::string text;
    for (const Field& field : fields)
        text += (text.empty() ? "" : " ") + std::string(field.name) + "=" + std::to_string(colour[field.setting]);
    return text + " " + hueWrapName + "=" + (colour.hueWrap ? "1" : "0");
}

bool keepColour(ofPreferences& preferences, const std::string& source, const TrackerColour& colour) {
    // Without this check every source without a name would share the one key that ends after the
    // prefix.
    if (source.empty()) {
        ofLog(OF_LOG_ERROR, "the colour was not kept: the camera has not opened, so it has no name to keep it by");
        return false;
    }
    if (!preferences.set(keptColourKey(source), describeKeptColour(colour))) {
        // The name is escaped for the log only; the key uses it unescaped.
        ofLogf(OF_LOG_ERROR, "the colour for %s was not kept", ofEscapedText(source).c_str());
        return false;
    }
    ofLogf(OF_LOG_WARNING, "kept %s for %s", sayColour(colour).c_str(), ofEscapedText(source).c_str());
    return true;
}

std::optional<TrackerColour> loadKeptColour(ofPreferences& preferences, const std::string& source) {
    if (source.empty()) return std::nullopt;
    const std::optional<std::string> text = preferences.get(keptColourKey(source));
    // Nothing kept is the usual case for a new source, so it is not logged.
    if (!text) return std::nullopt;
    const ofResult<TrackerColour> colour = parseKeptColour(*text);
    if (!colour) {
        ofLogf(OF_LOG_WARNING, "the colour kept for %s %s; the built-in colour is used", ofEscapedText(source).c_str(),
               colour.error().reason.c_str());
        // The caller sees the same result as for a source without an entry. The entry itself is
        // not touched here.
        return std::nullopt;
    }
    ofLogf(OF_LOG_WARNING, "using the colour kept for %s: %s", ofEscapedText(source).c_str(),
           sayColour(*colour).c_str());
    return *colour;
}
