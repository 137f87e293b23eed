// The V4L2 camera settings dialog against the scripted camera: confirm
// stores and the next start applies, cancel puts every value back (automatic
// modes first), the keys, no camera, and the live picture and an unplug
// while the dialog is open. The dialog runs under a modal loop that feeds it
// keys, as the window would.
#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "CapturedOutput.h"
#include "FakeV4l2Device.h"
#include "GlTestWindow.h"
#include "ReadFile.h"
#include "TempDirectory.h"
#include "ofCameraSettingsDialog.h"
#include "ofKeys.h"
#include "ofPreferences.h"
#include "ofV4l2Grabber.h"
#include "ofVideoGrabber.h"

namespace {
const std::string cameraPath = "/dev/video0";
const std::string cameraKey = "ofVideoSettings-Fake Camera-Camera 1";
const int frameWidth = 320, frameHeight = 240;

using ControlValues = std::vector<std::pair<std::uint32_t, std::int32_t>>;

// A modal loop without a window: an update, then a key, until the keys run
// out or the dialog is finished; `during` runs after the update of key i.
ofModalRunner pressing(std::vector<int> keys,
                                             std::function<void(std::size_t, ofBaseModal&)> during = {}) {
    return [keys = std::move(keys), during = std::move(during)](ofBaseModal& dialog) {
        for (std::size_t i = 0; i < keys.size() && !dialog.isFinished(); ++i) {
            dialog.update();
            if (during) during(i, dialog);
            dialog.keyPressed(keys[i]);
        }
        return true;
    };
}

class SettingsDialogTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string error;
        ASSERT_TRUE(config_.create(error)) << error;
        camera_ = makeCamera();
    }

    // The webcam controls, with a read-only one between the first two that
    // can be changed.
    static std::shared_ptr<FakeV4l2Device> makeCamera() {
        auto fake = std::make_shared<FakeV4l2Device>();
        FakeV4l2Device::Node& node = fake->addNode(cameraPath);
        node.controls = FakeV4l2Device::webcamControls();
        FakeV4l2Device::Control contrast;
        contrast.id = V4L2_CID_CONTRAST;
        contrast.name = "Contrast";
        contrast.maximum = 64;
        contrast.value = contrast.defaultValue = 32;
        contrast.flags = V4L2_CTRL_FLAG_READ_ONLY;
        node.controls.insert(node.controls.begin() + 1, contrast);
        return fake;
    }

    ofPreferences preferences() const { return ofPreferences("colortracker", config_.path()); }

    std::unique_ptr<ofV4l2Grabber> start(const std::shared_ptr<FakeV4l2Device>& fake) {
        auto grabber = std::make_unique<ofV4l2Grabber>("", preferences(), fake);
        CapturedOutput::of([&] { EXPECT_TRUE(grabber->initGrabber(frameWidth, frameHeight)); });
        return grabber;
    }

    static std::int32_t& valueOf(FakeV4l2Device& fake, std::uint32_t id) {
        for (FakeV4l2Device::Control& control : fake.node(cameraPath).controls)
            if (control.id == id) return control.value;
        throw std::out_of_range("no control " + std::to_string(id));
    }

    // Runs the dialog; returns its result and what it logged on stderr.
    std::pair<bool, std::string> runDialog(const ofModalRunner& runner) {
        bool stored = false;
        CapturedOutput output =
            CapturedOutput::of([&] { stored = ofCameraSettingsDialog::run(*grabber_, *grabber_, runner); });
        return {stored, output.err};
    }

    ControlValues writesSince(std::size_t first) const {
        ControlValues writes = camera_->controlWrites();
        return ControlValues(writes.begin() + static_cast<std::ptrdiff_t>(first), writes.end());
    }

    TempDirectory config_{"settings-dialog-test"};
    std::shared_ptr<FakeV4l2Device> camera_;
    std::unique_ptr<ofV4l2Grabber> grabber_;
};

