// Faults with the scripted camera, as tables: every ioctl of a start and of
// streaming failing once with each plausible error, the camera vanishing
// before each of them, frames of the wrong size, and the preferences file
// going bad while the program runs. Each case: no line repeats, nothing is
// left open, the program runs on (capture resumes when the camera is still
// there) and the stored settings are kept.
#include <linux/videodev2.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "CapturedOutput.h"
#include "FakeV4l2Device.h"
#include "ReadFile.h"
#include "V4l2GrabberFixture.h"
#include "ofPreferences.h"
#include "ofV4l2Grabber.h"

namespace fs = std::filesystem;

namespace {
const std::string path = "/dev/video0";
const std::string storedSettings = "Brightness=12\n";
// A clean run's updates; a faulty one gets time to recover on top (the
// camera is looked for again once a second).
const int updatesPerRun = 12;
const int recoveryUpdates = 6;

std::vector<unsigned char> greyYuyv(std::size_t bytes = 320 * 240 * 2) {
    return std::vector<unsigned char>(bytes, 0x80);
}

std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream stream(text);
    for (std::string line; std::getline(stream, line);)
        if (!line.empty()) lines.push_back(line);
    return lines;
}

// Log lines that appear more than once.
std::string repeatedLines(const std::string& text) {
    std::vector<std::string> lines = linesOf(text);
    std::sort(lines.begin(), lines.end());
    std::string repeated;
    for (std::size_t i = 1; i < lines.size(); ++i)
        if (lines[i] == lines[i - 1] && lines[i].rfind("OF: ", 0) == 0 && lines[i].find("-----") == std::string::npos)
            repeated += lines[i] + "\n";
    return repeated;
}

struct RunResult {
    std::string output;  // standard output and error
    bool framesAtEnd;    // the last update brought a frame
    std::size_t openFds; // with the grabber still alive
    std::size_t mappings;
    long callsMade;
};

class V4l2FaultTest : public V4l2GrabberTest {
protected:
    void SetUp() override {
        V4l2GrabberTest::SetUp();
        ASSERT_TRUE(preferences().set(cameraKey, storedSettings));
    }

    // A start, then `updates` updates a third of a second apart with a frame
    // each; the node is set up by `prepare`.
    RunResult run(const std::function<void(FakeV4l2Device::Node&)>& prepare, int updates) {
        auto fake = std::make_shared<FakeV4l2Device>();
        FakeV4l2Device::Node& node = fake->addNode(path);
        node.controls = FakeV4l2Device::webcamControls();
        prepare(node);
        ofV4l2Grabber grabber("", preferences(), fake);
        RunResult result{};
        CapturedOutput output = CapturedOutput::of([&] {
            grabber.initGrabber(320, 240);
            for (int update = 0; update < updates; ++update) {
                for (auto& candidate : fake->listNodes())
                    if (candidate == path && fake->node(path).streaming) fake->completeFrame(path, greyYuyv());
                fake->advanceClock(std::chrono::milliseconds(350));
                grabber.update();
            }
        });
        result.output = output.out + output.err;
        result.framesAtEnd = grabber.isFrameNew();
        result.callsMade = node.callsMade;
        if (!grabber.isCameraOpen()) {
            result.openFds = fake->openFdCount();
            result.mappings = fake->mappingCount();
        }
        grabber.close();
        EXPECT_EQ(fake->openFdCount(), 0u) << "after close";
        EXPECT_EQ(fake->mappingCount(), 0u) << "after close";
        return result;
    }

    void expectSettingsKept() { EXPECT_EQ(preferences().get(cameraKey), storedSettings); }
};

