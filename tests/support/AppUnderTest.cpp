// AppUnderTest: starts colortracker on a private Xvfb and drives it with the
// X tools (xwininfo, xdotool, xprop, xwd).
#include "AppUnderTest.h"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <regex>
#include <sstream>
#include <thread>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "PollBound.h"
#include "ReadFile.h"
#include "XwdImage.h"

// Last: Xlib's macros (None, True, Status) would clash with the headers above.
#include <X11/Xlib.h>

namespace {

using Clock = std::chrono::steady_clock;
using ::testing::AssertionFailure;
using ::testing::AssertionResult;
using ::testing::AssertionSuccess;

// Limits a single run of an X tool in runTool(). Loops such as findWindow() run many tools, so
// they keep a longer deadline of their own.
constexpr std::chrono::seconds toolTimeout(10);
// The program starts in well under a second alone; the bound allows for a
// machine busy building.
constexpr std::chrono::seconds windowTimeout(30);
constexpr std::chrono::seconds exitTimeout(10);
// The pause between window searches and between reads of standard output. waitForScreen() does not
// use it: taking a screenshot already paces its loop.
constexpr std::chrono::milliseconds pollStep(20);
// Where start() puts the window. The place must leave the whole window on the screen, or
// screenshot() fails. The failure text in start() spells out (10, 10), so change it together with
// these two values.
constexpr int windowX = 10;
constexpr int windowY = 10;
// The settings text, grey 0x777777, is drawn last in every frame: seeing it
// means that a whole frame has been drawn.
constexpr uint32_t labelGrey = 0x777777;
// In client coordinates, not screen ones: columns 10 to 109 and rows 249 to 262 of the picture
// that screenshot() returns.
const cv::Rect firstLabelLine(10, 249, 100, 14);

// Where a screenshot is kept when a wait fails: outside the test's own
// directory, which goes with the test.
std::string keptScreenshotPath() {
    // Counts over the whole process, so that several failed waits in one test keep separate
    // pictures; the process id in the name separates test programs running at the same time.
    static int count = 0;
    const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
    // current_test_info() is null outside a running test, hence the fallback name.
    std::string name = test != nullptr ? std::string(test->test_suite_name()) + "." + test->name() : "e2e";
    // Parameterized tests have slashes in their names, which would point into folders that do not
    // exist: "Suite/0.Draws" becomes "Suite_0.Draws".
    for (char& c : name)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '.' && c != '-') c = '_';
    return TempDirectory::systemRoot() + "/colortracker-" + name + "-" + std::to_string(getpid()) + "-" +
           std::to_string(++count) + ".png";
}

// Looks for an exact match, without tolerance. The picture must be in RGB order: the bytes 0x12,
// 0x34, 0x56 are packed to 0x123456 and compared with the colour.
bool hasColor(const cv::Mat& rgb, const cv::Rect& area, uint32_t color) {
    // Clipping keeps at() inside the picture when the window is smaller than the area. If nothing
    // overlaps, the loops do not run and the answer is false.
    const cv::Rect inside = area & cv::Rect(0, 0, rgb.cols, rgb.rows);
    for (int y = inside.y; y < inside.y + inside.height; ++y)
        for (int x = inside.x; x < inside.x + inside.width; ++x) {
            const auto& pixel = rgb.at<cv::Vec3b>(y, x);
            if ((uint32_t(pixel[0]) << 16 | uint32_t(pixel[1]) << 8 | pixel[2]) == color) return true;
        }
    return false;
}

} // namespace

