// Cameras that lie or hang, on the scripted camera and its clock: a stall
// that only closing the device cures, frame timestamps that cannot be true,
// a camera another program holds, a camera slow to open, and a stop that
// comes while one opens.
#include <linux/videodev2.h>
#include <poll.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "CapturedOutput.h"
#include "FakeV4l2Device.h"
#include "PollBound.h"
#include "V4l2GrabberFixture.h"
#include "ofStopRequest.h"
#include "ofV4l2Grabber.h"

namespace {
using std::chrono::milliseconds;
const std::string path = "/dev/video0";

std::vector<unsigned char> greyFrame() { return std::vector<unsigned char>(320 * 240 * 2, 0x80); }

double seconds(FakeV4l2Device& fake) { return std::chrono::duration<double>(fake.now().time_since_epoch()).count(); }

// ------------------------------------------------------------ a stall

// The driver stops completing frames, and neither STREAMOFF nor STREAMON
// wakes it: only closing the device does (`curable`). Streaming is
// restarted once, then the device closed and opened again, a second later,
// as the Waiting state looks; a stall that stays is tried again so, quietly.
TEST_F(V4l2GrabberTest, AStallThatARestartDoesNotCureClosesAndReopensTheDevice) {
    fake_->addNode(path);
    auto grabber = startedGrabber();
    bool stalled = true, curable = false;
    std::optional<milliseconds> lastFrameAt;
    // A frame every 100 ms while the camera works; returns whether one came.
    auto runFor = [&](milliseconds span) {
        for (milliseconds passed{0}; passed < span; passed += milliseconds(100)) {
            if (curable && fake_->openFdCount() == 0) stalled = false;
            if (!stalled && fake_->node(path).streaming) fake_->completeFrame(path, greyFrame());
            fake_->advanceClock(milliseconds(100));
            grabber->update();
            if (grabber->isFrameNew())
                lastFrameAt = std::chrono::duration_cast<milliseconds>(fake_->now().time_since_epoch());
        }
    };
    CapturedOutput stall = CapturedOutput::of([&] { runFor(std::chrono::seconds(30)); });
    EXPECT_FALSE(lastFrameAt);
    const std::size_t restarts = countOf(fake_->requests(path), VIDIOC_STREAMOFF);
    EXPECT_GE(restarts, 10u) << "a restart, then a reopen, every five seconds or so";
    EXPECT_LE(restarts, 14u);
    EXPECT_EQ(stall.out, "OF: OF_LOG_WARNING: ofV4l2Grabber: no frame from Fake Camera for 2 s; streaming restarted\n"
                         "OF: OF_LOG_WARNING: camera Fake Camera (usb-0000:00:14.0-1) is back, capture resumed\n");
    EXPECT_EQ(stall.err, "OF: OF_LOG_ERROR: ofV4l2Grabber: camera Fake Camera on /dev/video0: no frame for 2 s after "
                         "streaming was restarted; opening it again\n");

    curable = true;
    const auto curedAt = fake_->now();
    CapturedOutput cure = CapturedOutput::of([&] { runFor(std::chrono::seconds(6)); });
    ASSERT_TRUE(lastFrameAt) << cure.out << cure.err;
    EXPECT_LE(*lastFrameAt - std::chrono::duration_cast<milliseconds>(curedAt.time_since_epoch()),
              std::chrono::seconds(6));
    EXPECT_EQ(fake_->openFdCount(), 1u);
    EXPECT_EQ(fake_->mappingCount(), 4u);
}

// ------------------------------------------------------------ timestamps

// Frames are delivered every 33 ms, but for a pause of a second before
// `lateFrame`; the driver stamps frame i with `stamp(i, delivery)` (seconds).
// A frame whose stamp cannot be true is timed at its delivery, with one line
// the first time; a true one keeps its stamp.
struct TimestampCase {
    const char* name;
    std::function<double(int, double)> stamp;
    std::vector<bool> trusted; // frame by frame
    v4l2_fract agreed;         // what G_PARM reports; 0/0: nothing
    int lateFrame = -1;        // none
};
void PrintTo(const TimestampCase& c, std::ostream* out) { *out << c.name; }

const double latency = 0.010;
const double firstDelivery = 0.033;
const std::vector<bool> allTrusted(6, true);
const std::vector<bool> firstTrusted{true, false, false, false, false, false};
const std::vector<bool> noneTrusted(6, false);

class V4l2TimestampTest : public V4l2GrabberTest, public ::testing::WithParamInterface<TimestampCase> {};

TEST_P(V4l2TimestampTest, AFrameTimeThatCannotBeTrueFallsBackToTheDelivery) {
    const TimestampCase& c = GetParam();
    fake_->addNode(path).timePerFrame = c.agreed;
    auto grabber = startedGrabber();
    const double start = seconds(*fake_);
    std::string told;
    for (std::size_t i = 0; i < c.trusted.size(); ++i) {
        SCOPED_TRACE("frame " + std::to_string(i));
        const double pause = c.lateFrame >= 0 && static_cast<int>(i) >= c.lateFrame ? 1.0 : 0.0;
        const double delivery = start + firstDelivery * static_cast<double>(i + 1) + pause;
        if (static_cast<int>(i) == c.lateFrame) fake_->advanceClock(std::chrono::seconds(1));
        const double stamp = c.stamp(static_cast<int>(i), delivery - start) + start;
        timeval& timestamp = fake_->node(path).timestamp;
        timestamp.tv_sec = static_cast<time_t>(std::floor(stamp));
        timestamp.tv_usec = static_cast<suseconds_t>(std::lround((stamp - std::floor(stamp)) * 1e6));
        ASSERT_TRUE(fake_->completeFrame(path, greyFrame()));
        fake_->advanceClock(milliseconds(33));
        CapturedOutput output = CapturedOutput::of([&] { grabber->update(); });
        told += output.out + output.err;
        ASSERT_TRUE(grabber->isFrameNew());
        const double expected =
            c.trusted[i] ? static_cast<double>(timestamp.tv_sec) + timestamp.tv_usec * 1e-6 : seconds(*fake_);
        EXPECT_NEAR(grabber->getFrameTime(), expected, 1e-6);
        // How late the frame is told, on the same clock.
        ASSERT_TRUE(grabber->getFrameAge());
        EXPECT_NEAR(*grabber->getFrameAge(), seconds(*fake_) - expected, 1e-6);
    }
    const bool anyLie = std::find(c.trusted.begin(), c.trusted.end(), false) != c.trusted.end();
    EXPECT_EQ(told, anyLie ? "OF: OF_LOG_WARNING: ofV4l2Grabber: frame times from Fake Camera do not advance as "
                             "frames come; such frames are timed at their delivery\n"
                           : "");
}

INSTANTIATE_TEST_SUITE_P(
    Frames, V4l2TimestampTest,
    ::testing::Values(
        TimestampCase{"steady", [](int, double d) { return d - latency; }, allTrusted, {1, 30}},
        TimestampCase{"steady_without_an_agreed_rate", [](int, double d) { return d - latency; }, allTrusted, {}},
        TimestampCase{"constant", [](int, double) { return firstDelivery - latency; }, firstTrusted, {1, 30}},
        TimestampCase{
            "backwards", [](int i, double) { return firstDelivery - latency - 0.001 * i; }, firstTrusted, {1, 30}},
        TimestampCase{"two_to_the_62", [](int, double) { return 4.611686018427388e18; }, noneTrusted, {1, 30}},
        TimestampCase{"negative", [](int, double) { return -1e6 - 5; }, noneTrusted, {1, 30}},
        TimestampCase{"a_microsecond_apart",
                      [](int i, double) { return firstDelivery - latency + 1e-6 * i; },
                      firstTrusted,
                      {1, 30}},
        TimestampCase{"a_microsecond_apart_without_an_agreed_rate",
                      [](int i, double) { return firstDelivery - latency + 1e-6 * i; },
                      firstTrusted,
                      {}},
        // Lies for two frames, then true again: judged against the last true one.
        TimestampCase{"true_again_after_a_lie",
                      [](int i, double d) { return i == 1 || i == 2 ? 0.001 : d - latency; },
                      {true, false, false, true, true, true},
                      {1, 30}},
        // A camera that paused (a lamp switched, a busy bus): its frame's
        // stamp advanced by as much as its delivery did, and is true.
        TimestampCase{"one_frame_a_second_late", [](int, double d) { return d - latency; }, allTrusted, {1, 30}, 3}),
    [](const auto& info) { return std::string(info.param.name); });

// ------------------------------------------------------------ a busy camera

struct BusyCase {
    const char* name;
    std::function<void(FakeV4l2Device::Node&)> holdElsewhere;
    std::string devicePath;
};
void PrintTo(const BusyCase& c, std::ostream* out) { *out << c.name; }

class V4l2BusyTest : public V4l2GrabberTest, public ::testing::WithParamInterface<BusyCase> {};

// Another program holds the camera (its driver refuses a second open, or
// the format and buffers while the other streams): the start says so, with
// the command that names the holder, and the camera is taken once it is free.
TEST_P(V4l2BusyTest, IsSaidToBeBusyWithTheAdviceAndTakenOnceFree) {
    const BusyCase& c = GetParam();
    FakeV4l2Device::Node& node = fake_->addNode(path);
    c.holdElsewhere(node);
    node.faultsEndAt = std::chrono::seconds(3);
    ofV4l2Grabber grabber(c.devicePath, preferences(), fake_);
    CapturedOutput start = CapturedOutput::of([&] { EXPECT_FALSE(grabber.initGrabber(320, 240)); });
    const std::string busy = "OF: OF_LOG_ERROR: ofV4l2Grabber: /dev/video0 is busy: another program holds it "
                             "(`fuser /dev/video0` names it); it is taken as soon as it is free\n";
    EXPECT_NE(start.err.find(busy), std::string::npos) << start.err;
    EXPECT_TRUE(grabber.isCameraBusy());

    CapturedOutput later = CapturedOutput::of([&] {
        for (int second = 0; second < 4 && !grabber.isCameraOpen(); ++second) {
            fake_->advanceClock(std::chrono::seconds(1));
            grabber.update();
        }
    });
    EXPECT_TRUE(grabber.isCameraOpen()) << later.out << later.err;
    EXPECT_FALSE(grabber.isCameraBusy());
    EXPECT_EQ(later.err, "");
}

INSTANTIATE_TEST_SUITE_P(
    Start, V4l2BusyTest,
    ::testing::Values(BusyCase{"open_refused", [](FakeV4l2Device::Node& node) { node.openError = EBUSY; }, ""},
                      BusyCase{"open_refused_named", [](FakeV4l2Device::Node& node) { node.openError = EBUSY; }, path},
                      BusyCase{"format_refused",
                               [](FakeV4l2Device::Node& node) { node.failingRequests[VIDIOC_S_FMT] = EBUSY; }, ""},
                      BusyCase{"buffers_refused",
                               [](FakeV4l2Device::Node& node) { node.failingRequests[VIDIOC_REQBUFS] = EBUSY; }, ""}),
    [](const auto& info) { return std::string(info.param.name); });

// ------------------------------------------------------------ a camera slow to open

// The descriptor the grabber gives the loop to wait on; -1: none.
int wakeDescriptor(const ofV4l2Grabber& grabber) {
    ofWakeUp wakeUp;
    EXPECT_TRUE(grabber.nextWakeUp(wakeUp));
    return wakeUp.fd;
}

bool isReadable(int fd) {
    pollfd event{fd, POLLIN, 0};
    return ::poll(&event, 1, 0) == 1 && (event.revents & POLLIN);
}

// The loop's wait on the grabber's descriptor, then its update.
void updateWhenWoken(ofV4l2Grabber& grabber) {
    const int fd = wakeDescriptor(grabber);
    ASSERT_GE(fd, 0);
    ASSERT_TRUE(eventually([&] { return isReadable(fd); })) << "the open's end woke no loop";
    grabber.update();
}

// Opens that take as long as the test likes, at the start and at a return
// under another node: neither the start nor any update waits on them; the
// loop waits on the grabber's descriptor, which turns readable when the
// open is done, and the next update takes the camera on. Each node is
// opened once for it.
TEST_F(V4l2GrabberTest, ASlowOpenHoldsUpNeitherTheStartNorAnyUpdate) {
    fake_->addNode(path);
    fake_->holdOpens();
    ofV4l2Grabber grabber("", preferences(), fake_);
    bool starting = false;
    CapturedOutput start = CapturedOutput::of([&] { starting = grabber.initGrabber(320, 240); });
    EXPECT_TRUE(starting) << "a start under way is no failure";
    EXPECT_EQ(start.out + start.err, "") << "the device list waits for its nodes";
    ASSERT_TRUE(eventually([&] { return fake_->heldOpens() == 1; }));
    EXPECT_TRUE(grabber.isOpening());
    const int fd = wakeDescriptor(grabber);
    ASSERT_GE(fd, 0);
    EXPECT_FALSE(isReadable(fd));
    grabber.update();
    EXPECT_TRUE(grabber.isOpening());
    EXPECT_FALSE(grabber.isCameraOpen());

    fake_->releaseOpens();
    CapturedOutput started = CapturedOutput::of([&] { updateWhenWoken(grabber); });
    EXPECT_FALSE(grabber.isOpening());
    EXPECT_TRUE(grabber.isCameraOpen());
    EXPECT_NE(started.out.find(rule + "\ndevice[0] Fake Camera - Camera 1\n" + rule + "\n"), std::string::npos)
        << started.out;
    EXPECT_NE(started.out.find("started: 320x240 YUYV"), std::string::npos) << started.out;
    EXPECT_EQ(fake_->openCount(path), 1);

    // Gone, and back as /dev/video1 after a second, opening slowly again.
    fake_->unplug(path);
    CapturedOutput::of([&] { grabber.update(); });
    fake_->addNode("/dev/video1");
    fake_->holdOpens();
    fake_->advanceClock(std::chrono::seconds(1));
    grabber.update();
    EXPECT_TRUE(grabber.isOpening());
    ASSERT_TRUE(eventually([&] { return fake_->heldOpens() == 1; }));
    fake_->releaseOpens();
    CapturedOutput back = CapturedOutput::of([&] { updateWhenWoken(grabber); });
    EXPECT_EQ(back.out, "OF: OF_LOG_WARNING: camera Fake Camera (usb-0000:00:14.0-1) is back, capture resumed\n");
    EXPECT_TRUE(grabber.isCameraOpen());
    EXPECT_TRUE(fake_->node("/dev/video1").streaming);
    EXPECT_EQ(fake_->openCount("/dev/video1"), 1);
    EXPECT_EQ(fake_->openFdCount(), 1u);
}

// ------------------------------------------------------------ a stop

// Asks for a stop from `at` on the fake clock while it lives.
class StopAt {
public:
    StopAt(FakeV4l2Device& fake, milliseconds at) {
        ofSetStopCheck([&fake, at] { return fake.now().time_since_epoch() >= at; });
    }
    ~StopAt() { ofSetStopCheck(nullptr); }
    StopAt(const StopAt&) = delete;
    StopAt& operator=(const StopAt&) = delete;
};

// Each open of the camera takes 3 s; the stop comes 1 s into the first:
// the start gives up after that open, making no other device call, and
// holds nothing.
TEST_F(V4l2GrabberTest, AStopDuringASlowOpenWaitsOnThatOpenAlone) {
    fake_->addNode(path).openTakes = std::chrono::seconds(3);
    fake_->addNode("/dev/video1").openTakes = std::chrono::seconds(3);
    ofV4l2Grabber grabber("", preferences(), fake_);
    {
        StopAt stop(*fake_, milliseconds(1000));
        CapturedOutput::of([&] { EXPECT_FALSE(grabber.initGrabber(320, 240)); });
    }
    EXPECT_EQ(fake_->now().time_since_epoch(), std::chrono::seconds(3));
    EXPECT_TRUE(fake_->requests(path).empty());
    EXPECT_EQ(fake_->openFdCount(), 0u);
    EXPECT_FALSE(grabber.isCameraOpen());
}

// A stop while a camera opens: the grabber lets the open go at once and
// ends; the descriptor that comes after the end is closed, by no grabber.
TEST_F(V4l2GrabberTest, AStopWhileACameraOpensEndsAtOnceAndTheLateDescriptorIsClosed) {
    fake_->addNode(path);
    fake_->holdOpens();
    auto grabber = std::make_unique<ofV4l2Grabber>("", preferences(), fake_);
    CapturedOutput::of([&] { EXPECT_TRUE(grabber->initGrabber(320, 240)); });
    ASSERT_TRUE(eventually([&] { return fake_->heldOpens() == 1; }));
    {
        StopAt stop(*fake_, milliseconds(0));
        CapturedOutput output = CapturedOutput::of([&] { grabber->update(); });
        EXPECT_EQ(output.out + output.err, "");
        grabber->close();
        EXPECT_FALSE(grabber->isOpening());
        grabber.reset();
    }
    EXPECT_EQ(fake_->heldOpens(), 1) << "the open is still under way";
    fake_->releaseOpens();
    EXPECT_TRUE(eventually([&] { return fake_->heldOpens() == 0 && fake_->openFdCount() == 0; }));
    EXPECT_EQ(fake_->openCount(path), 1);
    EXPECT_TRUE(fake_->requests(path).empty());
}

// A stop that comes while capturing: update makes no device call until the
// loop has taken it; the end then releases the camera.
TEST_F(V4l2GrabberTest, AStopWhileCapturingMakesNoDeviceCallBeforeTheEnd) {
    fake_->addNode(path);
    auto grabber = startedGrabber();
    const std::size_t callsBefore = fake_->requests(path).size();
    {
        StopAt stop(*fake_, milliseconds(0));
        ASSERT_TRUE(fake_->completeFrame(path, greyFrame()));
        fake_->advanceClock(std::chrono::seconds(5)); // a silence, too
        CapturedOutput output = CapturedOutput::of([&] { grabber->update(); });
        EXPECT_EQ(output.out + output.err, "");
        EXPECT_EQ(fake_->requests(path).size(), callsBefore);
    }
    grabber->close();
    EXPECT_EQ(fake_->openFdCount(), 0u);
    EXPECT_EQ(fake_->mappingCount(), 0u);
}

} // namespace
