// The tracker's keys and the click that picks the target colour.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "CapturedOutput.h"
#include "TrackerHarness.h"

namespace {
// Drives the app through its key and mouse handlers and the tracker through its setters, then
// reads the results back as six colour settings and four view flags. Each test builds its own
// TrackerHarness, so nothing carries over between tests, but rows of a table looped over inside
// one test share a tracker and start from what the row before left. Two helpers flatten the state
// into vectors, so a single comparison also catches a change in a value that should have stayed
// put. The click tests must process a frame first, because a click reads the planes of the last
// processed one.
constexpr TrackerSetting targetHue = TrackerSetting::targetHue, targetSat = TrackerSetting::targetSat,
                         targetBri = TrackerSetting::targetBri, hueWidth = TrackerSetting::hueWidth,
                         satWidth = TrackerSetting::satWidth, briWidth = TrackerSetting::briWidth;

// Sets one setting as a click or a control message can.
void setSetting(Tracker& tracker, TrackerSetting setting, int value) {
    // A local copy, so the five settings not named go back through the setters with the values
    // they had.
    TrackerColour c = tracker.colour();
    c[setting] = value;
    // The setters take three values each, so both are called to write one setting. ASSERT_TRUE
    // needs a void function and on failure leaves only this helper; the calling test runs on.
    ASSERT_TRUE(tracker.setTarget(c.targetHue, c.targetSat, c.targetBri) &&
                tracker.setWidths(c.hueWidth, c.satWidth, c.briWidth));
}

// The order matters: the step test indexes this vector with the numeric value of a TrackerSetting,
// so both must list the settings alike.
std::vector<int> allSettings(const testApp& app) {
    const TrackerColour& c = app.tracker.colour();
    return {c.targetHue, c.targetSat, c.targetBri, c.hueWidth, c.satWidth, c.briWidth};
}

// Same order as the flags column in the view key table: camera, hsv, hue, sat.
std::vector<bool> viewFlags(const testApp& app) {
    const Tracker& t = app.tracker;
    return {t.showCamera(), t.showHsv(), t.showHue(), t.showSat()};
}
} // namespace

struct StepCase {
    int key;
    TrackerSetting setting;
    // The setting's value before and after a single key press; equal values mean that the key is
    // stopped at its bound.
    int before, after;
};

class TrackerKeySteps : public testing::TestWithParam<StepCase> {};

TEST_P(TrackerKeySteps, StepsOneSettingWithinItsBound) {
    const StepCase& c = GetParam();
    TrackerHarness harness;
    testApp& app = *harness.app;
    setSetting(app.tracker, c.setting, c.before);
    // Taken after setSetting, so it already holds the starting value and only the stepped entry
    // has to be replaced.
    std::vector<int> expected = allSettings(app);
    expected[static_cast<size_t>(c.setting)] = c.after;
    const auto flags = viewFlags(app);

    app.keyPressed(c.key);
    // Comparing all six values also proves that the key left the other five alone.
    EXPECT_EQ(allSettings(app), expected);
    EXPECT_EQ(viewFlags(app), flags);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    KeyTable, TrackerKeySteps,
    testing::Values(
        // raise and lower in the middle of the range
        StepCase{'a', targetHue, 60, 61}, StepCase{'z', targetHue, 60, 59},
        StepCase{'s', targetSat, 50, 51}, StepCase{'x', targetSat, 50, 49},
        StepCase{'d', targetBri, 50, 51}, StepCase{'c', targetBri, 50, 49},
        StepCase{'f', hueWidth, 5, 6},    StepCase{'v', hueWidth, 5, 4},
        StepCase{'g', satWidth, 5, 6},    StepCase{'b', satWidth, 5, 4},
        StepCase{'h', briWidth, 5, 6},    StepCase{'n', briWidth, 5, 4},
        // at the bounds
        StepCase{'a', targetHue, 180, 180}, StepCase{'z', targetHue, 0, 0},
        StepCase{'s', targetSat, 100, 100}, StepCase{'x', targetSat, 0, 0},
        StepCase{'d', targetBri, 100, 100}, StepCase{'c', targetBri, 0, 0},
        StepCase{'f', hueWidth, 180, 180},  StepCase{'v', hueWidth, 0, 0},
        StepCase{'g', satWidth, 100, 100},  StepCase{'b', satWidth, 0, 0},
        StepCase{'h', briWidth, 100, 100},  StepCase{'n', briWidth, 0, 0},
        // leaving a bound the keys or OSC took a setting to: up from 0, down from the top
        StepCase{'a', targetHue, 0, 1},     StepCase{'z', targetHue, 180, 179},
        StepCase{'g', satWidth, 0, 1},      StepCase{'b', satWidth, 100, 99},
        // above the keys' bound (a click, OSC or a kept colour can leave up to 255):
        // raise drops to it, lower steps by one
        StepCase{'s', targetSat, 200, 100}, StepCase{'x', targetSat, 200, 199},
        StepCase{'d', targetBri, 255, 100}, StepCase{'c', targetBri, 255, 254}));