// Every ioctl of a start and of a dozen frames fails once with each error
// a driver gives; a failure after the start never ends capture for good.
TEST_F(V4l2FaultTest, EachIoctlFailingOnceWithEachErrorIsSurvived) {
    const RunResult clean = run([](FakeV4l2Device::Node&) {}, updatesPerRun);
    ASSERT_TRUE(clean.framesAtEnd) << clean.output;
    const long startCalls = run([](FakeV4l2Device::Node&) {}, 0).callsMade;
    ASSERT_GT(clean.callsMade, startCalls);

    const int errors[] = {EINTR, EAGAIN, EIO, ENODEV, EBUSY, EACCES, ENOMEM};
    for (long call = 0; call < clean.callsMade; ++call) {
        for (int error : errors) {
            SCOPED_TRACE("call " + std::to_string(call) + " fails with " + std::strerror(error));
            const RunResult faulty = run(
                [&](FakeV4l2Device::Node& node) {
                    node.failingCall = call;
                    node.failingCallError = error;
                },
                updatesPerRun + recoveryUpdates);
            EXPECT_EQ(repeatedLines(faulty.output), "") << faulty.output;
            EXPECT_EQ(faulty.openFds, 0u);
            EXPECT_EQ(faulty.mappings, 0u);
            if (call >= startCalls) {
                EXPECT_TRUE(faulty.framesAtEnd) << faulty.output;
            }
            expectSettingsKept();
        }
    }
}

// The camera is unplugged just before each ioctl of the start and of
// streaming: one line says so, everything is released, nothing repeats.
TEST_F(V4l2FaultTest, CameraVanishingAtEachStepIsReleasedWithOneLine) {
    const RunResult clean = run([](FakeV4l2Device::Node&) {}, updatesPerRun);
    for (long call = 0; call < clean.callsMade; ++call) {
        SCOPED_TRACE("unplugged before call " + std::to_string(call));
        const RunResult faulty =
            run([&](FakeV4l2Device::Node& node) { node.unplugAtCall = call; }, updatesPerRun + recoveryUpdates);
        EXPECT_EQ(repeatedLines(faulty.output), "") << faulty.output;
        EXPECT_EQ(faulty.openFds, 0u);
        EXPECT_EQ(faulty.mappings, 0u);
        EXPECT_FALSE(faulty.framesAtEnd);
        expectSettingsKept();
    }
}

// Frames of every wrong length: the short ones are dropped with one line
// per run of them, the long ones read to the buffer's end; capture goes on.
TEST_F(V4l2FaultTest, FramesOfTheWrongSizeAreDroppedOrCutAndCaptureGoesOn) {
    const std::size_t whole = 320 * 240 * 2;
    const struct {
        std::size_t bytes;
        bool delivered;
    } cases[] = {{1, false}, {whole / 2, false}, {whole - 1, false}, {whole + 1, true}, {whole * 3, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bytes);
        auto fake = std::make_shared<FakeV4l2Device>();
        fake->addNode(path);
        ofV4l2Grabber grabber("", preferences(), fake);
        CapturedOutput::of([&] { ASSERT_TRUE(grabber.initGrabber(320, 240)); });
        CapturedOutput output = CapturedOutput::of([&] {
            for (int frame = 0; frame < 3; ++frame) {
                ASSERT_TRUE(fake->completeFrame(path, greyYuyv(c.bytes)));
                grabber.update();
                EXPECT_EQ(grabber.isFrameNew(), c.delivered);
            }
        });
        EXPECT_EQ(linesOf(output.out + output.err).size(), c.delivered ? 0u : 1u) << output.out << output.err;
        ASSERT_TRUE(fake->completeFrame(path, greyYuyv()));
        grabber.update();
        EXPECT_TRUE(grabber.isFrameNew());
    }
}

// The run loop against the scripted camera, pass by pass, on the fake
// clock: a pass sleeps (moves the clock) until the grabber's descriptor is
// readable or its due time comes, as ofEventLoop::sleep does, while the camera
// completes a frame every 100 ms into a buffer it holds; then it updates.
class SimulatedLoop {
public:
    SimulatedLoop(FakeV4l2Device& fake, ofV4l2Grabber& grabber) : fake_(fake), grabber_(grabber) {}

