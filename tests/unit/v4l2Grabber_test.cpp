// ofV4l2Grabber's state machine and hot-plug policy against the scripted
// camera: lists that never end, unplug and return, start failures and the
// device list (ofV4l2Enumerator), and calls out of order.
#include <fcntl.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>

#include "CapturedOutput.h"
#include "FakeV4l2Device.h"
#include "V4l2GrabberFixture.h"
#include "ofPreferences.h"
#include "ofV4l2Enumerator.h"
#include "ofV4l2Grabber.h"

namespace {

// ------------------------------------------------------------ broken drivers

TEST_F(V4l2GrabberTest, ListsThatNeverEndAreCutWithOneWarningEach) {
    FakeV4l2Device::Node& node = fake_->addNode("/dev/video0");
    node.controls = FakeV4l2Device::webcamControls();
    // Set before the start, since the input and format lists are already read by initGrabber().
    // The control list is read later, by listControls(), and gives its warning there.
    node.listsNeverEnd = true;
    ofV4l2Grabber grabber("", preferences(), fake_);
    CapturedOutput started = CapturedOutput::of([&] { EXPECT_TRUE(grabber.initGrabber(320, 240)); });
    EXPECT_EQ(started.err, "");
    EXPECT_NE(started.out.find("OF: OF_LOG_WARNING: ofV4l2Grabber: /dev/video0: the input list does not end; the "
                               "first 256 are used\n"),
              std::string::npos)
        << started.out;
    EXPECT_NE(started.out.find("the format list does not end"), std::string::npos) << started.out;
    EXPECT_NE(started.out.find("device[255] Fake Camera - Camera 1\n"), std::string::npos);
    // With a limit of 256 the last input has index 255, so an entry numbered 256 would mean that
    // the cut came one too late.
    EXPECT_EQ(started.out.find("device[256]"), std::string::npos);

    std::vector<ofCameraControl> controls;
    CapturedOutput listed = CapturedOutput::of([&] { controls = grabber.listControls(); });
    // The count in the warning must agree with what the caller receives: seven controls in the
    // list and "the first 7" in the text.
    EXPECT_EQ(controls.size(), 7u);
    EXPECT_EQ(listed.out, "OF: OF_LOG_WARNING: ofV4l2Grabber: /dev/video0: the control list does not end; the first "
                          "7 are used\n");
    EXPECT_EQ(listed.err, "");
}

// A menu that claims far more items than a camera has is read up to the
// limit; each listing and each look at the control says so once.
TEST_F(V4l2GrabberTest, AMenuClaimingEndlessItemsIsCutWithOneWarningEachTimeItIsRead) {
    FakeV4l2Device::Control menu;
    menu.id = V4L2_CID_POWER_LINE_FREQUENCY;
    menu.type = V4L2_CTRL_TYPE_MENU;
    menu.name = "Power Line Frequency";
    // The claim is 100001 items, numbered 0 to 100000, while only three have a name. Reading them
    // all would mean a request to the driver for each index.
    menu.maximum = 100000;
    menu.menu = {"Disabled", "50 Hz", "60 Hz"};
    fake_->addNode("/dev/video0").controls = {menu};
    auto grabber = startedGrabber();
    const std::string warning =
        "OF: OF_LOG_WARNING: ofV4l2Grabber: menu \"Power Line Frequency\" claims items 0..100000; only the first 256 "
        "are read\n";

    std::vector<ofCameraControl> controls;
    CapturedOutput listed = CapturedOutput::of([&] { controls = grabber->listControls(); });
    EXPECT_EQ(listed.out, warning);
    ASSERT_EQ(controls.size(), 1u);
    EXPECT_TRUE(controls[0].menuItemsCut);
    // The limit counts the indices tried, not the items found: of the 256 that are read, three
    // exist and are kept. menuItemsCut tells the caller that the range was not read to its end.
    EXPECT_EQ(controls[0].menuItems.size(), 3u);

    // getControl() reads the menu afresh instead of using the earlier listing, hence the same
    // warning a second time.
    CapturedOutput looked = CapturedOutput::of([&] { EXPECT_TRUE(grabber->getControl(menu.id)); });
    EXPECT_EQ(looked.out, warning);
    EXPECT_EQ(listed.err + looked.err, "");
}

// ------------------------------------------------------------ unplug

class V4l2UnplugTest : public V4l2GrabberTest, public ::testing::WithParamInterface<bool> {};

// The test follows one camera through capture, unplug, the wait, and its return under another node
// number. The parameter picks the way the loss is noticed, and all that follows must be the same
// for both.
TEST_P(V4l2UnplugTest, ReleasesTheCameraAndResumesWhenItComesBack) {
    bool hangUpSeenByPoll = GetParam();
    FakeV4l2Device::Node& node = fake_->addNode("/dev/video0");
    node.controls = FakeV4l2Device::webcamControls();
    node.hangUpOnPoll = hangUpSeenByPoll;
    // Stored before the start, under the key that belongs to the fake camera, so that there is a
    // value to restore when the camera returns.
    ASSERT_TRUE(preferences().set(cameraKey, "Brightness=12\n"));
    auto grabber = startedGrabber();
    ASSERT_TRUE(fake_->completeFrame("/dev/video0", uniformFrame(V4L2_PIX_FMT_YUYV, 320, 240, reddish)));
    grabber->update();
    ASSERT_TRUE(grabber->isFrameNew());
    ofWakeUp capturing;
    ASSERT_TRUE(grabber->nextWakeUp(capturing));
    EXPECT_GE(capturing.fd, 0) << "the loop waits on the device while capturing";
    // Exact equality works because the fake clock stands still between update() and this line. The
    // limit of two seconds lets the loop wake up for a camera that has gone silent without hanging
    // up.
    EXPECT_EQ(capturing.dueSeconds, std::chrono::duration<double>(fake_->now().time_since_epoch()).count() + 2)
        << "and at most until a silence of two seconds";

    // Long after the start: the first look comes a second after the unplug.
    fake_->advanceClock(std::chrono::seconds(5));
    fake_->unplug("/dev/video0");
    CapturedOutput gone = CapturedOutput::of([&] { grabber->update(); });
    EXPECT_EQ(gone.out, "");
    // One line end means one message: the loss is reported once, on the error stream, by the
    // update() that notices it.
    EXPECT_EQ(std::count(gone.err.begin(), gone.err.end(), '\n'), 1) << gone.err;
    EXPECT_NE(gone.err.find("OF: OF_LOG_ERROR: "), std::string::npos);
    EXPECT_FALSE(grabber->isFrameNew());
    EXPECT_FALSE(grabber->isCameraOpen());
    // The descriptor and the buffer mappings must go in the same update() that notices the loss,
    // not when the camera returns or the grabber is destroyed.
    EXPECT_EQ(fake_->openFdCount(), 0u);
    EXPECT_EQ(fake_->mappingCount(), 0u);
    ofWakeUp firstLook;
    ASSERT_TRUE(grabber->nextWakeUp(firstLook));
    // The second is counted from the moment the loss was noticed. Five seconds have passed since
    // the start, so a schedule counted from there would already be overdue.
    EXPECT_EQ(firstLook.dueSeconds, std::chrono::duration<double>(fake_->now().time_since_epoch()).count() + 1);

    // Away: looked for once a second, silently, without frames.
    int listsBefore = fake_->listCount();
    CapturedOutput away = CapturedOutput::of([&] {
        // The clock stops 1 ms short of the second and then completes it, which pins the first
        // look to the boundary: no listing at 999 ms, exactly one at 1000 ms.
        fake_->advanceClock(std::chrono::milliseconds(999));
        grabber->update();
        EXPECT_EQ(fake_->listCount(), listsBefore) << "looked before a second had passed";
        fake_->advanceClock(std::chrono::milliseconds(1));
        grabber->update();
        EXPECT_EQ(fake_->listCount(), listsBefore + 1);
        listsBefore = fake_->listCount();
        // update() runs twice in each second, as a loop woken by other events would do. Three
        // seconds must bring three listings, not six.
        for (int second = 0; second < 3; ++second) {
            fake_->advanceClock(std::chrono::milliseconds(1000));
            grabber->update();
            grabber->update();
            EXPECT_FALSE(grabber->isFrameNew());
        }
    });
    EXPECT_EQ(away.out + away.err, "");
    EXPECT_EQ(fake_->listCount() - listsBefore, 3);

    // Back under another node number, on the same USB port; the loop is
    // woken for the next look, a second after the last one.
    FakeV4l2Device::Node& back = fake_->addNode("/dev/video2");
    // The new node keeps the card name and bus position that the first one had by default, and
    // these identify the camera; the path plays no part. It needs controls of its own for the
    // stored brightness to be written to.
    back.controls = FakeV4l2Device::webcamControls();
    ofWakeUp nextLook;
    ASSERT_TRUE(grabber->nextWakeUp(nextLook));
    // There is no descriptor to wait on while the camera is away, so the loop can be woken for the
    // next look by time alone.
    EXPECT_EQ(nextLook.fd, -1);
    // The small tolerance allows for rounding, as the times are compared as seconds in floating
    // point.
    EXPECT_NEAR(nextLook.dueSeconds, std::chrono::duration<double>(fake_->now().time_since_epoch()).count() + 1, 1e-9);
    fake_->advanceClock(std::chrono::milliseconds(999));
    grabber->update();
    // The camera is already plugged in again, yet it must stay closed until the look is due one
    // millisecond later.
    EXPECT_FALSE(grabber->isCameraOpen());
    fake_->advanceClock(std::chrono::milliseconds(1));
    CapturedOutput returned = CapturedOutput::of([&] { grabber->update(); });
    // The whole output is compared: a return gives this single line, without a device list and
    // without the line of a normal start.
    EXPECT_EQ(returned.out, "OF: OF_LOG_WARNING: camera Fake Camera (usb-0000:00:14.0-1) is back, capture resumed\n");
    EXPECT_EQ(returned.err, "");
    EXPECT_TRUE(grabber->isCameraOpen());
    // The new node has its own format state, so the size asked for in initGrabber() must be set on
    // it again.
    EXPECT_EQ(back.format.width, 320u);
    EXPECT_EQ(fake_->controlWrites().back(), std::make_pair(std::uint32_t(V4L2_CID_BRIGHTNESS), 12));

    ASSERT_TRUE(fake_->completeFrame("/dev/video2", uniformFrame(V4L2_PIX_FMT_YUYV, 320, 240, bluish)));
    grabber->update();
    EXPECT_TRUE(grabber->isFrameNew());
    // Bluish in both halves: the reddish frame from before the unplug would not pass, so the
    // pixels must come from the new node.
    EXPECT_TRUE(isSplitPicture(grabber->getPixels(), 320, 240, bluish, bluish, 0, 3));
}

// Without the naming function the two runs would be listed by index; the names say which signal of
// the loss a failing run was testing.
INSTANTIATE_TEST_SUITE_P(Unplug, V4l2UnplugTest, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "hang_up_from_poll" : "enodev_from_dequeue"; });

