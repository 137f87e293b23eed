// Frame processing of the tracker: the mirrored picture, the HSV window test
// that builds the mask, and the blob search on it.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <opencv2/imgproc.hpp>
#include <vector>

#include "HsvColors.h"
#include "TrackerHarness.h"

namespace {
// In OpenCV's 8-bit HSV these are hues 0, 60 and 120 at saturation and brightness 255. The tests
// that draw green and set no colour rely on the tracker's starting target letting that green
// through.
const Rgb red{255, 0, 0}, green{0, 255, 0}, blue{0, 0, 255};

// Sets the whole colour as a click and a control message can.
void setColour(Tracker& tracker, const TrackerColour& c) {
    // An ASSERT in a helper returns from the helper only. If the target is refused, the widths
    // stay as they were and the calling test runs on, already marked as failed.
    ASSERT_TRUE(tracker.setTarget(c.targetHue, c.targetSat, c.targetBri));
    ASSERT_TRUE(tracker.setWidths(c.hueWidth, c.satWidth, c.briWidth));
}

// Copies the image row by row through its row pointers, which leaves out any padding at the row
// ends. The result can be compared with a tightly packed buffer, and being a copy it keeps its
// bytes when a later frame changes the image.
std::vector<unsigned char> bytesOf(const ofxCvImage& image) {
    const cv::Mat& pixels = image.getCvImage();
    std::vector<unsigned char> bytes;
    for (int y = 0; y < pixels.rows; y++)
        bytes.insert(bytes.end(), pixels.ptr(y), pixels.ptr(y) + pixels.cols * pixels.channels());
    return bytes;
}

// Not every HSV triple is reached by an 8-bit RGB colour: at brightness 128 a channel spread of 5
// gives saturation 10 and a spread of 6 gives 12, so 11 does not exist. A table that asks for such
// a probe fails here. The function returns a value, which rules out ASSERT, so it reports with
// EXPECT and goes on with black.
Rgb rgbOrFail(int h, int s, int v) {
    auto rgb = rgbForHsv(h, s, v);
    EXPECT_TRUE(rgb.has_value()) << "no RGB colour converts to (" << h << ", " << s << ", " << v << ")";
    return rgb.value_or(Rgb{0, 0, 0});
}
} // namespace

TEST(TrackerUpdate, WithoutANewFrameNothingChangesAndTheFinderIsNotCalled) {
    TrackerHarness harness;
    testApp& app = *harness.app;
    app.update();
    EXPECT_EQ(app.tracker.blobFinder().getWidth(), 0) << "the finder ran without a frame";

    MirroredFrame frame = harness.blankFrame();
    frame.fillRect(100, 100, 20, 20, green);
    harness.process(frame);
    ASSERT_EQ(app.tracker.blobFinder().blobCount, 1);
    // Copies, not references, so that the comparison after the two idle updates is with the state
    // of this moment.
    const auto camera = bytesOf(app.tracker.cameraImage()), mask = bytesOf(app.tracker.maskImage());

    // Processing the frame again would empty the mask for a target it does
    // not hold, and the search would find nothing.
    ASSERT_TRUE(app.tracker.setTarget(0, 255, 255));
    app.update();
    app.update();
    EXPECT_EQ(app.tracker.blobFinder().blobCount, 1);
    EXPECT_EQ(bytesOf(app.tracker.cameraImage()), camera);
    EXPECT_EQ(bytesOf(app.tracker.maskImage()), mask);
}

TEST(TrackerUpdate, OfSeveralFramesTheNewestIsProcessed) {
    TrackerHarness harness;
    MirroredFrame older = harness.blankFrame(), newer = harness.blankFrame();
    older.fillRect(10, 10, 20, 20, green);
    newer.fillRect(200, 150, 20, 20, green);
    // Both frames arrive before the one update. Their squares lie far apart, so the blob's place
    // tells which frame was processed.
    harness.grabber->deliver(older.cameraBytes());
    harness.grabber->deliver(newer.cameraBytes());
    harness.app->update();
    ASSERT_EQ(harness.app->tracker.blobFinder().blobCount, 1);
    // Columns 200 to 219 have their centre at 209.5, and rows 150 to 169 at 159.5. The tolerance
    // allows half a pixel either way, while the older frame's square would be almost 190 columns
    // off.
    EXPECT_NEAR(harness.app->tracker.blobFinder().blobs[0].centroid.x, 209.5, 0.51);
    EXPECT_NEAR(harness.app->tracker.blobFinder().blobs[0].centroid.y, 159.5, 0.51);
}

