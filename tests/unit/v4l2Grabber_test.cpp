// ofV4l2Grabber against the scripted camera: formats and scaling, the newest
// of several frames, bad frames, unplug and return, start failures, the
// device list, and camera settings.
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
#include "TempDirectory.h"
#include "ofPreferences.h"
#include "ofV4l2Grabber.h"

namespace {
const std::string rule = "-------------------------------------";
const std::string cameraKey = "ofVideoSettings-Fake Camera-Camera 1";

struct Rgb {
    int r, g, b;
};
// Channels unlike each other, so a swapped channel order shows.
const Rgb reddish{220, 40, 30};
const Rgb bluish{40, 60, 210};
const Rgb greenish{50, 200, 70};

// A width x height frame in `format`, left half `left`, right half `right`,
// each row followed by `padding` junk bytes (uncompressed formats).
std::vector<unsigned char> makeFrame(std::uint32_t format, int width, int height, Rgb left, Rgb right,
                                     int padding = 0) {
    cv::Mat bgr(height, width, CV_8UC3);
    bgr.colRange(0, width / 2).setTo(cv::Scalar(left.b, left.g, left.r));
    bgr.colRange(width / 2, width).setTo(cv::Scalar(right.b, right.g, right.r));
    std::vector<unsigned char> bytes;
    if (format == V4L2_PIX_FMT_MJPEG) {
        cv::imencode(".jpg", bgr, bytes, {cv::IMWRITE_JPEG_QUALITY, 95});
        return bytes;
    }
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; x += 2) {
            const cv::Vec3b& p0 = bgr.at<cv::Vec3b>(y, x);
            const cv::Vec3b& p1 = bgr.at<cv::Vec3b>(y, x + 1);
            if (format == V4L2_PIX_FMT_RGB24) {
                bytes.insert(bytes.end(), {p0[2], p0[1], p0[0], p1[2], p1[1], p1[0]});
                continue;
            }
            // YUYV, BT.601 studio range; chroma taken from the first pixel of the pair.
            auto luma = [](const cv::Vec3b& p) {
                return cv::saturate_cast<uchar>(16 + 0.257 * p[2] + 0.504 * p[1] + 0.098 * p[0]);
            };
            uchar u = cv::saturate_cast<uchar>(128 - 0.148 * p0[2] - 0.291 * p0[1] + 0.439 * p0[0]);
            uchar v = cv::saturate_cast<uchar>(128 + 0.439 * p0[2] - 0.368 * p0[1] - 0.071 * p0[0]);
            bytes.insert(bytes.end(), {luma(p0), u, luma(p1), v});
        }
        bytes.insert(bytes.end(), static_cast<std::size_t>(padding), 0x5a);
    }
    return bytes;
}

std::vector<unsigned char> uniformFrame(std::uint32_t format, int width, int height, Rgb colour) {
    return makeFrame(format, width, height, colour, colour);
}

bool near(const unsigned char* pixel, Rgb colour, int tolerance) {
    return std::abs(pixel[0] - colour.r) <= tolerance && std::abs(pixel[1] - colour.g) <= tolerance &&
           std::abs(pixel[2] - colour.b) <= tolerance;
}

// Every pixel left of the middle (less `margin`) is `left`, every one right
// of it `right`, within `tolerance`.
::testing::AssertionResult isSplitPicture(const unsigned char* pixels, int width, int height, Rgb left, Rgb right,
                                          int margin, int tolerance) {
    if (pixels == nullptr) return ::testing::AssertionFailure() << "no frame";
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            if (std::abs(x - width / 2) < margin) continue;
            const unsigned char* pixel = pixels + (y * width + x) * 3;
            if (!near(pixel, x < width / 2 ? left : right, tolerance))
                return ::testing::AssertionFailure() << "pixel (" << x << ", " << y << ") is (" << int(pixel[0]) << ", "
                                                     << int(pixel[1]) << ", " << int(pixel[2]) << ")";
        }
    }
    return ::testing::AssertionSuccess();
}

std::size_t countOf(const std::vector<unsigned long>& requests, unsigned long request) {
    return static_cast<std::size_t>(std::count(requests.begin(), requests.end(), request));
}

std::ptrdiff_t firstIndex(const std::vector<unsigned long>& requests, unsigned long request) {
    auto found = std::find(requests.begin(), requests.end(), request);
    return found == requests.end() ? -1 : found - requests.begin();
}

class V4l2GrabberTest : public ::testing::Test {
protected:
    // Stored camera settings go to a directory of this test's own.
    void SetUp() override {
        std::string error;
        ASSERT_TRUE(configHome.create(error)) << error;
    }

    ofPreferences preferences() const { return ofPreferences("colortracker", configHome.path()); }

    // A grabber started quietly on the fake's nodes at 320 x 240.
    std::unique_ptr<ofV4l2Grabber> startedGrabber(const std::string& path = "") {
        auto grabber = std::make_unique<ofV4l2Grabber>(path, preferences(), fake);
        CapturedOutput::of([&] { EXPECT_TRUE(grabber->initGrabber(320, 240)); });
        return grabber;
    }

    std::size_t queuedBuffers(const std::string& path) {
        FakeV4l2Device::Node& node = fake->node(path);
        return node.queued.size();
    }

    TempDirectory configHome{"v4l2-grabber-test"};
    std::shared_ptr<FakeV4l2Device> fake = std::make_shared<FakeV4l2Device>();
};

// ------------------------------------------------------------ formats

struct ConversionCase {
    const char* name;
    std::uint32_t format;
    int cameraWidth, cameraHeight; // what the camera sends, whatever is asked
    int padding;
    int margin;    // columns around the split not checked
    int tolerance; // per channel
};
void PrintTo(const ConversionCase& c, std::ostream* out) { *out << c.name; }

class V4l2ConversionTest : public V4l2GrabberTest, public ::testing::WithParamInterface<ConversionCase> {};

TEST_P(V4l2ConversionTest, DeliversTheWholePictureAsRgbAtTheRequestedSize) {
    const ConversionCase& c = GetParam();
    FakeV4l2Device::Node& node = fake->addNode("/dev/video0");
    node.formats = {c.format};
    node.forcedWidth = c.cameraWidth;
    node.forcedHeight = c.cameraHeight;
    node.rowPadding = c.padding;
    auto grabber = startedGrabber();

    ASSERT_EQ(node.format.pixelformat, c.format);
    ASSERT_TRUE(fake->completeFrame(
        "/dev/video0", makeFrame(c.format, c.cameraWidth, c.cameraHeight, reddish, bluish, c.padding)));
    grabber->update();

    ASSERT_TRUE(grabber->isFrameNew());
    EXPECT_EQ(grabber->getWidth(), 320);
    EXPECT_EQ(grabber->getHeight(), 240);
    EXPECT_TRUE(isSplitPicture(grabber->getPixels(), 320, 240, reddish, bluish, c.margin, c.tolerance));
}