// Brings the program to a state that tests can rely on: own directory and display first, then the
// process, then a window found, moved, focused and drawn. Each step needs the one before it, and
// the first failure is returned at once.
AssertionResult AppUnderTest::start(const Options& options) {
    std::string error;
    if (!files_.create(error)) return AssertionFailure() << error;
    // The directory has to exist by now, since the server's log goes into it. Headless runs get no
    // X server at all.
    if (!options.headless && !xvfb_.start(error, files_.file("xvfb.log"))) return AssertionFailure() << error;

    ChildProcess::Launch launch;
    launch.argv = {binary_};
    if (options.headless) launch.argv.push_back("--headless");
    launch.argv.insert(launch.argv.end(), options.arguments.begin(), options.arguments.end());
    // Cameras are looked for in an empty folder of the test's own: no test
    // depends on, or opens, a camera of the machine it runs on.
    const std::string noCameras = files_.file("devices");
    if (::mkdir(noCameras.c_str(), 0700) != 0) return AssertionFailure() << "cannot make " << noCameras;
    launch.setEnv = {// Preferences the program might store stay in this test's directory.
                     {"HOME", files_.path()},
                     {"XDG_CONFIG_HOME", files_.file("config")},
                     {"TRACKER_DEVICE_DIR", noCameras}};
    // The program sends nothing over OSC unless the test asks for it. The
    // image limits unset: the program takes its own, as it does for a user.
    launch.unsetEnv = {"TRACKER_OSC", "OPENCV_IO_MAX_IMAGE_WIDTH", "OPENCV_IO_MAX_IMAGE_HEIGHT",
                       "OPENCV_IO_MAX_IMAGE_PIXELS"};
    // A display inherited from the shell running the tests is removed too, so a headless run that
    // tried to open a window could not do so unnoticed on the developer's screen.
    if (options.headless) {
        launch.unsetEnv.insert(launch.unsetEnv.end(), {"DISPLAY", "WAYLAND_DISPLAY"});
    } else {
        launch.setEnv["DISPLAY"] = display();
        launch.setEnv["XAUTHORITY"] = xvfb_.authority();
        // The sanitizer build's program with a window: the GL driver never
        // frees the window's buffers and is unloaded before the leak check
        // at exit, which then cannot tell its blocks from ours. Every other
        // report (memory read after it was freed, undefined behaviour) still
        // ends the program with a failure; headless runs keep the leak check.
        if (const char* sanitizerOptions = std::getenv("ASAN_OPTIONS"))
            launch.setEnv["ASAN_OPTIONS"] = std::string(sanitizerOptions) + ":detect_leaks=0";
    }
    // Applied after the defaults above, so a test can replace one of them, such as HOME. A shown
    // picture is set later still and wins over a TRACKER_SOURCE given here.
    for (const auto& [name, value] : options.environment) launch.setEnv[name] = value;
    if (options.shownPicture.empty()) {
        launch.unsetEnv.push_back("TRACKER_SOURCE");
    } else {
        std::string source;
        if (auto written = writeSource(options.shownPicture, source); !written) return written;
        launch.setEnv["TRACKER_SOURCE"] = source;
    }
    launch.workingDirectory = files_.path();
    launch.stdoutPath = files_.file("stdout.txt");
    launch.stdoutFd = options.stdoutFd;
    launch.stderrPath = files_.file("stderr.txt");
    if (!program_.start(launch, error)) return AssertionFailure() << error;
    // On this way out window_ and client_ have not been read, so the methods that click, resize or
    // take screenshots have no window to work on.
    if (options.headless || !options.waitForWindow) return AssertionSuccess();

    if (auto found = findWindow(); !found) return found;
    if (auto moved =
            runTool({"xdotool", "windowmove", "--sync", window_, std::to_string(windowX), std::to_string(windowY)});
        !moved)
        return moved;
    // The position is read back rather than assumed, because click() and screenshot() turn client
    // coordinates into screen coordinates with it.
    if (auto read = readGeometry(); !read) return read;
    if (client_.x != windowX || client_.y != windowY)
        return AssertionFailure() << "window " << window_ << " is at (" << client_.x << ", " << client_.y
                                  << ") after the move to (10, 10)";
    // pressKeys() names no window, so xdotool types into whichever one has the focus. Without this
    // step the keys could miss the program.
    if (auto focused = runTool({"xdotool", "windowfocus", "--sync", window_}); !focused) return focused;
    return waitForScreen(
        [](const cv::Mat& client) -> std::string {
            return hasColor(client, firstLabelLine, labelGrey) ? "" : "no grey settings text drawn yet";
        },
        nullptr, windowTimeout);
}

AssertionResult AppUnderTest::writeSource(const cv::Mat& shownPicture, std::string& path) {
    path = files_.file("source.png");
    return writeShownPicture(shownPicture, path);
}

