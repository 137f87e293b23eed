// ChildProcess: fork/exec (or a fork alone) in a new process group, bounded
// waits, group kill. A start costs one fork and exec (about a millisecond);
// waits poll every 5 ms.
#include "ChildProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <thread>

#include "PollBound.h"

// Starts a child as the leader of a process group of its own, so that a signal to -pid_ also
// reaches its descendants. start() and run() share spawn(), which learns of a failed exec through
// a pipe; startCall() forks and calls a function instead. The waits, running() and stop() find the
// end through reapIfEnded(), which kills what is left of the group, reaps the child and stores
// status_. Once status_ is set the pid may belong to another process, so it must not be signalled
// any more.
extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
constexpr std::chrono::milliseconds pollStep(5);

ChildProcess::ExitStatus statusFromWait(int waitStatus) {
    ChildProcess::ExitStatus status;
    if (WIFEXITED(waitStatus)) {
        status.exited = true;
        status.code = WEXITSTATUS(waitStatus);
    } else if (WIFSIGNALED(waitStatus)) {
        status.signal = WTERMSIG(waitStatus);
    }
    return status;
}

// Order matters: the test's own variables, then removals, then settings, so a name in both
// unsetEnv and setEnv ends up set. The map keeps one entry a name.
std::vector<std::string> buildEnvironment(const ChildProcess::Launch& launch) {
    std::map<std::string, std::string> variables;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string text(*entry);
        const auto equals = text.find('=');
        if (equals != std::string::npos) variables[text.substr(0, equals)] = text.substr(equals + 1);
    }
    for (const auto& name : launch.unsetEnv) variables.erase(name);
    for (const auto& [name, value] : launch.setEnv) variables[name] = value;
    std::vector<std::string> result;
    for (const auto& [name, value] : variables) result.push_back(name + "=" + value);
    return result;
}

// The pointers lead into the strings themselves, so the vector must stay alive and unchanged until
// exec, which finds the end of the list by the null pointer.
std::vector<char*> pointersTo(std::vector<std::string>& strings) {
    std::vector<char*> pointers;
    for (auto& text : strings) pointers.push_back(text.data());
    pointers.push_back(nullptr);
    return pointers;
}

int openOutput(const std::string& path, std::string& error) {
    const char* target = path.empty() ? "/dev/null" : path.c_str();
    const int fd = open(target, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) error = std::string("cannot open ") + target + ": " + strerror(errno);
    return fd;
}

// Forks and execs with the given descriptors as stdout and stderr. Returns the
// pid, or -1 with `error` set when fork or exec failed.
pid_t spawn(const ChildProcess::Launch& launch, int stdoutFd, int stderrFd, std::string& error) {
    if (launch.argv.empty()) {
        error = "no program given";
        return -1;
    }
    // Everything the child needs is prepared before fork: after it only
    // async-signal-safe calls are made.
    std::vector<std::string> environment = buildEnvironment(launch);
    std::vector<char*> envp = pointersTo(environment);
    std::vector<std::string> arguments = launch.argv;
    std::vector<char*> argv = pointersTo(arguments);
    const char* workingDirectory = launch.workingDirectory.empty() ? nullptr : launch.workingDirectory.c_str();
    const pid_t parent = getpid();
    const int inheritedFd = launch.inheritedFd;

    // Both ends close on exec: if exec works, the parent reads 0 bytes; if not, the child writes
    // errno and the parent reads an int. The read below is thus also a wait until exec is done.
    int execReport[2];
    if (pipe2(execReport, O_CLOEXEC) != 0) {
        error = std::string("pipe2: ") + strerror(errno);
        return -1;
    }
    const int nullInput = open("/dev/null", O_RDONLY | O_CLOEXEC);
    const pid_t pid = fork();
    if (pid < 0) {
        error = std::string("fork: ") + strerror(errno);
        close(execReport[0]);
        close(execReport[1]);
        if (nullInput >= 0) close(nullInput);
        return -1;
    }
    if (pid == 0) {
        setpgid(0, 0);
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (getppid() != parent) _exit(127); // the test died before prctl took hold
        // The copies dup2 makes do not carry close-on-exec, so they survive exec while the
        // originals are closed.
        dup2(nullInput, STDIN_FILENO);
        if (stdoutFd >= 0)
            dup2(stdoutFd, STDOUT_FILENO);
        else
            close(STDOUT_FILENO);
        dup2(stderrFd, STDERR_FILENO);
        int failure = 0;
        // Clears close-on-exec in the child alone, so the program gets this descriptor under the
        // same number.
        if (inheritedFd >= 0 && fcntl(inheritedFd, F_SETFD, 0) != 0) failure = errno;
        if (failure == 0 && workingDirectory != nullptr && chdir(workingDirectory) != 0) failure = errno;
        if (failure == 0) {
            execvpe(argv[0], argv.data(), envp.data());
            failure = errno;
        }
        ssize_t ignored = write(execReport[1], &failure, sizeof failure);
        (void)ignored;
        _exit(127);
    }
    setpgid(pid, pid); // also here, so the group exists whichever side runs first
    // Without this close the parent would hold a writer itself, and its read would never see the
    // end.
    close(execReport[1]);
    if (nullInput >= 0) close(nullInput);
    int failure = 0;
    ssize_t got;
    do {
        got = read(execReport[0], &failure, sizeof failure);
    } while (got < 0 && errno == EINTR);
    close(execReport[0]);
    // A child that could not exec is reaped here, since the caller gets -1 and no pid to wait for.
    if (got == static_cast<ssize_t>(sizeof failure)) {
        error = "cannot execute " + launch.argv[0] + ": " + strerror(failure);
        int ignored;
        waitpid(pid, &ignored, 0);
        return -1;
    }
    return pid;
}

} // namespace