TEST(TrackerUpdate, RedLeftBlueRightFrameMasksTheRightHalfAfterTheFlip) {
    TrackerHarness harness;
    testApp& app = *harness.app;
    // These are the camera's own bytes, before any mirroring, written without MirroredFrame so
    // that the flip is checked independently of that helper.
    std::vector<unsigned char> camera(320 * 240 * 3);
    for (int y = 0; y < 240; y++)
        for (int x = 0; x < 320; x++) std::memcpy(&camera[(y * 320 + x) * 3], (x < 160 ? red : blue).data(), 3);
    ASSERT_TRUE(app.tracker.setTarget(0, 255, 255));
    harness.grabber->deliver(camera);
    app.update();

    const unsigned char* mask = app.tracker.maskImage().getCvImage().data;
    // The picture has three bytes per pixel in RGB order, so offset 2 is blue. The blue half was
    // on the camera's right and has to be on the left after the flip.
    const unsigned char* picture = app.tracker.cameraImage().getCvImage().data;
    for (int y = 0; y < 240; y++) {
        for (int x = 0; x < 320; x++) {
            ASSERT_EQ(mask[y * 320 + x], x < 160 ? 0 : 255) << "at " << x << "," << y;
            ASSERT_EQ(picture[(y * 320 + x) * 3 + 2], x < 160 ? 255 : 0) << "camera picture not mirrored";
        }
    }
}

// The images pad their rows to 4 bytes: at a width that is no multiple of 4
// the mask must still be written into the image itself, where the blob
// finder reads it. 320 wide, no row is padded.
TEST(TrackerUpdate, MaskAndBlobAreRightWhateverTheRowPadding) {
    // The first three widths leave remainders 1, 2 and 3 when divided by 4, so a mask row gets 3,
    // 2 and 1 bytes of padding. At 320 a mistake in handling the padding would not show.
    for (int width : {81, 82, 83, 320}) {
        SCOPED_TRACE(testing::Message() << "width " << width);
        const int height = 40;
        Tracker tracker(width, height);
        auto source = std::make_unique<ScriptedGrabber>();
        // The tracker takes ownership of the grabber in the move below. This plain pointer is kept
        // to deliver frames and is valid only while the tracker holds that grabber.
        ScriptedGrabber* grabber = source.get();
        tracker.setGrabber(std::move(source));
        tracker.setup(TrackerOptions{});

        // The square fits the narrowest picture, ending at column 69 of 81 and row 34 of 40. Its
        // outline area, 19 x 14 = 266, lies between the finder's lower bound of 50 and half the
        // picture, 1620 pixels at width 81.
        const cv::Rect square(50, 20, 20, 15);
        MirroredFrame frame(width, height);
        frame.fillRect(square.x, square.y, square.width, square.height, green);
        grabber->deliver(frame.cameraBytes());
        tracker.update();

        // Read through at(), which follows the matrix's row step. Indexing with y * width would
        // drift by the padding on each row.
        const cv::Mat& mask = tracker.maskImage().getCvImage();
        for (int y = 0; y < height; y++)
            for (int x = 0; x < width; x++)
                ASSERT_EQ(mask.at<unsigned char>(y, x), square.contains({x, y}) ? 255 : 0) << "at " << x << "," << y;
        ASSERT_EQ(tracker.blobFinder().blobCount, 1);
        // The centre of columns 50 to 69 is 59.5 and that of rows 20 to 34 is 27. A mask sheared
        // by wrong row steps would move it.
        EXPECT_FLOAT_EQ(tracker.blobFinder().blobs[0].centroid.x, 59.5f);
        EXPECT_FLOAT_EQ(tracker.blobFinder().blobs[0].centroid.y, 27.0f);
    }
}

// Each probe is one pixel given by its HSV value; the table says whether the
// window around the target lets it through.
struct Probe {
    // The hue runs from 0 to 179, saturation and brightness from 0 to 255. The triple must be one
    // that some RGB colour converts to, or rgbOrFail fails the test.
    int h, s, v;
    bool passes;
};
struct WindowCase {
    // The name becomes the end of the test's name, so within a suite it has to be unique and made
    // of letters, digits and underscores only.
    const char* name;
    int targetHue, targetSat, targetBri, hueWidth, satWidth, briWidth;
    std::vector<Probe> probes;
};

