// Files as frame sources: images repeated 30 times a second, videos at their
// own rate and looping, frames scaled and in RGB, unreadable files reported.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <string>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/videoio.hpp>

#include "CapturedOutput.h"
#include "TempDirectory.h"
#include "ofFileGrabber.h"

namespace fs = std::filesystem;

namespace {
class FileGrabberTest : public testing::Test {
protected:
    void SetUp() override {
        std::string error;
        ASSERT_TRUE(temporary_.create(error)) << error;
        directory_ = temporary_.path();
    }

    ofFileGrabber makeGrabber(const std::string& name) {
        return ofFileGrabber((directory_ / name).string(), [this] { return now_; });
    }

    TempDirectory temporary_{"filegrabber"};
    fs::path directory_;
    double now_ = 100.0;
};

// The RGB value of pixel (x, y) of a delivered frame.
cv::Vec3b pixelAt(ofFileGrabber& grabber, int x, int y) {
    const unsigned char* p = grabber.getPixels() + (y * grabber.getWidth() + x) * 3;
    return {p[0], p[1], p[2]};
}

void expectNear(cv::Vec3b actual, cv::Vec3b expected, int tolerance) {
    for (int c = 0; c < 3; c++) EXPECT_NEAR(actual[c], expected[c], tolerance) << "channel " << c;
}

// A 10 fps clip of 160 x 120 with four frames: red, green, blue, white.
void writeClip(const fs::path& path) {
    cv::VideoWriter writer(path.string(), cv::VideoWriter::fourcc('M', 'J', 'P', 'G'), 10, cv::Size(160, 120));
    ASSERT_TRUE(writer.isOpened());
    for (const cv::Scalar& bgr :
         {cv::Scalar(0, 0, 255), cv::Scalar(0, 255, 0), cv::Scalar(255, 0, 0), cv::Scalar(255, 255, 255)})
        writer.write(cv::Mat(120, 160, CV_8UC3, bgr));
}
const cv::Vec3b clipRgb[] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 255}};

std::string littleEndian(std::uint32_t value, int bytes = 4) {
    std::string text;
    for (int i = 0; i < bytes; ++i) text += static_cast<char>(value >> (8 * i));
    return text;
}

// A RIFF chunk: its code, size and data, padded to an even length.
std::string chunk(const std::string& code, const std::string& data) {
    return code + littleEndian(static_cast<std::uint32_t>(data.size())) + data + (data.size() % 2 ? "\0" : "");
}

// An MJPEG AVI at 10 frames a second of the JPEG pictures given, declaring
// 160x120 whatever the pictures are.
std::string mjpegAvi(const std::vector<std::string>& pictures) {
    const auto count = static_cast<std::uint32_t>(pictures.size());
    const std::string mainHeader = littleEndian(100000) + littleEndian(0) + littleEndian(0) + littleEndian(0) +
                                   littleEndian(count) + littleEndian(0) + littleEndian(1) + littleEndian(0) +
                                   littleEndian(160) + littleEndian(120) + std::string(16, '\0');
    const std::string streamHeader = "vidsMJPG" + littleEndian(0) + littleEndian(0) + littleEndian(0) +
                                     littleEndian(1) + littleEndian(10) + littleEndian(0) + littleEndian(count) +
                                     littleEndian(0) + littleEndian(0xFFFFFFFF) + littleEndian(0) + littleEndian(0, 4) +
                                     littleEndian(160, 2) + littleEndian(120, 2);
    const std::string format = littleEndian(40) + littleEndian(160) + littleEndian(120) + littleEndian(1, 2) +
                               littleEndian(24, 2) + "MJPG" + littleEndian(160 * 120 * 3) + std::string(16, '\0');
    std::string frames;
    for (const std::string& picture : pictures) frames += chunk("00dc", picture);
    const std::string streamList = chunk("LIST", "strl" + chunk("strh", streamHeader) + chunk("strf", format));
    const std::string headers = chunk("LIST", "hdrl" + chunk("avih", mainHeader) + streamList);
    return chunk("RIFF", "AVI " + headers + chunk("LIST", "movi" + frames));
}