// Turns a picture as the user sees it into the camera picture that leads to it. The program shows
// its source mirrored, so the columns are flipped here: in a picture 640 wide, column 0 is written
// as column 639. imwrite() expects BGR, hence the swap of channels.
AssertionResult AppUnderTest::writeShownPicture(const cv::Mat& shownPicture, const std::string& path) {
    cv::Mat camera, bgr;
    cv::flip(shownPicture, camera, 1);
    cv::cvtColor(camera, bgr, cv::COLOR_RGB2BGR);
    if (!cv::imwrite(path, bgr)) return AssertionFailure() << "cannot write " << path;
    return AssertionSuccess();
}

// Polls the root's children until one has the expected size and is mapped, then keeps its id in
// window_. The size identifies it, as the window is listed without a name.
AssertionResult AppUnderTest::findWindow() {
    // A child of the root as xwininfo lists it:
    //      0x200002 (has no name): ()  720x380+-1+-1  +-1+-1
    static const std::regex child(R"(^\s+(0x[0-9a-f]+) .*\s(\d+)x(\d+)[+-]-?\d+[+-]-?\d+\s+[+-]-?\d+[+-]-?\d+\s*$)");
    const auto bound = scaledBound(windowTimeout);
    const auto deadline = Clock::now() + bound;
    std::string listing;
    while (Clock::now() < deadline) {
        // Checked on every turn, so that a program that fails at startup is reported at once with
        // its output instead of after the full timeout.
        if (!program_.running())
            return AssertionFailure() << "the program ended before its window appeared: " << failureContext();
        if (auto listed = runTool({"xwininfo", "-root", "-children"}, &listing); !listed) return listed;
        std::istringstream lines(listing);
        for (std::string line; std::getline(lines, line);) {
            std::smatch match;
            // The groups are id, width and height: the line shown above gives 0x200002, 720 and
            // 380.
            if (std::regex_match(line, match, child) && std::stoi(match[2]) == windowWidth &&
                std::stoi(match[3]) == windowHeight) {
                // The window is made some time before it is mapped (long
                // under an emulator), and focus cannot go to an unmapped one.
                std::string state;
                if (auto read = runTool({"xwininfo", "-id", match[1]}, &state); !read) return read;
                // Leaves only the loop over the lines; the outer loop then pauses and asks for a
                // new list.
                if (state.find("Map State: IsViewable") == std::string::npos) break;
                window_ = match[1];
                return AssertionSuccess();
            }
        }
        std::this_thread::sleep_for(pollStep);
    }
    return AssertionFailure() << "no mapped " << windowWidth << "x" << windowHeight << " window on " << display()
                              << " within " << bound.count() << " ms; the root's children:\n"
                              << listing << failureContext();
}

// Refreshes client_, the window's place on the screen. Whatever moves or resizes the window must
// call this afterwards, or clicks and screenshots use the old rectangle.
AssertionResult AppUnderTest::readGeometry() {
    std::string info;
    if (auto read = runTool({"xwininfo", "-id", window_}, &info); !read) return read;
    // Reads the number after "name:", so "Width: 720" gives 720; stoi() skips the spaces. A
    // missing field gives -1.
    auto field = [&info](const std::string& name) {
        const auto at = info.find(name + ":");
        return at == std::string::npos ? -1 : std::stoi(info.substr(at + name.size() + 1));
    };
    client_ = cv::Rect(field("Absolute upper-left X"), field("Absolute upper-left Y"), field("Width"), field("Height"));
    // Only the sizes can show a missing field: -1 is a possible position for a window, but not a
    // possible width or height.
    if (client_.width < 0 || client_.height < 0)
        return AssertionFailure() << "unexpected xwininfo output for " << window_ << ":\n" << info;
    return AssertionSuccess();
}

