// ofV4l2Controls and ofCameraSettingsStore as the grabber uses them, on the
// scripted camera: control names, menus, ranges and applied values, and the
// stored settings applied at a start.
#include <fcntl.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>

#include "CapturedOutput.h"
#include "FakeV4l2Device.h"
#include "V4l2GrabberFixture.h"
#include "ofCameraSettingsStore.h"
#include "ofPreferences.h"
#include "ofV4l2Grabber.h"

namespace {

// ------------------------------------------------------------ controls

TEST_F(V4l2GrabberTest, NamesThatFillTheirFieldsWithoutANulAreReadToTheFieldsEnd) {
    // Forty characters overflow the 32 bytes that V4L2 gives a card, bus, input, control or menu
    // item name, so no room is left for a terminating NUL.
    const std::string longText(40, 'n');
    FakeV4l2Device::Node& node = fake_->addNode("/dev/video0");
    node.card = longText;
    node.bus = longText;
    node.inputs = {longText};
    FakeV4l2Device::Control menu;
    menu.id = V4L2_CID_POWER_LINE_FREQUENCY;
    menu.type = V4L2_CTRL_TYPE_MENU;
    menu.name = longText;
    // With 0 as the last index, the single entry below is the whole menu.
    menu.maximum = 0;
    menu.menu = {longText};
    node.controls = {menu};
    auto grabber = startedGrabber();

    // A reader that trusted a NUL to be there would run on past the field, and one that reserved a
    // byte for it would return 31 characters; exactly 32 rules out both.
    const std::string field32(32, 'n');
    EXPECT_EQ(grabber->getSettingsKey(), "ofVideoSettings-" + field32 + "-" + field32);
    std::vector<ofCameraControl> controls = grabber->listControls();
    ASSERT_EQ(controls.size(), 1u);
    EXPECT_EQ(controls[0].name, field32);
    ASSERT_EQ(controls[0].menuItems.size(), 1u);
    EXPECT_EQ(controls[0].menuItems[0].second, field32);
}

TEST_F(V4l2GrabberTest, MenusWithoutItemsOrWithAHugeRangeAreReadInBoundedTime) {
    struct Case {
        const char* name;
        std::int32_t minimum, maximum;
        std::vector<std::string> items;
        std::size_t expectedItems;
        bool warned;
    };
    // An entry without text adds no item, so indices 0 to 3 give an empty list and no warning. The
    // second range has 2^31 indices and must be cut off. The third holds just two, but a signed
    // 32-bit counter stepped past INT32_MAX would overflow instead of ending the loop.
    for (const Case& c : {Case{"no items", 0, 3, {"", "", "", ""}, 0, false},
                          Case{"range to the largest index", 0, INT32_MAX, {"50 Hz", "60 Hz"}, 2, true},
                          Case{"range at the top of the integers", INT32_MAX - 1, INT32_MAX, {}, 0, false}}) {
        SCOPED_TRACE(c.name);
        // Each case gets a camera of its own, so the requests counted below are not added to those
        // of the case before.
        fake_ = std::make_shared<FakeV4l2Device>();
        FakeV4l2Device::Control menu;
        menu.id = V4L2_CID_POWER_LINE_FREQUENCY;
        menu.type = V4L2_CTRL_TYPE_MENU;
        menu.name = "Power Line Frequency";
        menu.minimum = c.minimum;
        menu.maximum = c.maximum;
        menu.value = c.minimum;
        menu.menu = c.items;
        fake_->addNode("/dev/video0").controls = {menu};
        auto grabber = startedGrabber();

        std::optional<ofCameraControl> control;
        CapturedOutput output = CapturedOutput::of([&] { control = grabber->getControl(menu.id); });
        ASSERT_TRUE(control);
        EXPECT_EQ(control->menuItems.size(), c.expectedItems);
        // The count runs from the creation of this camera, so the start and getControl together
        // have to stay within 256 queries.
        EXPECT_LE(countOf(fake_->requests("/dev/video0"), VIDIOC_QUERYMENU), 256u);
        // Compared with the flag in both directions: the warning has to appear when the range is
        // cut and must be absent when a short range merely has no items.
        EXPECT_EQ(output.out.find("only the first 256 are read") != std::string::npos, c.warned) << output.out;
    }
}

// ------------------------------------------------------------ settings

TEST_F(V4l2GrabberTest, AppliesStoredSettingsAutoModesFirstAndSkipsWhatDoesNotFit) {
    fake_->addNode("/dev/video0").controls = FakeV4l2Device::webcamControls();
    // The manual values stand before their automatic modes on purpose. Writing in the stored order
    // would set the temperature and the exposure while the camera still controls them itself. The
    // expected writes put the three modes first, and within each group keep the order of this
    // text.
    ASSERT_TRUE(preferences().set(cameraKey, "White Balance Temperature=4000\n"
                                             "Exposure Time, Absolute=300\n"
                                             "Focus, Absolute=100\n"
                                             "Auto Exposure=1\n"
                                             "White Balance, Automatic=0\n"
                                             "Focus, Automatic Continuous=1\n"
                                             "Zoom, Absolute=3\n"
                                             "Brightness=99\n"));
    ofV4l2Grabber grabber("", preferences(), fake_);
    CapturedOutput output = CapturedOutput::of([&] { EXPECT_TRUE(grabber.initGrabber(320, 240)); });

    using Write = std::pair<std::uint32_t, std::int32_t>;
    // Focus stays automatic, so its manual value is left alone.
    EXPECT_EQ(fake_->controlWrites(), (std::vector<Write>{{V4L2_CID_EXPOSURE_AUTO, 1},
                                                          {V4L2_CID_AUTO_WHITE_BALANCE, 0},
                                                          {V4L2_CID_FOCUS_AUTO, 1},
                                                          {V4L2_CID_WHITE_BALANCE_TEMPERATURE, 4000},
                                                          {V4L2_CID_EXPOSURE_ABSOLUTE, 300}}));
    // The camera has no zoom control, and 99 does not fit the range of its brightness. Both are
    // told on standard output and neither reaches the camera, as the list of writes above shows.
    EXPECT_NE(output.out.find("\"Zoom, Absolute\""), std::string::npos) << output.out;
    EXPECT_NE(output.out.find("99 of \"Brightness\""), std::string::npos) << output.out;
    EXPECT_EQ(output.out.find("No camera settings to load"), std::string::npos);
    // Skipping a setting is not an error: standard error is kept for requests that fail.
    EXPECT_EQ(output.err, "");
}

TEST_F(V4l2GrabberTest, CameraGoneWhileItsSettingsAreAppliedGivesOneErrorAndNoMisleadingSkips) {
    FakeV4l2Device::Node& node = fake_->addNode("/dev/video0");
    node.controls = FakeV4l2Device::webcamControls();
    node.failingRequests[VIDIOC_QUERYCTRL] = ENODEV; // unplugged right after streaming began
    ASSERT_TRUE(preferences().set(cameraKey, "Brightness=10\nFocus, Absolute=5\n"));
    ofV4l2Grabber grabber("", preferences(), fake_);
    CapturedOutput output = CapturedOutput::of([&] { grabber.initGrabber(320, 240); });
    // 19 is ENODEV. Two settings are stored, yet the failure is told once for the whole attempt,
    // not once per setting.
    EXPECT_EQ(output.err, "OF: OF_LOG_ERROR: Error applying stored settings 19\n");
    // Without the camera's list of controls no stored name can be matched, so reporting them as
    // skipped would wrongly say that the camera lacks them.
    EXPECT_EQ(output.out.find("skipped"), std::string::npos) << output.out;
    EXPECT_TRUE(fake_->controlWrites().empty());
}

TEST_F(V4l2GrabberTest, ReportsAStoredSettingTheCameraRefuses) {
    FakeV4l2Device::Node& node = fake_->addNode("/dev/video0");
    node.controls = FakeV4l2Device::webcamControls();
    node.controls[0].setError = EIO; // brightness
    ASSERT_TRUE(preferences().set(cameraKey, "Brightness=10\n"));
    ofV4l2Grabber grabber("", preferences(), fake_);
    // A refused setting does not fail the start: the camera still opens and only the error line,
    // with EIO as 5, tells of it.
    CapturedOutput output = CapturedOutput::of([&] { EXPECT_TRUE(grabber.initGrabber(320, 240)); });
    EXPECT_EQ(output.err, "OF: OF_LOG_ERROR: Error applying stored settings 5\n");
}

TEST_F(V4l2GrabberTest, ControlsReportRangesAndAppliedValuesAndSurviveARestart) {
    fake_->addNode("/dev/video0").controls = FakeV4l2Device::webcamControls();
    auto grabber = startedGrabber();

    std::vector<ofCameraControl> controls = grabber->listControls();
    ASSERT_EQ(controls.size(), 7u);
    auto exposureMode = grabber->getControl(V4L2_CID_EXPOSURE_AUTO);
    ASSERT_TRUE(exposureMode);
    EXPECT_EQ(exposureMode->type, ofCameraControl::Type::menu);
    // Items carry their own index because a menu can have gaps: here 1 and 3 exist and 2 does not.
    // The value to set is that index, not the position in the list.
    EXPECT_EQ(exposureMode->menuItems,
              (std::vector<std::pair<std::int32_t, std::string>>{{1, "Manual Mode"}, {3, "Aperture Priority Mode"}}));
    // While white balance is automatic its manual temperature is inactive; switching the mode off
    // below makes it active again.
    EXPECT_TRUE(grabber->getControl(V4L2_CID_WHITE_BALANCE_TEMPERATURE)->inactive);
    EXPECT_FALSE(grabber->getControl(V4L2_CID_ZOOM_ABSOLUTE));

    EXPECT_EQ(grabber->setControl(V4L2_CID_AUTO_WHITE_BALANCE, 0), 0);
    EXPECT_FALSE(grabber->getControl(V4L2_CID_WHITE_BALANCE_TEMPERATURE)->inactive);
    // The result is the value read back, not the one asked for: 4004 falls between two steps and
    // comes back as 4000.
    EXPECT_EQ(grabber->setControl(V4L2_CID_WHITE_BALANCE_TEMPERATURE, 4004), 4000); // the camera's step is 10
    CapturedOutput refused = CapturedOutput::of([&] { EXPECT_FALSE(grabber->setControl(V4L2_CID_BRIGHTNESS, 500)); });
    EXPECT_NE(refused.err.find("Numerical result out of range"), std::string::npos) << refused.err;
    // A value set but not read back is not reported as applied.
    fake_->node("/dev/video0").failingRequests[VIDIOC_G_CTRL] = EIO;
    CapturedOutput unread = CapturedOutput::of([&] { EXPECT_FALSE(grabber->setControl(V4L2_CID_BRIGHTNESS, 20)); });
    EXPECT_EQ(unread.err, "OF: OF_LOG_ERROR: ofV4l2Grabber: reading back control 0x980900 after setting it to 20: "
                          "Input/output error\n");
    // Storing reads the controls from the camera, so the failure has to be lifted first.
    fake_->node("/dev/video0").failingRequests.clear();

    ASSERT_TRUE(grabber->storeSettings());
    std::optional<std::string> stored = preferences().get(cameraKey);
    ASSERT_TRUE(stored);
    // What is stored is the applied 4000, not the requested 4004.
    EXPECT_NE(stored->find("White Balance Temperature=4000\n"), std::string::npos) << *stored;
    EXPECT_NE(stored->find("White Balance, Automatic=0\n"), std::string::npos) << *stored;

    // A value that cannot be read is not stored as a guess: nothing is.
    fake_->node("/dev/video0").failingRequests[VIDIOC_G_CTRL] = EIO;
    CapturedOutput unreadable = CapturedOutput::of([&] { EXPECT_FALSE(grabber->storeSettings()); });
    EXPECT_EQ(unreadable.err, "OF: OF_LOG_ERROR: Error getting camera settings 5\n");
    // The failed store leaves the text saved before it untouched, with no partial list in its
    // place.
    EXPECT_EQ(preferences().get(cameraKey), stored);
    fake_->node("/dev/video0").failingRequests.clear();

    // A new start of the same camera, back at its defaults, gets them again.
    auto restartedFake = std::make_shared<FakeV4l2Device>();
    // This camera shares nothing with the first one, so the values checked below can only have
    // come through the preferences.
    restartedFake->addNode("/dev/video0").controls = FakeV4l2Device::webcamControls();
    ofV4l2Grabber restarted("", preferences(), restartedFake);
    CapturedOutput::of([&] { restarted.initGrabber(320, 240); });
    EXPECT_EQ(restarted.getControl(V4L2_CID_AUTO_WHITE_BALANCE)->value, 0);
    // The temperature starts out inactive, so getting 4000 back also depends on the automatic mode
    // having been switched off.
    EXPECT_EQ(restarted.getControl(V4L2_CID_WHITE_BALANCE_TEMPERATURE)->value, 4000);
}

// The store alone, in a preferences directory of its own: any name survives
// the round trip (an equals sign, a tab, a line break), only kept controls
// are written, and reading back gives the values in the stored order.
TEST(CameraSettingsStoreTest, KeepsAnyNameAndReadsBackOnlyWhatTheCameraTakes) {
    TempDirectory directory("camera-settings-store-test");
    std::string error;
    ASSERT_TRUE(directory.create(error)) << error;
    ofCameraSettingsStore store(ofPreferences("colortracker", directory.path()));
    auto control = [](std::uint32_t id, const std::string& name, std::int32_t value) {
        ofCameraControl c;
        c.id = id;
        c.name = name;
        // The upper limit makes 7 and 40 fit, so parse has no reason to skip them.
        c.maximum = 100;
        c.value = value;
        return c;
    };
    std::vector<ofCameraControl> controls{control(1, "Gain=x\tnew\nline", 7), control(2, "Brightness", 40),
                                          control(3, "Sensor Temperature", 30)};
    // A read-only control could not be set again at a start, so save leaves it out: the expected
    // text has two lines for three controls.
    controls[2].readOnly = true;
    const std::string key = ofCameraSettingsStore::keyFor("Cam", "Input 1");
    EXPECT_EQ(key, "ofVideoSettings-Cam-Input 1");
    ASSERT_TRUE(store.save(key, controls));

    std::optional<std::string> text = store.load(key);
    ASSERT_TRUE(text);
    // Each setting takes one line, so a tab or line break in a name is written as a backslash
    // escape. The equals sign stays as it is: cutting the first line at its first one would give
    // the name "Gain" instead of the whole name with the value 7.
    EXPECT_EQ(*text, "Gain=x\\tnew\\nline=7\nBrightness=40\n");
    // Cleared so that the 7 and 40 expected below must come from the text and not from the
    // controls handed to parse.
    controls[0].value = controls[1].value = 0;
    ofCameraSettingsStore::Parsed parsed;
    CapturedOutput output = CapturedOutput::of([&] { parsed = ofCameraSettingsStore::parse(*text, controls); });
    // parse prints nothing itself; what it could not use is returned in skipped for the caller to
    // report. The sensor, present in the controls but not in the text, does not count as skipped.
    EXPECT_EQ(output.out, "");
    EXPECT_TRUE(parsed.skipped.empty());
    const ofCameraControlValues& values = parsed.values;
    ASSERT_EQ(values.size(), 2u);
    // Each entry pairs the matched control with its stored value, so the caller has the id to
    // write to without looking up the name again.
    EXPECT_EQ(values[0].first.id, 1u);
    EXPECT_EQ(values[0].second, 7);
    EXPECT_EQ(values[1].first.id, 2u);
    EXPECT_EQ(values[1].second, 40);
}

} // namespace