std::string ChildProcess::ExitStatus::describe() const {
    if (exited) return "exit status " + std::to_string(code);
    if (signal != 0) return std::string("killed by signal ") + std::to_string(signal) + " (" + strsignal(signal) + ")";
    return "not ended";
}

ChildProcess::~ChildProcess() {
    if (pid_ > 0 && !status_) stop();
}

// pid_ stays set after the child has ended, so one object starts one child at most; a failed spawn
// leaves -1, and start() may be called again.
bool ChildProcess::start(const Launch& launch, std::string& error) {
    if (pid_ > 0) {
        error = "already started";
        return false;
    }
    // With no descriptor given, stdoutPath is opened; with Launch::closed, spawn() closes the
    // child's output; another descriptor is duplicated, so that the close after spawn() leaves the
    // caller's own open.
    int stdoutFd = Launch::closed;
    if (!launch.stdoutFd) {
        stdoutFd = openOutput(launch.stdoutPath, error);
        if (stdoutFd < 0) return false;
    } else if (*launch.stdoutFd != Launch::closed) {
        stdoutFd = fcntl(*launch.stdoutFd, F_DUPFD_CLOEXEC, 0);
        if (stdoutFd < 0) {
            error = std::string("cannot duplicate the standard output given: ") + strerror(errno);
            return false;
        }
    }
    const int stderrFd = openOutput(launch.stderrPath, error);
    if (stderrFd < 0) {
        if (stdoutFd >= 0) close(stdoutFd);
        return false;
    }
    pid_ = spawn(launch, stdoutFd, stderrFd, error);
    if (stdoutFd >= 0) close(stdoutFd);
    close(stderrFd);
    return pid_ > 0;
}

// Without an exec the child keeps the test's memory and open descriptors, close-on-exec ones
// included. The result of `body` becomes the exit status, of which a wait reports the low 8 bits:
// 256 reads as 0.
bool ChildProcess::startCall(const std::function<int()>& body, std::string& error) {
    if (pid_ > 0) {
        error = "already started";
        return false;
    }
    // What the test has written but not flushed would be written twice.
    std::fflush(stdout);
    std::fflush(stderr);
    const pid_t parent = getpid();
    const pid_t pid = fork();
    if (pid < 0) {
        error = std::string("fork: ") + strerror(errno);
        return false;
    }
    if (pid == 0) {
        setpgid(0, 0);
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (getppid() != parent) _exit(127); // the test died before prctl took hold
        const int status = body();
        std::fflush(stdout);
        std::fflush(stderr);
        _exit(status); // none of the test's own ends (gtest's, atexit's) runs here
    }
    setpgid(pid, pid); // also here, so the group exists whichever side runs first
    pid_ = pid;
    return true;
}

// Looks without reaping first, so that the group can still be killed safely
// (stray descendants) while the leader's pid cannot be reused.
bool ChildProcess::reapIfEnded() {
    // True also when nothing was started, so a wait on an unused object returns at once.
    if (pid_ <= 0 || status_) return true;
    siginfo_t info{};
    if (waitid(P_PID, pid_, &info, WEXITED | WNOHANG | WNOWAIT) != 0) return false;
    // With WNOHANG, a child still running gives success and leaves si_pid 0.
    if (info.si_pid == 0) return false;
    kill(-pid_, SIGKILL);
    int waitStatus = 0;
    if (waitpid(pid_, &waitStatus, 0) == pid_) status_ = statusFromWait(waitStatus);
    return true;
}

