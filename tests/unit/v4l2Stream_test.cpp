// ofV4l2Stream (with ofV4l2FrameConverter) as the grabber drives it, on the
// scripted camera: formats and scaling, the newest of several frames, bad
// frames, buffers from broken drivers, pause, and release on close.
#include <fcntl.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>

#include "CapturedOutput.h"
#include "FakeV4l2Device.h"
#include "V4l2GrabberFixture.h"
#include "ofPreferences.h"
#include "ofV4l2Grabber.h"
#include "ofV4l2Stream.h"

namespace {

// ------------------------------------------------------------ formats

struct ConversionCase {
    const char* name;
    std::uint32_t format;
    int cameraWidth, cameraHeight; // what the camera sends, whatever is asked
    // Goes to both the fake node and makeFrame, so the row length the driver reports and the rows
    // actually sent stay in step.
    int padding;
    int margin;    // columns around the split not checked
    int tolerance; // per channel
};
// GoogleTest finds PrintTo by argument-dependent lookup, so it has to stay in the namespace of its
// type. Without it a failing case would be shown as a dump of the struct's bytes.
void PrintTo(const ConversionCase& c, std::ostream* out) { *out << c.name; }

class V4l2ConversionTest : public V4l2GrabberTest, public ::testing::WithParamInterface<ConversionCase> {};

TEST_P(V4l2ConversionTest, DeliversTheWholePictureAsRgbAtTheRequestedSize) {
    const ConversionCase& c = GetParam();
    // The node has to be set up before startedGrabber(), because the format and size are agreed
    // during the start. The reference is kept to read afterwards what was agreed.
    FakeV4l2Device::Node& node = fake_->addNode("/dev/video0");
    node.formats = {c.format};
    node.forcedWidth = c.cameraWidth;
    node.forcedHeight = c.cameraHeight;
    node.rowPadding = c.padding;
    auto grabber = startedGrabber();

    // Fatal, because the frame below is built in c.format: had another format been agreed, the
    // picture check would fail for a misleading reason.
    ASSERT_EQ(node.format.pixelformat, c.format);
    ASSERT_TRUE(fake_->completeFrame("/dev/video0",
                                     makeFrame(c.format, c.cameraWidth, c.cameraHeight, reddish, bluish, c.padding)));
    grabber->update();

    ASSERT_TRUE(grabber->isFrameNew());
    // The size asked for, not the camera's: in the 640x480 and 160x120 cases this holds only if
    // the frame was scaled.
    EXPECT_EQ(grabber->getWidth(), 320);
    EXPECT_EQ(grabber->getHeight(), 240);
    EXPECT_TRUE(isSplitPicture(grabber->getPixels(), 320, 240, reddish, bluish, c.margin, c.tolerance));
}

// The allowances follow from the format. RGB24 needs no colour conversion and must match exactly,
// YUYV may round by 3, and MJPEG is lossy and smears the colour edge. Its margin of 8 columns at
// 320 wide becomes 4 when 640 columns are halved, which spares the same 8 camera columns. Scaling
// up from 160x120 spares 2 columns, where neighbouring colours may blend.
INSTANTIATE_TEST_SUITE_P(Formats, V4l2ConversionTest,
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
    // Also the format the test builds its frame in, so it must name what the altered answer leaves
    // agreed: MJPEG where the driver swaps it in for YUYV.
    std::uint32_t framesIn; // 0: the start fails
    // Start of the text that follows the input's name in the log. It is empty, and not looked at,
    // for the cases that start.
    const char* failedStep;
};
void PrintTo(const FormatAnswerCase& c, std::ostream* out) { *out << c.name; }

class V4l2FormatAnswerTest : public V4l2GrabberTest, public ::testing::WithParamInterface<FormatAnswerCase> {};

TEST_P(V4l2FormatAnswerTest, IsTakenAsGivenOrTheInputRefused) {
    const FormatAnswerCase& c = GetParam();
    fake_->addNode("/dev/video0").alterFormat = c.alter;
    // Built by hand instead of through startedGrabber(), because a refused start is an expected
    // outcome here and the result of initGrabber is itself under test.
    ofV4l2Grabber grabber("", preferences(), fake_);
    bool started = false;
    CapturedOutput output = CapturedOutput::of([&] { started = grabber.initGrabber(320, 240); });
    ASSERT_EQ(started, c.framesIn != 0) << output.out << output.err;
    if (!started) {
        // Searched for within the output rather than compared with all of it, so other lines about
        // the attempt do not matter. The prefix ties the failure to one input of one device.
        EXPECT_NE(output.out.find(std::string("/dev/video0 input 0 (Camera 1): ") + c.failedStep), std::string::npos)
            << output.out;
        // A refused input must not keep its device open, whichever step refused it.
        EXPECT_EQ(fake_->openFdCount(), 0u);
        return;
    }
    // The frame has the size that was asked for, so a case that is meant to start must not alter
    // the width or height.
    ASSERT_TRUE(fake_->completeFrame("/dev/video0", makeFrame(c.framesIn, 320, 240, reddish, bluish)));
    grabber.update();
    // Margin and tolerance are wide enough for the lossy MJPEG case, and the YUYV case shares
    // them.
    EXPECT_TRUE(isSplitPicture(grabber.getPixels(), 320, 240, reddish, bluish, 8, 8));
}

// The refused answers, in numbers: a YUYV row of 320 pixels takes 640 bytes, so 320 bytes a line
// cannot hold it, and a width of 0x80000000 is 2147483648, one more than a 32-bit int can hold. An
// image size of 0 gets past the format check and fails only when a buffer of no length is mapped,
// hence the different step name.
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
        FormatAnswerCase{"width_beyond_int", [](v4l2_pix_format& f) { f.width = 0x80000000u; }, 0, "unusable format"},
        // The fake's buffers are as large as the image size it reports.
        FormatAnswerCase{"no_image_size", [](v4l2_pix_format& f) { f.sizeimage = 0; }, 0,
                         "map buffer: Invalid argument"}),
    [](const auto& info) { return std::string(info.param.name); });