// A flat grey 4:2:0 JPEG of any size (a multiple of 16 each way), made in
// no time: every block's coefficients are zero, so with the standard Huffman
// tables each 16x16 unit is the same 32 bits.
std::string greyJpeg(int width, int height) {
    std::vector<unsigned char> small;
    cv::imencode(".jpg", cv::Mat(16, 16, CV_8UC3, cv::Scalar::all(128)), small);
    std::string bytes(small.begin(), small.end());
    const std::size_t frameHeader = bytes.find("\xff\xc0");
    bytes.replace(frameHeader + 5, 4,
                  {static_cast<char>(height >> 8), static_cast<char>(height), static_cast<char>(width >> 8),
                   static_cast<char>(width)});
    const std::size_t scanHeader = bytes.find("\xff\xda");
    const std::size_t scan =
        scanHeader + 2 +
        (static_cast<unsigned char>(bytes[scanHeader + 2]) << 8 | static_cast<unsigned char>(bytes[scanHeader + 3]));
    std::string units;
    for (long unit = 0; unit < long{width / 16} * (height / 16); ++unit) units += std::string("\x28\xa2\x8a\x00", 4);
    return bytes.substr(0, scan) + units + "\xff\xd9";
}
} // namespace

TEST_F(FileGrabberTest, ImageIsScaledToTheRequestedSizeInRgbAndRepeatedThirtyTimesASecond) {
    cv::Mat image(480, 640, CV_8UC3, cv::Scalar(0, 0, 255));        // BGR red
    image(cv::Rect(320, 0, 320, 480)).setTo(cv::Scalar(255, 0, 0)); // right half blue
    ASSERT_TRUE(cv::imwrite((directory_ / "frame.png").string(), image));

    ofFileGrabber grabber = makeGrabber("frame.png");
    EXPECT_EQ(grabber.getPixels(), nullptr);
    ASSERT_TRUE(grabber.initGrabber(320, 240));
    grabber.update();
    ASSERT_TRUE(grabber.isFrameNew());
    ASSERT_EQ(grabber.getWidth(), 320);
    ASSERT_EQ(grabber.getHeight(), 240);
    expectNear(pixelAt(grabber, 0, 0), {255, 0, 0}, 0);
    expectNear(pixelAt(grabber, 159, 239), {255, 0, 0}, 0);
    expectNear(pixelAt(grabber, 160, 0), {0, 0, 255}, 0);
    expectNear(pixelAt(grabber, 319, 120), {0, 0, 255}, 0);

    const struct {
        double advance;
        bool frameNew;
    } steps[] = {{0.0, false}, {0.02, false}, {0.02, true}, {0.01, false}, {0.2, true}, {0.0, false}};
    for (const auto& step : steps) {
        now_ += step.advance;
        grabber.update();
        EXPECT_EQ(grabber.isFrameNew(), step.frameNew) << "at " << now_;
        // A picture's frame is taken when it is delivered.
        if (step.frameNew) {
            EXPECT_EQ(grabber.getFrameTime(), now_);
        }
    }
}

TEST_F(FileGrabberTest, VideoPlaysAtItsOwnRateSkipsLateFramesAndLoops) {
    ASSERT_NO_FATAL_FAILURE(writeClip(directory_ / "clip.avi"));
    ofFileGrabber grabber = makeGrabber("clip.avi");
    ASSERT_TRUE(grabber.initGrabber(320, 240));
    // A frame's time is its place in the playback, running on across loops;
    // its age is counted from when it fell due, and the frames that fell due
    // before it since the last update are skipped.
    const struct {
        double advance;
        bool frameNew;
        int frame;
        double frameTime;
        long skipped;
        double age;
    } steps[] = {
        {0.0, true, 0, 0.0, 0, 0.0},  {0.05, false, 0, 0.0, 0, 0.05}, {0.05, true, 1, 0.1, 0, 0.0}, // one period per frame
        {0.22, true, 3, 0.3, 1, 0.02},                                                             // late: frame 2 is skipped
        {0.08, true, 0, 0.4, 0, 0.0},  {0.1, true, 1, 0.5, 0, 0.0},                               // looped to the start
    };
    for (const auto& step : steps) {
        now_ += step.advance;
        grabber.update();
        ASSERT_EQ(grabber.isFrameNew(), step.frameNew) << "at " << now_;
        expectNear(pixelAt(grabber, 200, 100), clipRgb[step.frame], 8);
        EXPECT_NEAR(grabber.getFrameTime(), step.frameTime, 1e-9) << "at " << now_;
        EXPECT_EQ(grabber.getFramesSkipped(), step.skipped) << "at " << now_;
        ASSERT_TRUE(grabber.getFrameAge());
        EXPECT_NEAR(*grabber.getFrameAge(), step.age, 1e-9) << "at " << now_;
    }
}