INSTANTIATE_TEST_SUITE_P(
    Formats, V4l2ConversionTest,
    ::testing::Values(ConversionCase{"rgb24", V4L2_PIX_FMT_RGB24, 320, 240, 0, 0, 0},
                      ConversionCase{"rgb24_padded_rows", V4L2_PIX_FMT_RGB24, 320, 240, 12, 0, 0},
                      ConversionCase{"yuyv", V4L2_PIX_FMT_YUYV, 320, 240, 0, 0, 3},
                      ConversionCase{"yuyv_padded_rows", V4L2_PIX_FMT_YUYV, 320, 240, 64, 0, 3},
                      ConversionCase{"mjpeg", V4L2_PIX_FMT_MJPEG, 320, 240, 0, 8, 8},
                      // The camera ignores the size asked for: the picture is scaled, not cropped.
                      ConversionCase{"rgb24_sends_640x480", V4L2_PIX_FMT_RGB24, 640, 480, 0, 0, 0},
                      ConversionCase{"yuyv_sends_640x480", V4L2_PIX_FMT_YUYV, 640, 480, 0, 0, 3},
                      ConversionCase{"mjpeg_sends_640x480", V4L2_PIX_FMT_MJPEG, 640, 480, 0, 4, 8},
                      ConversionCase{"yuyv_sends_160x120", V4L2_PIX_FMT_YUYV, 160, 120, 0, 2, 3}),
    [](const auto& info) { return std::string(info.param.name); });

// What the driver answers to the format asked for (YUYV 320 x 240) is what
// counts; an answer that cannot be used makes that input unusable.
struct FormatAnswerCase {
    const char* name;
    std::function<void(v4l2_pix_format&)> alter;
    std::uint32_t framesIn; // 0: the start fails
    const char* failedStep;
};
void PrintTo(const FormatAnswerCase& c, std::ostream* out) { *out << c.name; }

class V4l2FormatAnswerTest : public V4l2GrabberTest, public ::testing::WithParamInterface<FormatAnswerCase> {};

TEST_P(V4l2FormatAnswerTest, IsTakenAsGivenOrTheInputRefused) {
    const FormatAnswerCase& c = GetParam();
    fake->addNode("/dev/video0").alterFormat = c.alter;
    ofV4l2Grabber grabber("", preferences(), fake);
    bool started = false;
    CapturedOutput output = CapturedOutput::of([&] { started = grabber.initGrabber(320, 240); });
    ASSERT_EQ(started, c.framesIn != 0) << output.out << output.err;
    if (!started) {
        EXPECT_NE(output.out.find(std::string("/dev/video0 input 0 (Camera 1): ") + c.failedStep), std::string::npos)
            << output.out;
        EXPECT_EQ(fake->openFdCount(), 0u);
        return;
    }
    ASSERT_TRUE(fake->completeFrame("/dev/video0", makeFrame(c.framesIn, 320, 240, reddish, bluish)));
    grabber.update();
    EXPECT_TRUE(isSplitPicture(grabber.getPixels(), 320, 240, reddish, bluish, 8, 8));
}