// In each case the first format offered is not the one expected, so a grabber that simply took the
// driver's first entry would fail all three. The last case also puts a format that cannot be used
// in front.
TEST_F(V4l2GrabberTest, PrefersRgb24ThenYuyvThenMjpeg) {
    struct Case {
        std::vector<std::uint32_t> offered;
        std::uint32_t chosen;
    };
    for (const Case& c : {Case{{V4L2_PIX_FMT_MJPEG, V4L2_PIX_FMT_YUYV, V4L2_PIX_FMT_RGB24}, V4L2_PIX_FMT_RGB24},
                          Case{{V4L2_PIX_FMT_MJPEG, V4L2_PIX_FMT_YUYV}, V4L2_PIX_FMT_YUYV},
                          Case{{V4L2_PIX_FMT_GREY, V4L2_PIX_FMT_MJPEG}, V4L2_PIX_FMT_MJPEG}}) {
        // Every case gets a fake of its own, so the formats and requests of the case before cannot
        // leak into it.
        fake_ = std::make_shared<FakeV4l2Device>();
        fake_->addNode("/dev/video0").formats = c.offered;
        auto grabber = startedGrabber();
        EXPECT_EQ(fake_->node("/dev/video0").format.pixelformat, c.chosen);
    }
}

// ------------------------------------------------------------ frames

TEST_F(V4l2GrabberTest, TakesOnlyTheNewestOfSeveralFramesAndQueuesTheOthersAgain) {
    fake_->addNode("/dev/video0");
    auto grabber = startedGrabber();
    // All three frames complete before the single update, oldest first, so bluish is the newest.
    // Three of the four buffers are then waiting to be dequeued.
    for (Rgb colour : {reddish, greenish, bluish})
        ASSERT_TRUE(fake_->completeFrame("/dev/video0", uniformFrame(V4L2_PIX_FMT_YUYV, 320, 240, colour)));
    // Starting the grabber queues buffers too. Counting from here leaves those requests out of the
    // difference checked below.
    std::size_t queuedBefore = countOf(fake_->requests("/dev/video0"), VIDIOC_QBUF);

    grabber->update();

    EXPECT_TRUE(grabber->isFrameNew());
    EXPECT_TRUE(isSplitPicture(grabber->getPixels(), 320, 240, bluish, bluish, 0, 3));
    // The buffer of the frame that is shown goes back as well, not just the two skipped ones.
    // Otherwise the driver would have one buffer fewer after each update and would run out.
    EXPECT_EQ(countOf(fake_->requests("/dev/video0"), VIDIOC_QBUF) - queuedBefore, 3u);
    EXPECT_EQ(queuedBuffers("/dev/video0"), 4u);
    // Three frames came and one was shown, which leaves 2 skipped.
    EXPECT_EQ(grabber->getFramesSkipped(), 2);

    // The new-frame flag and the skip count describe the latest update only and are reset by this
    // one, while the pixels of the last good frame stay available.
    grabber->update(); // nothing new since
    EXPECT_FALSE(grabber->isFrameNew());
    EXPECT_EQ(grabber->getFramesSkipped(), 0);
    EXPECT_TRUE(isSplitPicture(grabber->getPixels(), 320, 240, bluish, bluish, 0, 3));
}

