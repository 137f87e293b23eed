// The run without a window: a signal ends it with status 0 and the camera
// released, also one that came while the tracker was being set up (the
// camera's start then gives up before its next device call), each run made
// in a child process and waited for with a bound; and one that comes while
// a camera takes long to open; the second's figures go out while it opens.
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "ChildProcess.h"
#include "OscReceiver.h"
#include "PollBound.h"
#include "V4l2GrabberFixture.h"
#include "headlessRun.h"
#include "tracker.h"

namespace {

// The checks that failed so far in this test (in a child: its own, after
// those the test had when it forked).
int failedChecks() {
    return ::testing::UnitTest::GetInstance()->current_test_info()->result()->total_part_count();
}

bool isPending(int signal) {
    sigset_t pending;
    sigpending(&pending);
    return sigismember(&pending, signal) == 1;
}

using HeadlessRunTest = V4l2GrabberTest;

TEST_F(HeadlessRunTest, ASignalDuringSetUpEndsTheRunWithStatusZeroAndTheCameraReleased) {
    FakeV4l2Device::Node& camera = fake_->addNode("/dev/video0");
    for (int signal : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(std::string("SIG") + sigabbrev_np(signal));
        const std::size_t streamsBefore = countOf(fake_->requests("/dev/video0"), VIDIOC_STREAMON);
        Tracker tracker;
        tracker.setGrabber(std::make_unique<ofV4l2Grabber>("", preferences(), fake_));
        // The run in a child, checked there: one that misses the signal
        // would wait for ever, and fails here at the bound instead.
        ChildProcess run;
        std::string error;
        ASSERT_TRUE(run.startCall(
            [&] {
                const int failedBefore = failedChecks();
                // Held back until the run takes it, as if it came during set-up.
                sigset_t only;
                sigemptyset(&only);
                sigaddset(&only, signal);
                EXPECT_EQ(sigprocmask(SIG_BLOCK, &only, nullptr), 0);
                EXPECT_EQ(raise(signal), 0);
                int status = -1;
                CapturedOutput::of([&] { status = runHeadless(tracker, TrackerOptions{}); });
                EXPECT_FALSE(isPending(signal)) << "the run did not take the signal";
                EXPECT_EQ(status, 0);
                EXPECT_EQ(countOf(fake_->requests("/dev/video0"), VIDIOC_STREAMON), streamsBefore)
                    << "started after the stop";
                EXPECT_FALSE(camera.streaming);
                EXPECT_EQ(fake_->openFdCount(), 0u);
                EXPECT_EQ(fake_->mappingCount(), 0u);
                return failedChecks() > failedBefore ? 1 : 0;
            },
            error))
            << error;
        const std::optional<ChildProcess::ExitStatus> ended = run.waitForExit(std::chrono::seconds(10));
        ASSERT_TRUE(ended) << "the run did not end within 10 s of the signal";
        EXPECT_TRUE(ended->succeeded()) << "the run's checks, above: " << ended->describe();
    }
}

// The signal comes while the camera's open waits, which does not end before
// the test lets it: the run ends without waiting for it, and the descriptor
// that comes after the end is closed.
TEST_F(HeadlessRunTest, ASignalWhileTheCameraOpensEndsTheRunAtOnce) {
    fake_->addNode("/dev/video0");
    fake_->holdOpens();
    {
        Tracker tracker;
        tracker.setGrabber(std::make_unique<ofV4l2Grabber>("", preferences(), fake_));
        // Blocked in every thread (they inherit it), so the run takes it.
        sigset_t only, before;
        sigemptyset(&only);
        sigaddset(&only, SIGTERM);
        ASSERT_EQ(sigprocmask(SIG_BLOCK, &only, &before), 0);
        std::thread signaller([&] {
            eventually([&] { return fake_->heldOpens() == 1; });
            kill(getpid(), SIGTERM);
        });
        int status = -1;
        CapturedOutput::of([&] { status = runHeadless(tracker, TrackerOptions{}); });
        signaller.join();
        EXPECT_FALSE(isPending(SIGTERM)) << "the run did not take the signal";
        sigprocmask(SIG_SETMASK, &before, nullptr);
        EXPECT_EQ(status, 0);
    }
    EXPECT_EQ(fake_->heldOpens(), 1) << "the run waited for the camera's open";
    fake_->releaseOpens();
    EXPECT_TRUE(eventually([&] { return fake_->heldOpens() == 0 && fake_->openFdCount() == 0; }));
    EXPECT_TRUE(fake_->requests("/dev/video0").empty());
}

// While the camera opens, each second of the tracker's clock sends its
// figures, zeros.
TEST_F(HeadlessRunTest, TheFiguresOfEachSecondGoOutWhileTheCameraOpens) {
    OscReceiver receiver;
    ASSERT_TRUE(receiver.listening());
    fake_->addNode("/dev/video0");
    fake_->holdOpens();
    double statsSeconds = 0;
    Tracker tracker;
    tracker.setGrabber(std::make_unique<ofV4l2Grabber>("", preferences(), fake_));
    tracker.setStatsClock([&] { return statsSeconds; });
    TrackerOptions options;
    options.osc = std::to_string(receiver.port());
    CapturedOutput::of([&] { tracker.setup(options); });
    for (int second = 1; second <= 2; ++second) {
        statsSeconds = second;
        tracker.update();
    }
    const std::vector<OscBundle> bundles = receiver.waitForBundles(2);
    EXPECT_EQ(fake_->heldOpens(), 1) << "the figures came after the open";
    ASSERT_EQ(bundles.size(), 2u);
    for (const OscBundle& bundle : bundles) EXPECT_EQ(bundle, (OscBundle{"/colortracker/stats fffi 0 0 0 0"}));
    fake_->releaseOpens();
    ASSERT_TRUE(eventually([&] { return fake_->heldOpens() == 0; }));
    CapturedOutput::of([&] {
        ASSERT_TRUE(eventually([&] {
            tracker.update();
            return !tracker.grabber()->isOpening();
        }));
        tracker.exit();
    });
    EXPECT_EQ(fake_->openFdCount(), 0u);
}

} // namespace