// Sets the case's window, with the hue wrap on or off, processes one frame
// of its probes and checks each probe's planes and mask byte.
void checkWindow(const WindowCase& c, bool hueWrap) {
    // A fresh harness for each case, so no colour, wrap setting or frame carries over from the
    // case before.
    TrackerHarness harness;
    testApp& app = *harness.app;
    app.tracker.setHueWrap(hueWrap);
    setColour(app.tracker, {c.targetHue, c.targetSat, c.targetBri, c.hueWidth, c.satWidth, c.briWidth});

    MirroredFrame frame = harness.blankFrame();
    // Probe k becomes pixel k of the top row, so a case can hold at most 320 probes. The longest
    // list here has 181: every hue and one more. As all are in row 0, the planes below can be
    // indexed by k whatever the row padding.
    for (size_t k = 0; k < c.probes.size(); k++)
        frame.set(static_cast<int>(k), 0, rgbOrFail(c.probes[k].h, c.probes[k].s, c.probes[k].v));
    harness.process(frame);

    for (size_t k = 0; k < c.probes.size(); k++) {
        const Probe& p = c.probes[k];
        SCOPED_TRACE(testing::Message() << "probe (" << p.h << ", " << p.s << ", " << p.v << ")");
        // The three planes are checked before the mask. If a probe did not reach the tracker with
        // the intended HSV value, the test stops here, and a mask failure after that points at the
        // window test itself.
        ASSERT_EQ(app.tracker.hueImage().getCvImage().data[k], p.h);
        ASSERT_EQ(app.tracker.satImage().getCvImage().data[k], p.s);
        ASSERT_EQ(app.tracker.briImage().getCvImage().data[k], p.v);
        EXPECT_EQ(app.tracker.maskImage().getCvImage().data[k], p.passes ? 255 : 0);
    }
}

// Two suites share one checker, because each instantiation binds its table to one setting of the
// hue wrap. A new case belongs in the suite whose setting its expected results assume.
class TrackerWindow : public testing::TestWithParam<WindowCase> {};

TEST_P(TrackerWindow, MaskIsSetExactlyWhereAllThreeTestsPass) { checkWindow(GetParam(), false); }

class TrackerWrappedWindow : public testing::TestWithParam<WindowCase> {};

// With the wrap, hues form a circle of 180 values. Target 2 with half-width 5 reaches from -3 to
// 7, which is 177 to 179 and 0 to 7. Target 180 is the same hue as 0, so half-width 2 passes 178,
// 179, 0, 1 and 2.
TEST_P(TrackerWrappedWindow, MaskPassesTheHuesAroundTheTargetOnBothSidesOfZero) { checkWindow(GetParam(), true); }

// One probe for each hue, both ends included; a single hue is written with from equal to to.
// Saturation, brightness and the expected result are the same for the whole run.
std::vector<Probe> hueRun(int from, int to, int s, int v, bool passes) {
    std::vector<Probe> run;
    for (int h = from; h <= to; h++) run.push_back({h, s, v, passes});
    return run;
}

