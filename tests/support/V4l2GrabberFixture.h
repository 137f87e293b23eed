// V4l2GrabberFixture: what the V4L2 camera's tests share: a fixture with a
// scripted camera (FakeV4l2Device) and a preferences directory of the
// test's own, frames of two colours in each pixel format, a check that a
// delivered picture shows them, and helpers over the recorded ioctls.
#pragma once

#include <linux/videodev2.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "CapturedOutput.h"
#include "FakeV4l2Device.h"
#include "TempDirectory.h"
#include "ofPreferences.h"
#include "ofV4l2Grabber.h"

inline const std::string rule = "-------------------------------------";
inline const std::string cameraKey = "ofVideoSettings-Fake Camera-Camera 1";

struct Rgb {
    int r, g, b;
};
// Channels unlike each other, so a swapped channel order shows.
inline const Rgb reddish{220, 40, 30};
inline const Rgb bluish{40, 60, 210};
inline const Rgb greenish{50, 200, 70};

// A width x height frame in `format`, left half `left`, right half `right`,
// each row followed by `padding` junk bytes (uncompressed formats).
std::vector<unsigned char> makeFrame(std::uint32_t format, int width, int height, Rgb left, Rgb right, int padding = 0);
std::vector<unsigned char> uniformFrame(std::uint32_t format, int width, int height, Rgb colour);
bool near(const unsigned char* pixel, Rgb colour, int tolerance);
// Every pixel left of the middle (less `margin`) is `left`, every one right
// of it `right`, within `tolerance`.
::testing::AssertionResult isSplitPicture(const unsigned char* pixels, int width, int height, Rgb left, Rgb right,
                                          int margin, int tolerance);
std::size_t countOf(const std::vector<unsigned long>& requests, unsigned long request);
std::ptrdiff_t firstIndex(const std::vector<unsigned long>& requests, unsigned long request);

class V4l2GrabberTest : public ::testing::Test {
protected:
    // Stored camera settings go to a directory of this test's own.
    void SetUp() override {
        std::string error;
        ASSERT_TRUE(configHome_.create(error)) << error;
    }

    ofPreferences preferences() const { return ofPreferences("colortracker", configHome_.path()); }

    // A grabber started quietly on the fake's nodes at 320 x 240.
    std::unique_ptr<ofV4l2Grabber> startedGrabber(const std::string& path = "") {
        auto grabber = std::make_unique<ofV4l2Grabber>(path, preferences(), fake_);
        CapturedOutput::of([&] { EXPECT_TRUE(grabber->initGrabber(320, 240)); });
        return grabber;
    }

    std::size_t queuedBuffers(const std::string& path) {
        FakeV4l2Device::Node& node = fake_->node(path);
        return node.queued.size();
    }

    TempDirectory configHome_{"v4l2-grabber-test"};
    std::shared_ptr<FakeV4l2Device> fake_ = std::make_shared<FakeV4l2Device>();
};