TEST_F(V4l2GrabberTest, NoFrameReadyIsNoNewFrameAndNoPixels) {
    fake_->addNode("/dev/video0");
    auto grabber = startedGrabber();
    CapturedOutput output = CapturedOutput::of([&] { grabber->update(); });
    EXPECT_FALSE(grabber->isFrameNew());
    // Until a first frame has been converted there is no picture, so callers have to be ready for
    // a null pointer.
    EXPECT_EQ(grabber->getPixels(), nullptr);
    EXPECT_EQ(output.out + output.err, "");
}

// A copy of `jpeg` whose frame header claims width x height.
std::vector<unsigned char> withJpegSize(std::vector<unsigned char> jpeg, int width, int height) {
    // Steps from one JPEG segment to the next, starting after the two-byte start marker. A segment
    // is 0xFF, a type byte, then a big-endian length that counts itself but not the marker, hence
    // the extra 2: a segment at 2 with length bytes 00 10 is 16 long and the next one starts at 2
    // + 2 + 16 = 20. The bound keeps the furthest access, at + 8, inside the data.
    for (std::size_t at = 2; at + 8 < jpeg.size(); at += 2 + (jpeg[at + 2] << 8 | jpeg[at + 3])) {
        // 0xC0 marks a baseline frame header; a file with another kind of frame header falls
        // through to the failure below.
        if (jpeg[at + 1] != 0xC0) continue;
        // After marker, length and a precision byte come height and then width, each high byte
        // first: 30000 is 0x7530 and is written as 0x75, 0x30.
        jpeg[at + 5] = static_cast<unsigned char>(height >> 8);
        jpeg[at + 6] = static_cast<unsigned char>(height);
        jpeg[at + 7] = static_cast<unsigned char>(width >> 8);
        jpeg[at + 8] = static_cast<unsigned char>(width);
        return jpeg;
    }
    // ADD_FAILURE is used because the fatal ASSERT macros return without a value and so do not
    // compile in a function that returns one.
    ADD_FAILURE() << "no frame header";
    return jpeg;
}

enum class Damage {
    errorFlag,  // the driver flags the frame
    truncated,  // half its bytes arrive
    garbage,    // bytes that are no picture
    hugeHeader, // a JPEG header claiming 30000 x 30000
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
    // Completes one frame damaged as the case says. It can be called repeatedly, since it builds
    // the frame afresh each time, and it returns void because ASSERT_TRUE requires that.
    void completeBadFrame() {
        const BadFrameCase& c = GetParam();
        std::vector<unsigned char> bad = uniformFrame(c.format, 320, 240, bluish);
        std::optional<std::uint32_t> used;
        if (c.damage == Damage::garbage) std::fill(bad.begin(), bad.end(), 0x42);
        // The data stays whole and only the byte count the driver reports is halved: a YUYV frame
        // of 320 * 240 * 2 = 153600 bytes is announced as 76800.
        if (c.damage == Damage::truncated) used = static_cast<std::uint32_t>(bad.size() / 2);
        // Needs an MJPEG case, because withJpegSize looks for a JPEG frame header. The compressed
        // data behind the header stays that of a 320x240 picture.
        if (c.damage == Damage::hugeHeader) bad = withJpegSize(bad, 30000, 30000);
        ASSERT_TRUE(
            fake_->completeFrame("/dev/video0", bad, c.damage == Damage::errorFlag ? V4L2_BUF_FLAG_ERROR : 0, used));
    }
};

