// The camera's settings through the tracker, on the fake camera: the light
// locked and unlocked (each automatic mode the camera has manual at the
// values it held, kept as the settings dialog keeps them and applied at the
// next start), cameras lacking some of the modes, one control set by its
// name, the controls listed to a real liblo receiver, and what a datagram
// with a camera command that cannot be applied does. The pace of keeping,
// on a clock of the test's own: a fader's sets applied at once and kept in
// one write a second, refusals and failed writes in the control input's
// summary, and what comes once the program is asked to stop. (A file
// source: oscControl_test.)
#include <lo/lo.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "CapturedOutput.h"
#include "FreePort.h"
#include "OscReceiver.h"
#include "PollBound.h"
#include "V4l2GrabberFixture.h"
#include "ofCameraAutoModes.h"
#include "ofStopRequest.h"
#include "tracker.h"

namespace {

const char* const path = "/dev/video0";
// A driver's own control, in the range kept for them.
constexpr std::uint32_t sensorTemperatureId = V4L2_CID_USER_BASE + 0x1090;

FakeV4l2Device::Control autoGain() {
    return {V4L2_CID_AUTOGAIN, V4L2_CTRL_TYPE_BOOLEAN, "Gain, Automatic", 0, 1, 1, 1, 1, V4L2_CTRL_FLAG_UPDATE,
            {},                {},                     0};
}
FakeV4l2Device::Control gain() {
    return {V4L2_CID_GAIN, V4L2_CTRL_TYPE_INTEGER, "Gain", 0, 255, 1, 32, 32, 0, {}, std::make_pair(V4L2_CID_AUTOGAIN, 0),
            0};
}
FakeV4l2Device::Control sensorTemperature() {
    return {sensorTemperatureId, V4L2_CTRL_TYPE_INTEGER, "Sensor Temperature", -40, 125, 1, 0, 31,
            V4L2_CTRL_FLAG_READ_ONLY, {}, {}, 0};
}

// A webcam's controls with automatic gain and a read-only reading.
std::vector<FakeV4l2Device::Control> fullCamera() {
    std::vector<FakeV4l2Device::Control> controls = FakeV4l2Device::webcamControls();
    controls.push_back(autoGain());
    controls.push_back(gain());
    controls.push_back(sensorTemperature());
    std::sort(controls.begin(), controls.end(), [](const auto& a, const auto& b) { return a.id < b.id; });
    return controls;
}

std::vector<FakeV4l2Device::Control> brightnessOnly() { return {FakeV4l2Device::webcamControls().front()}; }

// The tracker over the fake camera, its settings kept in the fixture's folder.
class TrackerCameraTest : public V4l2GrabberTest {
protected:
    void SetUp() override {
        V4l2GrabberTest::SetUp();
        ::setenv("XDG_CONFIG_HOME", configHome_.path().c_str(), 1);
    }
    void TearDown() override {
        ofSetStopCheck(nullptr);
        if (sender_ != nullptr) lo_address_free(sender_);
        ::unsetenv("XDG_CONFIG_HOME");
    }

    // Sets the tracker up on a camera with `controls`; with `osc`, sending
    // to the receiver and taking control messages from the sender.
    void start(std::vector<FakeV4l2Device::Control> controls, bool osc = false) {
        fake_->addNode(path).controls = std::move(controls);
        tracker_.setGrabber(std::make_unique<ofV4l2Grabber>("", preferences(), fake_));
        tracker_.setCameraSettingsClock([this] { return now_; });
        TrackerOptions options;
        options.useDefaults = true;
        if (osc) {
            const std::string listen = std::to_string(freeLoopbackPort(PortKind::udp));
            options.osc = std::to_string(receiver_.port());
            options.listen = listen;
            sender_ = lo_address_new("127.0.0.1", listen.c_str());
        }
        CapturedOutput::of([&] { tracker_.setup(options); });
    }