TEST_F(SettingsDialogTest, EnterStoresTheSettingsAndTheNextStartOfTheCameraAppliesThem) {
    grabber_ = start(camera_);
    // Automatic white balance off, which makes the temperature settable, then one step up.
    auto [stored, errors] = runDialog(pressing({OF_KEY_DOWN, OF_KEY_RIGHT, OF_KEY_DOWN, OF_KEY_RIGHT, OF_KEY_RETURN}));
    EXPECT_TRUE(stored);
    EXPECT_EQ(errors, "");
    EXPECT_EQ(valueOf(*camera_, V4L2_CID_AUTO_WHITE_BALANCE), 0);
    EXPECT_EQ(valueOf(*camera_, V4L2_CID_WHITE_BALANCE_TEMPERATURE), 4610);

    const std::string file = readFile(preferences().getFilePath());
    EXPECT_NE(file.find(cameraKey + "\t"), std::string::npos) << file;
    EXPECT_NE(file.find("White Balance, Automatic=0"), std::string::npos) << file;
    EXPECT_NE(file.find("White Balance Temperature=4610"), std::string::npos) << file;

    // The same camera in a new run of the program, back at its defaults.
    grabber_.reset();
    auto again = makeCamera();
    auto restarted = start(again);
    EXPECT_EQ(valueOf(*again, V4L2_CID_AUTO_WHITE_BALANCE), 0);
    EXPECT_EQ(valueOf(*again, V4L2_CID_WHITE_BALANCE_TEMPERATURE), 4610);
}

TEST_F(SettingsDialogTest, CancelStoresNothingAndPutsEveryValueBackAutomaticModesFirst) {
    // Escape, or a modal loop that cannot run (no window) after the changes.
    for (bool loopRuns : {true, false}) {
        SCOPED_TRACE(loopRuns ? "escape" : "no modal loop");
        camera_ = makeCamera();
        valueOf(*camera_, V4L2_CID_EXPOSURE_AUTO) = 1; // manual: the exposure time is settable
        grabber_ = start(camera_);
        std::size_t writesBefore = camera_->controlWrites().size();

        // Exposure time up one step, then the automatic exposure on, which governs it from then on.
        std::vector<int> keys{OF_KEY_DOWN,  OF_KEY_DOWN, OF_KEY_DOWN, OF_KEY_DOWN,
                              OF_KEY_RIGHT, OF_KEY_UP,   OF_KEY_RIGHT};
        if (loopRuns) keys.push_back(OF_KEY_ESC);
        auto keysThenResult = [run = pressing(keys), loopRuns](ofBaseModal& dialog) {
            run(dialog);
            return loopRuns;
        };
        auto [stored, errors] = runDialog(keysThenResult);

        EXPECT_FALSE(stored);
        EXPECT_EQ(errors, "OF: OF_LOG_ERROR: error in  dialogue\n");
        const ControlValues expected{{V4L2_CID_EXPOSURE_ABSOLUTE, 251},
                                     {V4L2_CID_EXPOSURE_AUTO, 3},
                                     {V4L2_CID_EXPOSURE_AUTO, 1},
                                     {V4L2_CID_EXPOSURE_ABSOLUTE, 250}};
        EXPECT_EQ(writesSince(writesBefore), expected);
        EXPECT_FALSE(preferences().get(cameraKey).has_value());
    }
}