    // Returns whether the pass delivered a frame.
    bool pass() {
        ofWakeUp wakeUp;
        EXPECT_TRUE(grabber_.nextWakeUp(wakeUp));
        pollfd descriptor{wakeUp.fd, POLLIN, 0};
        const bool readable = wakeUp.fd >= 0 && fake_.poll(&descriptor, 1, 0) > 0;
        if (!readable) {
            auto until = nextFrame_;
            if (wakeUp.dueSeconds >= 0)
                until = std::min(until, std::chrono::ceil<std::chrono::milliseconds>(
                                            std::chrono::duration<double>(wakeUp.dueSeconds)));
            if (until > elapsed()) fake_.advanceClock(until - elapsed());
        }
        if (elapsed() >= nextFrame_) {
            nextFrame_ += std::chrono::milliseconds(100);
            if (fake_.node(path).streaming) fake_.completeFrame(path, greyYuyv());
        }
        grabber_.update();
        return grabber_.isFrameNew();
    }

    std::chrono::milliseconds elapsed() const {
        return std::chrono::duration_cast<std::chrono::milliseconds>(fake_.now().time_since_epoch());
    }

private:
    FakeV4l2Device& fake_;
    ofV4l2Grabber& grabber_;
    std::chrono::milliseconds nextFrame_{100};
};

// DQBUF fails with EIO four times and each time the driver keeps the buffer,
// so none is left to fill: after a silence of two seconds streaming is
// restarted, which gives every buffer back, and frames come again.
TEST_F(V4l2FaultTest, BuffersLostInFailedDequeuesAreTakenBackAfterASilence) {
    FakeV4l2Device::Node& node = fake_->addNode(path);
    ofV4l2Grabber grabber("", preferences(), fake_);
    CapturedOutput::of([&] { ASSERT_TRUE(grabber.initGrabber(320, 240)); });
    SimulatedLoop loop(*fake_, grabber);
    ASSERT_TRUE(loop.pass());
    node.dequeueError = EIO;
    node.dequeueFailures = 4;
    node.dequeueFailureKeepsBuffer = true;

    std::optional<std::chrono::milliseconds> lostAt, backAt;
    int passes = 0;
    CapturedOutput output = CapturedOutput::of([&] {
        for (; passes < 200 && !backAt; ++passes) {
            const bool frame = loop.pass();
            if (!lostAt && node.dequeueFailures == 0) lostAt = loop.elapsed();
            if (lostAt && frame) backAt = loop.elapsed();
        }
    });
    ASSERT_TRUE(lostAt);
    ASSERT_TRUE(backAt) << output.out << output.err;
    EXPECT_LE(*backAt - *lostAt, std::chrono::milliseconds(2100));
    EXPECT_LT(passes, 60) << "the loop woke more often than frames or due times";
    EXPECT_EQ(output.err, "OF: OF_LOG_ERROR: ofV4l2Grabber: dequeue buffer: Input/output error\n");
    EXPECT_EQ(output.out,
              "OF: OF_LOG_WARNING: ofV4l2Grabber: no frame from Fake Camera for 2 s; streaming restarted\n");
}

// A camera that stays silent (a lens cap and a driver that then sends
// nothing, say): streaming is restarted after two seconds, the device closed
// and opened again (a second later) when that brought no frame, and so on;
// one line tells each step, not one per restart or reopen. Once frames have
// come again, a new silence is told again.
TEST_F(V4l2FaultTest, ACameraThatStaysSilentIsToldOnceWhileItsStreamIsRestarted) {
    fake_->addNode(path);
    ofV4l2Grabber grabber("", preferences(), fake_);
    CapturedOutput::of([&] { ASSERT_TRUE(grabber.initGrabber(320, 240)); });
    const auto silentFor = [&](std::chrono::milliseconds span) {
        return CapturedOutput::of([&] {
            for (std::chrono::milliseconds waited{0}; waited < span; waited += std::chrono::milliseconds(250)) {
                fake_->advanceClock(std::chrono::milliseconds(250));
                grabber.update();
                EXPECT_FALSE(grabber.isFrameNew());
            }
        });
    };
    const std::string told =
        "OF: OF_LOG_WARNING: ofV4l2Grabber: no frame from Fake Camera for 2 s; streaming restarted\n";

    const std::size_t startsBefore = countOf(fake_->requests(path), VIDIOC_STREAMON);
    const CapturedOutput silent = silentFor(std::chrono::seconds(12));
    EXPECT_EQ(silent.out, told + "OF: OF_LOG_WARNING: ofV4l2Grabber: this camera has no setting \"Brightness\" any "
                                 "more, skipped\nOF: OF_LOG_WARNING: camera Fake Camera (usb-0000:00:14.0-1) is back, "
                                 "capture resumed\n");
    EXPECT_EQ(silent.err, "OF: OF_LOG_ERROR: ofV4l2Grabber: camera Fake Camera on /dev/video0: no frame for 2 s after "
                          "streaming was restarted; opening it again\n");
    // Restarts at 2, 7 and 12 s, reopens at 4 and 9 s, streaming again a second later.
    EXPECT_EQ(countOf(fake_->requests(path), VIDIOC_STREAMON) - startsBefore, 5u);

    ASSERT_TRUE(fake_->completeFrame(path, greyYuyv()));
    grabber.update();
    ASSERT_TRUE(grabber.isFrameNew());
    EXPECT_EQ(silentFor(std::chrono::seconds(3)).out, told);
}