// clang-format on

// Nothing sets a value outside its range (so no key meets one below 0 or a
// hue above 180): a setter given one changes nothing.
TEST(TrackerSetters, RefuseAValueOutsideItsRangeAndChangeNothing) {
    TrackerHarness harness;
    Tracker& tracker = harness.app->tracker;
    const struct {
        int hue, sat, bri;
        // The two differ because a target's saturation and brightness may reach 255 while their
        // half-widths stop at 100: {0, 101, 0} is a valid target but is refused as widths.
        bool target, widths; // accepted as a target, as half-widths
    } table[] = {{180, 255, 255, true, false}, {0, 0, 0, true, true},     {180, 100, 100, true, true},
                 {181, 0, 0, false, false},    {0, 256, 0, false, false}, {0, 0, 256, false, false},
                 {-1, 0, 0, false, false},     {0, -1, 0, false, false},  {0, 0, -5, false, false},
                 {0, 101, 0, true, false},     {0, 0, 101, true, false},  {1 << 30, 0, 0, false, false}};
    for (const auto& row : table) {
        // Read again for each row, since an accepted row changes the tracker for the rows after
        // it.
        const TrackerColour before = tracker.colour();
        TrackerColour expected = before;
        if (row.target) expected = {row.hue, row.sat, row.bri, before.hueWidth, before.satWidth, before.briWidth};
        EXPECT_EQ(tracker.setTarget(row.hue, row.sat, row.bri), row.target)
            << row.hue << "," << row.sat << "," << row.bri;
        EXPECT_EQ(tracker.colour(), expected) << row.hue << "," << row.sat << "," << row.bri;

        // Builds on the expectation above, so a target just accepted must survive the call for the
        // widths, whether that call succeeds or is refused.
        if (row.widths)
            expected = {expected.targetHue, expected.targetSat, expected.targetBri, row.hue, row.sat, row.bri};
        EXPECT_EQ(tracker.setWidths(row.hue, row.sat, row.bri), row.widths)
            << row.hue << "," << row.sat << "," << row.bri;
        EXPECT_EQ(tracker.colour(), expected) << row.hue << "," << row.sat << "," << row.bri;
    }
}

TEST(TrackerKeys, ViewKeysLeaveExactlyTheirOwnFlagSet) {
    TrackerHarness harness;
    testApp& app = *harness.app;
    // The rows run in sequence on one app. The repeated '3' and '1' show that a second press keeps
    // the view instead of toggling it off.
    const struct {
        int key;
        std::vector<bool> flags; // camera, hsv, hue, sat
    } table[] = {{'1', {true, false, false, false}}, {'2', {false, true, false, false}},
                 {'4', {false, false, false, true}}, {'3', {false, false, true, false}},
                 {'3', {false, false, true, false}}, {'1', {true, false, false, false}},
                 {'1', {true, false, false, false}}};
    for (const auto& row : table) {
        app.keyPressed(row.key);
        EXPECT_EQ(viewFlags(app), row.flags) << "after key " << static_cast<char>(row.key);
    }
}

TEST(TrackerKeys, OtherCodesChangeNothing) {
    TrackerHarness harness;
    testApp& app = *harness.app;
    // Taken once before the loop, so a change made by any code would also show up at the codes
    // after it.
    const auto settings = allSettings(app);
    const auto flags = viewFlags(app);
    // Upper-case letters, Escape, other characters, special keys (256 + GLUT code), odd values.
    for (int key : std::initializer_list<int>{'A', 'Z', 'S', 'P', '0', '5', ' ', 27, 0, 255, 256 + 100, 256 + 101,
                                              256 + 1, 256 + 'a', -1, -97, 97 + 256, 1 << 30}) {
        // Codes such as 256 + 'a' would act as 'a' if the key were cut down to one byte: 353 - 256
        // = 97.
        app.keyPressed(key);
        EXPECT_EQ(allSettings(app), settings) << "key " << key;
        EXPECT_EQ(viewFlags(app), flags) << "key " << key;
    }
}