    std::int32_t valueOf(std::uint32_t id) {
        for (const FakeV4l2Device::Control& control : fake_->node(path).controls)
            if (control.id == id) return control.value;
        ADD_FAILURE() << "no control " << id;
        return 0;
    }
    void setValue(std::uint32_t id, std::int32_t value) {
        for (FakeV4l2Device::Control& control : fake_->node(path).controls)
            if (control.id == id) control.value = value;
    }
    std::vector<std::int32_t> lightValues() {
        return {valueOf(V4L2_CID_EXPOSURE_AUTO), valueOf(V4L2_CID_EXPOSURE_ABSOLUTE),
                valueOf(V4L2_CID_AUTO_WHITE_BALANCE), valueOf(V4L2_CID_WHITE_BALANCE_TEMPERATURE),
                valueOf(V4L2_CID_AUTOGAIN), valueOf(V4L2_CID_GAIN)};
    }
    std::string stored() { return preferences().get(cameraKey).value_or(""); }

    // Runs updates until `done` holds (at most 2 s); what they logged.
    std::string updateUntil(const std::function<bool(const std::string&)>& done) {
        std::string log;
        const auto deadline = std::chrono::steady_clock::now() + scaledBound(std::chrono::seconds(2));
        do {
            const CapturedOutput output = CapturedOutput::of([&] { tracker_.update(); });
            log += output.out + output.err;
        } while (!done(log) && std::chrono::steady_clock::now() < deadline);
        return log;
    }
    std::string updateUntilLogged() {
        return updateUntil([](const std::string& log) { return !log.empty(); });
    }
    // What `action` and the pass after it logged (a write is due at the
    // pass), the pacing's clock moved past any gap first.
    std::string loggedWithPass(const std::function<void()>& action) {
        now_ += CameraSettingsSaver::retryGapSeconds;
        const CapturedOutput output = CapturedOutput::of([&] {
            action();
            tracker_.update();
        });
        return output.out + output.err;
    }