// The camera moves up one node number per cycle: it leaves /dev/video0 and returns as /dev/video1,
// and after five cycles it is /dev/video5, which is where the last frame is completed. Descriptors
// and mappings are counted in each cycle, so even a leak of one would show at once.
TEST_F(V4l2GrabberTest, RepeatedUnplugAndReturnLeaksNothing) {
    fake_->addNode("/dev/video0");
    auto grabber = startedGrabber();
    for (int cycle = 0; cycle < 5; ++cycle) {
        SCOPED_TRACE(cycle);
        const std::string path = "/dev/video" + std::to_string(cycle);
        CapturedOutput output = CapturedOutput::of([&] {
            fake_->unplug(path);
            grabber->update();
            EXPECT_EQ(fake_->openFdCount(), 0u);
            EXPECT_EQ(fake_->mappingCount(), 0u);
            fake_->addNode("/dev/video" + std::to_string(cycle + 1));
            // One second is exactly the interval between looks, so the next update() finds the new
            // node.
            fake_->advanceClock(std::chrono::seconds(1));
            grabber->update();
        });
        EXPECT_EQ(std::count(output.err.begin(), output.err.end(), '\n'), 1) << output.err; // gone
        EXPECT_EQ(std::count(output.out.begin(), output.out.end(), '\n'), 1) << output.out; // back
        EXPECT_EQ(fake_->openFdCount(), 1u);
        // Four mappings belong to the four buffers of the running camera. A higher number would
        // mean that those of an earlier cycle are still held.
        EXPECT_EQ(fake_->mappingCount(), 4u);
    }
    ASSERT_TRUE(fake_->completeFrame("/dev/video5", uniformFrame(V4L2_PIX_FMT_YUYV, 320, 240, greenish)));
    grabber->update();
    EXPECT_TRUE(grabber->isFrameNew());
}

