// The Debian package as a user gets it: lintian's verdict on it, and a whole
// round on this machine: `apt-get install ./colortracker_*.deb`, the
// installed program started from PATH on its own Xvfb with a still picture,
// and headless with the picture (--source) sending the blob over OSC (--osc)
// to a liblo receiver, its manual page, menu entry and systemd user unit,
// and `apt-get remove`, after which none of its files is left. `cmake --install` (`make install`)
// puts the same files under any prefix, the user unit where the user's
// systemd finds it for that prefix, starting the program installed with it. The .deb is made by the
// package_build test (cpack), which CTest runs first.
// Installing needs root: without it that test skips. It also skips when
// colortracker is installed already, which it would replace and then remove.
// Whatever happens, the package is not left installed. Test runs on one
// machine take turns at the round (a lock in /run/lock); apt waits up to five
// minutes for the package database when another install holds it.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "AppUnderTest.h"
#include "ChildProcess.h"
#include "OscReceiver.h"
#include "PollBound.h"
#include "ReadFile.h"
#include "ScreenModel.h"
#include "TempDirectory.h"
#include "tracker.h"

namespace {

using ::testing::AssertionFailure;
using ::testing::AssertionResult;
using ::testing::AssertionSuccess;

const std::string packageFile = DEBIAN_PACKAGE_FILE;
const std::string buildDirectory = BUILD_DIRECTORY;
const std::string installedProgram = "/usr/bin/colortracker";
const std::string installedManualPage = "/usr/share/man/man1/colortracker.1.gz";
const std::string installedMenuEntry = "/usr/share/applications/colortracker.desktop";
const std::string installedUserUnit = "/usr/lib/systemd/user/colortracker.service";
constexpr std::chrono::minutes aptTimeout(10);
constexpr std::chrono::seconds toolTimeout(60);

std::string commandLine(const std::vector<std::string>& argv) {
    std::string line;
    for (const auto& word : argv) line += (line.empty() ? "" : " ") + word;
    return line;
}

// Runs a tool; fails with its output unless it exits 0.
AssertionResult runTool(const std::vector<std::string>& argv, ChildProcess::Output* output = nullptr,
                        std::chrono::milliseconds timeout = toolTimeout,
                        const std::map<std::string, std::string>& setEnv = {}) {
    const auto result = ChildProcess::run(argv, setEnv, timeout);
    if (output != nullptr) *output = result;
    if (result.status.succeeded()) return AssertionSuccess();
    return AssertionFailure() << commandLine(argv) << ": "
                              << (result.timedOut ? std::string("timed out") : result.status.describe())
                              << "\nstdout:\n"
                              << result.out << "stderr:\n"
                              << result.err;
}

AssertionResult runApt(const std::vector<std::string>& arguments) {
    std::vector<std::string> argv = {"apt-get", "-y", "-q", "-o", "DPkg::Lock::Timeout=300"};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    return runTool(argv, nullptr, aptTimeout, {{"DEBIAN_FRONTEND", "noninteractive"}});
}

bool packageInstalled() {
    const auto status =
        ChildProcess::run({"dpkg-query", "-W", "-f=${db:Status-Status}", "colortracker"}, {}, toolTimeout);
    return status.status.succeeded() && status.out != "not-installed";
}

bool exists(const std::string& path) {
    struct stat info;
    return lstat(path.c_str(), &info) == 0;
}

// The regular files and links in the package, as absolute paths.
AssertionResult packagedFiles(std::vector<std::string>& files) {
    ChildProcess::Output listing;
    if (auto listed = runTool({"dpkg-deb", "--contents", packageFile}, &listing); !listed) return listed;
    // -rw-r--r-- root/root      293 2026-12-15 08:01 ./usr/share/applications/colortracker.desktop
    std::istringstream lines(listing.out);
    for (std::string line; std::getline(lines, line);) {
        if (line.empty() || line[0] == 'd') continue;
        const auto path = line.find(" ./");
        if (path == std::string::npos) return AssertionFailure() << "unexpected dpkg-deb line: " << line;
        files.push_back(line.substr(path + 2, line.find(" -> ") - path - 2));
    }
    if (files.empty()) return AssertionFailure() << "no files in " << packageFile;
    return AssertionSuccess();
}

// Where the shell finds `name`: the first executable of that name in PATH.
std::string foundInPath(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::istringstream directories(path != nullptr ? path : "");
    for (std::string directory; std::getline(directories, directory, ':');) {
        const std::string candidate = (directory.empty() ? "." : directory) + "/" + name;
        if (access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    return "";
}

// Holds this machine's package round for one test: other test runs (other
// build folders, other people's) wait for it rather than install or remove
// the package in the middle of it. Released when the object goes.
class MachineWideLock {
public:
    ~MachineWideLock() {
        if (fd_ >= 0) close(fd_); // releases the lock
    }

    // Waits for the lock at most `timeout`; fails with the reason.
    AssertionResult acquire(const std::string& path, std::chrono::milliseconds timeout) {
        fd_ = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
        if (fd_ < 0) return AssertionFailure() << "cannot open " << path << ": " << std::strerror(errno);
        const auto deadline = std::chrono::steady_clock::now() + scaledBound(timeout);
        while (flock(fd_, LOCK_EX | LOCK_NB) != 0) {
            if (errno != EWOULDBLOCK) return AssertionFailure() << "flock " << path << ": " << std::strerror(errno);
            if (std::chrono::steady_clock::now() >= deadline)
                return AssertionFailure()
                       << "another test run has held " << path << " for " << timeout.count() << " ms";
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return AssertionSuccess();
    }

private:
    int fd_ = -1;
};

// Removes the package if it is still installed when the test ends, however
// it ends.
class PackageRemoval {
public:
    ~PackageRemoval() {
        if (packageInstalled()) {
            EXPECT_TRUE(runApt({"purge", "colortracker"}));
        }
    }
};

// The files under a directory, as paths from it, sorted.
std::vector<std::string> filesUnder(const std::string& root) {
    const auto found = ChildProcess::run({"find", root, "!", "-type", "d"}, {}, toolTimeout);
    std::vector<std::string> files;
    std::istringstream lines(found.out);
    for (std::string line; std::getline(lines, line);) files.push_back(line.substr(root.size()));
    std::sort(files.begin(), files.end());
    return files;
}

TEST(Installation, UnderAnyPrefixInstallsWhatThePackageHolds) {
    std::vector<std::string> packaged;
    ASSERT_TRUE(packagedFiles(packaged));
    for (auto& file : packaged) {
        ASSERT_EQ(file.rfind("/usr/", 0), 0u) << file;
        file.erase(0, 4);
    }
    std::sort(packaged.begin(), packaged.end());

    TempDirectory prefix("colortracker-prefix");
    std::string error;
    ASSERT_TRUE(prefix.create(error)) << error;
    // A home of its own: the unit of a prefix in the home goes elsewhere.
    ASSERT_TRUE(runTool({"cmake", "--install", buildDirectory, "--prefix", prefix.path()}, nullptr, toolTimeout,
                        {{"HOME", "/home/colortracker-installer"}}));
    EXPECT_EQ(filesUnder(prefix.path()), packaged);
}

// The command of the unit file at `path`: its ExecStart, or "" without one.
std::string execStart(const std::string& path) {
    std::istringstream lines(readFile(path));
    const std::string key = "ExecStart=";
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind(key, 0) == 0) return line.substr(key.size());
    }
    return "";
}

// `argv` run with the variables of `setEnv`, those with an empty value unset.
std::vector<std::string> withEnvironment(const std::map<std::string, std::string>& setEnv,
                                         const std::vector<std::string>& argv) {
    std::vector<std::string> command = {"env"};
    for (const auto& [name, value] : setEnv) { // env takes its options before the settings
        if (value.empty()) command.insert(command.end(), {"-u", name});
    }
    for (const auto& [name, value] : setEnv) {
        if (!value.empty()) command.push_back(name + "=" + value);
    }
    command.insert(command.end(), argv.begin(), argv.end());
    return command;
}

struct UserUnitCase {
    const char* name;
    std::string prefix;
    std::string dataHome; // XDG_DATA_HOME; empty: unset
    std::string unitFolder;
    std::string program;
};

TEST(Installation, TheUserUnitStartsTheInstalledProgramAndLiesWhereTheUserManagerLooks) {
    // Nothing is written there: DESTDIR stages every install.
    const std::string home = "/home/colortracker-installer";
    const UserUnitCase cases[] = {
        {"your own account", home + "/.local", "", home + "/.local/share/systemd/user",
         home + "/.local/bin/colortracker"},
        {"your own account, XDG_DATA_HOME set", home + "/.local", "/srv/data-of-user", "/srv/data-of-user/systemd/user",
         home + "/.local/bin/colortracker"},
        {"another folder of your own, with a trailing slash", home + "/apps/colortracker/",
         "", home + "/.local/share/systemd/user", home + "/apps/colortracker/bin/colortracker"},
        {"the machine's own programs", "/usr/local", "", "/usr/local/lib/systemd/user", "/usr/local/bin/colortracker"},
        {"the package's prefix", "/usr", "", "/usr/lib/systemd/user", "/usr/bin/colortracker"},
    };
    const bool haveSystemdAnalyze = !foundInPath("systemd-analyze").empty();
    for (const UserUnitCase& c : cases) {
        SCOPED_TRACE(std::string(c.name) + ": prefix " + c.prefix);
        TempDirectory stage("colortracker-stage");
        std::string error;
        ASSERT_TRUE(stage.create(error)) << error;
        const std::map<std::string, std::string> environment = {{"HOME", home}, {"XDG_DATA_HOME", c.dataHome}};
        ASSERT_TRUE(runTool(withEnvironment(environment, {"cmake", "--install", buildDirectory, "--prefix", c.prefix}),
                            nullptr, toolTimeout, {{"DESTDIR", stage.path()}}));

        std::vector<std::string> units;
        for (const auto& file : filesUnder(stage.path())) {
            if (file.size() > 8 && file.compare(file.size() - 8, 8, ".service") == 0) units.push_back(file);
        }
        EXPECT_EQ(units, std::vector<std::string>{c.unitFolder + "/colortracker.service"});
        EXPECT_EQ(execStart(stage.path() + c.unitFolder + "/colortracker.service"), c.program + " --headless");
        EXPECT_TRUE(exists(stage.path() + c.program)) << c.program << " is not installed";

        if (haveSystemdAnalyze) {
            TempDirectory runtime("colortracker-runtime");
            ASSERT_TRUE(runtime.create(error)) << error;
            ChildProcess::Output searched;
            ASSERT_TRUE(runTool(withEnvironment(environment, {"systemd-analyze", "--user", "unit-paths"}), &searched,
                                toolTimeout, {{"XDG_RUNTIME_DIR", runtime.path()}}));
            EXPECT_NE(("\n" + searched.out).find("\n" + c.unitFolder + "\n"), std::string::npos)
                << "systemctl --user does not look in " << c.unitFolder << "; it looks in\n"
                << searched.out;
        }
    }
}

TEST(DebianPackage, ItsUserUnitStartsTheProgramInUsrBin) {
    TempDirectory unpacked("colortracker-unpacked");
    std::string error;
    ASSERT_TRUE(unpacked.create(error)) << error;
    ASSERT_TRUE(runTool({"dpkg-deb", "--extract", packageFile, unpacked.path()}));
    EXPECT_EQ(execStart(unpacked.path() + installedUserUnit), installedProgram + " --headless");
}

TEST(DebianPackage, LintianReportsNoErrorNoWarningAndNoHardeningTag) {
    ChildProcess::Output report;
    // lintian exits non-zero on errors and warnings. The hardening tags (a
    // program built without Debian's flags) are only informational, so they
    // are looked for in the report, which shows every tag down to those.
    EXPECT_TRUE(runTool({"lintian", "--fail-on", "error,warning", "--display-level", ">=info", packageFile}, &report,
                        std::chrono::minutes(5)));
    EXPECT_EQ(report.out.find("hardening-"), std::string::npos) << report.out;
    std::cout << "lintian " << packageFile << ":\n" << report.out << std::flush;
}

TEST(DebianPackage, InstallsRunsFromPathAndRemovesWithoutTrace) {
    if (geteuid() != 0) {
        GTEST_SKIP() << "installing the package needs root; run the tests as root to check it";
    }
    MachineWideLock lock;
    ASSERT_TRUE(lock.acquire("/run/lock/colortracker-package-test.lock", std::chrono::minutes(10)));
    if (packageInstalled()) {
        GTEST_SKIP() << "colortracker is installed on this machine already; this test would replace and then "
                        "remove it. Remove it (apt-get remove colortracker) to run the test";
    }
    std::vector<std::string> files;
    ASSERT_TRUE(packagedFiles(files));

    PackageRemoval removal;
    ASSERT_TRUE(runApt({"install", "--no-install-recommends", packageFile}));
    for (const auto& file : files) EXPECT_TRUE(exists(file)) << file << " missing after the install";

    ASSERT_EQ(foundInPath("colortracker"), installedProgram) << "another colortracker comes first in PATH";
    // A still picture as it is shown: a patch of the initial green.
    cv::Mat picture(Tracker::defaultHeight, Tracker::defaultWidth, CV_8UC3, cv::Scalar(30, 60, 200));
    const cv::Rect blob(100, 60, 80, 100);
    cv::rectangle(picture, blob, cv::Scalar(0, 255, 0), cv::FILLED);
    {
        SCOPED_TRACE("the installed program, started from PATH with a still picture, ends with Escape");
        const ScreenModel model(picture);
        AppUnderTest app("colortracker");
        ASSERT_TRUE(app.start({model.shown(), {}, {}}));
        EXPECT_TRUE(app.waitForScreen([&](const cv::Mat& client) {
            return model.differences(client, {60, 255, 255}, ScreenModel::View::camera, blob);
        }));
        EXPECT_TRUE(app.quitWithEscape());
    }
    {
        SCOPED_TRACE("colortracker --headless --source PICTURE --osc PORT, without a display, sends the blob");
        TempDirectory files("colortracker-installed-headless");
        std::string error;
        ASSERT_TRUE(files.create(error)) << error;
        const std::string source = files.file("source.png");
        ASSERT_TRUE(AppUnderTest::writeShownPicture(picture, source));
        OscReceiver receiver;
        ASSERT_TRUE(receiver.listening());
        ChildProcess program;
        ChildProcess::Launch launch;
        launch.argv = {"colortracker", "--headless", "--source", source, "--osc", std::to_string(receiver.port())};
        launch.unsetEnv = {"DISPLAY", "WAYLAND_DISPLAY", "TRACKER_SOURCE", "TRACKER_OSC", "TRACKER_LISTEN"};
        launch.setEnv = {{"HOME", files.path()}, {"XDG_CONFIG_HOME", files.file("config")}};
        launch.stderrPath = files.file("stderr.txt");
        ASSERT_TRUE(program.start(launch, error)) << error;

        std::string blobMessage;
        EXPECT_TRUE(eventually(
            [&] {
                for (const OscBundle& bundle : receiver.waitForBundles(0, {}))
                    for (const std::string& message : bundle)
                        if (message.rfind("/colortracker/blob ", 0) == 0) blobMessage = message;
                return !blobMessage.empty();
            },
            std::chrono::seconds(30)))
            << "no blob message; stderr:\n" << readFile(files.file("stderr.txt"));
        const std::vector<double> numbers = OscReceiver::numbersOf(blobMessage);
        ASSERT_EQ(numbers.size(), 8u) << blobMessage;
        EXPECT_NEAR(numbers[1], (blob.x + (blob.width - 1) / 2.0) / Tracker::defaultWidth, 1e-4) << blobMessage;
        EXPECT_NEAR(numbers[2], (blob.y + (blob.height - 1) / 2.0) / Tracker::defaultHeight, 1e-4) << blobMessage;
        const ChildProcess::ExitStatus ended = program.stop();
        EXPECT_TRUE(ended.succeeded()) << ended.describe();
        EXPECT_EQ(readFile(files.file("stderr.txt")), "");
    }
    {
        SCOPED_TRACE("man -l renders the manual page without a warning");
        ChildProcess::Output page;
        ASSERT_TRUE(runTool({"man", "--warnings", "-l", installedManualPage}, &page, toolTimeout,
                            {{"MANWIDTH", "80"}, {"LC_ALL", "C.UTF-8"}}));
        EXPECT_EQ(page.err, "");
        for (const char* part : {"NAME", "SYNOPSIS", "DESCRIPTION", "KEYS", "ENVIRONMENT", "TRACKER_SOURCE",
                                 "TRACKER_OSC", "FILES", "colortracker/preferences", "colortracker.conf", "OPTIONS",
                                 "EXIT STATUS", "colortracker " COLORTRACKER_VERSION})
            EXPECT_NE(page.out.find(part), std::string::npos) << "no \"" << part << "\" in\n" << page.out;
    }
    {
        SCOPED_TRACE("desktop-file-validate accepts the menu entry");
        ChildProcess::Output verdict;
        EXPECT_TRUE(runTool({"desktop-file-validate", installedMenuEntry}, &verdict));
        EXPECT_EQ(verdict.out + verdict.err, "");
    }

    if (!foundInPath("systemd-analyze").empty()) {
        SCOPED_TRACE("systemd-analyze verify accepts the user unit");
        // A user manager needs a runtime folder, which a test run may lack.
        TempDirectory runtime("colortracker-runtime");
        std::string error;
        ASSERT_TRUE(runtime.create(error)) << error;
        ChildProcess::Output verdict;
        EXPECT_TRUE(runTool({"systemd-analyze", "--user", "verify", installedUserUnit}, &verdict, toolTimeout,
                            {{"XDG_RUNTIME_DIR", runtime.path()}}));
        // Keys it cannot use are only warned about.
        EXPECT_EQ(verdict.out + verdict.err, "");
    }

    ASSERT_TRUE(runApt({"remove", "colortracker"}));
    EXPECT_FALSE(packageInstalled());
    for (const auto& file : files) EXPECT_FALSE(exists(file)) << file << " left after apt-get remove";
    EXPECT_FALSE(exists("/usr/share/doc/colortracker")) << "its documentation folder is left";
}

} // namespace