TEST_P(V4l2BadFrameTest, SkipsTheBadFrameKeepsTheNewestGoodOneAndSaysSoOnce) {
    const BadFrameCase& c = GetParam();
    fake_->addNode("/dev/video0").formats = {c.format};
    auto grabber = startedGrabber();
    // The good frame has to complete first, so that the bad one is the newest and the grabber must
    // fall back to an older frame instead of giving up.
    if (c.goodFrameFirst) {
        ASSERT_TRUE(fake_->completeFrame("/dev/video0", uniformFrame(c.format, 320, 240, reddish)));
    }
    completeBadFrame();

    CapturedOutput first = CapturedOutput::of([&] { grabber->update(); });

    EXPECT_EQ(grabber->isFrameNew(), c.goodFrameFirst);
    if (c.goodFrameFirst) {
        EXPECT_TRUE(isSplitPicture(grabber->getPixels(), 320, 240, reddish, reddish, 0, 8));
    } else {
        EXPECT_EQ(grabber->getPixels(), nullptr);
    }
    // A dropped frame's buffer must return to the driver like any other, or a run of bad frames
    // would stall the stream.
    EXPECT_EQ(queuedBuffers("/dev/video0"), 4u);
    EXPECT_EQ(first.out, std::string("OF: OF_LOG_WARNING: ofV4l2Grabber: a frame from Fake Camera was dropped: ") +
                             c.reason + "\n");
    EXPECT_EQ(first.err, "");

    // More bad frames within the minute say nothing, a good one between them or not.
    CapturedOutput again = CapturedOutput::of([&] {
        // The sequence is bad alone, good, bad again. The test does not advance the fake clock, so
        // the warning already given covers them all; greenish differs from the earlier colours.
        completeBadFrame();
        grabber->update();
        ASSERT_TRUE(fake_->completeFrame("/dev/video0", uniformFrame(c.format, 320, 240, greenish)));
        grabber->update();
        EXPECT_TRUE(grabber->isFrameNew());
        completeBadFrame();
        grabber->update();
    });
    EXPECT_EQ(again.out + again.err, "");
}

// The byte counts in the reasons come from 320 x 240 pixels: 153600 bytes at 2 a pixel for YUYV
// and 230400 at 3 for RGB24, each halved by the truncated case.
INSTANTIATE_TEST_SUITE_P(
    Frames, V4l2BadFrameTest,
    ::testing::Values(
        BadFrameCase{"error_flag_after_good", V4L2_PIX_FMT_YUYV, true, Damage::errorFlag,
                     "the driver marked it as corrupt"},
        BadFrameCase{"error_flag_alone", V4L2_PIX_FMT_YUYV, false, Damage::errorFlag,
                     "the driver marked it as corrupt"},
        BadFrameCase{"short_yuyv_after_good", V4L2_PIX_FMT_YUYV, true, Damage::truncated,
                     "only 76800 of its 153600 bytes came"},
        BadFrameCase{"short_rgb24_alone", V4L2_PIX_FMT_RGB24, false, Damage::truncated,
                     "only 115200 of its 230400 bytes came"},
        BadFrameCase{"corrupt_jpeg_after_good", V4L2_PIX_FMT_MJPEG, true, Damage::garbage, "it does not decode"},
        BadFrameCase{"corrupt_jpeg_alone", V4L2_PIX_FMT_MJPEG, false, Damage::garbage, "it does not decode"},
        // libjpeg would fill in what is missing and call it a picture.
        BadFrameCase{"jpeg_cut_short_alone", V4L2_PIX_FMT_MJPEG, false, Damage::truncated, "it does not decode"},
        // Decoding that header would take seconds and gigabytes; the camera, asked again, keeps its size.
        BadFrameCase{"jpeg_claiming_huge_size_after_good", V4L2_PIX_FMT_MJPEG, true, Damage::hugeHeader,
                     "it is larger than the agreed 320x240"}),
    [](const auto& info) { return std::string(info.param.name); });

// The camera starts sending frames of another size mid-stream: the change
// is noticed (an MJPEG header larger than agreed, YUYV frames with more or
// fewer bytes than the agreed image), the format agreed again with one line,
// and the new frames shown whole.
struct SizeChangeCase {
    const char* name;
    std::uint32_t format;
    int fromWidth, fromHeight, toWidth, toHeight;
    std::uint32_t bufferBytes; // 0: the image size
    int margin, tolerance;
};
void PrintTo(const SizeChangeCase& c, std::ostream* out) { *out << c.name; }