// DQBUF keeps failing while poll says a frame is ready: the loop is woken by
// time, a few times a second, never by the descriptor at once; the restart
// of a silence brings no frame, so the camera is opened again (once told);
// frames come again once DQBUF works.
TEST_F(V4l2FaultTest, DequeueFailingWhilePollIsReadableNeverSpins) {
    FakeV4l2Device::Node& node = fake_->addNode(path);
    ofV4l2Grabber grabber("", preferences(), fake_);
    CapturedOutput::of([&] { ASSERT_TRUE(grabber.initGrabber(320, 240)); });
    SimulatedLoop loop(*fake_, grabber);
    ASSERT_TRUE(loop.pass());
    node.dequeueError = EIO;
    node.dequeueFailures = -1;
    node.dequeueFailureKeepsBuffer = false;

    const std::size_t dequeuesBefore = countOf(fake_->requests(path), VIDIOC_DQBUF);
    const auto start = loop.elapsed();
    CapturedOutput output = CapturedOutput::of([&] {
        for (int pass = 0; pass < 200; ++pass) EXPECT_FALSE(loop.pass());
    });
    const double seconds = std::chrono::duration<double>(loop.elapsed() - start).count();
    const std::size_t dequeues = countOf(fake_->requests(path), VIDIOC_DQBUF) - dequeuesBefore;
    ASSERT_GT(seconds, 0) << "200 passes without sleeping";
    EXPECT_LE(dequeues / seconds, 21) << dequeues << " dequeues in " << seconds << " s";
    EXPECT_EQ(output.err, "OF: OF_LOG_ERROR: ofV4l2Grabber: dequeue buffer: Input/output error\n"
                          "OF: OF_LOG_ERROR: ofV4l2Grabber: camera Fake Camera on /dev/video0: no frame for 2 s "
                          "after streaming was restarted; opening it again\n");

    node.dequeueError = 0;
    bool back = false;
    CapturedOutput::of([&] {
        for (int pass = 0; pass < 30 && !back; ++pass) back = loop.pass();
    });
    EXPECT_TRUE(back);
}

// A JPEG whose scan is cut short but still ends in its end marker decodes
// (the rest grey); libjpeg's warning about it ("Corrupt JPEG data: premature
// end of data segment") does not reach standard error, frame after frame.
TEST_F(V4l2FaultTest, DamagedJpegThatDecodesGivesNoDecoderMessages) {
    FakeV4l2Device::Node& node = fake_->addNode(path);
    node.formats = {V4L2_PIX_FMT_MJPEG};
    std::vector<unsigned char> jpeg = makeFrame(V4L2_PIX_FMT_MJPEG, 320, 240, greenish, reddish);
    jpeg.erase(jpeg.begin() + static_cast<std::ptrdiff_t>(jpeg.size() / 2), jpeg.end() - 2);
    ofV4l2Grabber grabber("", preferences(), fake_);
    CapturedOutput::of([&] { ASSERT_TRUE(grabber.initGrabber(320, 240)); });
    CapturedOutput output = CapturedOutput::of([&] {
        for (int frame = 0; frame < 3; ++frame) {
            ASSERT_TRUE(fake_->completeFrame(path, jpeg));
            grabber.update();
            EXPECT_TRUE(grabber.isFrameNew());
        }
    });
    EXPECT_EQ(output.out + output.err, "");
}

