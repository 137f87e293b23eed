// XvfbSession: starts Xvfb on a free display and waits until it answers.
#include "XvfbSession.h"

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <fstream>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

constexpr int firstDisplay = 90;
constexpr int displaySpread = 400; // numbers 90 .. 489
constexpr int attempts = 12;
constexpr std::chrono::seconds readyTimeout(10);
constexpr std::chrono::milliseconds probeStep(20);

std::string lockPath(int number) { return "/tmp/.X" + std::to_string(number) + "-lock"; }

// The X server writes its pid into the lock file it holds.
pid_t lockOwner(int number) {
    std::ifstream lock(lockPath(number));
    long pid = -1;
    lock >> pid;
    return lock ? static_cast<pid_t>(pid) : -1;
}

// A lock left by a server that was killed is stale: Xvfb replaces it.
bool inUse(int number) {
    const pid_t owner = lockOwner(number);
    return owner > 0 && (kill(owner, 0) == 0 || errno == EPERM);
}

bool answers(const std::string& display) {
    const auto probe = ChildProcess::run({"xwininfo", "-root", "-display", display}, {}, std::chrono::seconds(5));
    return probe.status.succeeded();
}

} // namespace

bool XvfbSession::start(std::string& error, const std::string& logPath) {
    if (server_) {
        error = "Xvfb already started on " + display_;
        return false;
    }
    int number = firstDisplay + static_cast<int>(getpid() % displaySpread);
    std::string lastError = "every display tried was in use";
    for (int attempt = 0; attempt < attempts; ++attempt, ++number) {
        if (number >= firstDisplay + displaySpread) number = firstDisplay;
        if (inUse(number)) continue;
        if (startOn(number, logPath, lastError)) return true;
    }
    error = "no Xvfb could be started: " + lastError;
    return false;
}

void XvfbSession::kill() {
    if (server_) server_->stop();
}

bool XvfbSession::startOn(int number, const std::string& logPath, std::string& error) {
    const std::string display = ":" + std::to_string(number);
    auto server = std::make_unique<ChildProcess>();
    ChildProcess::Launch launch;
    launch.argv = {"Xvfb", display, "-screen", "0", "1024x768x24", "-nolisten", "tcp", "-noreset"};
    launch.stderrPath = logPath;
    launch.stdoutPath = logPath.empty() ? "" : logPath + ".out";
    if (!server->start(launch, error)) return false;

    const auto deadline = Clock::now() + readyTimeout;
    while (Clock::now() < deadline) {
        if (!server->running()) {
            error = "Xvfb " + display + " ended at start: " + server->exitStatus()->describe();
            return false;
        }
        if (lockOwner(number) == server->pid() && answers(display)) {
            server_ = std::move(server);
            display_ = display;
            return true;
        }
        std::this_thread::sleep_for(probeStep);
    }
    error = "Xvfb " + display + " did not accept clients within 10 s";
    return false; // `server` stops and reaps it
}
