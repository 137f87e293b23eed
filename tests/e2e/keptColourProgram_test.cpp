// The kept colour in the real program: Enter keeps the colour picked and the
// half-widths stepped, the next start on the same source comes back with
// them, and --defaults starts with the built-in green while the kept colour
// stays for later.
#include <string>

#include <gtest/gtest.h>
#include <opencv2/core.hpp>

#include "AppUnderTest.h"
#include "PatchPicture.h"
#include "ReadFile.h"
#include "ScreenModel.h"
#include "TempDirectory.h"

namespace {

using View = ScreenModel::View;

// One flat patch, not the initial green, on a dim background.
const cv::Rect patch(200, 40, 70, 60);
// The largest channel is 200, so the HSV brightness is 200 too, far below the initial 255: the
// patch stays outside the built-in window until it is clicked.
const cv::Vec3b patchColour(40, 200, 90);

TEST(KeptColourProgram, EnterKeepsTheColourForTheNextStartWithTheSameSource) {
    TempDirectory shared("colortracker-kept-colour");
    std::string error;
    ASSERT_TRUE(shared.create(error)) << error;
    const ScreenModel model(patchPicture({{patch, patchColour}}));
    // The picture is a file with a fixed path because the kept colour is stored under the source's
    // name, which all three starts must share.
    const std::string source = shared.file("stage.png");
    ASSERT_TRUE(AppUnderTest::writeShownPicture(model.shown(), source));
    // The same source and the same preferences at every start.
    const auto options = [&](std::vector<std::string> arguments) {
        AppUnderTest::Options launch;
        launch.arguments = {"--source=" + source};
        launch.arguments.insert(launch.arguments.end(), arguments.begin(), arguments.end());
        // Keeps the preferences inside the temporary directory, where the last check reads them.
        launch.environment["XDG_CONFIG_HOME"] = shared.file("config");
        return launch;
    };
    const ScreenModel::Settings initial{60, 255, 255};
    // The pixel clicked below; at() takes the row first, so y comes before x.
    const cv::Vec3b& picked = model.hsv().at<cv::Vec3b>(patch.y + 10, patch.x + 10);
    // The half-widths start at 5, 5, 5: "v" twice takes the hue's to 3 and "h" once takes the
    // brightness's to 6.
    const ScreenModel::Settings kept{picked[0], picked[1], picked[2], 3, 5, 6};
    // The "f" pressed after Return widens the hue from 3 to 4, so a program that saved its last
    // state instead of the kept one would fail the second start.
    ScreenModel::Settings changedAfterEnter = kept;
    changedAfterEnter.hueWidth = 4;

    {
        SCOPED_TRACE("first start: pick, step, keep, step again");
        AppUnderTest app(COLORTRACKER_BINARY);
        ASSERT_TRUE(app.start(options({})));
        ASSERT_TRUE(app.click(patch.x + 10, patch.y + 10));
        ASSERT_TRUE(app.pressKeys({"v", "v", "h", "Return", "f"}));
        // Only the last key gives a hue half-width of 4, so once this screen shows, Return has
        // been handled as well.
        ASSERT_TRUE(app.waitForScreen(
            [&](const cv::Mat& client) { return model.differences(client, changedAfterEnter, View::camera, patch); }));
        EXPECT_TRUE(app.quitWithEscape());
        const std::string said = "OF: OF_LOG_WARNING: kept hue " + std::to_string(kept.targetHue) + ", saturation " +
                                 std::to_string(kept.targetSat) + ", brightness " + std::to_string(kept.targetBri) +
                                 " and their half-widths 3, 5, 6 for " + source + "\n";
        EXPECT_NE(app.standardOutput().find(said), std::string::npos) << app.standardOutput();
    }
    {
        SCOPED_TRACE("second start: the kept colour, not what changed after Enter");
        AppUnderTest app(COLORTRACKER_BINARY);
        ASSERT_TRUE(app.start(options({})));
        // Nothing is clicked or pressed in this run, so these settings can only come from the
        // preferences.
        EXPECT_TRUE(app.waitForScreen(
            [&](const cv::Mat& client) { return model.differences(client, kept, View::camera, patch); }));
        EXPECT_TRUE(app.quitWithEscape());
    }
    {
        SCOPED_TRACE("--defaults: the built-in green, the kept colour left in place");
        AppUnderTest app(COLORTRACKER_BINARY);
        ASSERT_TRUE(app.start(options({"--defaults"})));
        // No patch is expected here, as its colour lies outside the initial window.
        EXPECT_TRUE(app.waitForScreen(
            [&](const cv::Mat& client) { return model.differences(client, initial, View::camera, std::nullopt); }));
        EXPECT_TRUE(app.quitWithEscape());
        // Read after the program has ended, so an entry removed on exit would be noticed too; only
        // the entry's name is checked, not its values.
        EXPECT_NE(readFile(shared.file("config/colortracker/preferences")).find("colortracker-colour-" + source),
                  std::string::npos);
    }
}

} // namespace