// A camera is recognised by its card name together with its bus position. Here the node path and
// the bus position both match and only the card name differs, which must be enough to leave the
// camera alone.
TEST_F(V4l2GrabberTest, AnotherCameraOnTheSamePortIsNotTakenForTheOneThatLeft) {
    fake_->addNode("/dev/video0").controls = FakeV4l2Device::webcamControls();
    const std::string storedSettings = "Brightness=12\n";
    ASSERT_TRUE(preferences().set(cameraKey, storedSettings));
    auto grabber = startedGrabber();
    fake_->unplug("/dev/video0");
    CapturedOutput::of([&] { grabber->update(); });
    // Counted after the loss, so that a write to the other camera would raise the number.
    std::size_t writesBefore = fake_->controlWrites().size();

    FakeV4l2Device::Node& other = fake_->addNode("/dev/video0");
    other.card = "Other Camera";
    other.controls = FakeV4l2Device::webcamControls();
    CapturedOutput away = CapturedOutput::of([&] {
        // Two seconds are well past the next look, so the other camera has been seen and passed
        // over by now, not just waited for.
        fake_->advanceClock(std::chrono::seconds(2));
        grabber->update();
    });
    EXPECT_EQ(away.out + away.err, "");
    EXPECT_FALSE(grabber->isCameraOpen());
    EXPECT_FALSE(other.streaming);
    EXPECT_EQ(fake_->controlWrites().size(), writesBefore); // the first camera's settings stay off it
    // With no camera open there are no values to store. The call must fail and leave the stored
    // text as it was, or the settings would be lost while the camera is away.
    CapturedOutput::of([&] { EXPECT_FALSE(grabber->storeSettings()); });
    EXPECT_EQ(preferences().get(cameraKey), storedSettings);

    // The first camera itself comes back on that port.
    fake_->unplug("/dev/video0");
    // No card name is set, so this node has the default one again and matches the camera that
    // left, although its number is new.
    fake_->addNode("/dev/video1").controls = FakeV4l2Device::webcamControls();
    fake_->advanceClock(std::chrono::seconds(2));
    CapturedOutput::of([&] { grabber->update(); });
    EXPECT_TRUE(grabber->isCameraOpen());
    EXPECT_TRUE(fake_->node("/dev/video1").streaming);
}

// ------------------------------------------------------------ start

struct FailedStartCase {
    const char* name;
    // Prepares the fake camera before the grabber is made, so that the first listing already meets
    // the fault.
    std::function<void(FakeV4l2Device&)> setUp;
    std::string out; // after the device list
    std::string err;
};
// Written as a warning and therefore expected in out, not in err. The late camera cases search for
// it too, as the sign that the grabber will go on looking.
const std::string lookingAgain =
    "OF: OF_LOG_WARNING: ofV4l2Grabber: no camera started; looking for one again once a second\n";
