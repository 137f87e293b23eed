// XvfbSession: a private X server (Xvfb, 1024x768, 24 bits) for one test.
//
// start() picks a display number that no other server uses, starting at a
// number derived from the test's pid so that tests running in parallel
// rarely even try the same one, and returns once the server accepts
// clients. The server is ours only when its lock file names our Xvfb: a
// parallel test that won the race for a number makes us move on.
// The destructor ends and reaps the server (see ChildProcess).
// Start-up takes about 0.1 s on this machine (0.07 to 0.12 s measured).
#pragma once

#include <memory>
#include <string>

#include "ChildProcess.h"

class XvfbSession {
public:
    XvfbSession() = default;
    XvfbSession(const XvfbSession&) = delete;
    XvfbSession& operator=(const XvfbSession&) = delete;

    // False with the reason in `error` when no display could be started.
    // The server's own messages go to `logPath` (empty: discarded).
    bool start(std::string& error, const std::string& logPath = "");

    // Ends the server now and reaps it: its clients lose their connection.
    void kill();

    // The display name, e.g. ":93"; empty before a successful start().
    const std::string& display() const { return display_; }

private:
    bool startOn(int number, const std::string& logPath, std::string& error);

    std::unique_ptr<ChildProcess> server_;
    std::string display_;
};