    double now_ = 100;
    Tracker tracker_;
    OscReceiver receiver_;
    lo_address sender_ = nullptr;
};

std::string line(const std::string& text) { return "OF: OF_LOG_WARNING: " + text + "\n"; }
std::string storedLine(const std::string& name, int value) {
    return ofPreferences::escape(name) + "=" + std::to_string(value) + "\n";
}

// ------------------------------------------------------------ the modes' values

struct AutoModesCase {
    const char* name;
    std::vector<FakeV4l2Device::Control> controls;
    std::vector<std::pair<std::uint32_t, std::int32_t>> lock, unlock;
    std::vector<std::string> missing;
};

TEST(CameraAutoModes, EachModeTheCameraHasIsSwitchedAndTheOthersAreNamed) {
    // Auto exposure offering every mode, its default `defaultMode`.
    const auto everyExposureMode = [](std::int32_t defaultMode) {
        std::vector<FakeV4l2Device::Control> controls = FakeV4l2Device::webcamControls();
        for (auto& control : controls) {
            if (control.id != V4L2_CID_EXPOSURE_AUTO) continue;
            control.menu = {"Auto Mode", "Manual Mode", "Shutter Priority Mode", "Aperture Priority Mode"};
            control.defaultValue = defaultMode;
        }
        return controls;
    };
    std::vector<FakeV4l2Device::Control> noManualExposure = FakeV4l2Device::webcamControls();
    for (auto& control : noManualExposure)
        if (control.id == V4L2_CID_EXPOSURE_AUTO) control.menu = {"Auto Mode", "", "", "Aperture Priority Mode"};
    using Values = std::vector<std::pair<std::uint32_t, std::int32_t>>;
    const Values webcamLock = {{V4L2_CID_EXPOSURE_AUTO, 1},
                               {V4L2_CID_EXPOSURE_ABSOLUTE, 250},
                               {V4L2_CID_AUTO_WHITE_BALANCE, 0},
                               {V4L2_CID_WHITE_BALANCE_TEMPERATURE, 4600}};
    const std::vector<AutoModesCase> cases = {
        {"every_mode",
         fullCamera(),
         {{V4L2_CID_EXPOSURE_AUTO, 1}, {V4L2_CID_EXPOSURE_ABSOLUTE, 250}, {V4L2_CID_AUTO_WHITE_BALANCE, 0},
          {V4L2_CID_WHITE_BALANCE_TEMPERATURE, 4600}, {V4L2_CID_AUTOGAIN, 0}, {V4L2_CID_GAIN, 32}},
         {{V4L2_CID_EXPOSURE_AUTO, 3}, {V4L2_CID_AUTO_WHITE_BALANCE, 1}, {V4L2_CID_AUTOGAIN, 1}},
         {}},
        {"no_gain",
         FakeV4l2Device::webcamControls(),
         webcamLock,
         {{V4L2_CID_EXPOSURE_AUTO, 3}, {V4L2_CID_AUTO_WHITE_BALANCE, 1}},
         {"auto gain"}},
        // Exposure is given back in the camera's own automatic mode, or
        // when its default is manual, the first of aperture priority,
        // automatic and shutter priority.
        {"automatic_by_default",
         everyExposureMode(V4L2_EXPOSURE_AUTO),
         webcamLock,
         {{V4L2_CID_EXPOSURE_AUTO, 0}, {V4L2_CID_AUTO_WHITE_BALANCE, 1}},
         {"auto gain"}},
        {"manual_by_default",
         everyExposureMode(V4L2_EXPOSURE_MANUAL),
         webcamLock,
         {{V4L2_CID_EXPOSURE_AUTO, 3}, {V4L2_CID_AUTO_WHITE_BALANCE, 1}},
         {"auto gain"}},
        // Exposure that cannot be manual cannot be locked.
        {"no_manual_exposure",
         noManualExposure,
         {{V4L2_CID_AUTO_WHITE_BALANCE, 0}, {V4L2_CID_WHITE_BALANCE_TEMPERATURE, 4600}},
         {{V4L2_CID_AUTO_WHITE_BALANCE, 1}},
         {"auto exposure", "auto gain"}},
        {"none", brightnessOnly(), {}, {}, {"auto exposure", "auto white balance", "auto gain"}},
    };
    for (const AutoModesCase& c : cases) {
        SCOPED_TRACE(c.name);
        auto fake = std::make_shared<FakeV4l2Device>();
        fake->addNode(path).controls = c.controls;
        TempDirectory folder("camera-auto-modes");
        std::string error;
        ASSERT_TRUE(folder.create(error)) << error;
        ofV4l2Grabber grabber("", ofPreferences("colortracker", folder.path()), fake);
        CapturedOutput::of([&] { ASSERT_TRUE(grabber.initGrabber(320, 240)); });
        const std::vector<ofCameraControl> controls = grabber.listControls();
        const auto idsAndValues = [](const ofCameraAutoModes& modes) {
            std::vector<std::pair<std::uint32_t, std::int32_t>> values;
            for (const auto& entry : modes.values) values.emplace_back(entry.first.id, entry.second);
            return values;
        };
        const ofCameraAutoModes lock = ofCameraLockValues(controls), unlock = ofCameraUnlockValues(controls);
        EXPECT_EQ(idsAndValues(lock), c.lock);
        EXPECT_EQ(idsAndValues(unlock), c.unlock);
        EXPECT_EQ(lock.missing, c.missing);
        EXPECT_EQ(unlock.missing, c.missing);
    }
}

// ------------------------------------------------------------ the light

TEST_F(TrackerCameraTest, LockKeepsWhatTheModesChoseAndTheNextStartAppliesIt) {
    start(fullCamera());
    // What the automatic modes have chosen for the light now.
    setValue(V4L2_CID_EXPOSURE_ABSOLUTE, 312);
    setValue(V4L2_CID_WHITE_BALANCE_TEMPERATURE, 5100);
    setValue(V4L2_CID_GAIN, 77);

    const std::string locked = loggedWithPass([&] { EXPECT_TRUE(tracker_.lockCameraLight(true)); });
    EXPECT_EQ(locked, line("light locked on Fake Camera: auto exposure, auto white balance and auto gain manual "
                           "at their values now, kept for later starts"));
    EXPECT_EQ(lightValues(), (std::vector<std::int32_t>{1, 312, 0, 5100, 0, 77}));
    for (const std::string& kept :
         {storedLine("Auto Exposure", 1), storedLine("Exposure Time, Absolute", 312),
          storedLine("White Balance, Automatic", 0), storedLine("White Balance Temperature", 5100),
          storedLine("Gain, Automatic", 0), storedLine("Gain", 77)})
        EXPECT_NE(stored().find(kept), std::string::npos) << kept << " in\n" << stored();

    // The camera forgets its settings when unplugged; the next start puts them back.
    tracker_.setGrabber(nullptr);
    fake_->node(path).controls = fullCamera();
    auto next = startedGrabber();
    EXPECT_EQ(lightValues(), (std::vector<std::int32_t>{1, 312, 0, 5100, 0, 77}));
}

TEST_F(TrackerCameraTest, UnlockGivesTheModesBackAndKeepsThat) {
    start(fullCamera());
    loggedWithPass([&] { tracker_.lockCameraLight(true); });
    const std::string unlocked = loggedWithPass([&] { EXPECT_TRUE(tracker_.lockCameraLight(false)); });
    EXPECT_EQ(unlocked, line("light unlocked on Fake Camera: auto exposure, auto white balance and auto gain "
                             "automatic again, kept for later starts"));
    EXPECT_EQ(valueOf(V4L2_CID_EXPOSURE_AUTO), 3);
    EXPECT_EQ(valueOf(V4L2_CID_AUTO_WHITE_BALANCE), 1);
    EXPECT_EQ(valueOf(V4L2_CID_AUTOGAIN), 1);
    for (const std::string& kept :
         {storedLine("Auto Exposure", 3), storedLine("White Balance, Automatic", 1), storedLine("Gain, Automatic", 1)})
        EXPECT_NE(stored().find(kept), std::string::npos) << kept << " in\n" << stored();
}

struct MissingCase {
    const char* name;
    std::vector<FakeV4l2Device::Control> controls;
    // What the write logged, or why nothing was done.
    std::string said;
    bool stored;
};

TEST_F(TrackerCameraTest, ACameraLackingModesGetsOneLineNamingThemAndNothingElseChanges) {
    const std::vector<MissingCase> cases = {
        {"no_gain", FakeV4l2Device::webcamControls(),
         line("light locked on Fake Camera: auto exposure and auto white balance manual at their values now, kept "
              "for later starts; it has no auto gain"),
         true},
        {"none", brightnessOnly(), "Fake Camera has no auto exposure, auto white balance or auto gain; nothing to lock",
         false},
    };
    for (const MissingCase& c : cases) {
        SCOPED_TRACE(c.name);
        fake_ = std::make_shared<FakeV4l2Device>();
        std::filesystem::remove(preferences().getFilePath());
        start(c.controls);
        const std::size_t writesBefore = fake_->controlWrites().size();
        ofResult<void> locked;
        const std::string said = loggedWithPass([&] { locked = tracker_.lockCameraLight(true); });
        EXPECT_EQ(locked ? said : locked.error().reason, c.said);
        EXPECT_EQ(preferences().get(cameraKey).has_value(), c.stored);
        if (!locked) {
            EXPECT_EQ(said, "");
            EXPECT_EQ(fake_->controlWrites().size(), writesBefore);
        }
    }
}

// ------------------------------------------------------------ one control

struct SetCase {
    const char* name;
    std::int32_t value;
    // Why the OSC input refuses it (empty: it passes), and what the set's
    // write logs or why the set was refused.
    std::string problem;
    std::string said;
    std::int32_t after; // the control's value after (Brightness's when the name is unknown)
};

TEST_F(TrackerCameraTest, SetTakesAControlByItsListedNameWithinItsRange) {
    const char* const set = "/colortracker/camera/set: ";
    const std::vector<SetCase> cases = {
        {"Brightness", 10, "", line("\"Brightness\" of Fake Camera set to 10, kept for later starts"), 10},
        {"Brightness", -64, "", line("\"Brightness\" of Fake Camera set to -64, kept for later starts"), -64},
        {"Brightness", 65, std::string(set) + "\"Brightness\" takes -64 to 64, not 65",
         "\"Brightness\" takes -64 to 64, not 65", 0},
        {"Auto Exposure", 1, "", line("\"Auto Exposure\" of Fake Camera set to 1, kept for later starts"), 1},
        {"Auto Exposure", 2,
         std::string(set) + "\"Auto Exposure\" takes one of 1 (Manual Mode), 3 (Aperture Priority Mode), not 2",
         "\"Auto Exposure\" takes one of 1 (Manual Mode), 3 (Aperture Priority Mode), not 2", 3},
        {"brightness", 1, std::string(set) + "the camera has no setting \"brightness\"",
         "the camera has no setting \"brightness\"", 0},
        {"Sensor Temperature", 20, std::string(set) + "\"Sensor Temperature\" is read-only",
         "\"Sensor Temperature\" is read-only", 31},
        // Passes the check, which cannot know what a datagram's lock would do to it.
        {"Exposure Time, Absolute", 300, "",
         "\"Exposure Time, Absolute\" is governed by its automatic mode now; lock the light or set the mode to manual "
         "first",
         250},
    };
    for (const SetCase& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " " + std::to_string(c.value));
        fake_ = std::make_shared<FakeV4l2Device>();
        std::filesystem::remove(preferences().getFilePath());
        start(fullCamera());
        ControlCommand command{ControlCommand::Kind::cameraSet, {static_cast<double>(c.value), 0, 0}, c.name};
        EXPECT_EQ(tracker_.cameraCommandProblem(command), c.problem);
        ofResult<void> set;
        const std::string said = loggedWithPass([&] { set = tracker_.setCameraControl(c.name, c.value); });
        EXPECT_EQ(set ? said : set.error().reason, c.said);
        if (!set) {
            EXPECT_EQ(said, "");
        }
        const std::uint32_t id = std::string(c.name) == "Auto Exposure"             ? V4L2_CID_EXPOSURE_AUTO
                                 : std::string(c.name) == "Sensor Temperature"      ? sensorTemperatureId
                                 : std::string(c.name) == "Exposure Time, Absolute" ? V4L2_CID_EXPOSURE_ABSOLUTE
                                                                                    : V4L2_CID_BRIGHTNESS;
        EXPECT_EQ(valueOf(id), c.after);
        const bool applied = c.said.find("set to") != std::string::npos;
        EXPECT_EQ(stored().find(storedLine(c.name, c.value)) != std::string::npos, applied) << stored();
    }
}