// Grabs the whole screen and cuts the window out of it, so the result is what a user would see
// there, in client coordinates.
AssertionResult AppUnderTest::screenshot(cv::Mat& client) {
    XwdImage root;
    std::string error;
    if (!root.grabRoot(display(), xvfb_.authority(), error)) return AssertionFailure() << error;
    // The intersection equals client_ only if no edge sticks out. A 720x380 window at (10, 10)
    // needs a screen of at least 730x390.
    const cv::Rect visible = client_ & cv::Rect(0, 0, root.width(), root.height());
    if (visible != client_)
        return AssertionFailure() << "window " << window_ << " at " << client_ << " is not wholly on the screen";
    // The clone gives the caller pixels of its own, independent of the full grab, which ends with
    // this method.
    client = root.pixels()(client_).clone();
    return AssertionSuccess();
}

// Takes screenshots until `check` returns an empty string; any other string says what is still
// wrong, and the last one goes into the failure. A program that ended or a failed grab stops the
// wait early. The loop tests its deadline at the end, so even a zero timeout gets one look.
AssertionResult AppUnderTest::waitForScreen(const ScreenCheck& check, cv::Mat* last,
                                            std::chrono::milliseconds timeout) {
    const auto bound = scaledBound(timeout);
    const auto deadline = Clock::now() + bound;
    cv::Mat client;
    std::string problem = "no screenshot taken";
    do {
        if (!program_.running()) return AssertionFailure() << "the program ended: " << failureContext();
        if (auto taken = screenshot(client); !taken) return taken;
        problem = check(client);
        // Stored before the verdict is looked at, so the caller also has the last picture when the
        // wait fails.
        if (last != nullptr) *last = client;
        if (problem.empty()) return AssertionSuccess();
    } while (Clock::now() < deadline);

    const std::string kept = keptScreenshotPath();
    cv::Mat bgr;
    cv::cvtColor(client, bgr, cv::COLOR_RGB2BGR);
    cv::imwrite(kept, bgr);
    return AssertionFailure() << "after " << bound.count() << " ms: " << problem << "\n(last screenshot kept in "
                              << kept << ")";
}

// Searches everything printed since the start, so text that came before this call counts as well.
// To wait for a second occurrence, the text must differ from the first.
AssertionResult AppUnderTest::waitForOutput(const std::string& text, std::chrono::milliseconds timeout) {
    if (eventually([&] { return standardOutput().find(text) != std::string::npos; }, timeout, pollStep))
        return AssertionSuccess();
    return AssertionFailure() << "after " << scaledBound(timeout).count() << " ms no \"" << text
                              << "\" in standard output: " << failureContext();
}

AssertionResult AppUnderTest::pressKeys(const std::vector<std::string>& keys) {
    std::vector<std::string> argv = {"xdotool", "key", "--delay", "20"};
    argv.insert(argv.end(), keys.begin(), keys.end());
    return runTool(argv);
}

AssertionResult AppUnderTest::quitWithEscape() {
    if (auto pressed = pressKeys({"Escape"}); !pressed) return pressed;
    return waitForEnd("Escape", 0);
}

// The program has to catch the signal and exit with 0. Being killed by it is a failure in
// waitForEnd().
AssertionResult AppUnderTest::stopWithSignal(int signal) {
    if (::kill(program_.pid(), signal) != 0) return AssertionFailure() << "kill: " << std::strerror(errno);
    return waitForEnd("signal " + std::to_string(signal), 0);
}

// Sends the message a window manager sends when its close button is clicked: WM_PROTOCOLS carrying
// WM_DELETE_WINDOW. It asks the program to close, and the program must then end by itself with 0.
AssertionResult AppUnderTest::closeWindow() {
    // Xlib reads the server's cookie from XAUTHORITY; this process's own
    // display connections are made here only.
    ::setenv("XAUTHORITY", xvfb_.authority().c_str(), 1);
    Display* connection = XOpenDisplay(display().c_str());
    if (connection == nullptr) return AssertionFailure() << "cannot open " << display();
    XEvent message{};
    message.xclient.type = ClientMessage;
    // window_ is text as xwininfo printed it. Base 0 makes stoul() heed the 0x prefix: "0x200002"
    // becomes 2097154.
    message.xclient.window = std::stoul(window_, nullptr, 0);
    message.xclient.message_type = XInternAtom(connection, "WM_PROTOCOLS", False);
    message.xclient.format = 32;
    message.xclient.data.l[0] = static_cast<long>(XInternAtom(connection, "WM_DELETE_WINDOW", False));
    message.xclient.data.l[1] = CurrentTime;
    // With an empty event mask the server delivers the event to the client that created the
    // window, whatever events that client has selected.
    const Status sent = XSendEvent(connection, message.xclient.window, False, NoEventMask, &message);
    // Closing also flushes Xlib's output buffer. The event could otherwise still be waiting in
    // this process while waitForEnd() waits for its effect.
    XCloseDisplay(connection);
    if (sent == 0) return AssertionFailure() << "XSendEvent to " << window_ << " failed";
    return waitForEnd("the close button", 0);
}