// A frame above the ceiling in the middle of a video (the container says
// 160x120) is not decoded, which would take 384 MB for its planes alone: the
// video plays on without it.
TEST_F(FileGrabberTest, VideoFrameLargerThan8192OnASideIsSkippedUndecoded) {
    std::vector<unsigned char> red;
    ASSERT_TRUE(cv::imencode(".jpg", cv::Mat(120, 160, CV_8UC3, cv::Scalar(0, 0, 255)), red));
    std::vector<std::string> pictures(10, std::string(red.begin(), red.end()));
    pictures.push_back(greyJpeg(16000, 16000));
    std::ofstream(directory_ / "growing.avi", std::ios::binary) << mjpegAvi(pictures);

    ofFileGrabber grabber = makeGrabber("growing.avi");
    rusage before{}, after{};
    ::getrusage(RUSAGE_SELF, &before);
    const CapturedOutput output = CapturedOutput::of([&] {
        ASSERT_TRUE(grabber.initGrabber(32, 24));
        for (int frame = 0; frame < 12; ++frame) {
            grabber.update();
            ASSERT_TRUE(grabber.isFrameNew()) << "frame " << frame;
            expectNear(pixelAt(grabber, 16, 12), {255, 0, 0}, 8); // never the large frame's grey
            now_ += 0.1;
        }
    });
    ::getrusage(RUSAGE_SELF, &after);
    EXPECT_EQ(output.out + output.err, "");
    EXPECT_LT(after.ru_maxrss - before.ru_maxrss, 100 * 1024) << "kB more at the highest";
}

// A video of one frame plays on as a still picture at its own rate (OpenCV
// cannot rewind it).
TEST_F(FileGrabberTest, VideoOfOneFrameLoopsLikeAStillPicture) {
    {
        cv::VideoWriter writer((directory_ / "one.avi").string(), cv::VideoWriter::fourcc('M', 'J', 'P', 'G'), 10,
                               cv::Size(160, 120));
        ASSERT_TRUE(writer.isOpened());
        writer.write(cv::Mat(120, 160, CV_8UC3, cv::Scalar(0, 255, 0)));
    }
    ofFileGrabber grabber = makeGrabber("one.avi");
    const CapturedOutput output = CapturedOutput::of([&] {
        ASSERT_TRUE(grabber.initGrabber(32, 24));
        for (const double advance : {0.0, 0.1, 0.1, 0.25, 0.1}) {
            now_ += advance;
            grabber.update();
            ASSERT_TRUE(grabber.isFrameNew()) << "at " << now_;
            expectNear(pixelAt(grabber, 16, 12), {0, 255, 0}, 8);
        }
        now_ += 0.04;
        grabber.update();
        EXPECT_FALSE(grabber.isFrameNew()); // still at the video's rate
    });
    EXPECT_EQ(output.out + output.err, "");
}

TEST_F(FileGrabberTest, NextWakeUpIsWhenUpdateTakesTheNextFrameAndNothingOnceStopped) {
    ASSERT_NO_FATAL_FAILURE(writeClip(directory_ / "clip.avi"));
    ASSERT_TRUE(cv::imwrite((directory_ / "still.png").string(), cv::Mat(10, 10, CV_8UC3, cv::Scalar::all(9))));
    for (const char* name : {"clip.avi", "still.png"}) {
        SCOPED_TRACE(name);
        ofFileGrabber grabber = makeGrabber(name);
        ASSERT_TRUE(grabber.initGrabber(32, 24));
        for (int frame = 0; frame < 5; ++frame) {
            ofWakeUp wakeUp;
            ASSERT_TRUE(grabber.nextWakeUp(wakeUp));
            EXPECT_EQ(wakeUp.fd, -1);
            // A millisecond before the due time nothing is taken, at it the frame is.
            now_ = wakeUp.dueSeconds - 0.001;
            grabber.update();
            EXPECT_FALSE(grabber.isFrameNew()) << "frame " << frame;
            now_ = wakeUp.dueSeconds;
            grabber.update();
            EXPECT_TRUE(grabber.isFrameNew()) << "frame " << frame;
        }
        grabber.close();
        ofWakeUp stopped;
        EXPECT_TRUE(grabber.nextWakeUp(stopped));
        EXPECT_LT(stopped.dueSeconds, 0);
    }
}

