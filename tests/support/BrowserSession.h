// BrowserSession: a real browser for end-to-end tests of the web page:
// Debian's headless Chromium driven through chromedriver's WebDriver
// protocol (JSON over HTTP, spoken with HttpProbe). start() runs chromedriver
// on a free port and opens a session; the destructor ends both. A page
// served from the test's own process is answered by `pump`, run while each
// command waits (as HttpProbe runs it).
// Every wait polls with a bound, scaled as PollBound scales the others. Limits: one window, no frames; a page loads
// in about 1.6 s on these machines.
#pragma once

#include <chrono>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "ChildProcess.h"
#include "HttpProbe.h"
#include "TempDirectory.h"

class BrowserSession {
public:
    explicit BrowserSession(HttpProbe::Pump pump = {}) : files_("colortracker-browser"), pump_(std::move(pump)) {}
    ~BrowserSession();
    BrowserSession(const BrowserSession&) = delete;
    BrowserSession& operator=(const BrowserSession&) = delete;

    ::testing::AssertionResult start();
    ::testing::AssertionResult open(const std::string& url);
    // The page's width and height in CSS pixels (a phone's: 390 wide).
    ::testing::AssertionResult resize(int width, int height);
    // Runs `script` (a function body; `return` gives the result) in the page.
    ::testing::AssertionResult run(const std::string& script, nlohmann::json* result = nullptr);
    // Polls `script` until it returns true, at most `timeout` (scaled,
    // PollBound); on failure
    // the message holds what `explain` returns then.
    ::testing::AssertionResult waitFor(const std::string& script, const std::string& explain = "return null",
                                       std::chrono::milliseconds timeout = std::chrono::seconds(10));
    // A real click (pointer actions) at (x, y) CSS pixels from the top left
    // of the element that `selector` finds.
    ::testing::AssertionResult clickAt(const std::string& selector, int x, int y);
    // A real click at the centre of the element.
    ::testing::AssertionResult click(const std::string& selector);
    ::testing::AssertionResult screenshot(const std::string& pngPath);
    // The page is no wider than the window, and every control shown (button,
    // link, slider, menu, box) is at least `touchPixels` wide and high: what a
    // finger can hit. On failure the message lists the offenders.
    ::testing::AssertionResult fitsWithTouchTargets(int touchPixels = 40);

private:
    ::testing::AssertionResult command(const std::string& method, const std::string& path, const nlohmann::json& body,
                                       nlohmann::json* value = nullptr);
    ::testing::AssertionResult element(const std::string& selector, std::string& id);

    TempDirectory files_;
    HttpProbe::Pump pump_;
    ChildProcess driver_;
    int port_ = 0;
    std::string session_;
};