std::vector<Probe> joined(std::initializer_list<std::vector<Probe>> parts) {
    std::vector<Probe> all;
    for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

// Most cases place probes on the last value that passes and the first that fails: hue 100 with
// half-width 5 passes 95 and 105 but not 94 or 106. Without the wrap, target 2 reaches down to -3,
// and hues 175 to 179 must still fail. Saturation 0 with half-width 10 has its lower bound at -10;
// stored in an unsigned byte that would become 246 and shut out the greys that have to pass.
INSTANTIATE_TEST_SUITE_P(
    Cases, TrackerWindow,
    testing::Values(
        WindowCase{"BoundsAreInclusive",
                   100,
                   250,
                   250,
                   5,
                   5,
                   5,
                   {{95, 255, 255, true},
                    {105, 255, 255, true},
                    {94, 255, 255, false},
                    {106, 255, 255, false},
                    {100, 245, 255, true},
                    {100, 244, 255, false},
                    {100, 255, 245, true},
                    {100, 255, 244, false}}},
        WindowCase{"HalfWidthZeroPassesOnlyTheTarget",
                   100,
                   255,
                   255,
                   0,
                   0,
                   0,
                   {{100, 255, 255, true},
                    {99, 255, 255, false},
                    {101, 255, 255, false},
                    {100, 254, 255, false},
                    {100, 255, 254, false}}},
        WindowCase{
            "HueNearZeroDoesNotWrap", 2, 255, 255, 5, 5, 5,
            joined({hueRun(0, 7, 255, 255, true), hueRun(8, 9, 255, 255, false), hueRun(175, 179, 255, 255, false)})},
        WindowCase{"HueNear179DoesNotWrap", 178, 255, 255, 5, 5, 5,
                   joined({hueRun(173, 179, 255, 255, true), hueRun(172, 172, 255, 255, false),
                           hueRun(0, 3, 255, 255, false)})},
        WindowCase{"HueWidth90PassesEveryHue", 90, 255, 255, 90, 5, 5,
                   joined({hueRun(0, 179, 255, 255, true), hueRun(30, 30, 200, 255, false)})},
        WindowCase{"SaturationBelowZeroExcludesNothing",
                   0,
                   0,
                   128,
                   180,
                   10,
                   0,
                   {{0, 0, 128, true}, {0, 10, 128, true}, {0, 12, 128, false}, {60, 4, 128, true}}},
        WindowCase{
            "BrightnessAtTheTopWithWidthZero", 60, 255, 255, 5, 5, 0, {{60, 255, 255, true}, {60, 255, 254, false}}},
        WindowCase{"FailingHueIsZeroWhateverTheRest",
                   60,
                   200,
                   128,
                   5,
                   100,
                   100,
                   {{0, 255, 128, false}, {120, 255, 128, false}, {0, 0, 0, false}, {60, 255, 128, true}}}),
    [](const testing::TestParamInfo<WindowCase>& info) { return std::string(info.param.name); });

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Cases, TrackerWrappedWindow,
    testing::Values(
        WindowCase{"RedAcrossZero", 2, 255, 255, 5, 5, 5,
                   joined({hueRun(0, 7, 255, 255, true), hueRun(8, 9, 255, 255, false),
                           hueRun(175, 176, 255, 255, false), hueRun(177, 179, 255, 255, true)})},
        WindowCase{"RedAcross179", 178, 255, 255, 5, 5, 5,
                   joined({hueRun(173, 179, 255, 255, true), hueRun(172, 172, 255, 255, false),
                           hueRun(0, 3, 255, 255, true), hueRun(4, 4, 255, 255, false)})},
        WindowCase{"Target180IsHue0", 180, 255, 255, 2, 5, 5,
                   joined({hueRun(0, 2, 255, 255, true), hueRun(178, 179, 255, 255, true),
                           hueRun(3, 3, 255, 255, false), hueRun(177, 177, 255, 255, false)})},
        WindowCase{"AwayFromZeroAsWithoutTheWrap", 100, 250, 250, 5, 5, 5,
                   {{95, 255, 255, true}, {105, 255, 255, true}, {94, 255, 255, false}, {106, 255, 255, false},
                    {100, 244, 255, false}, {100, 255, 244, false}}},
        WindowCase{"HueWidth90PassesEveryHue", 0, 255, 255, 90, 5, 5,
                   joined({hueRun(0, 179, 255, 255, true), hueRun(30, 30, 200, 255, false)})},
        WindowCase{"SaturationAndBrightnessStillCut", 1, 200, 200, 3, 10, 10,
                   {{179, 200, 200, true}, {179, 189, 200, false}, {178, 200, 189, false}, {177, 200, 200, false}}}),
    [](const testing::TestParamInfo<WindowCase>& info) { return std::string(info.param.name); });
// clang-format on

TEST(TrackerUpdate, EveryPixelPassingGivesNoBlob) {
    TrackerHarness harness;
    testApp& app = *harness.app;
    // The frame's colour is hue 105, saturation 170, brightness 90.
    setColour(app.tracker, {90, 170, 90, 90, 100, 100});
    // The window spans hue 0 to 180, saturation 70 to 270 and brightness -10 to 190, so this
    // colour passes although two of the bounds lie outside the byte range.
    harness.process(harness.blankFrame({30, 60, 90}));
    const unsigned char* mask = app.tracker.maskImage().getCvImage().data;
    for (int i = 0; i < 320 * 240; i++) ASSERT_EQ(mask[i], 255);
    // The outline of a full mask encloses 319 x 239 = 76241, above the finder's upper bound of
    // half the picture, 38400. A target that covers everything therefore counts as no find.
    EXPECT_EQ(app.tracker.blobFinder().blobCount, 0);
    EXPECT_TRUE(app.tracker.blobFinder().blobs.empty());
}

