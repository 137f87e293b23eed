// The run without a window: a signal ends it with status 0 and the camera
// released, also one that came while the tracker was being set up (the
// camera's start then gives up before its next device call). Each run is
// made in a child process and waited for with a bound.
#include <signal.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "ChildProcess.h"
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

} // namespace