class V4l2SizeChangeTest : public V4l2GrabberTest, public ::testing::WithParamInterface<SizeChangeCase> {};

TEST_P(V4l2SizeChangeTest, IsNoticedAndTheFormatAgreedAgain) {
    const SizeChangeCase& c = GetParam();
    FakeV4l2Device::Node& node = fake_->addNode("/dev/video0");
    node.formats = {c.format};
    node.forcedWidth = c.fromWidth;
    node.forcedHeight = c.fromHeight;
    node.bufferBytes = c.bufferBytes;
    auto grabber = startedGrabber();
    ASSERT_TRUE(fake_->completeFrame("/dev/video0", makeFrame(c.format, c.fromWidth, c.fromHeight, reddish, bluish)));
    grabber->update();
    ASSERT_TRUE(isSplitPicture(grabber->getPixels(), 320, 240, reddish, bluish, c.margin, c.tolerance));

    // Changes only what the driver will answer when it is next asked. The format already agreed
    // stays as it was until the grabber sets it again.
    node.forcedWidth = c.toWidth;
    node.forcedHeight = c.toHeight;
    // The colours swap sides, so the old picture left in the grabber cannot pass for the new one.
    const std::vector<unsigned char> changed = makeFrame(c.format, c.toWidth, c.toHeight, bluish, reddish);
    int framesUntilShown = 0;
    CapturedOutput output = CapturedOutput::of([&] {
        // Allows three frames, so a count of 3 means the new size was never shown whole. The check
        // below wants 0 or 1: the first changed frame may be spent on noticing the change, the
        // second has to appear.
        for (; framesUntilShown < 3; ++framesUntilShown) {
            fake_->advanceClock(std::chrono::milliseconds(33));
            ASSERT_TRUE(fake_->completeFrame("/dev/video0", changed));
            grabber->update();
            if (grabber->isFrameNew() &&
                isSplitPicture(grabber->getPixels(), 320, 240, bluish, reddish, c.margin, c.tolerance))
                break;
        }
    });
    EXPECT_LT(framesUntilShown, 2) << output.out << output.err;
    EXPECT_EQ(node.format.width, static_cast<std::uint32_t>(c.toWidth));
    // Compared with the whole output, so a frame given up during the change must not add a line of
    // its own.
    EXPECT_EQ(output.out, "OF: OF_LOG_WARNING: ofV4l2Grabber: frames from Fake Camera changed size; now " +
                              std::to_string(c.toWidth) + "x" + std::to_string(c.toHeight) + "\n");
    EXPECT_EQ(output.err, "");
    EXPECT_EQ(fake_->openFdCount(), 1u);
    // Four mappings are one set of buffers. More would mean the set from before the change was not
    // unmapped.
    EXPECT_EQ(fake_->mappingCount(), 4u);
}

// In the growing YUYV case a new frame of 640 * 480 * 2 = 614400 bytes must fit a buffer set up
// while 153600 were agreed, hence the explicit 1280 * 720 * 2 = 1843200. The shrinking case goes
// the other way, with 153600 bytes arriving where 614400 are expected.
INSTANTIATE_TEST_SUITE_P(Frames, V4l2SizeChangeTest,
                         ::testing::Values(SizeChangeCase{"mjpeg_640x480_to_1280x720", V4L2_PIX_FMT_MJPEG, 640, 480,
                                                          1280, 720, 0, 4, 8},
                                           // The driver's buffers hold its largest frame.
                                           SizeChangeCase{"yuyv_320x240_to_640x480", V4L2_PIX_FMT_YUYV, 320, 240, 640,
                                                          480, 1280 * 720 * 2, 0, 3},
                                           // Shorter frames than agreed, the driver saying so.
                                           SizeChangeCase{"yuyv_640x480_to_320x240", V4L2_PIX_FMT_YUYV, 640, 480, 320,
                                                          240, 0, 0, 3}),
                         [](const auto& info) { return std::string(info.param.name); });