// The preferences go bad while the camera runs; the user then confirms the
// settings dialog (a store) again and again, and the camera starts again (a
// read). Every store that fails says so, a problem met by reading is told
// once, capture goes on, and nothing that was saved is lost.
TEST_F(V4l2FaultTest, PreferencesGoingBadWhileRunningLoseNothing) {
    const fs::path directory = fs::path(preferences().getDirectory());
    const fs::path file = directory / "preferences";
    const std::string saved = readFile(file);
    const struct {
        const char* name;
        std::function<void()> spoil;
        std::function<void()> check;
        int linesTold; // one per failed store; a dangling link is simply written through
    } cases[] = {
        {"garbage", [&] { std::ofstream(file, std::ios::binary) << "\x01\x02 no tabs here\n"; },
         [&] {
             int keptAside = 0;
             for (const auto& entry : fs::directory_iterator(directory))
                 keptAside += entry.path().filename().string().rfind("preferences.corrupt-", 0) == 0 &&
                              readFile(entry.path()) == "\x01\x02 no tabs here\n";
             EXPECT_EQ(keptAside, 1);
         },
         1},
        {"directory",
         [&] {
             fs::rename(file, directory / "saved");
             fs::create_directories(file / "inside");
         },
         [&] {
             EXPECT_TRUE(fs::is_directory(file / "inside"));
             EXPECT_EQ(readFile(directory / "saved"), saved);
         },
         3},
        {"dangling link",
         [&] {
             fs::rename(file, directory / "saved");
             fs::create_symlink(directory / "elsewhere", file);
         },
         [&] {
             EXPECT_TRUE(fs::is_symlink(file));
             EXPECT_EQ(readFile(directory / "saved"), saved);
             // The settings stored through the link, the applied ones among them.
             EXPECT_EQ(preferences().get(cameraKey).value_or("").rfind(storedSettings, 0), 0u);
         },
         0},
        {"unwritable directory",
         [&] {
             fs::rename(directory, directory.string() + "-saved");
             std::ofstream(directory) << "a file where the directory was";
         },
         [&] {
             EXPECT_EQ(readFile(directory), "a file where the directory was");
             EXPECT_EQ(readFile(directory.string() + "-saved/preferences"), saved);
         },
         3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(directory);
        fs::remove_all(directory.string() + "-saved");
        ASSERT_TRUE(preferences().set(cameraKey, storedSettings));
        auto fake = std::make_shared<FakeV4l2Device>();
        fake->addNode(path).controls = FakeV4l2Device::webcamControls();
        ofV4l2Grabber grabber("", preferences(), fake);
        CapturedOutput::of([&] { ASSERT_TRUE(grabber.initGrabber(320, 240)); });

        c.spoil();
        CapturedOutput output = CapturedOutput::of([&] {
            for (int attempt = 0; attempt < 3; ++attempt) {
                grabber.storeSettings();
                ASSERT_TRUE(fake->completeFrame(path, greyYuyv()));
                grabber.update();
                EXPECT_TRUE(grabber.isFrameNew());
            }
            grabber.initGrabber(320, 240);
            ASSERT_TRUE(fake->completeFrame(path, greyYuyv()));
            grabber.update();
            EXPECT_TRUE(grabber.isFrameNew());
        });
        std::string otherLines;
        int preferencesLines = 0;
        for (const std::string& line : linesOf(output.out + output.err)) {
            if (line.find("ofPreferences: ") != std::string::npos)
                ++preferencesLines;
            else
                otherLines += line + "\n";
        }
        EXPECT_EQ(repeatedLines(otherLines), "") << output.out << output.err;
        EXPECT_EQ(preferencesLines, c.linesTold) << output.out << output.err;
        c.check();
    }
}

} // namespace