// ------------------------------------------------------------ over OSC

TEST_F(TrackerCameraTest, LockAndUnlockComeOverOsc) {
    start(fullCamera(), true);
    ASSERT_TRUE(receiver_.listening());
    lo_send(sender_, "/colortracker/camera/lock", "");
    EXPECT_NE(updateUntilLogged().find("light locked on Fake Camera"), std::string::npos);
    EXPECT_EQ(lightValues(), (std::vector<std::int32_t>{1, 250, 0, 4600, 0, 32}));
    now_ += CameraSettingsSaver::minimumGapSeconds;
    lo_send(sender_, "/colortracker/camera/unlock", "");
    EXPECT_NE(updateUntilLogged().find("light unlocked on Fake Camera"), std::string::npos);
    EXPECT_EQ(valueOf(V4L2_CID_EXPOSURE_AUTO), 3);
    now_ += CameraSettingsSaver::minimumGapSeconds;
    lo_send(sender_, "/colortracker/camera/set", "si", "Gain, Automatic", 0);
    EXPECT_EQ(updateUntilLogged(), line("\"Gain, Automatic\" of Fake Camera set to 0, kept for later starts"));
    now_ += CameraSettingsSaver::minimumGapSeconds;
    lo_send(sender_, "/colortracker/camera/set", "sf", "Gain", 99.6f);
    EXPECT_EQ(updateUntilLogged(), line("\"Gain\" of Fake Camera set to 100, kept for later starts"));
}