TEST(TrackerKeys, HoldingAKeyStepsOncePerRepeatUpToTheBound) {
    TrackerHarness harness;
    testApp& app = *harness.app;
    setSetting(app.tracker, targetHue, 170);
    // Runs past the bound on purpose: the tenth repeat reaches 180, and the last five must stay
    // there.
    for (int repeat = 1; repeat <= 15; repeat++) {
        app.keyPressed('a');
        EXPECT_EQ(app.tracker.colour().targetHue, std::min(170 + repeat, 180));
    }
}

TEST(TrackerKeys, SettingsKeyOnAFileSourceLogsAndChangesNothing) {
    TrackerHarness harness;
    testApp& app = *harness.app;
    const auto settings = allSettings(app);
    // Compares the whole output, so the key must log this line exactly once and nothing else.
    EXPECT_EQ(CapturedOutput::of([&] { app.keyPressed('p'); }).out,
              "OF: OF_LOG_WARNING: ofBaseVideoGrabber::videoSettings not implemented\n");
    EXPECT_EQ(allSettings(app), settings);
}

TEST(TrackerClick, PicksThePlanesOfTheLastProcessedFrameInsideTheLeftPicture) {
    TrackerHarness harness;
    testApp& app = *harness.app;
    // The background differs from the three marked pixels, so a click that reads a neighbouring
    // pixel gives other values.
    MirroredFrame frame = harness.blankFrame({10, 20, 30});
    frame.set(0, 0, {255, 0, 0});      // hsv (0, 255, 255)
    frame.set(319, 239, {0, 0, 128});  // hsv (120, 255, 128)
    frame.set(100, 50, {255, 255, 0}); // hsv (30, 255, 255)
    harness.process(frame);
    app.keyPressed('3'); // the view shown does not matter

    const struct {
        // The three clicks use buttons 0, 2 and 1, so picking may not depend on the button. (319,
        // 239) is the last pixel inside the picture.
        int x, y, button;
        int hue, sat, bri;
    } clicks[] = {{0, 0, 0, 0, 255, 255}, {319, 239, 2, 120, 255, 128}, {100, 50, 1, 30, 255, 255}};
    for (const auto& click : clicks) {
        // Read before the click, which may move the target but not the half-width.
        const int hueWidth = app.tracker.colour().hueWidth;
        app.mousePressed(click.x, click.y, click.button);
        const TrackerColour& colour = app.tracker.colour();
        EXPECT_EQ(colour.targetHue, click.hue) << click.x << "," << click.y;
        EXPECT_EQ(colour.targetSat, click.sat) << click.x << "," << click.y;
        EXPECT_EQ(colour.targetBri, click.bri) << click.x << "," << click.y;
        EXPECT_EQ(colour.hueWidth, hueWidth);
        EXPECT_TRUE(app.tracker.showHue());
    }

    // Only processed frames count: a delivered but unprocessed frame is not read.
    harness.grabber->deliver(harness.blankFrame({0, 255, 0}).cameraBytes());
    app.mousePressed(0, 0, 0);
    // The click before left hue 30 and the delivered green would give 60, so 0 can only come from
    // the red pixel of the processed frame.
    EXPECT_EQ(app.tracker.colour().targetHue, 0);
}

TEST(TrackerClick, OutsideTheLeftPictureChangesNothing) {
    TrackerHarness harness;
    testApp& app = *harness.app;
    harness.process(harness.blankFrame({255, 0, 0}));
    // Differs from the red of the processed frame, hsv (0, 255, 255), so a click wrongly taken as
    // inside would show.
    ASSERT_TRUE(app.tracker.setTarget(77, 66, 55));
    // 320 and 240 are the first column and row past the picture; the huge values check that
    // far-off coordinates are refused too.
    for (auto [x, y] : {std::pair{320, 0},
                        {0, 240},
                        {320, 240},
                        {-1, 0},
                        {0, -1},
                        {-5, -5},
                        {700, 370},
                        {1 << 30, 0},
                        {0, -(1 << 30)}}) {
        app.mousePressed(x, y, 0);
        // The last three values are the built-in half-widths, which this test never sets.
        EXPECT_EQ(allSettings(app), (std::vector<int>{77, 66, 55, 5, 5, 5})) << x << "," << y;
    }
}
