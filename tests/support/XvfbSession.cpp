// XvfbSession: starts Xvfb on a display it chooses and waits until it answers.
#include "XvfbSession.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <random>

#include "PollBound.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::chrono::seconds readyTimeout(10);

// Reads the server's "N\n" from `fd` until the newline, the end of the pipe
// (the server ended) or the deadline. Empty when no whole line came.
std::string readDisplayNumber(int fd, Clock::time_point deadline) {
    std::string text;
    char buffer[32];
    while (text.find('\n') == std::string::npos) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) return {};
        pollfd readable{fd, POLLIN, 0};
        const int ready = poll(&readable, 1, static_cast<int>(left));
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) return {};
        const ssize_t got = read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return {};
        text.append(buffer, static_cast<size_t>(got));
    }
    text.erase(text.find('\n'));
    if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos) return {};
    return text;
}

} // namespace

// One entry in the Xauthority format: family, address, display number,
// method name and cookie, each length-prefixed, big-endian. Family "wild"
// with no address and no number matches whatever display the server takes.
bool XvfbSession::writeAuthority(std::string& error) const {
    std::random_device random;
    std::string cookie;
    for (int i = 0; i < 16; ++i) cookie.push_back(static_cast<char>(random() & 0xff));
    const auto field = [](const std::string& text) {
        return std::string{static_cast<char>(text.size() >> 8), static_cast<char>(text.size())} + text;
    };
    const std::string wildFamily("\xff\xff", 2);
    const std::string entry = wildFamily + field("") + field("") + field("MIT-MAGIC-COOKIE-1") + field(cookie);
    std::ofstream file(authority(), std::ios::binary);
    if (!(file << entry).flush()) {
        error = "no Xvfb could be started: cannot write " + authority();
        return false;
    }
    return true;
}

bool XvfbSession::start(std::string& error, const std::string& logPath) {
    if (server_) {
        error = "Xvfb already started on " + display_;
        return false;
    }
    if (!files_.create(error) || !writeAuthority(error)) return false;
    int numberPipe[2];
    if (pipe2(numberPipe, O_CLOEXEC) != 0) {
        error = std::string("no Xvfb could be started: pipe2: ") + strerror(errno);
        return false;
    }
    auto server = std::make_unique<ChildProcess>();
    ChildProcess::Launch launch;
    launch.argv = {"Xvfb",  "-displayfd", std::to_string(numberPipe[1]), "-auth", authority(), "-screen", "0",
                   "1024x768x24", "-nolisten", "tcp", "-noreset"};
    launch.inheritedFd = numberPipe[1];
    launch.stderrPath = logPath;
    launch.stdoutPath = logPath.empty() ? "" : logPath + ".out";
    const bool started = server->start(launch, error);
    close(numberPipe[1]); // only the server holds the writing end now: its end closes the pipe
    if (!started) {
        close(numberPipe[0]);
        error = "no Xvfb could be started: " + error;
        return false;
    }
    const std::string number = readDisplayNumber(numberPipe[0], Clock::now() + scaledBound(readyTimeout));
    close(numberPipe[0]);
    if (number.empty()) {
        // The pipe ends when the server does: its status follows at once.
        const auto ended = server->waitForExit(std::chrono::milliseconds(500));
        error = ended ? "no Xvfb could be started: it ended at start: " + ended->describe()
                      : "no Xvfb could be started: it named no display within " +
                            std::to_string(scaledBound(readyTimeout).count()) + " ms";
        return false; // `server` stops and reaps it
    }
    server_ = std::move(server);
    display_ = ":" + number;
    return true;
}

void XvfbSession::kill() {
    if (server_) server_->stop();
}