TEST_F(TrackerCameraTest, ListAnswersWithEachControlAsTheDialogListsIt) {
    start(fullCamera(), true);
    ASSERT_TRUE(receiver_.listening());
    setValue(V4L2_CID_BRIGHTNESS, -7);
    lo_send(sender_, "/colortracker/camera/list", "");
    // In the driver's order, the read-only one too (the dialog shows it).
    const std::vector<std::string> expected = {
        "/colortracker/camera/control siiii Brightness -7 -64 64 1",
        "/colortracker/camera/control siiii White Balance, Automatic 1 0 1 1",
        "/colortracker/camera/control siiii Gain, Automatic 1 0 1 1",
        "/colortracker/camera/control siiii Gain 32 0 255 1",
        "/colortracker/camera/control siiii White Balance Temperature 4600 2800 6500 10",
        "/colortracker/camera/control siiii Sensor Temperature 31 -40 125 1",
        "/colortracker/camera/control siiii Auto Exposure 3 0 3 1",
        "/colortracker/camera/control siiii Exposure Time, Absolute 250 3 2047 1",
        "/colortracker/camera/control siiii Focus, Absolute 0 0 250 5",
        "/colortracker/camera/control siiii Focus, Automatic Continuous 1 0 1 1",
    };
    std::vector<std::string> listed;
    const auto deadline = std::chrono::steady_clock::now() + scaledBound(std::chrono::seconds(2));
    while (listed.size() < expected.size() && std::chrono::steady_clock::now() < deadline) {
        CapturedOutput::of([&] { tracker_.update(); });
        listed.clear();
        for (const OscBundle& bundle : receiver_.waitForBundles(0, std::chrono::milliseconds(0)))
            for (const std::string& message : bundle)
                if (message.rfind("/colortracker/camera/control", 0) == 0) listed.push_back(message);
    }
    EXPECT_EQ(listed, expected);
}