TEST(TrackerUpdate, OfTwoRegionsTheLargerBecomesTheBlobAndTinyRegionsNone) {
    TrackerHarness harness;
    testApp& app = *harness.app;
    MirroredFrame frame = harness.blankFrame();
    // The finder measures the polygon through the centres of the outline's pixels, so a square of
    // n pixels has the area (n - 1) squared: 11 x 11 = 121 here and 15 x 15 = 225 for the next.
    // Both are within the bounds, so the choice between them is by size alone.
    frame.fillRect(20, 30, 12, 12, green);   // area 121
    frame.fillRect(200, 100, 16, 16, green); // area 225
    harness.process(frame);
    ASSERT_EQ(app.tracker.blobFinder().blobCount, 1);
    EXPECT_FLOAT_EQ(app.tracker.blobFinder().blobs[0].area, 225);
    // Columns 200 to 215 have their centre at 207.5. The position is checked as well as the area,
    // to be sure the blob is the right-hand square.
    EXPECT_FLOAT_EQ(app.tracker.blobFinder().blobs[0].centroid.x, 207.5f);
    EXPECT_FLOAT_EQ(app.tracker.blobFinder().blobs[0].centroid.y, 107.5f);

    MirroredFrame tiny = harness.blankFrame();
    tiny.fillRect(50, 50, 6, 11, green); // outline polygon 5 x 10 = 50: not above the lower bound
    harness.process(tiny);
    // The blob of the frame before must be gone too: a search that finds nothing may not leave the
    // old result standing.
    EXPECT_EQ(app.tracker.blobFinder().blobCount, 0);
}

// The per-pixel form of one frame's processing, as plain as it can be: the
// flip pixel by pixel, OpenCV's conversion of each pixel, three window tests
// in integers, and the blob finder run afresh on that mask.
struct PlainProcessing {
    // Everything is computed in the constructor from the colour the app has at that moment, so
    // build it after the colour is set and before it changes. It is a reference only for the
    // mirror orientation and for a tracker whose hue wrap is off, since the flip and the window
    // test below know no other.
    PlainProcessing(const std::vector<unsigned char>& frame, const testApp& app) {
        const int w = app.tracker.camWidth(), h = app.tracker.camHeight();
        // The channel index of the flip loop below is also called c and hides this one there; the
        // window test further down reads the colour again.
        const TrackerColour& c = app.tracker.colour();
        camera.assign(frame.size(), 0);
        // Shown column x comes from camera column w - 1 - x: at width 320, column 0 is the
        // camera's column 319. The three channels keep their order within the pixel.
        for (int y = 0; y < h; y++)
            for (int x = 0; x < w; x++)
                for (int c = 0; c < 3; c++) camera[(y * w + x) * 3 + c] = frame[(y * w + (w - 1 - x)) * 3 + c];
        hsv.assign(frame.size(), 0);
        for (size_t i = 0; i < camera.size(); i += 3) {
            // This matrix is a view of the three bytes in camera, not a copy. Converting a single
            // pixel makes the result independent of its neighbours and of the row length, which
            // the tracker's whole-image result is then held against.
            cv::Mat pixel(1, 1, CV_8UC3, &camera[i]), converted;
            cv::cvtColor(pixel, converted, cv::COLOR_RGB2HSV);
            std::memcpy(&hsv[i], converted.data, 3);
        }
        maskImage.allocate(w, h);
        // The loop below indexes the pixels as one run of w * h bytes. That is right only while
        // the rows have no padding, as at the 320 columns used here.
        unsigned char* maskPixels = maskImage.getPixels();
        for (int i = 0; i < w * h; i++) {
            // Taken into ints so that the bounds can go below 0 or above 255 without wrapping:
            // target 60 with half-width 100 gives -40 to 160.
            const int hue = hsv[3 * i], sat = hsv[3 * i + 1], bri = hsv[3 * i + 2];
            const bool passes = hue >= c.targetHue - c.hueWidth && hue <= c.targetHue + c.hueWidth &&
                                sat >= c.targetSat - c.satWidth && sat <= c.targetSat + c.satWidth &&
                                bri >= c.targetBri - c.briWidth && bri <= c.targetBri + c.briWidth;
            maskPixels[i] = passes ? 255 : 0;
            // A second, tightly packed copy of the mask, taken before the finder gets the image,
            // for the comparison with the tracker's.
            mask.push_back(maskPixels[i]);
        }
        // Areas between 50 and half the picture, one blob at most, no search for holes, contours
        // approximated. These arguments have to match the tracker's own search: if its bounds are
        // changed, this line must change with them or the blob comparisons fail.
        finder.findContours(maskImage, 50, (w * h) / 2, 1, false, true);
    }
    // camera and hsv hold three interleaved bytes per pixel, mask holds one; all are in the order
    // of the shown picture.
    std::vector<unsigned char> camera, hsv, mask;
    ofxCvGrayscaleImage maskImage;
    ofxCvContourFinder finder;
};

