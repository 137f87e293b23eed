// The run without a window: a signal ends it with status 0 and the camera
// released, also one that came while the tracker was being set up (the
// camera's start then gives up before its next device call).
#include <signal.h>

#include <memory>

#include <gtest/gtest.h>

#include "V4l2GrabberFixture.h"
#include "headlessRun.h"
#include "tracker.h"

namespace {

bool isPending(int signal) {
    sigset_t pending;
    sigpending(&pending);
    return sigismember(&pending, signal) == 1;
}

using HeadlessRunTest = V4l2GrabberTest;

TEST_F(HeadlessRunTest, ASignalDuringSetUpEndsTheRunWithStatusZeroAndTheCameraReleased) {
    FakeV4l2Device::Node& camera = fake_->addNode("/dev/video0");
    for (int signal : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(signal == SIGTERM ? "SIGTERM" : "SIGINT");
        const std::size_t streamsBefore = countOf(fake_->requests("/dev/video0"), VIDIOC_STREAMON);
        Tracker tracker;
        tracker.setGrabber(std::make_unique<ofV4l2Grabber>("", preferences(), fake_));
        // Held back until the run takes it, as if it came during set-up.
        sigset_t only, before;
        sigemptyset(&only);
        sigaddset(&only, signal);
        ASSERT_EQ(sigprocmask(SIG_BLOCK, &only, &before), 0);
        ASSERT_EQ(raise(signal), 0);

        int status = -1;
        CapturedOutput::of([&] { status = runHeadless(tracker, TrackerOptions{}); });
        EXPECT_FALSE(isPending(signal)) << "the run did not take the signal";
        sigprocmask(SIG_SETMASK, &before, nullptr);

        EXPECT_EQ(status, 0);
        EXPECT_EQ(countOf(fake_->requests("/dev/video0"), VIDIOC_STREAMON), streamsBefore) << "started after the stop";
        EXPECT_FALSE(camera.streaming);
        EXPECT_EQ(fake_->openFdCount(), 0u);
        EXPECT_EQ(fake_->mappingCount(), 0u);
    }
}

} // namespace
