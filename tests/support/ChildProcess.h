// ChildProcess: starts a program for a test and guarantees that it goes away.
//
// The child runs in its own process group with stdin from /dev/null and its
// output in files; it is killed (the whole group) when the object is
// destroyed, and gets SIGTERM when the test process itself dies
// (PR_SET_PDEATHSIG), so a failed assertion or a killed test leaves no
// process behind (and Xvfb can still remove its lock file).
// run() is the short-lived variant for helper tools (xwininfo, xdotool, xwd):
// it captures both output streams in memory and kills the tool at a deadline.
// startCall() forks without exec, for a part of the test itself that may
// never return.
// Limits: Linux only; waiting is a bounded poll (a few milliseconds a turn),
// its bounds scaled by the tests' factor (PollBound.h).
#pragma once

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

class ChildProcess {
public:
    struct ExitStatus {
        bool exited = false; // ended through exit(); otherwise killed by `signal`
        int code = -1;
        int signal = 0;

        bool succeeded() const { return exited && code == 0; }
        std::string describe() const;
    };

    struct Launch {
        std::vector<std::string> argv;             // argv[0] is looked up in PATH
        std::map<std::string, std::string> setEnv; // added to or replacing the test's environment
        std::vector<std::string> unsetEnv;
        std::string workingDirectory; // empty: the test's own
        std::string stdoutPath;       // empty: /dev/null
        std::string stderrPath;       // empty: /dev/null
        int inheritedFd = -1;         // a descriptor the program keeps under its number (e.g. a pipe's end)
        // In place of stdoutPath: this descriptor of the test's (a pipe's
        // end, say), or standard output closed (`program >&-`).
        std::optional<int> stdoutFd;
        static constexpr int closed = -1;
    };

    struct Output {
        ExitStatus status;
        bool timedOut = false; // killed at the deadline
        std::string out;
        std::string err;
    };

    ChildProcess() = default;
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // False with a reason in `error` when the output files cannot be opened
    // or the program cannot be executed.
    bool start(const Launch& launch, std::string& error);
    // Runs `body` in a forked copy of the test process, in the same kind of
    // group, gone with the test as a program started above is; its result is
    // the child's exit status. A test runs there what a fault could keep from
    // ever returning (a run loop waiting for a signal, a lock), and waits for
    // it with a bound. The child's standard output and error are the test's,
    // so the checks that fail in it are printed with the test's output (the
    // child's gtest prints each failure as it happens). False with a reason
    // in `error` when the process cannot be forked.
    bool startCall(const std::function<int()>& body, std::string& error);

    pid_t pid() const { return pid_; }
    // True until the child has ended; reaps it once it has.
    bool running();
    // The exit status once the child has ended, at most `timeout` from now
    // (scaled, as every bound here is: see PollBound.h).
    std::optional<ExitStatus> waitForExit(std::chrono::milliseconds timeout);
    // SIGTERM to the group, SIGKILL after `grace`, then reaped.
    ExitStatus stop(std::chrono::milliseconds grace = std::chrono::milliseconds(2000));
    // The status of a child that has already ended (and been reaped).
    const std::optional<ExitStatus>& exitStatus() const { return status_; }

    // Runs a tool to completion, output captured; killed after `timeout`.
    static Output run(const std::vector<std::string>& argv, const std::map<std::string, std::string>& setEnv,
                      std::chrono::milliseconds timeout);

private:
    bool reapIfEnded();
    std::optional<ExitStatus> waitUntil(std::chrono::steady_clock::time_point deadline);

    pid_t pid_ = -1;
    std::optional<ExitStatus> status_;
};
