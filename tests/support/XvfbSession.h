// XvfbSession: a private X server (Xvfb, 1024x768, 24 bits) for one test.
//
// start() lets Xvfb choose the display itself (-displayfd): the server takes
// the first number whose lock it wins and writes it to a pipe once it
// accepts clients, so tests running in parallel, or beside other people's
// servers on a shared machine, never compete for a number we guessed.
// The destructor ends and reaps the server (see ChildProcess).
// Start-up takes about 0.1 s on this machine.
#pragma once

#include <memory>
#include <string>

#include "ChildProcess.h"

class XvfbSession {
public:
    XvfbSession() = default;
    XvfbSession(const XvfbSession&) = delete;
    XvfbSession& operator=(const XvfbSession&) = delete;

    // False with the reason in `error` when no server could be started.
    // The server's own messages go to `logPath` (empty: discarded).
    bool start(std::string& error, const std::string& logPath = "");

    // The display name, e.g. ":3"; empty before a successful start().
    const std::string& display() const { return display_; }

private:
    std::unique_ptr<ChildProcess> server_;
    std::string display_;
};