// Stored settings and a cancelled dialog put values back in the same order:
// a menu that is no automatic mode goes first too, as every boolean and menu.
TEST_F(SettingsDialogTest, StoredSettingsAndCancelApplyMenusBeforeIntegersAlike) {
    camera_ = std::make_shared<FakeV4l2Device>();
    FakeV4l2Device::Control powerLine;
    powerLine.id = V4L2_CID_POWER_LINE_FREQUENCY;
    powerLine.type = V4L2_CTRL_TYPE_MENU;
    powerLine.name = "Power Line Frequency";
    powerLine.maximum = 2;
    powerLine.value = powerLine.defaultValue = 1;
    powerLine.menu = {"Disabled", "50 Hz", "60 Hz"};
    camera_->addNode(cameraPath).controls = {FakeV4l2Device::webcamControls()[0], powerLine};
    ASSERT_TRUE(preferences().set(cameraKey, "Brightness=5\nPower Line Frequency=2\n"));
    grabber_ = start(camera_);
    auto [stored, errors] = runDialog(pressing({OF_KEY_RIGHT, OF_KEY_DOWN, OF_KEY_RIGHT, OF_KEY_ESC}));
    EXPECT_FALSE(stored);
    const ControlValues startAndDialogOpening{{V4L2_CID_POWER_LINE_FREQUENCY, 2}, {V4L2_CID_BRIGHTNESS, 5}};
    ControlValues expected = startAndDialogOpening;
    expected.insert(expected.end(), startAndDialogOpening.begin(), startAndDialogOpening.end());
    expected.insert(expected.end(), {{V4L2_CID_BRIGHTNESS, 6},
                                     {V4L2_CID_POWER_LINE_FREQUENCY, 0},
                                     {V4L2_CID_POWER_LINE_FREQUENCY, 2},
                                     {V4L2_CID_BRIGHTNESS, 5}});
    EXPECT_EQ(camera_->controlWrites(), expected);
}

struct KeyCase {
    const char* name;
    ControlValues preset; // camera values before the start
    std::vector<int> keys;
    std::uint32_t control;
    std::int32_t expected;
};

// `downs` presses of Down, then `then`.
std::vector<int> belowBy(int downs, std::vector<int> then) {
    std::vector<int> keys(static_cast<std::size_t>(downs), OF_KEY_DOWN);
    keys.insert(keys.end(), then.begin(), then.end());
    return keys;
}

// Rows of the list: Brightness, Contrast (read-only), White Balance
// Automatic, Temperature, Auto Exposure (items 1 and 3), Exposure Time,
// Focus, Focus Automatic.
const KeyCase keyCases[] = {
    {"Right steps an integer up", {}, {OF_KEY_RIGHT}, V4L2_CID_BRIGHTNESS, 1},
    {"plus and minus act as Right and Left", {}, {'+', '+', '-'}, V4L2_CID_BRIGHTNESS, 1},
    {"PageUp moves ten steps", {}, {OF_KEY_PAGE_UP}, V4L2_CID_BRIGHTNESS, 10},
    {"PageDown stops at the minimum", {{V4L2_CID_BRIGHTNESS, -60}}, {OF_KEY_PAGE_DOWN}, V4L2_CID_BRIGHTNESS, -64},
    {"Right at the maximum stays there", {{V4L2_CID_BRIGHTNESS, 64}}, {OF_KEY_RIGHT}, V4L2_CID_BRIGHTNESS, 64},
    {"Right moves by the control's own step",
     {{V4L2_CID_FOCUS_AUTO, 0}},
     belowBy(5, {OF_KEY_RIGHT}),
     V4L2_CID_FOCUS_ABSOLUTE,
     5},
    {"Up at the first control stays there", {}, {OF_KEY_UP, OF_KEY_RIGHT}, V4L2_CID_BRIGHTNESS, 1},
    {"Down skips the read-only control", {}, belowBy(1, {OF_KEY_RIGHT}), V4L2_CID_AUTO_WHITE_BALANCE, 0},
    {"Right toggles a boolean back and forth",
     {},
     belowBy(1, {OF_KEY_RIGHT, OF_KEY_RIGHT}),
     V4L2_CID_AUTO_WHITE_BALANCE,
     1},
    {"Down stops at the last control", {}, belowBy(8, {OF_KEY_RIGHT}), V4L2_CID_FOCUS_AUTO, 0},
    {"Right on a menu skips the index the camera lacks",
     {{V4L2_CID_EXPOSURE_AUTO, 1}},
     belowBy(3, {OF_KEY_RIGHT}),
     V4L2_CID_EXPOSURE_AUTO,
     3},
    {"Right on a menu's last item wraps round", {}, belowBy(3, {OF_KEY_RIGHT}), V4L2_CID_EXPOSURE_AUTO, 1},
    {"Left on a menu goes back over the gap", {}, belowBy(3, {OF_KEY_LEFT}), V4L2_CID_EXPOSURE_AUTO, 1},
    // Home (256 + GLUT's 106) and Backspace (8) are bound to nothing.
    {"other keys change nothing", {}, {'x', OF_KEY_SPECIAL + 106, 8, -1, 100000, OF_KEY_RIGHT}, V4L2_CID_BRIGHTNESS, 1},
};

