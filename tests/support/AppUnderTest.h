// AppUnderTest: the real colortracker program, run for an end-to-end test on
// its own Xvfb and driven like a user would: keys and clicks through XTEST
// (xdotool), results read back from screenshots (xwd) of its window.
//
// start() brings up the display and the program, finds the program's window
// (the root's only child of the window's size: freeglut sets no _NET_WM_PID), moves it
// to (10, 10), since without a window manager it opens partly off screen,
// focuses it and waits until a first frame has been drawn, so that input is
// not dropped. The destructor ends the program, then the display. A
// headless run (Options::headless) has neither display nor window.
// Every wait polls with a bound; one screenshot costs 35 to 65 ms.
#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <opencv2/core.hpp>

#include "ChildProcess.h"
#include "TempDirectory.h"
#include "XvfbSession.h"
#include "testApp.h"

class AppUnderTest {
public:
    static constexpr int windowWidth = testApp::windowWidth;
    static constexpr int windowHeight = testApp::windowHeight;

    struct Options {
        // The frame source: a still picture, 320x240 RGB, as the program shows
        // it (mirrored); written flipped back to a PNG file for TRACKER_SOURCE.
        // Empty: TRACKER_SOURCE is unset and the program looks for a camera,
        // in an empty folder of the test's own (TRACKER_DEVICE_DIR): it finds none.
        cv::Mat shownPicture;
        std::vector<std::string> arguments; // the program's command line after its name
        // Set for the program, e.g. TRACKER_OSC; XDG_CONFIG_HOME here replaces the
        // test's own folder, for preferences that outlive one run.
        std::map<std::string, std::string> environment;
        // Standard output: a file (standardOutput()) unless this is given,
        // see ChildProcess::Launch::stdoutFd.
        std::optional<int> stdoutFd = std::nullopt;
        // False: start() returns once the program runs, without waiting for
        // its window (for a test of its start).
        bool waitForWindow = true;
        // True: the program runs with --headless and no display at all (no
        // Xvfb; DISPLAY and WAYLAND_DISPLAY unset); start() returns once it
        // runs, and nothing of the window can be used.
        bool headless = false;
    };

    // What a screenshot check reports: empty when the picture is as wanted,
    // else what differs.
    using ScreenCheck = std::function<std::string(const cv::Mat& client)>;

    // `binary`: the program's path. Nothing starts before start().
    explicit AppUnderTest(std::string binary) : binary_(std::move(binary)), files_("colortracker-e2e") {}
    AppUnderTest(const AppUnderTest&) = delete;
    AppUnderTest& operator=(const AppUnderTest&) = delete;

    ::testing::AssertionResult start(const Options& options);

    const std::string& display() const { return xvfb_.display(); }
    bool running() { return program_.running(); }
    pid_t pid() const { return program_.pid(); }

    // The window's client area as 8-bit RGB, at the window's current size.
    ::testing::AssertionResult screenshot(cv::Mat& client);
    // Polls screenshots until `check` reports nothing, at most `timeout`.
    // On failure the last screenshot is kept as a PNG named in the message.
    ::testing::AssertionResult waitForScreen(const ScreenCheck& check, cv::Mat* last = nullptr,
                                             std::chrono::milliseconds timeout = std::chrono::seconds(10));

    // Polls standard output until it holds `text`, at most `timeout`.
    ::testing::AssertionResult waitForOutput(const std::string& text,
                                             std::chrono::milliseconds timeout = std::chrono::seconds(10));

    // Key names as xdotool knows them ("a", "1", "Escape"), pressed in turn.
    ::testing::AssertionResult pressKeys(const std::vector<std::string>& keys);
    // Presses Escape; succeeds when the program then ends with status 0
    // within 10 s.
    ::testing::AssertionResult quitWithEscape();
    // Sends `signal`; succeeds when the program then ends with status 0
    // within 10 s.
    ::testing::AssertionResult stopWithSignal(int signal);
    // Asks the window to close as a window manager's close button does (a
    // WM_DELETE_WINDOW message); succeeds when the program then ends with
    // status 0 within 10 s.
    ::testing::AssertionResult closeWindow();
    // A click at (x, y) of the client area with an X button: 1 left, 2
    // middle, 3 right, 4 and 5 the wheel's steps.
    ::testing::AssertionResult click(int x, int y, int button = 1);
    // Resizes the window and waits until the server reports the new size.
    ::testing::AssertionResult resize(int width, int height);
    // The window's size as the X server reports it.
    ::testing::AssertionResult windowSize(cv::Size& size);
    // xprop's line for a property of the window, e.g. "WM_NAME(STRING) = "
    // for WM_NAME.
    ::testing::AssertionResult windowProperty(const std::string& name, std::string& line);

    // Writes a picture as the program shows it (mirrored, RGB) to a file that,
    // as a frame source, is shown so.
    static ::testing::AssertionResult writeShownPicture(const cv::Mat& shownPicture, const std::string& path);

    // Ends the X server under the program; succeeds when the program then
    // ends with status 1 within 10 s.
    ::testing::AssertionResult loseDisplay();

    std::string standardOutput() const;
    std::string standardError() const;
    // The program's exit status, if it ended, and both its outputs: for a
    // failure message.
    std::string failureContext() const;

private:
    ::testing::AssertionResult writeSource(const cv::Mat& shownPicture, std::string& path);
    // Succeeds when the program ends with status `code` within 10 s of `cause`.
    ::testing::AssertionResult waitForEnd(const std::string& cause, int code);
    ::testing::AssertionResult runTool(const std::vector<std::string>& argv, std::string* out = nullptr);
    ::testing::AssertionResult findWindow();
    ::testing::AssertionResult readGeometry();

    std::string binary_;
    // Destroyed in reverse: the program first, then its display, then the files.
    TempDirectory files_;
    XvfbSession xvfb_;
    ChildProcess program_;
    std::string window_;
    cv::Rect client_; // on the root window
};