// A datagram is checked whole: a camera command that cannot be applied
// keeps the view change beside it from happening too.
TEST_F(TrackerCameraTest, ABundleWithACameraCommandThatCannotBeAppliedChangesNothing) {
    start(fullCamera(), true);
    lo_bundle bundle = lo_bundle_new(lo_timetag{0, 1});
    lo_message view = lo_message_new();
    lo_message_add_int32(view, 3);
    lo_message set = lo_message_new();
    lo_message_add_string(set, "Brightness");
    lo_message_add_int32(set, 99);
    lo_bundle_add_message(bundle, "/colortracker/set/view", view);
    lo_bundle_add_message(bundle, "/colortracker/camera/set", set);
    lo_send_bundle(sender_, bundle);
    lo_bundle_free_recursive(bundle);
    EXPECT_EQ(updateUntilLogged(), line("OSC: ignored a control message: /colortracker/camera/set: \"Brightness\" takes "
                                        "-64 to 64, not 99"));
    EXPECT_TRUE(tracker_.showCamera());
    EXPECT_EQ(valueOf(V4L2_CID_BRIGHTNESS), 0);
}

// ------------------------------------------------------------ the pace of keeping

std::string brightnessSet(int value) { return "\"Brightness\" of Fake Camera set to " + std::to_string(value); }

