// BrowserSession: a real browser for end-to-end tests of the web page:
// Debian's headless Chromium driven through chromedriver's WebDriver
// protocol (JSON over HTTP, spoken with HttpProbe). start() runs chromedriver
// on a free port and opens a session; the destructor ends both.
// Every wait polls with a bound, scaled as PollBound scales the others. Limits: one window, no frames; a page loads
// in about 1.6 s on these machines.
#pragma once

#include <chrono>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "ChildProcess.h"
#include "TempDirectory.h"

class BrowserSession {
public:
    BrowserSession() : files_("colortracker-browser") {}
    ~BrowserSession();
    BrowserSession(const BrowserSession&) = delete;
    BrowserSession& operator=(const BrowserSession&) = delete;

    ::testing::AssertionResult start();
    ::testing::AssertionResult open(const std::string& url);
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

private:
    ::testing::AssertionResult command(const std::string& method, const std::string& path, const nlohmann::json& body,
                                       nlohmann::json* value = nullptr);
    ::testing::AssertionResult element(const std::string& selector, std::string& id);

    TempDirectory files_;
    ChildProcess driver_;
    int port_ = 0;
    std::string session_;
};
