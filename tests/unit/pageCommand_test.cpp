// The page's command decoder: each command's form, and the bodies it
// refuses (with the reason) before anything reaches the tracker.
#include <string>

#include <gtest/gtest.h>

#include "pageCommand.h"

namespace {
using Kind = PageCommand::Kind;
using Setting = TrackerSetting;

// Builds a wanted command for the tables below. Only kind, value and setting are filled in; x, y
// and control stay as PageCommand's default construction leaves them, so a pick or camera case
// must set them afterwards. Kinds without a setting are expected to carry targetHue.
PageCommand make(Kind kind, std::int32_t value = 0, Setting setting = Setting::targetHue) {
    PageCommand command;
    command.kind = kind;
    command.value = value;
    command.setting = setting;
    return command;
}

TEST(PageCommand, EachCommandDecodesToItsKindAndValues) {
    // [12, 239] must land in order as x = 12 and y = 239, while value stays at 0.
    PageCommand pick = make(Kind::pick);
    pick.x = 12;
    pick.y = 239;
    // The number under "camera" is the control's id and goes to control; "value" may be negative
    // and goes to value.
    PageCommand camera = make(Kind::camera, -3);
    camera.control = 9963776;
    const struct {
        const char* body;
        PageCommand wanted;
    } cases[] = {
        {R"({"set": "hueWidth", "value": 12})", make(Kind::set, 12, Setting::hueWidth)},
        {R"({"value": 300, "set": "targetSat"})", make(Kind::set, 300, Setting::targetSat)},
        {R"({"set": "briWidth", "value": 7.0})", make(Kind::set, 7, Setting::briWidth)},
        {R"({"step": "targetBri", "by": -1})", make(Kind::step, -1, Setting::targetBri)},
        {R"({"step": "satWidth", "by": 1})", make(Kind::step, 1, Setting::satWidth)},
        {R"({"view": 4})", make(Kind::view, 4)},
        {R"({"pick": [12, 239]})", pick},
        {R"({"keep": true})", make(Kind::keep, 1)},
        {R"({"hold": true})", make(Kind::hold, 1)},
        {R"({"hold": false})", make(Kind::hold, 0)},
        {R"({"camera": 9963776, "value": -3})", camera},
        {R"({"saveCamera": true})", make(Kind::saveCamera, 1)},
    };
    for (const auto& c : cases) {
        const ofResult<PageCommand> decoded = decodePageCommand(c.body);
        // An assertion, not an expectation, because the next line dereferences the result, which
        // needs a decoded command.
        ASSERT_TRUE(decoded) << c.body << ": " << decoded.error().reason;
        EXPECT_EQ(*decoded, c.wanted) << c.body;
    }
}

// Several rows depend on the order of the decoder's checks. A body with both "hold" and "keep"
// gets keep's reason, and "keep": false passes the boolean check that 1 fails, so their reasons
// differ. 4294967296 is 2^32, which would wrap to 0 in 32 bits and must be refused instead; 1e400
// exceeds a double and already fails as JSON.
TEST(PageCommand, MalformedBodiesAreRefusedWithTheirReason) {
    const struct {
        const char* body;
        const char* reason;
    } cases[] = {
        {"", "the body is not a JSON object"},
        {"[1, 2]", "the body is not a JSON object"},
        {R"({"set": "hueWidth", "value": 12)", "the body is not a JSON object"},
        {R"({"jump": 1})", "no known command (set, step, view, pick, keep, hold, camera, saveCamera)"},
        {R"({"set": "hue", "value": 1})", "\"set\" names none of the six settings"},
        {R"({"set": 3, "value": 1})", "\"set\" names none of the six settings"},
        {R"({"set": "hueWidth"})", "\"set\" takes \"value\" and nothing more"},
        {R"({"set": "hueWidth", "value": 1, "view": 2})", "\"set\" takes \"value\" and nothing more"},
        {R"({"set": "hueWidth", "value": 1.5})", "\"value\" is not a whole number"},
        {R"({"set": "hueWidth", "value": "12"})", "\"value\" is not a whole number"},
        {R"({"set": "hueWidth", "value": 4294967296})", "\"value\" is not a whole number"},
        {R"({"set": "hueWidth", "value": 1e400})", "the body is not a JSON object"},
        {R"({"step": "hueWidth", "by": 2})", "\"by\" is not -1 or 1"},
        {R"({"step": "hueWidth", "by": 0})", "\"by\" is not -1 or 1"},
        {R"({"view": "2"})", "\"view\" takes a whole number alone"},
        {R"({"pick": [1]})", "\"pick\" takes [x, y], two whole numbers, alone"},
        {R"({"pick": [1, 2, 3]})", "\"pick\" takes [x, y], two whole numbers, alone"},
        {R"({"pick": {"x": 1, "y": 2}})", "\"pick\" takes [x, y], two whole numbers, alone"},
        {R"({"keep": false})", "\"keep\" takes true"},
        {R"({"keep": 1})", "\"keep\" takes true or false alone"},
        {R"({"hold": true, "keep": true})", "\"keep\" takes true or false alone"},
        {R"({"camera": -1, "value": 1})", "\"camera\" takes a control's id and a whole \"value\""},
        {R"({"camera": 1})", "\"camera\" takes a control's id and a whole \"value\""},
    };
    for (const auto& c : cases) {
        const ofResult<PageCommand> decoded = decodePageCommand(c.body);
        // Stops here if the body was accepted, since there would be no error to read below.
        ASSERT_FALSE(decoded) << c.body;
        // The full reason is expected, so rewording one in the decoder means changing its rows
        // here too.
        EXPECT_EQ(decoded.error().reason, c.reason) << c.body;
    }
}
} // namespace