// The one ending here that expects exit code 1: losing the X server is an error for the program,
// but it must still exit by itself rather than die from a signal.
AssertionResult AppUnderTest::loseDisplay() {
    xvfb_.kill();
    return waitForEnd("its X server ended", 1);
}

AssertionResult AppUnderTest::waitForEnd(const std::string& cause, int code) {
    const auto status = program_.waitForExit(exitTimeout);
    if (!status)
        return AssertionFailure() << "still running " << scaledBound(exitTimeout).count() << " ms after " << cause;
    // Both parts matter: a process ended by a signal has not `exited`, whatever its code says.
    if (!status->exited || status->code != code)
        return AssertionFailure() << "after " << cause << ": " << status->describe() << ": " << failureContext();
    return AssertionSuccess();
}

// Takes client coordinates: with the window at (10, 10), a click at (5, 7) lands on screen point
// (15, 17). Move and click go in one xdotool call, and --sync holds the click back until the
// pointer has moved.
AssertionResult AppUnderTest::click(int x, int y, int button) {
    return runTool({"xdotool", "mousemove", "--sync", std::to_string(client_.x + x), std::to_string(client_.y + y),
                    "click", std::to_string(button)});
}

AssertionResult AppUnderTest::resize(int width, int height) {
    if (auto resized =
            runTool({"xdotool", "windowsize", "--sync", window_, std::to_string(width), std::to_string(height)});
        !resized)
        return resized;
    // Besides checking the result, this updates client_, so that later screenshots have the new
    // size.
    if (auto read = readGeometry(); !read) return read;
    if (client_.size() != cv::Size(width, height))
        return AssertionFailure() << "window is " << client_.size() << " after resizing to " << width << "x" << height;
    return AssertionSuccess();
}

AssertionResult AppUnderTest::windowSize(cv::Size& size) {
    auto read = readGeometry();
    // Set even when the reading failed, and may then be the size known before; the caller has to
    // look at the result first.
    size = client_.size();
    return read;
}

AssertionResult AppUnderTest::windowProperty(const std::string& name, std::string& line) {
    auto read = runTool({"xprop", "-id", window_, name}, &line);
    while (!line.empty() && line.back() == '\n') line.pop_back();
    return read;
}

std::string AppUnderTest::standardOutput() const { return readFile(files_.file("stdout.txt")); }

std::string AppUnderTest::standardError() const { return readFile(files_.file("stderr.txt")); }

// Runs a tool against the test's own X server, not the display of the shell. `out` is filled
// before the status is checked, so the caller gets the output of a failed tool too.
AssertionResult AppUnderTest::runTool(const std::vector<std::string>& argv, std::string* out) {
    const auto result =
        ChildProcess::run(argv, {{"DISPLAY", display()}, {"XAUTHORITY", xvfb_.authority()}}, toolTimeout);
    if (out != nullptr) *out = result.out;
    if (result.status.succeeded()) return AssertionSuccess();
    std::string command;
    for (const auto& word : argv) command += word + " ";
    return AssertionFailure() << command
                              << "failed: " << (result.timedOut ? std::string("timed out") : result.status.describe())
                              << "\n"
                              << result.err;
}

std::string AppUnderTest::failureContext() const {
    std::string context;
    // The status is there only once the program has ended; for one still running, the text starts
    // with its output.
    if (const auto& status = program_.exitStatus()) context += status->describe() + "; ";
    return context + "stdout:\n" + standardOutput() + "stderr:\n" + standardError();
}