// A camera that keeps sending frames larger than agreed while it answers
// with the same format whenever it is asked: the format and the buffers are
// agreed again at most every five seconds, not for every frame.
TEST_F(V4l2GrabberTest, FramesThatStayLargerThanAgreedAreAgreedOnAgainAtMostEveryFiveSeconds) {
    fake_->addNode("/dev/video0").formats = {V4L2_PIX_FMT_MJPEG};
    auto grabber = startedGrabber();
    const std::vector<unsigned char> larger =
        withJpegSize(uniformFrame(V4L2_PIX_FMT_MJPEG, 320, 240, reddish), 640, 480);
    const auto requestsOf = [&](unsigned long request) { return countOf(fake_->requests("/dev/video0"), request); };

    // When (in ms on the camera's clock) the format was set, and the buffers asked for, again.
    std::vector<long> formatsSet, buffersAsked;
    const CapturedOutput output = CapturedOutput::of([&] {
        for (int frame = 1; frame <= 330; ++frame) { // 30 a second for 11 s
            // Request counts from before the update, so that a request made during it can be dated
            // by comparison afterwards.
            const std::size_t formats = requestsOf(VIDIOC_S_FMT), buffers = requestsOf(VIDIOC_REQBUFS);
            fake_->advanceClock(std::chrono::milliseconds(33));
            ASSERT_TRUE(fake_->completeFrame("/dev/video0", larger));
            grabber->update();
            const long now = static_cast<long>(
                std::chrono::duration_cast<std::chrono::milliseconds>(fake_->now().time_since_epoch()).count());
            if (requestsOf(VIDIOC_S_FMT) > formats) formatsSet.push_back(now);
            if (requestsOf(VIDIOC_REQBUFS) > buffers) buffersAsked.push_back(now);
        }
    });
    // Frames come every 33 ms. After the first attempt at 33 ms, the frame at 5016 is only 4983 ms
    // later, so the next at 5049 is the first past five seconds; another 5016 ms gives 10065. The
    // 330 frames end at 10890 ms, before a fourth attempt is due.
    EXPECT_EQ(formatsSet, (std::vector<long>{33, 5049, 10065}));
    EXPECT_EQ(buffersAsked, formatsSet);
    EXPECT_EQ(output.out,
              "OF: OF_LOG_WARNING: ofV4l2Grabber: a frame from Fake Camera was dropped: it is larger than the agreed "
              "320x240\n");
    EXPECT_EQ(output.err, "");
}

// One bad MJPEG frame in ten for three minutes: the first is told with its
// reason, then one line a minute counts the others.
TEST_F(V4l2GrabberTest, DamagedFramesAreCountedOnceAMinute) {
    fake_->addNode("/dev/video0").formats = {V4L2_PIX_FMT_MJPEG};
    auto grabber = startedGrabber();
    const std::vector<unsigned char> good = uniformFrame(V4L2_PIX_FMT_MJPEG, 320, 240, reddish);
    // As long as a good frame, so nothing but its content gives it away.
    const std::vector<unsigned char> bad(good.size(), 0x42);
    int damaged = 0;
    CapturedOutput output = CapturedOutput::of([&] {
        for (int frame = 1; frame <= 1800; ++frame) { // ten a second
            fake_->advanceClock(std::chrono::milliseconds(100));
            // The comparison adds 1 for every tenth frame, which puts a damaged one on each full
            // second from 1 to 180.
            damaged += frame % 10 == 0;
            ASSERT_TRUE(fake_->completeFrame("/dev/video0", frame % 10 == 0 ? bad : good));
            grabber->update();
        }
    });
    EXPECT_EQ(output.err, "");
    std::istringstream lines(output.out);
    std::string line;
    ASSERT_TRUE(std::getline(lines, line));
    EXPECT_EQ(line, "OF: OF_LOG_WARNING: ofV4l2Grabber: a frame from Fake Camera was dropped: it does not decode");
    // Serves as the scanf pattern for the lines after the first, with %d picking out the count.
    const std::string summary = "OF: OF_LOG_WARNING: ofV4l2Grabber: Fake Camera: %d damaged frames in the last minute";
    // The first at 1 s; counts at 61 s (those of 2 s to 60 s) and 121 s; the
    // last minute's count is still to come.
    std::vector<int> counts;
    while (std::getline(lines, line)) {
        int count = 0;
        ASSERT_EQ(std::sscanf(line.c_str(), summary.c_str(), &count), 1) << line;
        counts.push_back(count);
    }
    // The first frame told on its own plus 59 and 60 accounts for 120 of the 180 damaged ones.
    EXPECT_EQ(counts, (std::vector<int>{59, 60}));
    EXPECT_EQ(damaged, 180);
}