TEST_F(FileGrabberTest, UnreadableFileLogsOneErrorNamingItAndNeverDeliversAFrame) {
    std::FILE* junk = std::fopen((directory_ / "junk.png").c_str(), "w");
    std::fputs("not an image", junk);
    std::fclose(junk);
    for (const char* name : {"junk.png", "missing.jpg"}) {
        ofFileGrabber grabber = makeGrabber(name);
        const CapturedOutput output = CapturedOutput::of([&] {
            EXPECT_FALSE(grabber.initGrabber(320, 240));
            now_ += 1;
            grabber.update();
        });
        const std::string& errors = output.err;
        EXPECT_FALSE(grabber.isFrameNew());
        EXPECT_EQ(grabber.getPixels(), nullptr);
        EXPECT_EQ(std::count(errors.begin(), errors.end(), '\n'), 1) << errors;
        EXPECT_NE(errors.find("OF: OF_LOG_ERROR: "), std::string::npos) << errors;
        EXPECT_NE(errors.find((directory_ / name).string()), std::string::npos) << errors;
    }
}

// A process stopped for an hour (Ctrl-Z, a debugger) must not make one
// update decode the 36,000 frames it missed: playback goes on where it was.
TEST_F(FileGrabberTest, VideoResumesWhereItWasAfterALongStall) {
    ASSERT_NO_FATAL_FAILURE(writeClip(directory_ / "clip.avi"));
    ofFileGrabber grabber = makeGrabber("clip.avi");
    ASSERT_TRUE(grabber.initGrabber(320, 240));
    grabber.update();
    expectNear(pixelAt(grabber, 10, 10), clipRgb[0], 8);

    now_ += 3600.25; // decoding every missed frame would end on frame 36002 % 4 = 2
    grabber.update();
    ASSERT_TRUE(grabber.isFrameNew());
    expectNear(pixelAt(grabber, 10, 10), clipRgb[1], 8);
    now_ += 0.1; // and the pace is kept from there
    grabber.update();
    ASSERT_TRUE(grabber.isFrameNew());
    expectNear(pixelAt(grabber, 10, 10), clipRgb[2], 8);
}

// Starting twice: the second start stands on its own, and one that fails
// leaves no frame of the first behind, as a camera that cannot start.
TEST_F(FileGrabberTest, StartingAgainStartsAfreshAndAFailedStartLeavesNoFrame) {
    ASSERT_TRUE(cv::imwrite((directory_ / "still.png").string(), cv::Mat(10, 10, CV_8UC3, cv::Scalar(0, 0, 255))));
    ofFileGrabber grabber = makeGrabber("still.png");
    ASSERT_TRUE(grabber.initGrabber(320, 240));
    grabber.update();
    ASSERT_TRUE(grabber.initGrabber(160, 120));
    grabber.update();
    ASSERT_TRUE(grabber.isFrameNew());
    EXPECT_EQ(grabber.getWidth(), 160);
    expectNear(pixelAt(grabber, 159, 119), {255, 0, 0}, 0);

    fs::remove(directory_ / "still.png");
    const CapturedOutput output = CapturedOutput::of([&] {
        EXPECT_FALSE(grabber.initGrabber(320, 240));
        grabber.update();
    });
    const std::string& errors = output.err;
    EXPECT_EQ(std::count(errors.begin(), errors.end(), '\n'), 1) << errors;
    EXPECT_FALSE(grabber.isFrameNew());
    EXPECT_EQ(grabber.getPixels(), nullptr);
}