class SettingsDialogKeys : public SettingsDialogTest, public ::testing::WithParamInterface<KeyCase> {};

TEST_P(SettingsDialogKeys, ChangeTheSelectedControlAsTheCameraApplies) {
    const KeyCase& c = GetParam();
    for (const auto& [id, value] : c.preset) valueOf(*camera_, id) = value;
    grabber_ = start(camera_);
    std::vector<int> keys = c.keys;
    keys.push_back(OF_KEY_RETURN);
    auto [stored, errors] = runDialog(pressing(keys));
    EXPECT_TRUE(stored);
    EXPECT_EQ(errors, "");
    EXPECT_EQ(valueOf(*camera_, c.control), c.expected);
    EXPECT_EQ(valueOf(*camera_, V4L2_CID_CONTRAST), 32);
}

INSTANTIATE_TEST_SUITE_P(Keys, SettingsDialogKeys, ::testing::ValuesIn(keyCases),
                         [](const ::testing::TestParamInfo<KeyCase>& info) {
                             std::string name = info.param.name;
                             for (char& ch : name)
                                 if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                             return name;
                         });

// Cameras with nothing the keys can change: every key is harmless and Enter
// still stores what there is.
TEST_F(SettingsDialogTest, CameraWithNothingToChangeTakesEveryKeyAndStores) {
    FakeV4l2Device::Control readOnly;
    readOnly.id = V4L2_CID_CONTRAST;
    readOnly.name = "Contrast";
    readOnly.maximum = 64;
    readOnly.flags = V4L2_CTRL_FLAG_READ_ONLY;
    FakeV4l2Device::Control emptyMenu;
    emptyMenu.id = V4L2_CID_POWER_LINE_FREQUENCY;
    emptyMenu.type = V4L2_CTRL_TYPE_MENU;
    emptyMenu.name = "Power Line Frequency";
    emptyMenu.maximum = 2;
    emptyMenu.menu = {"", "", ""}; // every item refused
    FakeV4l2Device::Control fixedBoolean;
    fixedBoolean.id = V4L2_CID_HFLIP;
    fixedBoolean.type = V4L2_CTRL_TYPE_BOOLEAN;
    fixedBoolean.name = "Horizontal Flip";
    struct Case {
        const char* name;
        std::vector<FakeV4l2Device::Control> controls;
        const char* stored;
    };
    for (const Case& c : {Case{"no controls", {}, ""}, Case{"only read-only controls", {readOnly}, ""},
                          Case{"a menu without items and a boolean with one value",
                               {emptyMenu, fixedBoolean},
                               "Horizontal Flip=0\nPower Line Frequency=0\n"}}) {
        SCOPED_TRACE(c.name);
        camera_ = std::make_shared<FakeV4l2Device>();
        camera_->addNode(cameraPath).controls = c.controls;
        grabber_ = start(camera_);
        auto [stored, errors] = runDialog(pressing({OF_KEY_UP, OF_KEY_DOWN, OF_KEY_RIGHT, OF_KEY_LEFT, OF_KEY_PAGE_UP,
                                                    OF_KEY_PAGE_DOWN, OF_KEY_DOWN, OF_KEY_RIGHT, OF_KEY_RETURN}));
        EXPECT_TRUE(stored);
        EXPECT_EQ(errors, "");
        EXPECT_TRUE(camera_->controlWrites().empty());
        EXPECT_EQ(preferences().get(cameraKey), c.stored);
    }
}

