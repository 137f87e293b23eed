// XvfbSession: a private X server (Xvfb, 1024x768, 24 bits) for one test.
//
// start() lets Xvfb choose the display itself (-displayfd): the server takes
// the first number whose lock it wins and writes it to a pipe once it
// accepts clients, so tests running in parallel, or beside other people's
// servers on a shared machine, never compete for a number we guessed.
// The destructor ends and reaps the server (see ChildProcess).
// Start-up takes about 0.1 s on this machine.
//
// A number is free for the next server as soon as this one ends, while a
// client that was slow to start may still hold it in its DISPLAY. So the
// server takes only clients that show its own random cookie (the file of
// authority(), for XAUTHORITY): a late client of another server is refused
// here, and ours are refused by any other server.
#pragma once

#include <memory>
#include <string>

#include "ChildProcess.h"
#include "TempDirectory.h"

class XvfbSession {
public:
    XvfbSession() = default;
    XvfbSession(const XvfbSession&) = delete;
    XvfbSession& operator=(const XvfbSession&) = delete;

    // False with the reason in `error` when no server could be started.
    // The server's own messages go to `logPath` (empty: discarded).
    bool start(std::string& error, const std::string& logPath = "");

    // Ends the server now and reaps it: its clients lose their connection.
    void kill();

    // The display name, e.g. ":3"; empty before a successful start().
    const std::string& display() const { return display_; }
    // The Xauthority file with the server's cookie, for every client's XAUTHORITY.
    std::string authority() const { return files_.file("Xauthority"); }

private:
    bool writeAuthority(std::string& error) const;

    TempDirectory files_{"colortracker-xvfb"};
    std::unique_ptr<ChildProcess> server_;
    std::string display_;
};