void sendBundleOfSets(lo_address to, const char* name, int first, int last) {
    lo_bundle bundle = lo_bundle_new(lo_timetag{0, 1}); // immediately
    for (int value = first; value <= last; value++) {
        lo_message set = lo_message_new();
        lo_message_add_string(set, name);
        lo_message_add_int32(set, value);
        lo_bundle_add_message(bundle, "/colortracker/camera/set", set);
    }
    lo_send_bundle(to, bundle);
    lo_bundle_free_recursive(bundle);
}

// A controller's fader: each set is applied at once; the sets of one pass
// (a bundle of them) are one write of the last state, later ones wait for
// the gap, and the end writes what is due. Each write logs one line: the
// first change in full, then how many more and the last.
TEST_F(TrackerCameraTest, AFadersSetsAreAppliedAtOnceAndKeptInOneWriteAGap) {
    start(fullCamera(), true);
    const auto brightnessIs = [&](int value) {
        return [this, value](const std::string&) { return valueOf(V4L2_CID_BRIGHTNESS) == value; };
    };
    sendBundleOfSets(sender_, "Brightness", 1, 29);
    EXPECT_EQ(updateUntilLogged(), line(brightnessSet(1) + ", then 28 more changes (the last: " + brightnessSet(29) +
                                        "), kept for later starts"));
    EXPECT_EQ(valueOf(V4L2_CID_BRIGHTNESS), 29);
    EXPECT_NE(stored().find(storedLine("Brightness", 29)), std::string::npos) << stored();

    now_ += 0.5; // within the gap: applied, due
    for (int value : {30, 31, 32}) lo_send(sender_, "/colortracker/camera/set", "si", "Brightness", value);
    EXPECT_EQ(updateUntil(brightnessIs(32)), "");
    EXPECT_EQ(valueOf(V4L2_CID_BRIGHTNESS), 32);
    EXPECT_NE(stored().find(storedLine("Brightness", 29)), std::string::npos) << stored();

    now_ += 0.5; // the gap is over
    EXPECT_EQ(
        CapturedOutput::of([&] { tracker_.update(); }).out,
        line(brightnessSet(30) + ", then 2 more changes (the last: " + brightnessSet(32) + "), kept for later starts"));
    EXPECT_NE(stored().find(storedLine("Brightness", 32)), std::string::npos) << stored();

    now_ += 0.2; // due at the end of the run
    lo_send(sender_, "/colortracker/camera/set", "si", "Brightness", 33);
    EXPECT_EQ(updateUntil(brightnessIs(33)), "");
    EXPECT_EQ(CapturedOutput::of([&] { tracker_.exit(); }).out, line(brightnessSet(33) + ", kept for later starts"));
    EXPECT_NE(stored().find(storedLine("Brightness", 33)), std::string::npos) << stored();
}

// Sets the camera's automatic mode refuses go into the control input's
// summary with every other refused message, and its count not yet logged
// comes at the end of the run.
TEST_F(TrackerCameraTest, RefusedSetsAreSummedUpAndTheEndLogsTheLastCount) {
    start(fullCamera(), true);
    constexpr int refusedSets = 30;
    for (int i = 0; i < refusedSets; i++)
        lo_send(sender_, "/colortracker/camera/set", "si", "Exposure Time, Absolute", 300 + i);
    lo_send(sender_, "/colortracker/set/view", "i", 3); // tells when all have been read
    const std::string refused = "/colortracker/camera/set: \"Exposure Time, Absolute\" is governed by its automatic "
                                "mode now; lock the light or set the mode to manual first";
    EXPECT_EQ(updateUntil([&](const std::string&) { return tracker_.showHue(); }),
              line("OSC: ignored a control message: " + refused));
    EXPECT_EQ(valueOf(V4L2_CID_EXPOSURE_ABSOLUTE), 250);
    EXPECT_EQ(CapturedOutput::of([&] { tracker_.exit(); }).out,
              line("OSC: ignored " + std::to_string(refusedSets - 1) +
                   " more control messages before the end; the last: " + refused));
}