void PrintTo(const FailedStartCase& c, std::ostream* out) { *out << c.name; }

// The closing error block: a title, the ruled line and an empty line. It is expected both when no
// device is found and when each candidate refuses, but not when the only node carries metadata.
const std::string noInputOpened = "OF: OF_LOG_ERROR: ***** ofV4l2Grabber error *****\n"
                                  "OF: OF_LOG_ERROR: " +
                                  rule + "\n\n";

class V4l2FailedStartTest : public V4l2GrabberTest, public ::testing::WithParamInterface<FailedStartCase> {};

TEST_P(V4l2FailedStartTest, ReportsOnceLeavesNothingOpenAndNeverDeliversAFrame) {
    const FailedStartCase& c = GetParam();
    c.setUp(*fake_);
    ofV4l2Grabber grabber("", preferences(), fake_);
    // Starts as true so that the check below can pass only if initGrabber() really returned false.
    bool started = true;
    CapturedOutput output = CapturedOutput::of([&] { started = grabber.initGrabber(320, 240); });

    EXPECT_FALSE(started);
    // The last ruled line in out closes the device list. Cutting there lets the table give just
    // what follows, without repeating the list for each case.
    std::size_t listEnd = output.out.rfind(rule + "\n");
    // Must stop the test: with npos the sum in the next line would wrap round and the comparison
    // would start at a meaningless place.
    ASSERT_NE(listEnd, std::string::npos);
    EXPECT_EQ(output.out.substr(listEnd + rule.size() + 1), c.out);
    EXPECT_EQ(output.err, c.err);
    EXPECT_EQ(fake_->openFdCount(), 0u);
    EXPECT_EQ(fake_->mappingCount(), 0u);

    CapturedOutput later = CapturedOutput::of([&] {
        for (int i = 0; i < 3; ++i) {
            // Two seconds exceed the interval between looks, so each turn makes a new attempt. The
            // attempts fail for the same reason as the start, and must do so without a word.
            fake_->advanceClock(std::chrono::seconds(2));
            grabber.update();
            EXPECT_FALSE(grabber.isFrameNew());
        }
    });
    EXPECT_EQ(later.out + later.err, "");
    // No frame has ever arrived, so there is no picture, not even a black one.
    EXPECT_EQ(grabber.getPixels(), nullptr);
    EXPECT_FALSE(grabber.isCameraOpen());
}

INSTANTIATE_TEST_SUITE_P(
    Start, V4l2FailedStartTest,
    ::testing::Values(
        FailedStartCase{"no_devices", [](FakeV4l2Device&) {}, lookingAgain,
                        "OF: OF_LOG_ERROR: error: No catpure devices found\n" + noInputOpened},
        FailedStartCase{"metadata_node_only",
                        [](FakeV4l2Device& fake) {
                            // The node can be opened and described but captures no video. It still
                            // counts as a device found, which is why the errors differ from those
                            // for an empty list.
                            fake.addNode("/dev/video1").deviceCaps = V4L2_CAP_META_CAPTURE | V4L2_CAP_STREAMING;
                        },
                        lookingAgain,
                        "OF: OF_LOG_ERROR: error: creating a channel.  Check if you have any qt capable cameras "
                        "attached\nOF: OF_LOG_ERROR: error: unable to initialize the seq grabber\n"},
        FailedStartCase{"every_input_refuses",
                        [](FakeV4l2Device& fake) {
                            // The open itself fails, so this node never becomes a candidate; it is
                            // named in a separate error that tells the user how to find the
                            // program holding it.
                            fake.addNode("/dev/video0").openError = EBUSY;
                            // Starting the stream is the last step, so by then the format is set
                            // and the buffers are mapped, and all of it has to be undone.
                            fake.addNode("/dev/video2").failingRequests[VIDIOC_STREAMON] = EIO;
                        },
                        // probing /dev/video0 fails too, so only /dev/video2 is a candidate
                        "OF: OF_LOG_WARNING: ofV4l2Grabber: /dev/video2 input 0 (Camera 1): start streaming: "
                        "Input/output error\nOF: OF_LOG_WARNING: unable to open device, trying next device\n" +
                            lookingAgain,
                        noInputOpened + "OF: OF_LOG_ERROR: ofV4l2Grabber: /dev/video0 is busy: another program "
                                        "holds it (`fuser /dev/video0` names it); it is taken as soon as it is "
                                        "free\n"}),
    [](const auto& info) { return std::string(info.param.name); });

// A camera that is busy, fails to start or is plugged in only after the
// start is looked for once a second, silently, and used within about a
// second of becoming free, with one line when it failed and one when it
// starts. While it is looked for, the loop sleeps until the next look.
struct LateCameraCase {
    const char* name;
    // Empty means any camera will do; a path limits the search to that node, which need not exist
    // yet at the start.
    std::string devicePath;
    std::function<void(FakeV4l2Device&)> atStart;
    // Counted on the fake clock from the failed start. It has to be a multiple of the test's 100
    // ms step, because atFree runs only on the turn whose time equals it.
    std::chrono::milliseconds freeAt;
    std::function<void(FakeV4l2Device&)> atFree; // none: the fault ends by itself
};
void PrintTo(const LateCameraCase& c, std::ostream* out) { *out << c.name; }

