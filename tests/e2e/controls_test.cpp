// The controls, driven as a user would in one run of the program: a click
// picks the target colour, keys step the settings within their bounds and
// choose the view, clicks outside the picture change nothing, Escape ends it.
// After every step the whole window is compared with what it must show.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <opencv2/core.hpp>

#include "AppUnderTest.h"
#include "PatchPicture.h"
#include "ScreenModel.h"

namespace {

using View = ScreenModel::View;

// Two flat patches on a dim background whose brightness (at most 60) keeps
// it out of every window used here; neither patch is the initial green.
const cv::Rect patchA(200, 40, 70, 60);
const cv::Vec3b colorA(40, 200, 90);
const cv::Rect patchB(40, 140, 50, 50);
const cv::Vec3b colorB(220, 120, 30);

cv::Mat testPicture() { return patchPicture({{patchA, colorA}, {patchB, colorB}}); }

cv::Point middleOf(const cv::Rect& rect) { return {rect.x + rect.width / 2, rect.y + rect.height / 2}; }

// The settings after a click on a pixel of `hsv`, widths kept.
ScreenModel::Settings pickedAt(const cv::Mat& hsv, cv::Point at, ScreenModel::Settings widths) {
    const auto& pixel = hsv.at<cv::Vec3b>(at);
    widths.targetHue = pixel[0];
    widths.targetSat = pixel[1];
    widths.targetBri = pixel[2];
    return widths;
}

struct Step {
    std::string what;
    std::function<::testing::AssertionResult(AppUnderTest&)> act;
    ScreenModel::Settings settings;
    View view;
    std::optional<cv::Rect> blob;
};

auto keys(std::vector<std::string> names) {
    return [names](AppUnderTest& app) { return app.pressKeys(names); };
}

auto clickAt(cv::Point at) {
    return [at](AppUnderTest& app) { return app.click(at.x, at.y); };
}

TEST(Controls, ClickAndKeysSteerTargetWidthsAndViewAndEscapeEnds) {
    const ScreenModel model(testPicture());

    const ScreenModel::Settings initial{60, 255, 255};
    const ScreenModel::Settings onA = pickedAt(model.hsv(), middleOf(patchA), initial);
    ASSERT_GT(onA.targetSat, 100) << "patch A must be more saturated than the keys can reach";
    ScreenModel::Settings exactA = onA;
    exactA.hueWidth = 0;
    ScreenModel::Settings besideA = exactA;
    besideA.targetHue += 1;
    ScreenModel::Settings widerA = exactA;
    widerA.hueWidth = 1;
    ScreenModel::Settings satToBound = widerA;
    satToBound.targetSat = 100;
    ScreenModel::Settings satBelowBound = widerA;
    satBelowBound.targetSat = 99;
    const ScreenModel::Settings onB = pickedAt(model.hsv(), middleOf(patchB), widerA);

    const std::vector<Step> steps = {
        {"at start: green target, nothing green", [](AppUnderTest&) { return ::testing::AssertionSuccess(); }, initial,
         View::camera, std::nullopt},
        {"click on patch A picks its colour", clickAt(middleOf(patchA)), onA, View::camera, patchA},
        {"v six times: hue width down to 0, not below", keys({"v", "v", "v", "v", "v", "v"}), exactA, View::camera,
         patchA},
        {"a: hue one above the flat patch", keys({"a"}), besideA, View::camera, std::nullopt},
        {"z: back on the patch", keys({"z"}), exactA, View::camera, patchA},
        {"2: HSV view", keys({"2"}), exactA, View::hsv, patchA},
        {"3: hue view", keys({"3"}), exactA, View::hue, patchA},
        {"4: saturation view", keys({"4"}), exactA, View::saturation, patchA},
        {"1: camera view", keys({"1"}), exactA, View::camera, patchA},
        {"clicks at x = 320 and y = 240 and wheel steps over patch B change nothing (then f)",
         [&](AppUnderTest& app) {
             if (auto clicked = app.click(320, 100); !clicked) return clicked;
             if (auto clicked = app.click(100, 240); !clicked) return clicked;
             const cv::Point onPatchB = middleOf(patchB);
             if (auto scrolled = app.click(onPatchB.x, onPatchB.y, 4); !scrolled) return scrolled;
             if (auto scrolled = app.click(onPatchB.x + 1, onPatchB.y, 5); !scrolled) return scrolled;
             return app.pressKeys({"f"});
         },
         widerA, View::camera, patchA},
        {"s: a clicked saturation above 100 drops to 100", keys({"s"}), satToBound, View::camera, std::nullopt},
        {"x: then one lower", keys({"x"}), satBelowBound, View::camera, std::nullopt},
        {"right click on patch B picks its colour, widths kept",
         [&](AppUnderTest& app) { return app.click(middleOf(patchB).x, middleOf(patchB).y, 3); }, onB, View::camera,
         patchB},
    };

    AppUnderTest app(COLORTRACKER_BINARY);
    ASSERT_TRUE(app.start({model.shown(), {}, {}}));
    for (const auto& step : steps) {
        SCOPED_TRACE(step.what);
        // The picture is built so that the target window matches the blob's patch and nothing else.
        ASSERT_EQ(cv::countNonZero(model.mask(step.settings)), step.blob ? step.blob->area() : 0);
        ASSERT_TRUE(step.act(app));
        ASSERT_TRUE(app.waitForScreen(
            [&](const cv::Mat& client) { return model.differences(client, step.settings, step.view, step.blob); }));
    }

    EXPECT_TRUE(app.quitWithEscape());
}

} // namespace