TEST_F(V4l2GrabberTest, JpegSmallerThanAgreedIsDecodedInFullAndScaled) {
    FakeV4l2Device::Node& node = fake_->addNode("/dev/video0");
    node.formats = {V4L2_PIX_FMT_MJPEG};
    node.forcedWidth = 1280; // agreed, but the frames come at 320 x 240
    node.forcedHeight = 960;
    auto grabber = startedGrabber();
    // Black and white cells of 2 x 2 pixels: a decode at a quarter of the size would leave grey.
    cv::Mat checker(240, 320, CV_8UC3);
    // Halving x and y before adding gives the cells: columns 0 and 1 of the top row are black, 2
    // and 3 white, and two rows down the order is reversed.
    for (int y = 0; y < 240; ++y)
        for (int x = 0; x < 320; ++x) checker.at<cv::Vec3b>(y, x) = cv::Vec3b::all((x / 2 + y / 2) % 2 ? 255 : 0);
    std::vector<unsigned char> jpeg;
    // Top quality, so that the compression itself does not blur cells this small.
    cv::imencode(".jpg", checker, jpeg, {cv::IMWRITE_JPEG_QUALITY, 100});
    ASSERT_TRUE(fake_->completeFrame("/dev/video0", jpeg));
    grabber->update();

    ASSERT_TRUE(grabber->isFrameNew());
    const unsigned char* pixels = grabber->getPixels();
    // One channel is enough because the picture is grey, which also makes the RGB and BGR orders
    // of the two images irrelevant. Mid grey, about 128, is more than 64 away from both 0 and 255,
    // so a picture decoded too small and enlarged would be counted as wrong.
    int wrong = 0;
    for (int y = 0; y < 240; ++y)
        for (int x = 0; x < 320; ++x)
            wrong += std::abs(pixels[(y * 320 + x) * 3] - checker.at<cv::Vec3b>(y, x)[0]) > 64;
    EXPECT_EQ(wrong, 0);
}

TEST_F(V4l2GrabberTest, DequeueThatNeverRunsDryIsAskedOncePerBufferAndReportedOnce) {
    FakeV4l2Device::Node& node = fake_->addNode("/dev/video0");
    auto grabber = startedGrabber();
    ASSERT_TRUE(fake_->completeFrame("/dev/video0", uniformFrame(V4L2_PIX_FMT_YUYV, 320, 240, reddish)));
    // Set after the start, so that only the dequeues made by the updates below get the impossible
    // index.
    node.dequeueIndex = 9; // beyond the four buffers, every time
    std::size_t before = countOf(fake_->requests("/dev/video0"), VIDIOC_DQBUF);

    CapturedOutput output = CapturedOutput::of([&] {
        grabber->update();
        grabber->update();
    });
    EXPECT_FALSE(grabber->isFrameNew());
    // Two updates with four buffers each give 8 requests. A loop that waited for the driver to
    // report an empty queue would never end here.
    EXPECT_EQ(countOf(fake_->requests("/dev/video0"), VIDIOC_DQBUF) - before, 8u);
    EXPECT_EQ(output.out, "");
    // All eight answers are the same fault, so one line has to do, and as an error it goes to
    // stderr where the warnings above go to stdout.
    EXPECT_EQ(output.err, "OF: OF_LOG_ERROR: ofV4l2Grabber: dequeue buffer: the driver gave buffer 9 of 4\n");
}

TEST_F(V4l2GrabberTest, FrameLongerThanItsBufferIsReadOnlyToTheBuffersEnd) {
    fake_->addNode("/dev/video0");
    auto grabber = startedGrabber();
    // The driver claims 1 << 30 = 1073741824 bytes for a frame of 153600. Taking that count at its
    // word would read far past the mapping, so the length has to be limited to the buffer while
    // the picture is still accepted.
    ASSERT_TRUE(fake_->completeFrame("/dev/video0", uniformFrame(V4L2_PIX_FMT_YUYV, 320, 240, greenish), 0,
                                     std::uint32_t{1} << 30));
    grabber->update();
    EXPECT_TRUE(grabber->isFrameNew());
    EXPECT_TRUE(isSplitPicture(grabber->getPixels(), 320, 240, greenish, greenish, 0, 3));
}