TEST_F(SettingsDialogTest, AControlTheCameraRefusesGivesOneErrorAndTheDialogRunsOn) {
    for (int error : {EBUSY, EINVAL, ERANGE}) {
        SCOPED_TRACE(std::strerror(error));
        std::filesystem::remove(preferences().getFilePath());
        camera_ = makeCamera();
        valueOf(*camera_, V4L2_CID_BRIGHTNESS) = 7;
        camera_->node(cameraPath).controls[0].setError = error; // brightness
        grabber_ = start(camera_);
        auto [stored, errors] = runDialog(pressing({OF_KEY_RIGHT, OF_KEY_DOWN, OF_KEY_RIGHT, OF_KEY_RETURN}));
        EXPECT_TRUE(stored);
        EXPECT_EQ(errors, "OF: OF_LOG_ERROR: ofV4l2Grabber: setting control 0x980900 to 8: " +
                              std::string(std::strerror(error)) + "\n");
        EXPECT_EQ(valueOf(*camera_, V4L2_CID_BRIGHTNESS), 7);
        EXPECT_EQ(valueOf(*camera_, V4L2_CID_AUTO_WHITE_BALANCE), 0); // the next control still changes
        std::optional<std::string> kept = preferences().get(cameraKey);
        ASSERT_TRUE(kept);
        EXPECT_NE(kept->find("Brightness=7\n"), std::string::npos) << *kept;
    }
}

TEST_F(SettingsDialogTest, WithoutAnOpenCameraLogsOneErrorAndOpensNoDialog) {
    struct Case {
        const char* name;
        bool startFirst;
        int openError;
    };
    for (const Case& c : {Case{"never started", false, 0}, Case{"start failed", true, EBUSY}}) {
        SCOPED_TRACE(c.name);
        camera_ = makeCamera();
        camera_->node(cameraPath).openError = c.openError;
        ofVideoGrabber front;
        front.setModalRunner(pressing({OF_KEY_RETURN}));
        front.setGrabber(std::make_unique<ofV4l2Grabber>("", preferences(), camera_));
        if (c.startFirst) CapturedOutput::of([&] { EXPECT_FALSE(front.initGrabber(frameWidth, frameHeight)); });
        EXPECT_EQ(CapturedOutput::of([&] { front.videoSettings(); }).err,
                  "OF: OF_LOG_ERROR: videoSettings: no camera is open\n");
        EXPECT_TRUE(camera_->controlWrites().empty());
        EXPECT_FALSE(std::filesystem::exists(preferences().getFilePath()));
    }
}

TEST_F(SettingsDialogTest, ReadingTheSettingsToStoreFailsStoresNothing) {
    grabber_ = start(camera_);
    auto failReads = [this](std::size_t, ofBaseModal&) {
        camera_->node(cameraPath).failingRequests[VIDIOC_G_CTRL] = EIO;
    };
    auto [stored, errors] = runDialog(pressing({OF_KEY_RETURN}, failReads));
    EXPECT_FALSE(stored);
    EXPECT_NE(errors.find("OF: OF_LOG_ERROR: Error getting camera settings 5\n"), std::string::npos) << errors;
    EXPECT_FALSE(preferences().get(cameraKey).has_value());
}