// Whatever the file holds, one line names it and the reason, the decoders
// say nothing of their own, and a named pipe with no writer does not hold
// the start. Huge pictures are refused on their header's word.
TEST_F(FileGrabberTest, HostileSourcesAreRefusedWithOneLine) {
    auto bigEndian = [](std::uint32_t value) {
        return std::string{static_cast<char>(value >> 24), static_cast<char>(value >> 16),
                           static_cast<char>(value >> 8), static_cast<char>(value)};
    };
    auto write = [&](const std::string& name, const std::string& bytes) {
        std::ofstream(directory_ / name, std::ios::binary) << bytes;
    };
    std::vector<unsigned char> png;
    ASSERT_TRUE(cv::imencode(".png", cv::Mat(64, 64, CV_8UC3, cv::Scalar(1, 2, 3)), png));
    std::vector<unsigned char> jpeg;
    ASSERT_TRUE(cv::imencode(".jpg", cv::Mat(64, 64, CV_8UC3, cv::Scalar(1, 2, 3)), jpeg));
    const std::string pngSignature = "\x89PNG\r\n\x1a\n";
    const struct {
        const char* name;
        std::function<void()> make;
        const char* reason;
    } cases[] = {
        {"pipe", [&] { ASSERT_EQ(::mkfifo((directory_ / "pipe").c_str(), 0600), 0); }, "not a regular file"},
        {"folder", [&] { fs::create_directory(directory_ / "folder"); }, "not a regular file"},
        {"/dev/null", [] {}, "not a regular file"},
        {"huge.png",
         [&] {
             write("huge.png", pngSignature + bigEndian(13) + "IHDR" + bigEndian(60000) + bigEndian(60000) +
                                   std::string("\x08\x02\0\0\0", 5) + std::string(1000, '\0'));
         },
         "its pictures are 60000x60000, more than 8192 on a side"},
        {"tall.png",
         [&] {
             write("tall.png", pngSignature + bigEndian(13) + "IHDR" + bigEndian(50000) + bigEndian(60000) +
                                   std::string("\x08\x02\0\0\0", 5) + std::string(1000, '\0'));
         },
         "its pictures are 50000x60000, more than 8192 on a side"},
        {"wide.jpg",
         [&] {
             std::string bytes(jpeg.begin(), jpeg.end());
             const std::size_t frameHeader = bytes.find("\xff\xc0");
             ASSERT_NE(frameHeader, std::string::npos);
             bytes.replace(frameHeader + 5, 4, bigEndian(0x0040'2328)); // 64 high, 9000 wide
             write("wide.jpg", bytes);
         },
         "its pictures are 9000x64, more than 8192 on a side"},
        // A format whose header is not read ahead: OpenCV's reader refuses
        // it on the header's size, before decoding.
        {"huge.ras",
         [&] {
             write("huge.ras", bigEndian(0x59a66a95) + bigEndian(60000) + bigEndian(60000) + bigEndian(24) +
                                   bigEndian(0) + bigEndian(1) + bigEndian(0) + bigEndian(0) + std::string(64, 'x'));
         },
         "its pictures are more than 8192 on a side"},
        {"cut.png", [&] { write("cut.png", std::string(png.begin(), png.begin() + png.size() / 2)); },
         "not a readable image or video file"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.make();
        ofFileGrabber grabber = makeGrabber(c.name);
        const CapturedOutput output = CapturedOutput::of([&] {
            EXPECT_FALSE(grabber.initGrabber(320, 240));
            now_ += 1;
            grabber.update();
        });
        EXPECT_FALSE(grabber.isFrameNew());
        EXPECT_EQ(grabber.getPixels(), nullptr);
        EXPECT_EQ(output.out, "");
        EXPECT_EQ(output.err, "OF: OF_LOG_ERROR: cannot read frame source " + (directory_ / c.name).string() + ": " +
                                  c.reason + "\n");
    }
}

// A JPEG cut short still shows what arrived; libjpeg's warning about it is not printed.
TEST_F(FileGrabberTest, DecoderWarningsAreSilenced) {
    std::vector<unsigned char> jpeg;
    ASSERT_TRUE(cv::imencode(".jpg", cv::Mat(64, 64, CV_8UC3, cv::Scalar(1, 2, 3)), jpeg));
    std::ofstream(directory_ / "cut.jpg", std::ios::binary)
        .write(reinterpret_cast<const char*>(jpeg.data()), static_cast<std::streamsize>(jpeg.size() - 40));
    ofFileGrabber grabber = makeGrabber("cut.jpg");
    const CapturedOutput output = CapturedOutput::of([&] { EXPECT_TRUE(grabber.initGrabber(320, 240)); });
    EXPECT_EQ(output.out + output.err, "");
}

// A clock that returns nonsense (a test's, a broken one) is harmless: not a
// number delivers nothing, a jump anywhere is a stall or nothing due.
TEST_F(FileGrabberTest, AClockGoneWrongIsHarmless) {
    ASSERT_TRUE(cv::imwrite((directory_ / "still.png").string(), cv::Mat(10, 10, CV_8UC3, cv::Scalar(0, 0, 255))));
    ofFileGrabber grabber = makeGrabber("still.png");
    ASSERT_TRUE(grabber.initGrabber(32, 24));
    const double inf = std::numeric_limits<double>::infinity();
    const struct {
        double time;
        bool frameNew;
    } steps[] = {{std::nan(""), false}, {inf, false}, {1e300, true}, {-1e300, false}, {-inf, false}, {1e300, false}};
    for (const auto& step : steps) {
        now_ = step.time;
        grabber.update();
        EXPECT_EQ(grabber.isFrameNew(), step.frameNew) << step.time;
    }
}

// Sizes and names at the edges: a one-pixel image fills the frame, a name
// with blanks, quotes and non-ASCII letters opens.
TEST_F(FileGrabberTest, OnePixelImageAndOddFileNameAreDelivered) {
    const std::string name = "a b'\"#%&(ü).png";
    ASSERT_TRUE(cv::imwrite((directory_ / name).string(), cv::Mat(1, 1, CV_8UC3, cv::Scalar(255, 0, 0))));
    ofFileGrabber grabber = makeGrabber(name);
    ASSERT_TRUE(grabber.initGrabber(320, 240));
    grabber.update();
    ASSERT_TRUE(grabber.isFrameNew());
    expectNear(pixelAt(grabber, 0, 0), {0, 0, 255}, 0);
    expectNear(pixelAt(grabber, 319, 239), {0, 0, 255}, 0);
}

TEST(FileGrabberName, IsTheAbsolutePathWhicheverWayTheFileWasNamed) {
    const fs::path here = fs::current_path();
    const struct {
        std::string given;
        std::string name;
    } table[] = {
        {"clip.mp4", (here / "clip.mp4").string()},
        {"./clips/../clip.mp4", (here / "clip.mp4").string()},
        {"/home/ana/clips/clip.mp4", "/home/ana/clips/clip.mp4"},
        {"/home/ana//clips/./clip.mp4", "/home/ana/clips/clip.mp4"},
    };
    for (const auto& row : table) EXPECT_EQ(ofFileGrabber(row.given).getSourceName(), row.name) << row.given;
}

// The limit itself: a picture 8192 wide plays, one a pixel wider is refused,
// whether the header told (PNG) or the decoder did (TIFF).
TEST_F(FileGrabberTest, PicturesUpTo8192OnASidePlay) {
    const struct {
        const char* name;
        int width;
        bool plays;
    } cases[] = {
        {"edge.png", 8192, true}, {"over.png", 8193, false}, {"edge.tif", 8192, true}, {"over.tif", 8193, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(cv::imwrite((directory_ / c.name).string(), cv::Mat(1, c.width, CV_8UC3, cv::Scalar(0, 0, 255))));
        ofFileGrabber grabber = makeGrabber(c.name);
        const CapturedOutput output = CapturedOutput::of([&] {
            EXPECT_EQ(grabber.initGrabber(32, 24), c.plays);
            grabber.update();
        });
        EXPECT_EQ(grabber.isFrameNew(), c.plays);
        const std::string refusal = "OF: OF_LOG_ERROR: cannot read frame source " + (directory_ / c.name).string() +
                                    ": its pictures are 8193x1, more than 8192 on a side\n";
        EXPECT_EQ(output.out + output.err, c.plays ? "" : refusal);
        if (c.plays) expectNear(pixelAt(grabber, 31, 23), {255, 0, 0}, 0);
    }
}