// ------------------------------------------------------------ pause and close

TEST_F(V4l2GrabberTest, CloseReleasesEverything) {
    fake_->addNode("/dev/video0");
    auto grabber = startedGrabber();
    ASSERT_TRUE(fake_->completeFrame("/dev/video0", uniformFrame(V4L2_PIX_FMT_YUYV, 320, 240, greenish)));
    grabber->update();
    grabber->close();
    EXPECT_EQ(fake_->openFdCount(), 0u);
    EXPECT_EQ(fake_->mappingCount(), 0u);
    // Pixels obtained before close() must be asked for again, since the grabber no longer offers
    // any.
    EXPECT_EQ(grabber->getPixels(), nullptr);
    EXPECT_FALSE(grabber->isCameraOpen());
}

// The stream alone: open, one frame drained, converted and queued again,
// and everything given back at the end; a failed step
// names itself and leaves nothing open.
TEST(V4l2StreamAloneTest, StreamsAFrameAndGivesEverythingBackAlsoAfterAFailedStep) {
    auto fake = std::make_shared<FakeV4l2Device>();
    fake->addNode("/dev/video0");
    const ofV4l2Input input{"/dev/video0", "Fake Camera", "", 0, "Camera 1"};
    // Opens a new owned descriptor for every attempt, because open() takes it over and closes it
    // again if a step fails.
    const auto openedNode = [&] {
        int error = 0;
        return ofV4l2OpenOwned(fake, input.path, ofV4l2::openFlags, error);
    };
    // Shared by both attempts. convert() is given no format or size, so it depends on open()
    // having prepared the converter for what was agreed.
    ofV4l2FrameConverter converter;
    {
        // Lives in a block of its own: nothing calls close, so the zero counts after the block
        // show that the destructor gives everything back.
        ofV4l2Stream stream(fake);
        std::vector<std::string> problems;
        const ofResult<void> opened = stream.open(openedNode(), input, 320, 240, converter, problems);
        EXPECT_TRUE(opened) << opened.error().reason;
        EXPECT_TRUE(problems.empty());
        ASSERT_TRUE(fake->completeFrame("/dev/video0", uniformFrame(V4L2_PIX_FMT_YUYV, 320, 240, reddish)));
        EXPECT_EQ(stream.poll(), ofV4l2Stream::Readiness::ready);
        ofV4l2Stream::Drain drain = stream.drain();
        EXPECT_FALSE(drain.gone);
        EXPECT_FALSE(drain.problem);
        // Fatal, because the lines below use element 0.
        ASSERT_EQ(stream.drained().size(), 1u);
        std::vector<unsigned char> rgb(320 * 240 * 3);
        // The frame must be converted before its buffer is queued again, because from then on the
        // driver may write the next picture into it.
        ofV4l2Stream::Frame frame = stream.frameOf(stream.drained()[0]);
        EXPECT_TRUE(converter.convert(frame.data, frame.used, rgb.data()));
        EXPECT_TRUE(near(rgb.data(), reddish, 3));
        EXPECT_EQ(stream.requeue(stream.drained()[0]), 0);
    }
    EXPECT_EQ(fake->openFdCount(), 0u);
    EXPECT_EQ(fake->mappingCount(), 0u);

    // Streaming is switched on after the buffers are mapped, so a failure at this step leaves both
    // mappings and the descriptor to be undone.
    fake->node("/dev/video0").failingRequests[VIDIOC_STREAMON] = EIO;
    ofV4l2Stream stream(fake);
    std::vector<std::string> problems;
    ofResult<void> opened = stream.open(openedNode(), input, 320, 240, converter, problems);
    ASSERT_FALSE(opened);
    EXPECT_EQ(opened.error().reason, "start streaming: Input/output error");
    EXPECT_EQ(opened.error().code, -EIO);
    EXPECT_FALSE(stream.isOpen());
    // The stream object still exists here, so these zeros show that the failed open() cleaned up
    // by itself, not its destructor.
    EXPECT_EQ(fake->openFdCount(), 0u);
    EXPECT_EQ(fake->mappingCount(), 0u);
}

} // namespace