class V4l2LateCameraTest : public V4l2GrabberTest, public ::testing::WithParamInterface<LateCameraCase> {};

// The start fails, then the clock runs in steps of 100 ms with one update() each, until the first
// frame or until three seconds after the camera became free. On the way the test counts the
// listings and checks the wake-up time on each turn.
TEST_P(V4l2LateCameraTest, IsLookedForOnceASecondAndUsedWithinASecondOfBeingFree) {
    const LateCameraCase& c = GetParam();
    const auto step = std::chrono::milliseconds(100);
    ASSERT_TRUE(preferences().set(cameraKey, "Brightness=12\n"));
    c.atStart(*fake_);
    ofV4l2Grabber grabber(c.devicePath, preferences(), fake_);
    CapturedOutput start = CapturedOutput::of([&] { EXPECT_FALSE(grabber.initGrabber(320, 240)); });
    EXPECT_NE(start.out.find(lookingAgain), std::string::npos) << start.out;
    EXPECT_EQ(fake_->openFdCount(), 0u);

    // Empty until a frame arrives, which makes it both the end condition of the loop and the
    // result that the limits below are measured on.
    std::optional<std::chrono::milliseconds> firstFrameAt;
    int looks = 0;
    CapturedOutput later = CapturedOutput::of([&] {
        for (auto now = step; now <= c.freeAt + std::chrono::seconds(3) && !firstFrameAt; now += step) {
            fake_->advanceClock(step);
            // Runs before update() in the same turn, so a look due at this very moment already
            // finds the camera.
            if (now == c.freeAt && c.atFree) c.atFree(*fake_);
            // Only an open camera can complete a frame. The camera opens in one turn, and its
            // first frame is therefore delivered in the next.
            if (grabber.isCameraOpen()) {
                ASSERT_TRUE(fake_->completeFrame("/dev/video0", uniformFrame(V4L2_PIX_FMT_YUYV, 320, 240, greenish)));
            }
            const int listsBefore = fake_->listCount();
            grabber.update();
            // Only listings made by update() are added up; the one made by initGrabber() is not
            // part of the count.
            looks += fake_->listCount() - listsBefore;
            if (grabber.isFrameNew()) firstFrameAt = now;
            ofWakeUp wakeUp;
            ASSERT_TRUE(grabber.nextWakeUp(wakeUp));
            if (!grabber.isCameraOpen()) {
                EXPECT_EQ(wakeUp.fd, -1);
                // Strictly later than now: a time already reached would make the loop wake up
                // again and again without sleeping.
                EXPECT_GT(wakeUp.dueSeconds, std::chrono::duration<double>(fake_->now().time_since_epoch()).count())
                    << "the next look is due at once: the loop would spin";
            }
        }
    });
    ASSERT_TRUE(firstFrameAt) << later.out << later.err;
    // One second is the longest wait for the next look, and the extra step is the turn in which
    // the frame comes. A camera free at 3000 ms may thus deliver its first frame at 4100 ms at the
    // latest.
    EXPECT_LE(*firstFrameAt, c.freeAt + std::chrono::seconds(1) + step);
    // A first frame at 4100 ms allows 4 + 1 = 5 looks. Looking on each turn would make about
    // forty.
    EXPECT_LE(looks, static_cast<int>(firstFrameAt->count() / 1000) + 1) << "looked more than once a second";
    // The complete output of the wait is the start line; neither the failed looks nor the device
    // list may appear.
    EXPECT_EQ(later.out, "OF: OF_LOG_WARNING: ofV4l2Grabber: camera Fake Camera (usb-0000:00:14.0-1) on /dev/video0 "
                         "started: 320x240 YUYV at its default rate (it lists no rates and tells none)\n");
    EXPECT_EQ(later.err, "");
    // The stored brightness is applied on a late start too. A write is recorded as a pair of
    // control id and value.
    EXPECT_EQ(fake_->controlWrites().back(), std::make_pair(std::uint32_t(V4L2_CID_BRIGHTNESS), 12));
}

// Name and bus position stay at their defaults, so this is the camera that the stored settings
// belong to.
FakeV4l2Device::Node& addWebcam(FakeV4l2Device& fake) {
    FakeV4l2Device::Node& node = fake.addNode("/dev/video0");
    node.controls = FakeV4l2Device::webcamControls();
    return node;
}

// The node can be opened and described, but one later request fails until the three seconds are
// over. The values are captured by copy because the function runs in the test, long after this
// call has returned.
std::function<void(FakeV4l2Device&)> failingUntil3s(unsigned long request, int error) {
    return [=](FakeV4l2Device& fake) {
        FakeV4l2Device::Node& node = addWebcam(fake);
        node.failingRequests[request] = error;
        node.faultsEndAt = std::chrono::seconds(3);
    };
}

// Unlike the failing requests above, the fault hits the open itself, so the node cannot even be
// described until it ends.
std::function<void(FakeV4l2Device&)> openBusyUntil3s = [](FakeV4l2Device& fake) {
    FakeV4l2Device::Node& node = addWebcam(fake);
    node.openError = EBUSY;
    node.faultsEndAt = std::chrono::seconds(3);
};