// Picks one channel out of interleaved three-byte pixels by starting at its offset and stepping by
// 3. For an HSV image channel 0 is hue, 1 saturation and 2 brightness.
std::vector<unsigned char> plane(const std::vector<unsigned char>& interleaved, int channel) {
    std::vector<unsigned char> values;
    for (size_t i = channel; i < interleaved.size(); i += 3) values.push_back(interleaved[i]);
    return values;
}

TEST(TrackerUpdate, EveryImageAndTheBlobAreWhatThePerPixelStepsGive) {
    // Frames: noise over the whole cube, and a shaded scene with coloured
    // objects, a green ball and noise.
    std::vector<std::vector<unsigned char>> frames;
    // The seed is fixed, so every run sees the same frames and a failure can be repeated. Adding
    // or reordering draws from rng changes everything drawn after them.
    cv::RNG rng(5);
    cv::Mat noise(240, 320, CV_8UC3);
    rng.fill(noise, cv::RNG::UNIFORM, 0, 256);
    // A matrix that has just been allocated is continuous, so datastart to dataend is exactly its
    // 320 x 240 x 3 bytes, copied here. The tracker takes them as RGB.
    frames.emplace_back(noise.datastart, noise.dataend);
    cv::Mat scene(240, 320, CV_8UC3);
    for (int y = 0; y < 240; y++)
        for (int x = 0; x < 320; x++) scene.at<cv::Vec3b>(y, x) = cv::Vec3b(x * 255 / 320, y, (x + y) % 256);
    for (int k = 0; k < 12; k++)
        cv::circle(scene, cv::Point(rng.uniform(0, 320), rng.uniform(0, 240)), rng.uniform(5, 40),
                   cv::Scalar(rng.uniform(0, 256), rng.uniform(0, 256), rng.uniform(0, 256)), cv::FILLED);
    // Drawn after the random circles so that none of them can cover it. Green is the middle
    // channel, so the colour is the same read as RGB or BGR.
    cv::circle(scene, cv::Point(200, 100), 25, cv::Scalar(0, 255, 0), cv::FILLED);
    cv::Mat grain(scene.size(), CV_8UC3);
    // The upper limit is exclusive, so the grain is 0 to 5. The addition saturates, which keeps
    // the ball's green at 255 while red and blue rise to 5 at most. Its saturation thus stays at
    // 250 or more, inside the first window of 255 with half-width 5.
    rng.fill(grain, cv::RNG::UNIFORM, 0, 6);
    scene += grain;
    frames.emplace_back(scene.datastart, scene.dataend);

    // Windows, with bounds past 0 and 255 and empty ones.
    const struct {
        int targetHue, targetSat, targetBri, hueWidth, satWidth, briWidth;
    } windows[] = {
        {60, 255, 255, 5, 5, 5},     {60, 250, 250, 10, 20, 30}, {3, 200, 60, 10, 100, 100}, {90, 0, 255, 90, 40, 0},
        {178, 30, 200, 5, 100, 100}, {30, 200, 100, 0, 0, 0},    {120, 0, 255, 180, 10, 10}, {10, 255, 255, 0, 5, 5},
    };
    TrackerHarness harness;
    testApp& app = *harness.app;
    int run = 0;
    for (size_t f = 0; f < frames.size(); f++) {
        for (const auto& window : windows) {
            SCOPED_TRACE(testing::Message() << "frame " << f << ", target " << window.targetHue << ","
                                            << window.targetSat << "," << window.targetBri << " widths "
                                            << window.hueWidth << "," << window.satWidth << "," << window.briWidth);
            setColour(app.tracker, {window.targetHue, window.targetSat, window.targetBri, window.hueWidth,
                                    window.satWidth, window.briWidth});
            // The HSV image is made while its view is shown, or when it is chosen.
            const bool hsvViewDuringUpdate = run++ % 2 == 0;
            app.keyPressed(hsvViewDuringUpdate ? '2' : '1');
            // The frame is delivered again for each window because an update without a new frame
            // does no processing, and the mask would still be that of the window before.
            harness.grabber->deliver(frames[f]);
            app.update();
            // On these runs the HSV image has to be made now, from the frame already processed.
            // Without this key the comparison of hsvImage below would have no up-to-date image to
            // read.
            if (!hsvViewDuringUpdate) app.keyPressed('2');

            PlainProcessing plain(frames[f], app);
            ASSERT_EQ(bytesOf(app.tracker.cameraImage()), plain.camera);
            ASSERT_EQ(bytesOf(app.tracker.hsvImage()), plain.hsv);
            ASSERT_EQ(bytesOf(app.tracker.hueImage()), plane(plain.hsv, 0));
            ASSERT_EQ(bytesOf(app.tracker.satImage()), plane(plain.hsv, 1));
            ASSERT_EQ(bytesOf(app.tracker.briImage()), plane(plain.hsv, 2));
            ASSERT_EQ(bytesOf(app.tracker.maskImage()), plain.mask);
            // An ASSERT, because the loop below indexes both blob lists up to this count.
            ASSERT_EQ(app.tracker.blobFinder().blobCount, plain.finder.blobCount);
            for (int b = 0; b < app.tracker.blobFinder().blobCount; b++) {
                // Compared exactly and not within a tolerance: the same finder on identical mask
                // bytes has to give identical floats.
                EXPECT_EQ(app.tracker.blobFinder().blobs[b].area, plain.finder.blobs[b].area);
                EXPECT_EQ(app.tracker.blobFinder().blobs[b].centroid.x, plain.finder.blobs[b].centroid.x);
                EXPECT_EQ(app.tracker.blobFinder().blobs[b].centroid.y, plain.finder.blobs[b].centroid.y);
            }
        }
    }
}