bool ChildProcess::running() { return pid_ > 0 && !reapIfEnded(); }

std::optional<ChildProcess::ExitStatus> ChildProcess::waitForExit(std::chrono::milliseconds timeout) {
    // The bound is scaled here; waitUntil() takes its deadline as it is, which lets run() use one
    // deadline for reading and for the end.
    return waitUntil(Clock::now() + scaledBound(timeout));
}

std::optional<ChildProcess::ExitStatus> ChildProcess::waitUntil(std::chrono::steady_clock::time_point deadline) {
    while (!reapIfEnded()) {
        if (Clock::now() >= deadline) return std::nullopt;
        std::this_thread::sleep_for(pollStep);
    }
    return status_;
}

// SIGTERM goes first, SIGKILL when `grace` is over, both to the group while its leader is not yet
// reaped. If no end is seen even then, the result is a default status.
ChildProcess::ExitStatus ChildProcess::stop(std::chrono::milliseconds grace) {
    if (pid_ <= 0) return {};
    if (!reapIfEnded()) {
        kill(-pid_, SIGTERM);
        if (!waitForExit(grace)) {
            kill(-pid_, SIGKILL);
            waitForExit(std::chrono::milliseconds(10000));
        }
    }
    return status_.value_or(ExitStatus{});
}

ChildProcess::Output ChildProcess::run(const std::vector<std::string>& argv,
                                       const std::map<std::string, std::string>& setEnv,
                                       std::chrono::milliseconds timeout) {
    Output output;
    int outPipe[2];
    int errPipe[2];
    if (pipe2(outPipe, O_CLOEXEC) != 0) {
        output.err = std::string("pipe2: ") + strerror(errno);
        return output;
    }
    if (pipe2(errPipe, O_CLOEXEC) != 0) {
        output.err = std::string("pipe2: ") + strerror(errno);
        close(outPipe[0]);
        close(outPipe[1]);
        return output;
    }
    Launch launch;
    launch.argv = argv;
    launch.setEnv = setEnv;
    std::string error;
    ChildProcess tool;
    tool.pid_ = spawn(launch, outPipe[1], errPipe[1], error);
    // The parent must give up its writing ends, or the reads below never come to an end.
    close(outPipe[1]);
    close(errPipe[1]);
    if (tool.pid_ <= 0) {
        close(outPipe[0]);
        close(errPipe[0]);
        output.err = error;
        return output;
    }

    const auto deadline = Clock::now() + scaledBound(timeout);
    // Both pipes are read together: a child blocks once a pipe is full, so reading one to its end
    // first could leave both sides waiting.
    pollfd streams[2] = {{outPipe[0], POLLIN, 0}, {errPipe[0], POLLIN, 0}};
    std::string* sinks[2] = {&output.out, &output.err};
    int openStreams = 2;
    char buffer[65536];
    while (openStreams > 0) {
        // Cut to whole milliseconds: with 0.4 ms left this is 0 and counts as timed out.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) {
            output.timedOut = true;
            break;
        }
        const int ready = poll(streams, 2, static_cast<int>(left));
        if (ready < 0 && errno != EINTR) break;
        for (int i = 0; i < 2; ++i) {
            if (streams[i].fd < 0 || streams[i].revents == 0) continue;
            const ssize_t got = read(streams[i].fd, buffer, sizeof buffer);
            if (got > 0) {
                sinks[i]->append(buffer, static_cast<size_t>(got));
            } else if (got == 0 || errno != EINTR) {
                close(streams[i].fd);
                // poll skips negative descriptors, so this stream is passed over while the other
                // is still read.
                streams[i].fd = -1;
                --openStreams;
            }
        }
    }
    for (auto& stream : streams)
        if (stream.fd >= 0) close(stream.fd);

    // Closed outputs do not mean an ended program, so its end is awaited within the same deadline.
    // After a timeout it is stopped with a grace of 0, and the text read so far is kept.
    const auto status = output.timedOut ? std::nullopt : tool.waitUntil(deadline);
    if (status) {
        output.status = *status;
    } else {
        output.timedOut = true;
        output.status = tool.stop(std::chrono::milliseconds(0));
    }
    return output;
}