INSTANTIATE_TEST_SUITE_P(
    Start, V4l2LateCameraTest,
    ::testing::Values(LateCameraCase{"open_busy_for_3s", "", openBusyUntil3s, std::chrono::seconds(3), nullptr},
                      LateCameraCase{"open_busy_for_3s_named", "/dev/video0", openBusyUntil3s, std::chrono::seconds(3),
                                     nullptr},
                      LateCameraCase{"set_format_busy_for_3s", "", failingUntil3s(VIDIOC_S_FMT, EBUSY),
                                     std::chrono::seconds(3), nullptr},
                      LateCameraCase{"request_buffers_busy_for_3s", "", failingUntil3s(VIDIOC_REQBUFS, EBUSY),
                                     std::chrono::seconds(3), nullptr},
                      LateCameraCase{"stream_on_fails_once", "",
                                     [](FakeV4l2Device& fake) {
                                         FakeV4l2Device::Node& node = addWebcam(fake);
                                         node.failingRequests[VIDIOC_STREAMON] = EIO;
                                         // The fault ends after one failure instead of at a set
                                         // time: the start uses it up and the first look succeeds.
                                         // With freeAt at 0 the first frame is due by 1100 ms.
                                         node.failingRequestTimes[VIDIOC_STREAMON] = 1;
                                     },
                                     std::chrono::milliseconds(0), nullptr},
                      LateCameraCase{"plugged_in_after_3s", "", [](FakeV4l2Device&) {}, std::chrono::seconds(3),
                                     [](FakeV4l2Device& fake) { addWebcam(fake); }},
                      LateCameraCase{"plugged_in_after_3s_named", "/dev/video0", [](FakeV4l2Device&) {},
                                     std::chrono::seconds(3), [](FakeV4l2Device& fake) { addWebcam(fake); }}),
    [](const auto& info) { return std::string(info.param.name); });

struct RefusalCase {
    const char* name;
    // Changes one property of the first node before the start, so that each case stops the start
    // at a different step.
    std::function<void(FakeV4l2Device::Node&)> refuse;
};
void PrintTo(const RefusalCase& c, std::ostream* out) { *out << c.name; }

class V4l2RefusingInputTest : public V4l2GrabberTest, public ::testing::WithParamInterface<RefusalCase> {};

// Two cameras are present and the first fails during the start. The grabber must undo what it had
// set up there and go on to the second within the same initGrabber() call.
TEST_P(V4l2RefusingInputTest, TriesTheNextInputAndLeaksNothing) {
    FakeV4l2Device::Node& refusing = fake_->addNode("/dev/video0");
    refusing.card = "Refusing";
    GetParam().refuse(refusing);
    // A different bus position makes this a second camera in its own right, not another node of
    // the first.
    fake_->addNode("/dev/video1").bus = "usb-0000:00:14.0-2";
    ofV4l2Grabber grabber("", preferences(), fake_);
    bool started = false;
    CapturedOutput output = CapturedOutput::of([&] { started = grabber.initGrabber(320, 240); });

    EXPECT_TRUE(started);
    // The text stops before the failing step, which differs from case to case; node, input number
    // and input name are common to all.
    EXPECT_NE(output.out.find("OF: OF_LOG_WARNING: ofV4l2Grabber: /dev/video0 input 0 (Camera 1): "), std::string::npos)
        << output.out;
    EXPECT_NE(output.out.find("OF: OF_LOG_WARNING: unable to open device, trying next device\n"), std::string::npos);
    EXPECT_EQ(output.err, "");
    // One descriptor and four mappings are what a single running camera holds, so nothing of the
    // refusing one can be left.
    EXPECT_EQ(fake_->openFdCount(), 1u);
    EXPECT_EQ(fake_->mappingCount(), 4u);
    EXPECT_TRUE(fake_->node("/dev/video0").buffers.empty());
    EXPECT_TRUE(fake_->node("/dev/video1").streaming);
}