// A green square at the camera's own (20, 10)-(39, 29) lands where the
// orientation turns it, in every image and for the blob and a click.
TEST(TrackerUpdate, EachOrientationTurnsTheWholeChain) {
    const struct {
        ofxCvOrientation orientation;
        const char* name;
        // The camera's square covers columns 20 to 39 and rows 10 to 29. Mirrored, its left edge
        // is 320 - 40 = 280; turned upside down, its top is 240 - 30 = 210. The four results
        // differ, so one orientation cannot pass for another.
        int left, top; // of the square in the shown picture
    } cases[] = {
        {ofxCvOrientation::mirror, "mirror", 280, 10},
        {ofxCvOrientation::none, "none", 20, 10},
        {ofxCvOrientation::flip, "flip", 20, 210},
        {ofxCvOrientation::rotate180, "rotate180", 280, 210},
    };
    const int width = Tracker::defaultWidth, height = Tracker::defaultHeight;
    std::vector<unsigned char> camera(static_cast<size_t>(width) * height * 3, 0);
    // Only the green byte of each pixel is set, at offset 1; the rest of the picture stays black.
    for (int y = 10; y < 30; y++)
        for (int x = 20; x < 40; x++) camera[(static_cast<size_t>(y) * width + x) * 3 + 1] = 255;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TrackerOptions options;
        options.orientation = c.orientation;
        TrackerHarness harness(options);
        Tracker& tracker = harness.app->tracker;
        harness.grabber->deliver(camera);
        harness.app->update();
        const cv::Rect square(c.left, c.top, 20, 20);
        const cv::Mat& mask = tracker.maskImage().getCvImage();
        const cv::Mat& picture = tracker.cameraImage().getCvImage();
        for (int y = 0; y < height; y++)
            for (int x = 0; x < width; x++) {
                ASSERT_EQ(mask.at<unsigned char>(y, x), square.contains({x, y}) ? 255 : 0) << "at " << x << "," << y;
                ASSERT_EQ(picture.at<cv::Vec3b>(y, x)[1], square.contains({x, y}) ? 255 : 0) << "at " << x << "," << y;
            }
        ASSERT_EQ(tracker.blobFinder().blobCount, 1);
        // A square of 20 pixels has its centre 9.5 past its first column and row.
        EXPECT_FLOAT_EQ(tracker.blobFinder().blobs[0].centroid.x, c.left + 9.5f);
        EXPECT_FLOAT_EQ(tracker.blobFinder().blobs[0].centroid.y, c.top + 9.5f);
        // A click picks what is shown there.
        ASSERT_TRUE(tracker.pickAt(c.left + 5, c.top + 5));
        EXPECT_EQ(tracker.colour().targetHue, 60);
        // The point reflected across the vertical middle: with left at 280 it is column 34, with
        // left at 20 it is column 294. Both miss the square, so a pick that ignored the
        // orientation would read the wrong colour in one of the two picks.
        ASSERT_TRUE(tracker.pickAt(width - 1 - c.left - 5, c.top + 5));
        EXPECT_EQ(tracker.colour().targetSat, 0) << "black away from the square";
    }
}