// The dialog in a real GL window (400 x 300, smaller than the layout): the
// newest frame shows at the top left; after an unplug the dialog says so and
// Enter still closes it.
TEST_F(SettingsDialogTest, ShowsTheLiveFrameAndAnUnplugAndStillCloses) {
    GlTestWindow& window = GlTestWindow::instance();
    ASSERT_TRUE(window.ready()) << window.error();
    grabber_ = start(camera_);
    // The "camera disconnected" line below the picture, in its warning red.
    auto redPixels = [&window] {
        int count = 0;
        for (int y = 240; y < GlTestWindow::height; ++y)
            for (int x = 0; x < 200; ++x) count += window.rgb(x, y) == 0xFF5A5Au;
        return count;
    };
    // A grey ramp across the picture, another one for the second frame.
    auto ramp = [](int offset) {
        std::vector<unsigned char> yuyv;
        for (int y = 0; y < frameHeight; ++y)
            for (int x = 0; x < frameWidth; ++x) {
                unsigned char luma = static_cast<unsigned char>(16 + (x + offset) % 200);
                yuyv.insert(yuyv.end(), {luma, 128}); // Y, then U or V
            }
        return yuyv;
    };
    auto drawn = [&window](ofBaseModal& dialog) {
        window.beginFrame();
        dialog.draw();
        window.readBack();
    };
    auto showsNewestFrame = [&]() -> ::testing::AssertionResult {
        const unsigned char* pixels = grabber_->getPixels();
        if (pixels == nullptr) return ::testing::AssertionFailure() << "no frame";
        for (int y = 0; y < frameHeight; y += 7)
            for (int x = 0; x < frameWidth; x += 3) {
                const unsigned char* p = pixels + (y * frameWidth + x) * 3;
                std::uint32_t expected = std::uint32_t(p[0]) << 16 | std::uint32_t(p[1]) << 8 | p[2];
                if (window.rgb(x, y) != expected)
                    return ::testing::AssertionFailure() << "pixel " << x << "," << y << " is " << std::hex
                                                         << window.rgb(x, y) << ", the frame has " << expected;
            }
        return ::testing::AssertionSuccess();
    };

    auto during = [&](std::size_t key, ofBaseModal& dialog) {
        if (key == 0) {
            // The update before the first key found no frame; these come now.
            for (int offset : {0, 50}) {
                ASSERT_TRUE(camera_->completeFrame(cameraPath, ramp(offset)));
                dialog.update();
                drawn(dialog);
                EXPECT_TRUE(showsNewestFrame()) << "frame " << offset;
            }
            EXPECT_EQ(redPixels(), 0);
        } else if (key == 1) {
            EXPECT_EQ(valueOf(*camera_, V4L2_CID_BRIGHTNESS), 1);
            camera_->unplug(cameraPath);
            dialog.update();
            drawn(dialog);
            EXPECT_GT(redPixels(), 0) << "no \"camera disconnected\"";
        }
    };
    // The second Right meets a camera that has gone: nothing happens.
    auto [stored, errors] = runDialog(pressing({OF_KEY_RIGHT, OF_KEY_RIGHT, OF_KEY_RETURN}, during));
    EXPECT_FALSE(stored); // nothing to store from a camera that has gone
}

// The dialog takes its layout from the source: the picture at the size of
// the source's frames in the top-left corner, the list of controls beside
// it (here a camera started at 160 x 120).
TEST_F(SettingsDialogTest, ShowsThePictureAtTheSourcesFrameSizeAndTheListBesideIt) {
    GlTestWindow& window = GlTestWindow::instance();
    ASSERT_TRUE(window.ready()) << window.error();
    const int width = 160, height = 120;
    grabber_ = std::make_unique<ofV4l2Grabber>("", preferences(), camera_);
    CapturedOutput::of([&] { EXPECT_TRUE(grabber_->initGrabber(width, height)); });
    std::vector<unsigned char> grey;
    for (int i = 0; i < width * height; ++i) grey.insert(grey.end(), {200, 128}); // Y, then U or V
    ASSERT_TRUE(camera_->completeFrame(cameraPath, grey));

    ofCameraSettingsDialog dialog(*grabber_, *grabber_);
    dialog.update();
    window.beginFrame();
    dialog.draw();
    window.readBack();
    const unsigned char* pixel = grabber_->getPixels();
    ASSERT_NE(pixel, nullptr);
    const std::uint32_t picture = std::uint32_t(pixel[0]) << 16 | std::uint32_t(pixel[1]) << 8 | pixel[2];
    const std::uint32_t backdrop = 0x18181C;
    const struct {
        int x, y;
        std::uint32_t colour;
    } probes[] = {{0, 0, picture},
                  {width - 1, height - 1, picture},
                  {width + 1, 60, backdrop},
                  {width + 1, 100, backdrop},
                  {60, height + 1, backdrop}};
    for (const auto& probe : probes)
        EXPECT_EQ(window.rgb(probe.x, probe.y), probe.colour) << "at " << probe.x << "," << probe.y;
}

} // namespace