// The cases follow the order of a start: select the input, find a format, set it, get buffers,
// queue them, start the stream. The later the refusal, the more there is to release.
INSTANTIATE_TEST_SUITE_P(
    Start, V4l2RefusingInputTest,
    ::testing::Values(
        RefusalCase{"busy_after_listing",
                    [](FakeV4l2Device::Node& node) { node.failingRequests[VIDIOC_S_INPUT] = EBUSY; }},
        RefusalCase{"no_usable_format", [](FakeV4l2Device::Node& node) { node.formats = {V4L2_PIX_FMT_GREY}; }},
        RefusalCase{"format_refused", [](FakeV4l2Device::Node& node) { node.failingRequests[VIDIOC_S_FMT] = EINVAL; }},
        RefusalCase{"no_buffers", [](FakeV4l2Device::Node& node) { node.maxBuffers = 0; }},
        RefusalCase{"queue_fails", [](FakeV4l2Device::Node& node) { node.failingRequests[VIDIOC_QBUF] = EINVAL; }},
        RefusalCase{"stream_fails", [](FakeV4l2Device::Node& node) { node.failingRequests[VIDIOC_STREAMON] = EIO; }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(V4l2GrabberTest, InputWithoutSelectionOpensWithParameterErrors) {
    // A driver that cannot select inputs is accepted with a warning and still delivers frames.
    // This differs from a selection that fails with EBUSY, where the grabber moves on to the next
    // input.
    fake_->addNode("/dev/video0").inputSelectable = false;
    ofV4l2Grabber grabber("", preferences(), fake_);
    CapturedOutput output = CapturedOutput::of([&] { EXPECT_TRUE(grabber.initGrabber(320, 240)); });
    EXPECT_NE(output.out.find("OF: OF_LOG_WARNING: device opened with some paramater errors - should be fine "
                              "though!\n"),
              std::string::npos)
        << output.out;
    ASSERT_TRUE(fake_->completeFrame("/dev/video0", uniformFrame(V4L2_PIX_FMT_YUYV, 320, 240, greenish)));
    grabber.update();
    EXPECT_TRUE(grabber.isFrameNew());
}

TEST_F(V4l2GrabberTest, ListsEveryInputInNodeOrderAndOpensTheFirst) {
    // Added first and numbered 10, yet expected last. Nodes are ordered by number; sorted as text,
    // "video10" would come before "video2".
    FakeV4l2Device::Node& second = fake_->addNode("/dev/video10");
    second.card = "Cam B";
    second.bus = "usb-2";
    FakeV4l2Device::Node& first = fake_->addNode("/dev/video2");
    first.card = "Cam A";
    first.bus = "usb-1";
    // Each input is a list entry of its own, so this node takes the numbers 0 and 1.
    first.inputs = {"Composite", "S-Video"};
    FakeV4l2Device::Node& metadata = fake_->addNode("/dev/video3");
    metadata.card = "Cam A";
    metadata.bus = "usb-1";
    metadata.deviceCaps = V4L2_CAP_META_CAPTURE | V4L2_CAP_STREAMING;
    // A node that cannot be opened has no card name to show, so it is listed by its path.
    // Unavailable nodes keep their place in the numbering, which is why Cam B is number 4.
    fake_->addNode("/dev/video4").openError = EACCES;
    ofV4l2Grabber grabber("", preferences(), fake_);
    // Before the start no camera has been chosen, so there is no name to give.
    EXPECT_EQ(grabber.getSourceName(), "");
    CapturedOutput output = CapturedOutput::of([&] { EXPECT_TRUE(grabber.initGrabber(320, 240)); });

    EXPECT_EQ(output.out, rule +
                              "\n"
                              "device[0] Cam A - Composite\n"
                              "device[1] Cam A - S-Video\n"
                              "(unavailable) device[2] Cam A\n"
                              "(unavailable) device[3] /dev/video4\n"
                              "device[4] Cam B - Camera 1\n" +
                              rule +
                              "\nOF: OF_LOG_WARNING: No camera settings to load\n"
                              "OF: OF_LOG_WARNING: ofV4l2Grabber: camera Cam A (usb-1) on /dev/video2 started: 320x240 "
                              "YUYV at its default rate (it lists no rates and tells none)\n");
    EXPECT_EQ(output.err, "");
    // O_NONBLOCK keeps a request for a frame from blocking the loop when none is ready; O_CLOEXEC
    // keeps the descriptor from being inherited by programs the process starts, which would hold
    // the camera open.
    EXPECT_EQ(fake_->lastOpenFlags(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    // The key joins the card name and the input name, so the two inputs of one camera keep
    // separate settings.
    EXPECT_EQ(grabber.getSettingsKey(), "ofVideoSettings-Cam A-Composite");
    EXPECT_EQ(grabber.getSourceName(), "Cam A");
    EXPECT_TRUE(first.streaming);
    EXPECT_EQ(first.currentInput, 0u);
    EXPECT_EQ(first.buffers.size(), 4u);
    std::vector<unsigned long> made = fake_->requests("/dev/video2");
    std::vector<std::ptrdiff_t> order;
    for (unsigned long request :
         {VIDIOC_S_INPUT, VIDIOC_ENUM_FMT, VIDIOC_S_FMT, VIDIOC_REQBUFS, VIDIOC_QUERYBUF, VIDIOC_QBUF, VIDIOC_STREAMON})
        order.push_back(firstIndex(made, request));
    // The first use of each request must come in the order listed. As the positions are sorted, a
    // first one that is not negative means that none is, and so that each request was found.
    EXPECT_TRUE(std::is_sorted(order.begin(), order.end()) && order.front() >= 0);
    // All four buffers are queued once, and none has been given back yet because no frame has been
    // taken.
    EXPECT_EQ(countOf(made, VIDIOC_QBUF), 4u);
}

TEST_F(V4l2GrabberTest, NamedNodeIsTheOnlyOneOpened) {
    fake_->addNode("/dev/video2").card = "Cam A";
    fake_->addNode("/dev/video10").card = "Cam B";
    // The named node is neither the first nor the lowest in number, so falling back to the usual
    // order would open Cam A instead.
    auto grabber = startedGrabber("/dev/video10");
    EXPECT_TRUE(fake_->node("/dev/video10").streaming);
    EXPECT_FALSE(fake_->node("/dev/video2").streaming);
    EXPECT_EQ(grabber->getSettingsKey(), "ofVideoSettings-Cam B-Camera 1");
    EXPECT_EQ(grabber->getSourceName(), "Cam B");
}

// A start opens each node once: the descriptor of its description is the
// one the camera streams on; a return opens the camera's node once too.
TEST_F(V4l2GrabberTest, EachNodeIsOpenedOncePerStartAndPerReturn) {
    fake_->addNode("/dev/video0");
    fake_->addNode("/dev/video1").card = "Other Camera";
    auto grabber = startedGrabber();
    // One open serves both the listing and the streaming. Closing the node in between would give
    // another program the chance to take it.
    EXPECT_EQ(fake_->openCount("/dev/video0"), 1);
    // The unused camera is opened once as well, for its description, and closed again, as the
    // single open descriptor below shows.
    EXPECT_EQ(fake_->openCount("/dev/video1"), 1);
    EXPECT_EQ(fake_->openFdCount(), 1u);

    fake_->unplug("/dev/video0");
    CapturedOutput::of([&] { grabber->update(); });
    // The camera returns under the same path, and the fake goes on counting opens for that path,
    // so the two expected below are the start and the return.
    fake_->addNode("/dev/video0");
    fake_->advanceClock(std::chrono::seconds(1));
    CapturedOutput::of([&] { grabber->update(); });
    EXPECT_TRUE(grabber->isCameraOpen());
    EXPECT_EQ(fake_->openCount("/dev/video0"), 2);
    EXPECT_EQ(fake_->openFdCount(), 1u);
}

// ------------------------------------------------------------ lifecycle

TEST_F(V4l2GrabberTest, LifecycleCallsOutOfOrderAreHarmless) {
    fake_->addNode("/dev/video0");
    CapturedOutput output = CapturedOutput::of([&] {
        // The grabber lives inside the captured block, so its destructor has run, and its output
        // has been recorded, before the final checks.
        ofV4l2Grabber grabber("", preferences(), fake_);
        grabber.update(); // before any start
        grabber.close();
        EXPECT_FALSE(grabber.isFrameNew());
        EXPECT_EQ(grabber.getPixels(), nullptr);
        grabber.initGrabber(320, 240);
        grabber.close();
        grabber.close();
        grabber.update(); // after close
        EXPECT_FALSE(grabber.isFrameNew());
        EXPECT_FALSE(grabber.storeSettings());
        grabber.initGrabber(320, 240); // destroyed while streaming
        // Leaves a completed frame that nobody has taken, so the destructor has to release a
        // stream with data still waiting.
        ASSERT_TRUE(fake_->completeFrame("/dev/video0", uniformFrame(V4L2_PIX_FMT_YUYV, 320, 240, reddish)));
    });
    EXPECT_EQ(fake_->openFdCount(), 0u);
    EXPECT_EQ(fake_->mappingCount(), 0u);
    // The only error comes from storeSettings() after close(); the calls before the start and the
    // second close() give none.
    EXPECT_EQ(output.err, "OF: OF_LOG_ERROR: ofV4l2Grabber: no camera open, no settings to store\n");
}

// The enumerator alone: a listing for a returning camera offers only the
// nodes with its card name and bus position, in node order, with its input.
TEST(V4l2EnumeratorAloneTest, OffersAReturningCameraOnlyItsOwnNodesInOrder) {
    auto fake = std::make_shared<FakeV4l2Device>();
    fake->addNode("/dev/video0").card = "Other Camera";
    fake->addNode("/dev/video1").bus = "usb-0000:00:14.0-2"; // the same model on another port
    fake->addNode("/dev/video2");
    fake->addNode("/dev/video3").inputs = {"Camera 1", "Camera 2"};
    fake->addNode("/dev/video4").deviceCaps = V4L2_CAP_META_CAPTURE | V4L2_CAP_STREAMING; // a metadata node
    ofV4l2Enumerator enumerator(fake);
    // The path is where the camera was last seen. It now belongs to another model, which shows
    // that the search goes by card name and bus position alone.
    const ofV4l2Input camera{"/dev/video0", "Fake Camera", "usb-0000:00:14.0-1", 1, "Camera 2"};
    // The empty path means that no node was asked for by name; the camera narrows the listing to
    // the one that left.
    const ofV4l2Enumerator::Goal goal{"", camera};
    ofV4l2Enumerator::Listing listing;
    for (const std::string& path : enumerator.nodesToList("")) {
        int error = 0;
        // Each descriptor belongs to this turn of the loop and is closed at its end, so none is
        // open once the listing is complete. If the open fails, error carries the reason on to
        // describe().
        const ofUniqueFd node = ofV4l2OpenOwned(fake, path, ofV4l2::openFlags, error);
        ofV4l2Enumerator::add(listing, goal, path, enumerator.describe(path, node.get(), error));
    }
    std::vector<std::string> offered;
    for (const ofV4l2Input& place : listing.inputs) {
        offered.push_back(place.path);
        // Name and index are those of the camera that left, on both nodes, even on /dev/video2,
        // for which no input list is set here.
        EXPECT_EQ(place.name, "Camera 2");
        EXPECT_EQ(place.index, 1u);
    }
    // The others drop out for one reason each: /dev/video0 has another card name, /dev/video1
    // another bus position, and /dev/video4 captures metadata only.
    EXPECT_EQ(offered, (std::vector<std::string>{"/dev/video2", "/dev/video3"}));
    EXPECT_EQ(fake->openFdCount(), 0u);
}

} // namespace