// A picture kept from an earlier frame (as the page keeps a held one) is
// picked from as it was, whatever frames came since; a pick outside it, or
// on no picture, changes nothing.
TEST(TrackerUpdate, APickOnAKeptPictureTakesThatPicturesColour) {
    TrackerHarness harness;
    Tracker& tracker = harness.app->tracker;
    harness.process(harness.blankFrame(blue));
    // A cv::Mat copied by assignment shares its pixels, so clone() is what keeps this picture
    // apart from the image the next frame is written into.
    const cv::Mat kept = tracker.cameraImage().getCvImage().clone();
    harness.process(harness.blankFrame({200, 100, 50}));

    const TrackerColour before = tracker.colour();
    // One point just past each edge. Column 320 and row 240 are the first outside, as valid
    // positions end at 319 and 239.
    for (const cv::Point outside : {cv::Point(-1, 0), cv::Point(0, -1), cv::Point(kept.cols, 0), cv::Point(0, kept.rows)})
        EXPECT_FALSE(tracker.pickAt(kept, outside.x, outside.y)) << outside;
    EXPECT_FALSE(tracker.pickAt(cv::Mat(), 0, 0));
    EXPECT_EQ(tracker.colour(), before);

    // Both picks below use the same position, so only the picture read from can account for the
    // different colours.
    ASSERT_TRUE(tracker.pickAt(kept, 15, 15));
    EXPECT_EQ(tracker.colour().targetHue, 120);
    EXPECT_EQ(tracker.colour().targetSat, 255);
    EXPECT_EQ(tracker.colour().targetBri, 255);
    // The newest frame's orange, as cv::cvtColor gives it.
    ASSERT_TRUE(tracker.pickAt(15, 15));
    // From (200, 100, 50): brightness is the largest channel, 200; saturation is 255 x 150 / 200 =
    // 191.25, rounded to 191; hue is 30 x (100 - 50) / 150 = 10.
    EXPECT_EQ(tracker.colour().targetHue, 10);
    EXPECT_EQ(tracker.colour().targetSat, 191);
    EXPECT_EQ(tracker.colour().targetBri, 200);
}

TEST(TrackerUpdate, AnOrientationChangedBetweenFramesTurnsTheNextFrame) {
    TrackerHarness harness;
    Tracker& tracker = harness.app->tracker;
    MirroredFrame frame = harness.blankFrame();
    frame.fillRect(10, 10, 20, 20, green);
    harness.process(frame);
    ASSERT_EQ(tracker.blobFinder().blobCount, 1);
    EXPECT_FLOAT_EQ(tracker.blobFinder().blobs[0].centroid.x, 19.5f);
    tracker.setOrientation(ofxCvOrientation::none);
    // The same bytes are delivered once more, since the new orientation shows only when a frame is
    // processed.
    harness.process(frame);
    ASSERT_EQ(tracker.blobFinder().blobCount, 1);
    // MirroredFrame lays out its bytes so that the mirror shows them as drawn. Shown unmirrored,
    // the square is reflected: columns 10 to 29 become 290 to 309, with the centre at 299.5.
    EXPECT_FLOAT_EQ(tracker.blobFinder().blobs[0].centroid.x, 319 - 19.5f);
}

TEST(TrackerUpdate, TheFrameRateCapReachesTheFrameSourceBeforeItStarts) {
    // The 0 is among the values so that it, too, is seen to reach the source unchanged.
    for (int fps : {0, 30, 120}) {
        TrackerOptions options;
        options.fps = fps;
        TrackerHarness harness(options);
        EXPECT_EQ(harness.grabber->desiredFrameRate, fps);
    }
}
