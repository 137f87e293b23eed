// pageCommand: see pageCommand.h. Layer: the tracker's page (src/web/).
#include "pageCommand.h"

#include <cmath>
#include <iterator>
#include <limits>
#include <optional>

#include <nlohmann/json.hpp>

namespace {
using nlohmann::json;

// pageSettingName indexes this by the enum's number, so the order must follow TrackerSetting's
// own; the assertion below compares only the counts.
constexpr const char* settingNames[] = {"targetHue", "targetSat", "targetBri", "hueWidth", "satWidth", "briWidth"};
static_assert(std::size(settingNames) == trackerSettings.size());

// A whole number within [low, high], or nothing.
std::optional<std::int64_t> whole(const json& value, std::int64_t low, std::int64_t high) {
    if (!value.is_number()) return std::nullopt;
    std::int64_t number = 0;
    if (value.is_number_float()) {
        const double real = value.get<double>();
        // The comparisons are negated so that NaN, which compares false with everything, is
        // refused too. The range is tested before the cast because converting a double that does
        // not fit is undefined. 12.0 passes as 12, 12.5 does not.
        if (!(real == std::floor(real)) || !(real >= static_cast<double>(low) && real <= static_cast<double>(high)))
            return std::nullopt;
        number = static_cast<std::int64_t>(real);
    } else if (value.is_number_unsigned()) {
        const auto unsignedValue = value.get<std::uint64_t>();
        // Compared while still unsigned: 2^63 and above would turn negative in the cast. This
        // needs a `high` that is not negative, which holds for each caller here.
        if (unsignedValue > static_cast<std::uint64_t>(high)) return std::nullopt;
        number = static_cast<std::int64_t>(unsignedValue);
    } else {
        number = value.get<std::int64_t>();
    }
    // The lower bound for unsigned numbers and both bounds for negative ones are settled here;
    // floats have already passed them.
    if (number < low || number > high) return std::nullopt;
    return number;
}

constexpr std::int64_t int32Low = std::numeric_limits<std::int32_t>::min();
constexpr std::int64_t int32High = std::numeric_limits<std::int32_t>::max();

// Shared by "set" and "step": looks the name up among the settings, then reads the number under
// `valueKey`. Only the kind, the keys and the bounds differ between the two.
ofResult<PageCommand> settingCommand(const json& body, PageCommand::Kind kind, const char* key,
                                     const char* valueKey, std::int64_t low, std::int64_t high) {
    PageCommand command;
    command.kind = kind;
    // The caller must have found `key` in the body first: operator[] on a const object does not
    // insert a missing key, and reading one is undefined.
    const json& name = body[key];
    bool known = false;
    for (TrackerSetting setting : trackerSettings)
        if (name.is_string() && name.get<std::string>() == pageSettingName(setting)) {
            command.setting = setting;
            known = true;
        }
    if (!known) return ofError{std::string("\"") + key + "\" names none of the six settings"};
    // `key` is known to be there, so two members including `valueKey` leave no room for a third.
    // The test also has to come before body[valueKey] is read below.
    if (body.size() != 2 || !body.contains(valueKey))
        return ofError{std::string("\"") + key + "\" takes \"" + valueKey + "\" and nothing more"};
    const std::optional<std::int64_t> value = whole(body[valueKey], low, high);
    // The bounds -1 to 1 let 0 through, so a step of 0, which would move nothing, is refused
    // separately.
    if (!value || (kind == PageCommand::Kind::step && *value == 0))
        return ofError{std::string("\"") + valueKey + "\" is not " +
                       (kind == PageCommand::Kind::step ? "-1 or 1" : "a whole number")};
    command.value = static_cast<std::int32_t>(*value);
    return command;
}

// For commands whose only member is a boolean. The size test also refuses a second command in the
// same body.
ofResult<PageCommand> flagCommand(const json& body, PageCommand::Kind kind, const char* key) {
    if (body.size() != 1 || !body[key].is_boolean()) return ofError{std::string("\"") + key + "\" takes true or false alone"};
    PageCommand command;
    command.kind = kind;
    command.value = body[key].get<bool>() ? 1 : 0;
    // Only "hold" has a meaning for false, as it can be released; {"keep": false} is an error, not
    // a command that does nothing.
    if (kind != PageCommand::Kind::hold && command.value == 0) return ofError{std::string("\"") + key + "\" takes true"};
    return command;
}
} // namespace

const char* pageSettingName(TrackerSetting setting) { return settingNames[static_cast<int>(setting)]; }

ofResult<PageCommand> decodePageCommand(const std::string& text) {
    // The false turns exceptions off: malformed text comes back as a discarded value, which the
    // next line tests.
    const json body = json::parse(text, nullptr, false);
    if (body.is_discarded() || !body.is_object()) return ofError{"the body is not a JSON object"};
    PageCommand command;
    // The first key found in this order decides the command, and that command's own check of the
    // members refuses the rest. {"view": 2, "keep": true} is taken as "keep" and fails there for
    // having two members.
    if (body.contains("set")) return settingCommand(body, PageCommand::Kind::set, "set", "value", int32Low, int32High);
    if (body.contains("step")) return settingCommand(body, PageCommand::Kind::step, "step", "by", -1, 1);
    if (body.contains("keep")) return flagCommand(body, PageCommand::Kind::keep, "keep");
    if (body.contains("hold")) return flagCommand(body, PageCommand::Kind::hold, "hold");
    if (body.contains("saveCamera")) return flagCommand(body, PageCommand::Kind::saveCamera, "saveCamera");
    if (body.contains("view")) {
        const std::optional<std::int64_t> view = whole(body["view"], int32Low, int32High);
        if (body.size() != 1 || !view) return ofError{"\"view\" takes a whole number alone"};
        command.kind = PageCommand::Kind::view;
        command.value = static_cast<std::int32_t>(*view);
        return command;
    }
    if (body.contains("pick")) {
        const json& at = body["pick"];
        // The shape is tested before the elements are read, since at[0] on a const value that is
        // no array throws, and an index past the end of one is undefined.
        const std::optional<std::int64_t> x = at.is_array() && at.size() == 2 ? whole(at[0], int32Low, int32High) : std::nullopt;
        const std::optional<std::int64_t> y = at.is_array() && at.size() == 2 ? whole(at[1], int32Low, int32High) : std::nullopt;
        if (body.size() != 1 || !x || !y) return ofError{"\"pick\" takes [x, y], two whole numbers, alone"};
        command.kind = PageCommand::Kind::pick;
        command.x = static_cast<std::int32_t>(*x);
        command.y = static_cast<std::int32_t>(*y);
        return command;
    }
    if (body.contains("camera")) {
        // Ids are unsigned 32-bit numbers, so the range runs from 0 to 4294967295, beyond what the
        // signed bounds used elsewhere would allow.
        const std::optional<std::int64_t> id = whole(body["camera"], 0, std::numeric_limits<std::uint32_t>::max());
        const std::optional<std::int64_t> value = body.contains("value") ? whole(body["value"], int32Low, int32High) : std::nullopt;
        if (body.size() != 2 || !id || !value) return ofError{"\"camera\" takes a control's id and a whole \"value\""};
        command.kind = PageCommand::Kind::camera;
        command.control = static_cast<std::uint32_t>(*id);
        command.value = static_cast<std::int32_t>(*value);
        return command;
    }
    return ofError{"no known command (set, step, view, pick, keep, hold, camera, saveCamera)"};
}