INSTANTIATE_TEST_SUITE_P(
    Formats, V4l2FormatAnswerTest,
    ::testing::Values(
        FormatAnswerCase{"no_bytes_per_line_means_packed", [](v4l2_pix_format& f) { f.bytesperline = 0; },
                         V4L2_PIX_FMT_YUYV, ""},
        FormatAnswerCase{"mjpeg_given_for_yuyv", [](v4l2_pix_format& f) { f.pixelformat = V4L2_PIX_FMT_MJPEG; },
                         V4L2_PIX_FMT_MJPEG, ""},
        FormatAnswerCase{"rows_shorter_than_the_width", [](v4l2_pix_format& f) { f.bytesperline = 320; }, 0,
                         "unusable format"},
        FormatAnswerCase{"grey_given_for_yuyv", [](v4l2_pix_format& f) { f.pixelformat = V4L2_PIX_FMT_GREY; }, 0,
                         "unusable format"},
        FormatAnswerCase{"no_width", [](v4l2_pix_format& f) { f.width = 0; }, 0, "unusable format"},
        FormatAnswerCase{"width_beyond_int", [](v4l2_pix_format& f) { f.width = 0x80000000u; }, 0,
                         "unusable format"},
        // The fake's buffers are as large as the image size it reports.
        FormatAnswerCase{"no_image_size", [](v4l2_pix_format& f) { f.sizeimage = 0; }, 0,
                         "map buffer: Invalid argument"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(V4l2GrabberTest, PrefersRgb24ThenYuyvThenMjpeg) {
    struct Case {
        std::vector<std::uint32_t> offered;
        std::uint32_t chosen;
    };
    for (const Case& c : {Case{{V4L2_PIX_FMT_MJPEG, V4L2_PIX_FMT_YUYV, V4L2_PIX_FMT_RGB24}, V4L2_PIX_FMT_RGB24},
                          Case{{V4L2_PIX_FMT_MJPEG, V4L2_PIX_FMT_YUYV}, V4L2_PIX_FMT_YUYV},
                          Case{{V4L2_PIX_FMT_GREY, V4L2_PIX_FMT_MJPEG}, V4L2_PIX_FMT_MJPEG}}) {
        fake = std::make_shared<FakeV4l2Device>();
        fake->addNode("/dev/video0").formats = c.offered;
        auto grabber = startedGrabber();
        EXPECT_EQ(fake->node("/dev/video0").format.pixelformat, c.chosen);
    }
}

// ------------------------------------------------------------ frames

TEST_F(V4l2GrabberTest, TakesOnlyTheNewestOfSeveralFramesAndQueuesTheOthersAgain) {
    fake->addNode("/dev/video0");
    auto grabber = startedGrabber();
    for (Rgb colour : {reddish, greenish, bluish})
        ASSERT_TRUE(fake->completeFrame("/dev/video0", uniformFrame(V4L2_PIX_FMT_YUYV, 320, 240, colour)));
    std::size_t queuedBefore = countOf(fake->requests("/dev/video0"), VIDIOC_QBUF);

    grabber->update();

    EXPECT_TRUE(grabber->isFrameNew());
    EXPECT_TRUE(isSplitPicture(grabber->getPixels(), 320, 240, bluish, bluish, 0, 3));
    EXPECT_EQ(countOf(fake->requests("/dev/video0"), VIDIOC_QBUF) - queuedBefore, 3u);
    EXPECT_EQ(queuedBuffers("/dev/video0"), 4u);

    grabber->update(); // nothing new since
    EXPECT_FALSE(grabber->isFrameNew());
    EXPECT_TRUE(isSplitPicture(grabber->getPixels(), 320, 240, bluish, bluish, 0, 3));
}

TEST_F(V4l2GrabberTest, NoFrameReadyIsNoNewFrameAndNoPixels) {
    fake->addNode("/dev/video0");
    auto grabber = startedGrabber();
    CapturedOutput output = CapturedOutput::of([&] { grabber->update(); });
    EXPECT_FALSE(grabber->isFrameNew());
    EXPECT_EQ(grabber->getPixels(), nullptr);
    EXPECT_EQ(output.out + output.err, "");
}

// A copy of `jpeg` whose frame header claims width x height.
std::vector<unsigned char> withJpegSize(std::vector<unsigned char> jpeg, int width, int height) {
    for (std::size_t at = 2; at + 8 < jpeg.size(); at += 2 + (jpeg[at + 2] << 8 | jpeg[at + 3])) {
        if (jpeg[at + 1] != 0xC0) continue;
        jpeg[at + 5] = static_cast<unsigned char>(height >> 8);
        jpeg[at + 6] = static_cast<unsigned char>(height);
        jpeg[at + 7] = static_cast<unsigned char>(width >> 8);
        jpeg[at + 8] = static_cast<unsigned char>(width);
        return jpeg;
    }
    ADD_FAILURE() << "no frame header";
    return jpeg;
}

enum class Damage {
    ErrorFlag,  // the driver flags the frame
    Short,      // half its bytes arrive
    Garbage,    // bytes that are no picture
    HugeHeader, // a JPEG header claiming 30000 x 30000
};

struct BadFrameCase {
    const char* name;
    std::uint32_t format;
    bool goodFrameFirst; // a good frame completes before the bad one
    Damage damage;
    const char* reason; // in the log line
};
void PrintTo(const BadFrameCase& c, std::ostream* out) { *out << c.name; }

class V4l2BadFrameTest : public V4l2GrabberTest, public ::testing::WithParamInterface<BadFrameCase> {
protected:
    void completeBadFrame() {
        const BadFrameCase& c = GetParam();
        std::vector<unsigned char> bad = uniformFrame(c.format, 320, 240, bluish);
        std::optional<std::uint32_t> used;
        if (c.damage == Damage::Garbage) std::fill(bad.begin(), bad.end(), 0x42);
        if (c.damage == Damage::Short) used = static_cast<std::uint32_t>(bad.size() / 2);
        if (c.damage == Damage::HugeHeader) bad = withJpegSize(bad, 30000, 30000);
        ASSERT_TRUE(fake->completeFrame("/dev/video0", bad, c.damage == Damage::ErrorFlag ? V4L2_BUF_FLAG_ERROR : 0,
                                        used));
    }
};

TEST_P(V4l2BadFrameTest, SkipsTheBadFrameKeepsTheNewestGoodOneAndSaysSoOncePerRun) {
    const BadFrameCase& c = GetParam();
    fake->addNode("/dev/video0").formats = {c.format};
    auto grabber = startedGrabber();
    if (c.goodFrameFirst) {
        ASSERT_TRUE(fake->completeFrame("/dev/video0", uniformFrame(c.format, 320, 240, reddish)));
    }
    completeBadFrame();

    CapturedOutput first = CapturedOutput::of([&] { grabber->update(); });

    EXPECT_EQ(grabber->isFrameNew(), c.goodFrameFirst);
    if (c.goodFrameFirst) {
        EXPECT_TRUE(isSplitPicture(grabber->getPixels(), 320, 240, reddish, reddish, 0, 8));
    } else {
        EXPECT_EQ(grabber->getPixels(), nullptr);
    }
    EXPECT_EQ(queuedBuffers("/dev/video0"), 4u);
    EXPECT_EQ(first.out, std::string("OF: OF_LOG_WARNING: ofV4l2Grabber: a frame from Fake Camera was dropped: ") +
                             c.reason + "\n");
    EXPECT_EQ(first.err, "");

    // More bad frames in the same run say nothing; after a good one, the next bad one is reported again.
    CapturedOutput again = CapturedOutput::of([&] {
        completeBadFrame();
        grabber->update();
    });
    EXPECT_EQ(again.out + again.err, c.goodFrameFirst ? first.out : "");
}

INSTANTIATE_TEST_SUITE_P(
    Frames, V4l2BadFrameTest,
    ::testing::Values(
        BadFrameCase{"error_flag_after_good", V4L2_PIX_FMT_YUYV, true, Damage::ErrorFlag,
                     "the driver marked it as corrupt"},
        BadFrameCase{"error_flag_alone", V4L2_PIX_FMT_YUYV, false, Damage::ErrorFlag,
                     "the driver marked it as corrupt"},
        BadFrameCase{"short_yuyv_after_good", V4L2_PIX_FMT_YUYV, true, Damage::Short,
                     "only 76800 of its 153600 bytes came"},
        BadFrameCase{"short_rgb24_alone", V4L2_PIX_FMT_RGB24, false, Damage::Short,
                     "only 115200 of its 230400 bytes came"},
        BadFrameCase{"corrupt_jpeg_after_good", V4L2_PIX_FMT_MJPEG, true, Damage::Garbage, "it does not decode"},
        BadFrameCase{"corrupt_jpeg_alone", V4L2_PIX_FMT_MJPEG, false, Damage::Garbage, "it does not decode"},
        // libjpeg would fill in what is missing and call it a picture.
        BadFrameCase{"jpeg_cut_short_alone", V4L2_PIX_FMT_MJPEG, false, Damage::Short, "it does not decode"},
        // Decoding that header would take seconds and gigabytes.
        BadFrameCase{"jpeg_claiming_huge_size_after_good", V4L2_PIX_FMT_MJPEG, true, Damage::HugeHeader,
                     "it does not decode"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(V4l2GrabberTest, JpegSmallerThanAgreedIsDecodedInFullAndScaled) {
    FakeV4l2Device::Node& node = fake->addNode("/dev/video0");
    node.formats = {V4L2_PIX_FMT_MJPEG};
    node.forcedWidth = 1280; // agreed, but the frames come at 320 x 240
    node.forcedHeight = 960;
    auto grabber = startedGrabber();
    // Black and white cells of 2 x 2 pixels: a decode at a quarter of the size would leave grey.
    cv::Mat checker(240, 320, CV_8UC3);
    for (int y = 0; y < 240; ++y)
        for (int x = 0; x < 320; ++x) checker.at<cv::Vec3b>(y, x) = cv::Vec3b::all((x / 2 + y / 2) % 2 ? 255 : 0);
    std::vector<unsigned char> jpeg;
    cv::imencode(".jpg", checker, jpeg, {cv::IMWRITE_JPEG_QUALITY, 100});
    ASSERT_TRUE(fake->completeFrame("/dev/video0", jpeg));
    grabber->update();

    ASSERT_TRUE(grabber->isFrameNew());
    const unsigned char* pixels = grabber->getPixels();
    int wrong = 0;
    for (int y = 0; y < 240; ++y)
        for (int x = 0; x < 320; ++x)
            wrong += std::abs(pixels[(y * 320 + x) * 3] - checker.at<cv::Vec3b>(y, x)[0]) > 64;
    EXPECT_EQ(wrong, 0);
}

// ------------------------------------------------------------ broken drivers

TEST_F(V4l2GrabberTest, ListsThatNeverEndAreCutWithOneWarningEach) {
    FakeV4l2Device::Node& node = fake->addNode("/dev/video0");
    node.controls = FakeV4l2Device::webcamControls();
    node.listsNeverEnd = true;
    ofV4l2Grabber grabber("", preferences(), fake);
    CapturedOutput started = CapturedOutput::of([&] { EXPECT_TRUE(grabber.initGrabber(320, 240)); });
    EXPECT_EQ(started.err, "");
    EXPECT_NE(started.out.find("OF: OF_LOG_WARNING: ofV4l2Grabber: /dev/video0: the input list does not end; the "
                               "first 256 are used\n"),
              std::string::npos)
        << started.out;
    EXPECT_NE(started.out.find("the format list does not end"), std::string::npos) << started.out;
    EXPECT_NE(started.out.find("device[255] Fake Camera - Camera 1\n"), std::string::npos);
    EXPECT_EQ(started.out.find("device[256]"), std::string::npos);

    std::vector<ofCameraControl> controls;
    CapturedOutput listed = CapturedOutput::of([&] { controls = grabber.listControls(); });
    EXPECT_EQ(controls.size(), 7u);
    EXPECT_EQ(listed.out, "OF: OF_LOG_WARNING: ofV4l2Grabber: /dev/video0: the control list does not end; the first "
                          "7 are used\n");
    EXPECT_EQ(listed.err, "");
}

TEST_F(V4l2GrabberTest, DequeueThatNeverRunsDryIsAskedOncePerBufferAndReportedOnce) {
    FakeV4l2Device::Node& node = fake->addNode("/dev/video0");
    auto grabber = startedGrabber();
    ASSERT_TRUE(fake->completeFrame("/dev/video0", uniformFrame(V4L2_PIX_FMT_YUYV, 320, 240, reddish)));
    node.dequeueIndex = 9; // beyond the four buffers, every time
    std::size_t before = countOf(fake->requests("/dev/video0"), VIDIOC_DQBUF);

    CapturedOutput output = CapturedOutput::of([&] {
        grabber->update();
        grabber->update();
    });
    EXPECT_FALSE(grabber->isFrameNew());
    EXPECT_EQ(countOf(fake->requests("/dev/video0"), VIDIOC_DQBUF) - before, 8u);
    EXPECT_EQ(output.out, "");
    EXPECT_EQ(output.err, "OF: OF_LOG_ERROR: ofV4l2Grabber: dequeue buffer: the driver gave buffer 9 of 4\n");
}

TEST_F(V4l2GrabberTest, NamesThatFillTheirFieldsWithoutANulAreReadToTheFieldsEnd) {
    const std::string longText(40, 'n');
    FakeV4l2Device::Node& node = fake->addNode("/dev/video0");
    node.card = longText;
    node.bus = longText;
    node.inputs = {longText};
    FakeV4l2Device::Control menu;
    menu.id = V4L2_CID_POWER_LINE_FREQUENCY;
    menu.type = V4L2_CTRL_TYPE_MENU;
    menu.name = longText;
    menu.maximum = 0;
    menu.menu = {longText};
    node.controls = {menu};
    auto grabber = startedGrabber();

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
    for (const Case& c : {Case{"no items", 0, 3, {"", "", "", ""}, 0, false},
                          Case{"range to the largest index", 0, INT32_MAX, {"50 Hz", "60 Hz"}, 2, true},
                          Case{"range at the top of the integers", INT32_MAX - 1, INT32_MAX, {}, 0, false}}) {
        SCOPED_TRACE(c.name);
        fake = std::make_shared<FakeV4l2Device>();
        FakeV4l2Device::Control menu;
        menu.id = V4L2_CID_POWER_LINE_FREQUENCY;
        menu.type = V4L2_CTRL_TYPE_MENU;
        menu.name = "Power Line Frequency";
        menu.minimum = c.minimum;
        menu.maximum = c.maximum;
        menu.value = c.minimum;
        menu.menu = c.items;
        fake->addNode("/dev/video0").controls = {menu};
        auto grabber = startedGrabber();

        std::optional<ofCameraControl> control;
        CapturedOutput output = CapturedOutput::of([&] { control = grabber->getControl(menu.id); });
        ASSERT_TRUE(control);
        EXPECT_EQ(control->menuItems.size(), c.expectedItems);
        EXPECT_LE(countOf(fake->requests("/dev/video0"), VIDIOC_QUERYMENU), 256u);
        EXPECT_EQ(output.out.find("only the first 256 are read") != std::string::npos, c.warned) << output.out;
    }
}

TEST_F(V4l2GrabberTest, FrameLongerThanItsBufferIsReadOnlyToTheBuffersEnd) {
    fake->addNode("/dev/video0");
    auto grabber = startedGrabber();
    ASSERT_TRUE(fake->completeFrame("/dev/video0", uniformFrame(V4L2_PIX_FMT_YUYV, 320, 240, greenish), 0,
                                    std::uint32_t{1} << 30));
    grabber->update();
    EXPECT_TRUE(grabber->isFrameNew());
    EXPECT_TRUE(isSplitPicture(grabber->getPixels(), 320, 240, greenish, greenish, 0, 3));
}

// ------------------------------------------------------------ unplug

class V4l2UnplugTest : public V4l2GrabberTest, public ::testing::WithParamInterface<bool> {};

TEST_P(V4l2UnplugTest, ReleasesTheCameraAndResumesWhenItComesBack) {
    bool hangUpSeenByPoll = GetParam();
    FakeV4l2Device::Node& node = fake->addNode("/dev/video0");
    node.controls = FakeV4l2Device::webcamControls();
    node.hangUpOnPoll = hangUpSeenByPoll;
    ASSERT_TRUE(preferences().set(cameraKey, "Brightness=12\n"));
    auto grabber = startedGrabber();
    ASSERT_TRUE(fake->completeFrame("/dev/video0", uniformFrame(V4L2_PIX_FMT_YUYV, 320, 240, reddish)));
    grabber->update();
    ASSERT_TRUE(grabber->isFrameNew());

    fake->unplug("/dev/video0");
    CapturedOutput gone = CapturedOutput::of([&] { grabber->update(); });
    EXPECT_EQ(gone.out, "");
    EXPECT_EQ(std::count(gone.err.begin(), gone.err.end(), '\n'), 1) << gone.err;
    EXPECT_NE(gone.err.find("OF: OF_LOG_ERROR: "), std::string::npos);
    EXPECT_FALSE(grabber->isFrameNew());
    EXPECT_FALSE(grabber->isCameraOpen());
    EXPECT_EQ(fake->openFdCount(), 0u);
    EXPECT_EQ(fake->mappingCount(), 0u);

    // Away: looked for once a second, silently, without frames.
    int listsBefore = fake->listCount();
    CapturedOutput away = CapturedOutput::of([&] {
        for (int second = 0; second < 3; ++second) {
            fake->advanceClock(std::chrono::milliseconds(1000));
            grabber->update();
            grabber->update();
            EXPECT_FALSE(grabber->isFrameNew());
        }
    });
    EXPECT_EQ(away.out + away.err, "");
    EXPECT_EQ(fake->listCount() - listsBefore, 3);

    // Back under another node number, on the same USB port.
    FakeV4l2Device::Node& back = fake->addNode("/dev/video2");
    back.controls = FakeV4l2Device::webcamControls();
    fake->advanceClock(std::chrono::milliseconds(999));
    grabber->update();
    EXPECT_FALSE(grabber->isCameraOpen());
    fake->advanceClock(std::chrono::milliseconds(1));
    CapturedOutput returned = CapturedOutput::of([&] { grabber->update(); });
    EXPECT_EQ(returned.out,
              "OF: OF_LOG_WARNING: camera Fake Camera (usb-0000:00:14.0-1) is back, capture resumed\n");
    EXPECT_EQ(returned.err, "");
    EXPECT_TRUE(grabber->isCameraOpen());
    EXPECT_EQ(back.format.width, 320u);
    EXPECT_EQ(fake->controlWrites().back(), std::make_pair(std::uint32_t(V4L2_CID_BRIGHTNESS), 12));

    ASSERT_TRUE(fake->completeFrame("/dev/video2", uniformFrame(V4L2_PIX_FMT_YUYV, 320, 240, bluish)));
    grabber->update();
    EXPECT_TRUE(grabber->isFrameNew());
    EXPECT_TRUE(isSplitPicture(grabber->getPixels(), 320, 240, bluish, bluish, 0, 3));
}

INSTANTIATE_TEST_SUITE_P(Unplug, V4l2UnplugTest, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "hang_up_from_poll" : "enodev_from_dequeue"; });

TEST_F(V4l2GrabberTest, RepeatedUnplugAndReturnLeaksNothing) {
    fake->addNode("/dev/video0");
    auto grabber = startedGrabber();
    for (int cycle = 0; cycle < 5; ++cycle) {
        SCOPED_TRACE(cycle);
        const std::string path = "/dev/video" + std::to_string(cycle);
        CapturedOutput output = CapturedOutput::of([&] {
            fake->unplug(path);
            grabber->update();
            EXPECT_EQ(fake->openFdCount(), 0u);
            EXPECT_EQ(fake->mappingCount(), 0u);
            fake->addNode("/dev/video" + std::to_string(cycle + 1));
            fake->advanceClock(std::chrono::seconds(1));
            grabber->update();
        });
        EXPECT_EQ(std::count(output.err.begin(), output.err.end(), '\n'), 1) << output.err; // gone
        EXPECT_EQ(std::count(output.out.begin(), output.out.end(), '\n'), 1) << output.out; // back
        EXPECT_EQ(fake->openFdCount(), 1u);
        EXPECT_EQ(fake->mappingCount(), 4u);
    }
    ASSERT_TRUE(fake->completeFrame("/dev/video5", uniformFrame(V4L2_PIX_FMT_YUYV, 320, 240, greenish)));
    grabber->update();
    EXPECT_TRUE(grabber->isFrameNew());
}

TEST_F(V4l2GrabberTest, AnotherCameraOnTheSamePortIsNotTakenForTheOneThatLeft) {
    fake->addNode("/dev/video0").controls = FakeV4l2Device::webcamControls();
    const std::string storedSettings = "Brightness=12\n";
    ASSERT_TRUE(preferences().set(cameraKey, storedSettings));
    auto grabber = startedGrabber();
    fake->unplug("/dev/video0");
    CapturedOutput::of([&] { grabber->update(); });
    std::size_t writesBefore = fake->controlWrites().size();

    FakeV4l2Device::Node& other = fake->addNode("/dev/video0");
    other.card = "Other Camera";
    other.controls = FakeV4l2Device::webcamControls();
    CapturedOutput away = CapturedOutput::of([&] {
        fake->advanceClock(std::chrono::seconds(2));
        grabber->update();
    });
    EXPECT_EQ(away.out + away.err, "");
    EXPECT_FALSE(grabber->isCameraOpen());
    EXPECT_FALSE(other.streaming);
    EXPECT_EQ(fake->controlWrites().size(), writesBefore); // the first camera's settings stay off it
    CapturedOutput::of([&] { EXPECT_FALSE(grabber->storeSettings()); });
    EXPECT_EQ(preferences().get(cameraKey), storedSettings);

    // The first camera itself comes back on that port.
    fake->unplug("/dev/video0");
    fake->addNode("/dev/video1").controls = FakeV4l2Device::webcamControls();
    fake->advanceClock(std::chrono::seconds(2));
    CapturedOutput::of([&] { grabber->update(); });
    EXPECT_TRUE(grabber->isCameraOpen());
    EXPECT_TRUE(fake->node("/dev/video1").streaming);
}

// ------------------------------------------------------------ start

struct FailedStartCase {
    const char* name;
    std::function<void(FakeV4l2Device&)> setUp;
    std::string out; // after the device list
    std::string err;
};
void PrintTo(const FailedStartCase& c, std::ostream* out) { *out << c.name; }

const std::string noInputOpened = "OF: OF_LOG_ERROR: ***** ofV4l2Grabber error *****\n"
                                  "OF: OF_LOG_ERROR: " + rule + "\n\n";

class V4l2FailedStartTest : public V4l2GrabberTest, public ::testing::WithParamInterface<FailedStartCase> {};

TEST_P(V4l2FailedStartTest, ReportsOnceLeavesNothingOpenAndNeverDeliversAFrame) {
    const FailedStartCase& c = GetParam();
    c.setUp(*fake);
    ofV4l2Grabber grabber("", preferences(), fake);
    bool started = true;
    CapturedOutput output = CapturedOutput::of([&] { started = grabber.initGrabber(320, 240); });

    EXPECT_FALSE(started);
    std::size_t listEnd = output.out.rfind(rule + "\n");
    ASSERT_NE(listEnd, std::string::npos);
    EXPECT_EQ(output.out.substr(listEnd + rule.size() + 1), c.out);
    EXPECT_EQ(output.err, c.err);
    EXPECT_EQ(fake->openFdCount(), 0u);
    EXPECT_EQ(fake->mappingCount(), 0u);

    CapturedOutput later = CapturedOutput::of([&] {
        for (int i = 0; i < 3; ++i) {
            fake->advanceClock(std::chrono::seconds(2));
            grabber.update();
            EXPECT_FALSE(grabber.isFrameNew());
        }
    });
    EXPECT_EQ(later.out + later.err, "");
    EXPECT_EQ(grabber.getPixels(), nullptr);
    EXPECT_FALSE(grabber.isCameraOpen());
}

INSTANTIATE_TEST_SUITE_P(
    Start, V4l2FailedStartTest,
    ::testing::Values(
        FailedStartCase{"no_devices", [](FakeV4l2Device&) {}, "",
                        "OF: OF_LOG_ERROR: error: No catpure devices found\n" + noInputOpened},
        FailedStartCase{"metadata_node_only",
                        [](FakeV4l2Device& fake) {
                            fake.addNode("/dev/video1").deviceCaps = V4L2_CAP_META_CAPTURE | V4L2_CAP_STREAMING;
                        },
                        "",
                        "OF: OF_LOG_ERROR: error: creating a channel.  Check if you have any qt capable cameras "
                        "attached\nOF: OF_LOG_ERROR: error: unable to initialize the seq grabber\n"},
        FailedStartCase{"every_input_refuses",
                        [](FakeV4l2Device& fake) {
                            fake.addNode("/dev/video0").openError = EBUSY;
                            fake.addNode("/dev/video2").failingRequests[VIDIOC_STREAMON] = EIO;
                        },
                        // probing /dev/video0 fails too, so only /dev/video2 is a candidate
                        "OF: OF_LOG_WARNING: ofV4l2Grabber: /dev/video2 input 0 (Camera 1): start streaming: "
                        "Input/output error\nOF: OF_LOG_WARNING: unable to open device, trying next device\n",
                        noInputOpened}),
    [](const auto& info) { return std::string(info.param.name); });

struct RefusalCase {
    const char* name;
    std::function<void(FakeV4l2Device::Node&)> refuse;
};
void PrintTo(const RefusalCase& c, std::ostream* out) { *out << c.name; }

class V4l2RefusingInputTest : public V4l2GrabberTest, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(V4l2RefusingInputTest, TriesTheNextInputAndLeaksNothing) {
    FakeV4l2Device::Node& refusing = fake->addNode("/dev/video0");
    refusing.card = "Refusing";
    GetParam().refuse(refusing);
    fake->addNode("/dev/video1").bus = "usb-0000:00:14.0-2";
    ofV4l2Grabber grabber("", preferences(), fake);
    bool started = false;
    CapturedOutput output = CapturedOutput::of([&] { started = grabber.initGrabber(320, 240); });

    EXPECT_TRUE(started);
    EXPECT_NE(output.out.find("OF: OF_LOG_WARNING: ofV4l2Grabber: /dev/video0 input 0 (Camera 1): "),
              std::string::npos)
        << output.out;
    EXPECT_NE(output.out.find("OF: OF_LOG_WARNING: unable to open device, trying next device\n"), std::string::npos);
    EXPECT_EQ(output.err, "");
    EXPECT_EQ(fake->openFdCount(), 1u);
    EXPECT_EQ(fake->mappingCount(), 4u);
    EXPECT_TRUE(fake->node("/dev/video0").buffers.empty());
    EXPECT_TRUE(fake->node("/dev/video1").streaming);
}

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
    fake->addNode("/dev/video0").inputSelectable = false;
    ofV4l2Grabber grabber("", preferences(), fake);
    CapturedOutput output = CapturedOutput::of([&] { EXPECT_TRUE(grabber.initGrabber(320, 240)); });
    EXPECT_NE(output.out.find("OF: OF_LOG_WARNING: device opened with some paramater errors - should be fine "
                              "though!\n"),
              std::string::npos)
        << output.out;
    ASSERT_TRUE(fake->completeFrame("/dev/video0", uniformFrame(V4L2_PIX_FMT_YUYV, 320, 240, greenish)));
    grabber.update();
    EXPECT_TRUE(grabber.isFrameNew());
}

TEST_F(V4l2GrabberTest, ListsEveryInputInNodeOrderAndOpensTheFirst) {
    FakeV4l2Device::Node& second = fake->addNode("/dev/video10");
    second.card = "Cam B";
    second.bus = "usb-2";
    FakeV4l2Device::Node& first = fake->addNode("/dev/video2");
    first.card = "Cam A";
    first.bus = "usb-1";
    first.inputs = {"Composite", "S-Video"};
    FakeV4l2Device::Node& metadata = fake->addNode("/dev/video3");
    metadata.card = "Cam A";
    metadata.bus = "usb-1";
    metadata.deviceCaps = V4L2_CAP_META_CAPTURE | V4L2_CAP_STREAMING;
    fake->addNode("/dev/video4").openError = EACCES;
    ofV4l2Grabber grabber("", preferences(), fake);
    CapturedOutput output = CapturedOutput::of([&] { EXPECT_TRUE(grabber.initGrabber(320, 240)); });

    EXPECT_EQ(output.out, rule + "\n"
                          "device[0] Cam A - Composite\n"
                          "device[1] Cam A - S-Video\n"
                          "(unavailable) device[2] Cam A\n"
                          "(unavailable) device[3] /dev/video4\n"
                          "device[4] Cam B - Camera 1\n" +
                              rule + "\nOF: OF_LOG_WARNING: No camera settings to load\n");
    EXPECT_EQ(output.err, "");
    EXPECT_EQ(fake->lastOpenFlags(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    EXPECT_EQ(grabber.getSettingsKey(), "ofVideoSettings-Cam A-Composite");
    EXPECT_TRUE(first.streaming);
    EXPECT_EQ(first.currentInput, 0u);
    EXPECT_EQ(first.buffers.size(), 4u);
    std::vector<unsigned long> made = fake->requests("/dev/video2");
    std::vector<std::ptrdiff_t> order;
    for (unsigned long request : {VIDIOC_S_INPUT, VIDIOC_ENUM_FMT, VIDIOC_S_FMT, VIDIOC_REQBUFS, VIDIOC_QUERYBUF,
                                  VIDIOC_QBUF, VIDIOC_STREAMON})
        order.push_back(firstIndex(made, request));
    EXPECT_TRUE(std::is_sorted(order.begin(), order.end()) && order.front() >= 0);
    EXPECT_EQ(countOf(made, VIDIOC_QBUF), 4u);
}

TEST_F(V4l2GrabberTest, NamedNodeIsTheOnlyOneOpened) {
    fake->addNode("/dev/video2").card = "Cam A";
    fake->addNode("/dev/video10").card = "Cam B";
    auto grabber = startedGrabber("/dev/video10");
    EXPECT_TRUE(fake->node("/dev/video10").streaming);
    EXPECT_FALSE(fake->node("/dev/video2").streaming);
    EXPECT_EQ(grabber->getSettingsKey(), "ofVideoSettings-Cam B-Camera 1");
}

TEST_F(V4l2GrabberTest, CloseReleasesEverything) {
    fake->addNode("/dev/video0");
    auto grabber = startedGrabber();
    ASSERT_TRUE(fake->completeFrame("/dev/video0", uniformFrame(V4L2_PIX_FMT_YUYV, 320, 240, greenish)));
    grabber->update();
    grabber->close();
    EXPECT_EQ(fake->openFdCount(), 0u);
    EXPECT_EQ(fake->mappingCount(), 0u);
    EXPECT_EQ(grabber->getPixels(), nullptr);
    EXPECT_FALSE(grabber->isCameraOpen());
}

TEST_F(V4l2GrabberTest, PauseStopsStreamingUntilResumed) {
    fake->addNode("/dev/video0");
    auto grabber = startedGrabber();
    CapturedOutput output = CapturedOutput::of([&] {
        ASSERT_TRUE(grabber->pauseCapture());
        EXPECT_FALSE(fake->node("/dev/video0").streaming);
        EXPECT_FALSE(fake->completeFrame("/dev/video0", uniformFrame(V4L2_PIX_FMT_YUYV, 320, 240, greenish)));
        grabber->update();
        EXPECT_FALSE(grabber->isFrameNew());
        EXPECT_TRUE(grabber->isCameraOpen());
        ASSERT_TRUE(grabber->resumeCapture());
    });
    EXPECT_EQ(output.out + output.err, "");
    ASSERT_TRUE(fake->completeFrame("/dev/video0", uniformFrame(V4L2_PIX_FMT_YUYV, 320, 240, greenish)));
    grabber->update();
    EXPECT_TRUE(grabber->isFrameNew());

    // Unplugged while paused: noticed when capture resumes.
    ASSERT_TRUE(grabber->pauseCapture());
    fake->unplug("/dev/video0");
    CapturedOutput gone = CapturedOutput::of([&] { EXPECT_FALSE(grabber->resumeCapture()); });
    EXPECT_NE(gone.err.find("is gone"), std::string::npos) << gone.err;
    EXPECT_FALSE(grabber->isCameraOpen());
    EXPECT_EQ(fake->openFdCount(), 0u);
}

// ------------------------------------------------------------ settings

TEST_F(V4l2GrabberTest, AppliesStoredSettingsAutoModesFirstAndSkipsWhatDoesNotFit) {
    fake->addNode("/dev/video0").controls = FakeV4l2Device::webcamControls();
    ASSERT_TRUE(preferences().set(cameraKey, "White Balance Temperature=4000\n"
                                               "Exposure Time, Absolute=300\n"
                                               "Focus, Absolute=100\n"
                                               "Auto Exposure=1\n"
                                               "White Balance, Automatic=0\n"
                                               "Focus, Automatic Continuous=1\n"
                                               "Zoom, Absolute=3\n"
                                               "Brightness=99\n"));
    ofV4l2Grabber grabber("", preferences(), fake);
    CapturedOutput output = CapturedOutput::of([&] { EXPECT_TRUE(grabber.initGrabber(320, 240)); });

    using Write = std::pair<std::uint32_t, std::int32_t>;
    // Focus stays automatic, so its manual value is left alone.
    EXPECT_EQ(fake->controlWrites(),
              (std::vector<Write>{{V4L2_CID_EXPOSURE_AUTO, 1},
                                  {V4L2_CID_AUTO_WHITE_BALANCE, 0},
                                  {V4L2_CID_FOCUS_AUTO, 1},
                                  {V4L2_CID_WHITE_BALANCE_TEMPERATURE, 4000},
                                  {V4L2_CID_EXPOSURE_ABSOLUTE, 300}}));
    EXPECT_NE(output.out.find("\"Zoom, Absolute\""), std::string::npos) << output.out;
    EXPECT_NE(output.out.find("99 of \"Brightness\""), std::string::npos) << output.out;
    EXPECT_EQ(output.out.find("No camera settings to load"), std::string::npos);
    EXPECT_EQ(output.err, "");
}

TEST_F(V4l2GrabberTest, CameraGoneWhileItsSettingsAreAppliedGivesOneErrorAndNoMisleadingSkips) {
    FakeV4l2Device::Node& node = fake->addNode("/dev/video0");
    node.controls = FakeV4l2Device::webcamControls();
    node.failingRequests[VIDIOC_QUERYCTRL] = ENODEV; // unplugged right after streaming began
    ASSERT_TRUE(preferences().set(cameraKey, "Brightness=10\nFocus, Absolute=5\n"));
    ofV4l2Grabber grabber("", preferences(), fake);
    CapturedOutput output = CapturedOutput::of([&] { grabber.initGrabber(320, 240); });
    EXPECT_EQ(output.err, "OF: OF_LOG_ERROR: Error applying stored settings 19\n");
    EXPECT_EQ(output.out.find("skipped"), std::string::npos) << output.out;
    EXPECT_TRUE(fake->controlWrites().empty());
}

TEST_F(V4l2GrabberTest, LifecycleCallsOutOfOrderAreHarmless) {
    fake->addNode("/dev/video0");
    CapturedOutput output = CapturedOutput::of([&] {
        ofV4l2Grabber grabber("", preferences(), fake);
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
        ASSERT_TRUE(fake->completeFrame("/dev/video0", uniformFrame(V4L2_PIX_FMT_YUYV, 320, 240, reddish)));
    });
    EXPECT_EQ(fake->openFdCount(), 0u);
    EXPECT_EQ(fake->mappingCount(), 0u);
    EXPECT_EQ(output.err, "OF: OF_LOG_ERROR: ofV4l2Grabber: no camera open, no settings to store\n");
}

TEST_F(V4l2GrabberTest, ReportsAStoredSettingTheCameraRefuses) {
    FakeV4l2Device::Node& node = fake->addNode("/dev/video0");
    node.controls = FakeV4l2Device::webcamControls();
    node.controls[0].setError = EIO; // brightness
    ASSERT_TRUE(preferences().set(cameraKey, "Brightness=10\n"));
    ofV4l2Grabber grabber("", preferences(), fake);
    CapturedOutput output = CapturedOutput::of([&] { EXPECT_TRUE(grabber.initGrabber(320, 240)); });
    EXPECT_EQ(output.err, "OF: OF_LOG_ERROR: Error applying stored settings 5\n");
}

TEST_F(V4l2GrabberTest, ControlsReportRangesAndAppliedValuesAndSurviveARestart) {
    fake->addNode("/dev/video0").controls = FakeV4l2Device::webcamControls();
    auto grabber = startedGrabber();

    std::vector<ofCameraControl> controls = grabber->listControls();
    ASSERT_EQ(controls.size(), 7u);
    auto exposureMode = grabber->getControl(V4L2_CID_EXPOSURE_AUTO);
    ASSERT_TRUE(exposureMode);
    EXPECT_EQ(exposureMode->type, ofCameraControl::Type::Menu);
    EXPECT_EQ(exposureMode->menuItems,
              (std::vector<std::pair<std::int32_t, std::string>>{{1, "Manual Mode"}, {3, "Aperture Priority Mode"}}));
    EXPECT_TRUE(grabber->getControl(V4L2_CID_WHITE_BALANCE_TEMPERATURE)->inactive);
    EXPECT_FALSE(grabber->getControl(V4L2_CID_ZOOM_ABSOLUTE));

    EXPECT_EQ(grabber->setControl(V4L2_CID_AUTO_WHITE_BALANCE, 0), 0);
    EXPECT_FALSE(grabber->getControl(V4L2_CID_WHITE_BALANCE_TEMPERATURE)->inactive);
    EXPECT_EQ(grabber->setControl(V4L2_CID_WHITE_BALANCE_TEMPERATURE, 4004), 4000); // the camera's step is 10
    CapturedOutput refused = CapturedOutput::of([&] { EXPECT_FALSE(grabber->setControl(V4L2_CID_BRIGHTNESS, 500)); });
    EXPECT_NE(refused.err.find("Numerical result out of range"), std::string::npos) << refused.err;
    // A value set but not read back is not reported as applied.
    fake->node("/dev/video0").failingRequests[VIDIOC_G_CTRL] = EIO;
    CapturedOutput unread = CapturedOutput::of([&] { EXPECT_FALSE(grabber->setControl(V4L2_CID_BRIGHTNESS, 20)); });
    EXPECT_EQ(unread.err, "OF: OF_LOG_ERROR: ofV4l2Grabber: reading back control 0x980900 after setting it to 20: "
                          "Input/output error\n");
    fake->node("/dev/video0").failingRequests.clear();

    ASSERT_TRUE(grabber->storeSettings());
    std::optional<std::string> stored = preferences().get(cameraKey);
    ASSERT_TRUE(stored);
    EXPECT_NE(stored->find("White Balance Temperature=4000\n"), std::string::npos) << *stored;
    EXPECT_NE(stored->find("White Balance, Automatic=0\n"), std::string::npos) << *stored;

    // A value that cannot be read is not stored as a guess: nothing is.
    fake->node("/dev/video0").failingRequests[VIDIOC_G_CTRL] = EIO;
    CapturedOutput unreadable = CapturedOutput::of([&] { EXPECT_FALSE(grabber->storeSettings()); });
    EXPECT_EQ(unreadable.err, "OF: OF_LOG_ERROR: Error getting camera settings 5\n");
    EXPECT_EQ(preferences().get(cameraKey), stored);
    fake->node("/dev/video0").failingRequests.clear();

    // A new start of the same camera, back at its defaults, gets them again.
    auto restartedFake = std::make_shared<FakeV4l2Device>();
    restartedFake->addNode("/dev/video0").controls = FakeV4l2Device::webcamControls();
    ofV4l2Grabber restarted("", preferences(), restartedFake);
    CapturedOutput::of([&] { restarted.initGrabber(320, 240); });
    EXPECT_EQ(restarted.getControl(V4L2_CID_AUTO_WHITE_BALANCE)->value, 0);
    EXPECT_EQ(restarted.getControl(V4L2_CID_WHITE_BALANCE_TEMPERATURE)->value, 4000);
}

} // namespace