// Settings that cannot be written (a full disk, a file where the folder
// should be) are still applied; the failed write is told through the same
// summary and tried again only after a longer gap.
TEST_F(TrackerCameraTest, AFailedWriteIsRefusedInTheSummaryAndNotRetriedEverySecond) {
    const std::string folder = configHome_.path() + "/colortracker";
    std::filesystem::remove_all(folder);
    std::ofstream(folder) << "a file";
    start(fullCamera(), true);
    const auto preferencesErrors = [](const std::string& log) {
        std::size_t count = 0;
        for (std::size_t at = log.find("OF_LOG_ERROR: ofPreferences"); at != std::string::npos;
             at = log.find("OF_LOG_ERROR: ofPreferences", at + 1))
            count++;
        return count;
    };
    const struct {
        double after; // seconds since the last step
        int value;
        std::size_t writes; // each one that fails says why
        std::string refused;
    } steps[] = {
        {0, 5, 1, line("OSC: ignored a control message: " + brightnessSet(5) + ": not kept for later starts")},
        {1, 6, 0, ""}, // the gap after a failure is longer
        {8.5, 7, 0, ""},
        {0.5, 8, 1, ""}, // written again, and refused into the summary
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.value);
        now_ += step.after;
        lo_send(sender_, "/colortracker/camera/set", "si", "Brightness", step.value);
        const int value = step.value;
        const std::string log = updateUntil([&](const std::string&) { return valueOf(V4L2_CID_BRIGHTNESS) == value; });
        EXPECT_EQ(preferencesErrors(log), step.writes) << log;
        const std::size_t refusal = log.find("OF: OF_LOG_WARNING: OSC:");
        EXPECT_EQ(refusal == std::string::npos ? "" : log.substr(refusal, log.find('\n', refusal) + 1 - refusal),
                  step.refused);
    }
    EXPECT_EQ(CapturedOutput::of([&] { tracker_.exit(); }).out,
              line("OSC: ignored 1 more control messages before the end; the last: " + brightnessSet(6) +
                   ", then 2 more changes (the last: " + brightnessSet(8) + "): not kept for later starts"));
}

// A stop asked for before a pass, or during one (the camera's calls give up
// then): the commands that came are dropped without a line, nothing is set.
TEST_F(TrackerCameraTest, CommandsThatComeOnceTheProgramIsAskedToStopAreDroppedWithoutAWord) {
    for (const int answersBeforeTheStop : {0, 1}) {
        SCOPED_TRACE(answersBeforeTheStop);
        fake_ = std::make_shared<FakeV4l2Device>();
        start(fullCamera(), true);
        for (int i = 0; i < 20; i++) lo_send(sender_, "/colortracker/camera/set", "si", "Brightness", 20);
        lo_send(sender_, "/colortracker/camera/lock", "");
        int asked = 0;
        ofSetStopCheck([&] { return asked++ >= answersBeforeTheStop; });
        const CapturedOutput pass = CapturedOutput::of([&] { tracker_.update(); });
        EXPECT_EQ(pass.out + pass.err, "");
        ofSetStopCheck(nullptr); // the loop has taken the stop: the end runs
        const CapturedOutput end = CapturedOutput::of([&] { tracker_.exit(); });
        EXPECT_EQ(end.out + end.err, "");
        EXPECT_EQ(valueOf(V4L2_CID_BRIGHTNESS), 0);
        EXPECT_EQ(valueOf(V4L2_CID_EXPOSURE_AUTO), 3);
        lo_address_free(sender_);
        sender_ = nullptr;
    }
}

} // namespace
