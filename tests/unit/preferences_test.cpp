// ofPreferences: location, round trip of any bytes, corrupt files kept aside,
// and a directory that cannot be made.
#include <pwd.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "CapturedOutput.h"
#include "ChildProcess.h"
#include "ReadFile.h"
#include "TempDirectory.h"
#include "ofPreferences.h"

namespace fs = std::filesystem;

namespace {
// Missing parent folders are made first, since an ofstream does not create them. The stream is a
// temporary, closed at the end of its statement, so the bytes are in the file when this returns;
// an old file is replaced.
void writeFile(const fs::path& path, const std::string& contents) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << contents;
}

// Sorted because directory_iterator gives no fixed order, and callers index the result or compare
// it whole. A missing directory throws.
std::vector<fs::path> filesIn(const fs::path& directory) {
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(directory)) files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    return files;
}

// Runs `body` in a child process whose standard error goes into the text
// returned; `status` is its exit status (0 when `body` gave true), nothing
// when it did not end within its bound.
std::string standardErrorOfChild(const std::function<bool()>& body, std::optional<ChildProcess::ExitStatus>& status) {
    // Cleared first, so that both early returns leave it empty instead of holding an older result.
    status.reset();
    // A file rather than a pipe: the child can never block on a full pipe while the parent waits
    // for it to end.
    std::FILE* errors = std::tmpfile();
    if (errors == nullptr) return "no temporary file";
    ChildProcess child;
    std::string error;
    // The redirection runs inside the child, so the parent's own standard error stays as it was.
    if (!child.startCall(
            [&] {
                ::dup2(::fileno(errors), STDERR_FILENO);
                // Exit codes run the other way round from bool: true becomes 0, success.
                return body() ? 0 : 1;
            },
            error)) {
        std::fclose(errors);
        return error;
    }
    status = child.waitForExit(std::chrono::seconds(10));
    std::string text;
    // The child writes through a copy of the same open file and so moves the shared offset to the
    // end; without the rewind the loop would read nothing.
    std::rewind(errors);
    char chunk[256];
    // Appends by count, not as a C string, so zero bytes in the output are kept.
    for (std::size_t got; (got = std::fread(chunk, 1, sizeof chunk, errors)) > 0;) text.append(chunk, got);
    std::fclose(errors);
    return text;
}

// Gives each test a temporary root and points both environment variables into it, so a store
// opened with the default location lands there. A test may change the variables, since SetUp sets
// them anew for the next one.
class PreferencesTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string error;
        // A failure here leaves SetUp before the environment is touched.
        ASSERT_TRUE(temporary_.create(error)) << error;
        root_ = temporary_.path();
        ::setenv("XDG_CONFIG_HOME", (root_ / "config").c_str(), 1);
        ::setenv("HOME", (root_ / "home").c_str(), 1);
    }
    void TearDown() override {
        ::unsetenv("XDG_CONFIG_HOME");
        // The environment belongs to the whole process, so HOME must not go on naming this test's
        // folder. A HOME that was absent is removed again, not set to empty.
        if (savedHome_) {
            ::setenv("HOME", savedHome_->c_str(), 1);
        } else {
            ::unsetenv("HOME");
        }
    }

    TempDirectory temporary_{"preferences-test"};
    fs::path root_;
    // Read while the fixture is constructed, which comes before SetUp overwrites HOME. It is a
    // copy because a later setenv may invalidate the pointer from getenv.
    std::optional<std::string> savedHome_ =
        std::getenv("HOME") ? std::optional<std::string>(std::getenv("HOME")) : std::nullopt;
    // Where a store named "colortracker" lives while XDG_CONFIG_HOME has the value from SetUp.
    fs::path directory() const { return root_ / "config" / "colortracker"; }
};

TEST_F(PreferencesTest, KeepsAnyBytesAcrossInstancesInAPrivateDirectory) {
    using namespace std::string_literals;
    // The s suffix keeps the text beyond the zero byte. Tab and newline matter most: in the file a
    // tab ends the key and a newline ends the entry, so both must be escaped.
    const std::string oddKey = "ofVideoSettings-Cam\\era\t\"1\"-in\nput\0x"s;
    const std::string oddValue = "Brightness=10\nWhite\\Balance\t=\r4000\n\0\xff\xfe"s;
    ofPreferences writer("colortracker");
    // An ASSERT inside the lambda leaves only the lambda; the checks after it still run.
    CapturedOutput output = CapturedOutput::of([&] {
        EXPECT_FALSE(writer.get("absent"));
        ASSERT_TRUE(writer.set(oddKey, oddValue));
        // An empty value is stored first, then replaced, so the key must end up with the later
        // value.
        ASSERT_TRUE(writer.set("second", ""));
        ASSERT_TRUE(writer.set("second", "replaced"));
    });
    EXPECT_EQ(output.out + output.err, "");

    // A second instance, so the values have to come from the file and not from anything the writer
    // holds.
    ofPreferences reader("colortracker");
    EXPECT_EQ(reader.get(oddKey), oddValue);
    EXPECT_EQ(reader.get("second"), "replaced");
    EXPECT_FALSE(reader.get("absent"));
    EXPECT_EQ(reader.getFilePath(), (directory() / "preferences").string());
    EXPECT_EQ(filesIn(directory()), std::vector<fs::path>{directory() / "preferences"}); // no temporary left
    struct stat info;
    ASSERT_EQ(::stat(directory().c_str(), &info), 0);
    // The mask drops the file type bits; 0700 leaves access to the owner alone.
    EXPECT_EQ(info.st_mode & 0777, 0700u);
}

TEST_F(PreferencesTest, FallsBackToHomeConfigUnlessConfigHomeIsAbsolute) {
    // A null pointer stands for an unset variable. The cast gives all three items one type, which
    // the braced list needs.
    for (const char* configHome : {static_cast<const char*>(nullptr), "", "relative/config"}) {
        if (configHome == nullptr) {
            ::unsetenv("XDG_CONFIG_HOME");
        } else {
            ::setenv("XDG_CONFIG_HOME", configHome, 1);
        }
        EXPECT_EQ(ofPreferences("tracker").getFilePath(), (root_ / "home/.config/tracker/preferences").string())
            << (configHome ? configHome : "unset");
    }
    // The loop ends with the relative path still set, so this save also takes the fallback, and
    // has to create the folders under home itself.
    ASSERT_TRUE(ofPreferences("tracker").set("key", "value"));
    EXPECT_EQ(readFile(root_ / "home/.config/tracker/preferences"), "key\tvalue\n");
}

TEST_F(PreferencesTest, AStoreGivenItsOwnDirectoryIgnoresTheEnvironment) {
    ::setenv("XDG_CONFIG_HOME", (root_ / "elsewhere").c_str(), 1);
    // The second argument replaces the configuration home; the store's name is still added below
    // it.
    ofPreferences own("tracker", (root_ / "own").string());
    EXPECT_EQ(own.getFilePath(), (root_ / "own/tracker/preferences").string());
    ASSERT_TRUE(own.set("key", "value"));
    EXPECT_EQ(readFile(root_ / "own/tracker/preferences"), "key\tvalue\n");
    // The folder named by the environment must not even be created.
    EXPECT_FALSE(fs::exists(root_ / "elsewhere"));
}

TEST_F(PreferencesTest, KeepsACorruptFileAsideWithOneWarning) {
    // The first line is well formed and only the second lacks a tab, yet "good" is not found
    // below: one bad line condemns the whole file.
    const std::string corrupt = "good\tentry\nno tab on this line\n";
    writeFile(directory() / "preferences", corrupt);
    ofPreferences preferences("colortracker");
    CapturedOutput output = CapturedOutput::of([&] {
        // This read meets the bad file and moves it aside, so the save after it starts a new one.
        EXPECT_FALSE(preferences.get("good"));
        EXPECT_TRUE(preferences.set("key", "value"));
    });

    EXPECT_EQ(output.err, "");
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    // The warning goes to standard output, while errors go to standard error.
    EXPECT_EQ(output.out.rfind("OF: OF_LOG_WARNING: ofPreferences: ", 0), 0u) << output.out;
    EXPECT_EQ(std::count(output.out.begin(), output.out.end(), '\n'), 1);
    // "preferences" is a prefix of the other name and so sorts first, which fixes the two indexes
    // below.
    std::vector<fs::path> files = filesIn(directory());
    ASSERT_EQ(files.size(), 2u);
    EXPECT_EQ(files[0].filename(), "preferences");
    EXPECT_EQ(files[1].filename().string().rfind("preferences.corrupt-", 0), 0u) << files[1];
    // The warning has to name the new path, so that a user can find the old contents.
    EXPECT_NE(output.out.find(files[1].string()), std::string::npos);
    EXPECT_EQ(readFile(files[1]), corrupt);
    EXPECT_EQ(preferences.get("key"), "value");
}

TEST_F(PreferencesTest, BadEscapesCountAsCorrupt) {
    // In order: a backslash before the line end, a backslash as the last byte, an unknown escape,
    // an empty key, and a line without a tab.
    for (const char* line : {"key\tvalue\\\n", "key\tvalue\\", "key\tva\\xlue\n", "\tvalue\n", "key\n"}) {
        writeFile(directory() / "preferences", line);
        CapturedOutput output = CapturedOutput::of([&] { EXPECT_FALSE(ofPreferences("colortracker").get("key")); });
        EXPECT_NE(output.out.find("cannot be parsed"), std::string::npos) << line;
        // A read alone is enough to move the file away; no save is involved.
        EXPECT_FALSE(fs::exists(directory() / "preferences")) << line;
        // Removes the file set aside, so each case starts with no directory.
        fs::remove_all(directory());
    }
}

// Running as root ignores permission bits, so the directory is made
// impossible instead: a file takes its place or its parent's. Every save the
// program asks for says that it failed; reads say nothing of their own here.
TEST_F(PreferencesTest, UnusableDirectoryGivesOneClearErrorPerSaveAndRunsOn) {
    // In the first case a file stands where the parent of the configuration home should be; in the
    // second it has the place of the store's own directory. `reason` is relative to root_.
    const struct {
        const char* configHome;
        const char* blocker;
        const char* reason;
    } cases[] = {
        {"blocker/config", "blocker", "blocker is a file, not a directory"},
        {"config", "config/colortracker", "config/colortracker is a file, not a directory"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.blocker);
        // Clears the last case's blocker; writeFile then makes root_ again as a parent of the new
        // one.
        fs::remove_all(root_);
        writeFile(root_ / c.blocker, "not a directory");
        ::setenv("XDG_CONFIG_HOME", (root_ / c.configHome).c_str(), 1);
        ofPreferences preferences("colortracker");
        bool anyStored = false;
        const int saves = 3;
        CapturedOutput output = CapturedOutput::of([&] {
            for (int attempt = 0; attempt < saves; ++attempt) {
                // Unlike ||, the |= calls set on every pass whatever came before, so the count of
                // error lines is exactly `saves`.
                anyStored |= preferences.set("key", "value");
                EXPECT_FALSE(preferences.get("key"));
            }
        });

        EXPECT_FALSE(anyStored);
        EXPECT_EQ(output.out, "");
        std::string expected;
        // Three equal lines, one per save. The first case names root_/blocker/config/colortracker
        // as the directory and root_/blocker as the cause. The reads in between must add no line.
        for (int attempt = 0; attempt < saves; ++attempt)
            expected += "OF: OF_LOG_ERROR: ofPreferences: cannot create directory " +
                        (root_ / c.configHome / "colortracker").string() + ": " + root_.string() + "/" + c.reason +
                        "\n";
        EXPECT_EQ(output.err, expected);
        EXPECT_EQ(readFile(root_ / c.blocker), "not a directory");
    }
}

// Without HOME the user database names the home folder; with no home folder
// there either, nothing is saved (not in /.config) and each save says why.
TEST_F(PreferencesTest, WithoutHomeTheUserDatabaseNamesTheHomeFolder) {
    ::unsetenv("XDG_CONFIG_HOME");
    const passwd* user = ::getpwuid(::getuid());
    ASSERT_NE(user, nullptr);
    // Null means unset and "" means set but empty; both have to lead to the user database.
    for (const char* home : {static_cast<const char*>(nullptr), ""}) {
        if (home == nullptr) {
            ::unsetenv("HOME");
        } else {
            ::setenv("HOME", home, 1);
        }
        // Only the path is asked for, so nothing is written to the real home folder.
        EXPECT_EQ(ofPreferences("tracker").getFilePath(), std::string(user->pw_dir) + "/.config/tracker/preferences")
            << (home ? "empty" : "unset");
    }
}

TEST_F(PreferencesTest, WithNoHomeFolderAnywhereEachSaveIsRefusedWithOneLine) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to take a user id the user database does not know";
    // Only a starting point: the loop counts up until the user database has no entry for the id.
    uid_t unknown = 54321;
    while (::getpwuid(unknown) != nullptr) ++unknown;
    std::optional<ChildProcess::ExitStatus> status;
    // Done in a child because giving up root cannot be undone, and the test process still needs
    // its own ids and environment.
    const std::string errors = standardErrorOfChild(
        [unknown] {
            ::unsetenv("XDG_CONFIG_HOME");
            ::setenv("HOME", "", 1);
            // Sets the real, effective and saved ids alike, so a lookup by either the real or the
            // effective one finds no user. A failure here makes the child exit with 1.
            if (::setresuid(unknown, unknown, unknown) != 0) return false;
            ofPreferences preferences("tracker");
            // The second save runs only if the first gave false, so the two lines expected below
            // also show that both were tried and refused.
            const bool anyStored = preferences.set("key", "value") || preferences.set("key", "value");
            return !anyStored && !preferences.get("key") && preferences.getFilePath().empty();
        },
        status);
    ASSERT_TRUE(status) << "the child did not end within its bound";
    EXPECT_TRUE(status->succeeded()) << status->describe();
    const std::string line = "OF: OF_LOG_ERROR: ofPreferences: cannot save: HOME is not set and the user database has "
                             "no home folder for user " +
                             std::to_string(unknown) + "\n";
    EXPECT_EQ(errors, line + line);
    EXPECT_FALSE(fs::exists("/.config/tracker"));
}

// A save killed half-way leaves its temporary file; the next save removes
// it. Files that only look alike stay.
TEST_F(PreferencesTest, ASaveRemovesTemporariesThatAKilledSaveLeft) {
    writeFile(directory() / "preferences", "old\tvalue\n");
    // The name to be removed: "preferences.tmp-" and then exactly six letters or digits.
    writeFile(directory() / "preferences.tmp-Ab12Cd", "old\tval");
    // Each name misses the pattern in one way: five characters, seven, another file's prefix, and
    // a dot among the six.
    const std::vector<std::string> kept = {"preferences.tmp-short", "preferences.tmp-Ab12Cd7", "notes.tmp-Ab12Cd",
                                           "preferences.tmp-Ab.2Cd"};
    for (const std::string& name : kept) writeFile(directory() / name, "someone else's");
    // "Folder" has six letters and fits the pattern, so only its being a directory keeps it.
    fs::create_directory(directory() / "preferences.tmp-Folder");

    CapturedOutput output = CapturedOutput::of([&] { ASSERT_TRUE(ofPreferences("colortracker").set("new", "1")); });
    EXPECT_EQ(output.out + output.err, "");
    EXPECT_FALSE(fs::exists(directory() / "preferences.tmp-Ab12Cd"));
    for (const std::string& name : kept) EXPECT_TRUE(fs::exists(directory() / name)) << name;
    EXPECT_TRUE(fs::is_directory(directory() / "preferences.tmp-Folder"));
    // The later entry comes first, as "new" sorts before "old"; this comparison depends on that
    // order.
    EXPECT_EQ(readFile(directory() / "preferences"), "new\t1\nold\tvalue\n");
}

TEST_F(PreferencesTest, ReadsAFileWithWindowsLineEndings) {
    // The second value is nothing but the carriage return of the line ending, so it must read as
    // empty.
    writeFile(directory() / "preferences", "first\tone\r\nsecond\t\r\n");
    ofPreferences preferences("colortracker");
    CapturedOutput output = CapturedOutput::of([&] {
        EXPECT_EQ(preferences.get("first"), "one");
        // An optional equals "" only when it holds a value, so a missing key would fail here.
        EXPECT_EQ(preferences.get("second"), "");
        // A carriage return of a value's own survives being stored.
        ASSERT_TRUE(preferences.set("third", "ends in\r"));
        EXPECT_EQ(preferences.get("third"), "ends in\r");
    });
    EXPECT_EQ(output.out + output.err, "");
}

// Something other than a file where the file should be is left alone: one
// error line, nothing read, nothing stored over it, and no hang on a pipe.
TEST_F(PreferencesTest, NonFileInPlaceOfTheFileIsLeftAloneWithOneError) {
    const fs::path path = directory() / "preferences";
    struct Case {
        const char* name;
        // Returns void because ASSERT macros can be used only in functions that return nothing.
        std::function<void()> make;
    };
    for (const Case& c : {Case{"directory", [&] { fs::create_directories(path / "inside"); }},
                          Case{"named pipe", [&] { ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0); }},
                          Case{"link to an endless device", [&] { fs::create_symlink("/dev/zero", path); }}}) {
        SCOPED_TRACE(c.name);
        // remove_all deletes a link itself and not its target, so the link to the device goes and
        // the device stays. The directory is made again because mkfifo and create_symlink need it.
        fs::remove_all(directory());
        fs::create_directories(directory());
        c.make();
        // Does not follow links, so the comparison afterwards is about the link and not the device
        // behind it.
        const fs::file_status before = fs::symlink_status(path);
        ofPreferences preferences("colortracker");
        // Starts as true so that the check below fails unless set really returned false.
        bool stored = true;
        CapturedOutput output = CapturedOutput::of([&] {
            EXPECT_FALSE(preferences.get("key"));
            stored = preferences.set("key", "value");
        });
        EXPECT_FALSE(stored);
        EXPECT_EQ(output.out, "");
        // Once for the read, once more for the save that failed.
        const std::string line = "OF: OF_LOG_ERROR: ofPreferences: " + path.string() + " is not a regular file\n";
        EXPECT_EQ(output.err, line + line);
        EXPECT_EQ(fs::symlink_status(path).type(), before.type());
        // Nothing may appear beside it, neither a temporary nor a copy set aside.
        EXPECT_EQ(filesIn(directory()), std::vector<fs::path>{path});
    }
}

TEST_F(PreferencesTest, OversizedFileIsKeptAside) {
    const fs::path path = directory() / "preferences";
    fs::create_directories(directory());
    { std::ofstream(path) << "key\tvalue\n"; }
    // The block above has closed the stream, so the entry is on file before the size changes. 64
    // << 20 is 67108864 bytes.
    fs::resize_file(path, 64 << 20); // the entry, then 64 MiB of zero bytes
    ofPreferences preferences("colortracker");
    CapturedOutput output = CapturedOutput::of([&] { EXPECT_FALSE(preferences.get("key")); });
    // The zero bytes would not parse either; this text shows that the size was the reason given.
    EXPECT_NE(output.out.find("is larger than"), std::string::npos) << output.out;
    std::vector<fs::path> files = filesIn(directory());
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(files[0].filename().string().rfind("preferences.corrupt-", 0), 0u) << files[0];
    // The full size shows that the file was moved as it was, not cut down.
    EXPECT_EQ(fs::file_size(files[0]), std::uintmax_t{64} << 20);
}

// A preferences file kept elsewhere and linked in stays linked: the value
// goes into the file the link names.
TEST_F(PreferencesTest, WritesThroughASymbolicLink) {
    writeFile(root_ / "dotfiles" / "tracker-preferences", "kept\tyes\n");
    fs::create_directories(directory());
    fs::create_symlink(root_ / "dotfiles" / "tracker-preferences", directory() / "preferences");
    ASSERT_TRUE(ofPreferences("colortracker").set("key", "value"));
    // Renaming a new file onto this path would have replaced the link with a plain file.
    EXPECT_TRUE(fs::is_symlink(directory() / "preferences"));
    EXPECT_EQ(readFile(root_ / "dotfiles" / "tracker-preferences"), "kept\tyes\nkey\tvalue\n");
    // The target's folder must hold no leftover temporary either.
    EXPECT_EQ(filesIn(root_ / "dotfiles"), std::vector<fs::path>{root_ / "dotfiles" / "tracker-preferences"});
}

// The linked file keeps its owner and mode (another user's, readable by
// all); a dangling link gets its target made, and stays a link.
TEST_F(PreferencesTest, LinkedFileKeepsOwnerAndModeAndADanglingLinkGetsItsTarget) {
    const fs::path target = root_ / "dotfiles" / "tracker-preferences";
    writeFile(target, "kept\tyes\n");
    // Set explicitly, since the mode of a new file depends on the umask.
    ASSERT_EQ(::chmod(target.c_str(), 0644), 0);
    // Only root may give a file to another user; anyone else checks the mode alone.
    const bool rootUser = ::geteuid() == 0;
    if (rootUser) {
        ASSERT_EQ(::chown(target.c_str(), 4321, 4322), 0);
    }
    fs::create_directories(directory());
    fs::create_symlink(target, directory() / "preferences");
    CapturedOutput output = CapturedOutput::of([&] { ASSERT_TRUE(ofPreferences("colortracker").set("key", "value")); });
    EXPECT_EQ(output.out + output.err, "");
    struct stat info;
    ASSERT_EQ(::stat(target.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0644u);
    if (rootUser) {
        EXPECT_EQ(info.st_uid, 4321u);
        EXPECT_EQ(info.st_gid, 4322u);
    }

    // From here the link points at nothing, and the earlier entries are gone with the target, so
    // the file made next holds only the new one.
    fs::remove(target);
    ASSERT_TRUE(ofPreferences("colortracker").set("after", "dangling"));
    EXPECT_TRUE(fs::is_symlink(directory() / "preferences"));
    EXPECT_EQ(readFile(target), "after\tdangling\n");
}

// Two programs storing at once: every value of both survives.
TEST_F(PreferencesTest, ConcurrentWritersLoseNothing) {
    const int perWriter = 60;
    // Children, waited for with a bound: a lock never given back fails here.
    ChildProcess writers[2];
    // Both children are started before either is waited for, so that their saves can overlap.
    for (int writer = 0; writer < 2; ++writer) {
        std::string error;
        ASSERT_TRUE(writers[writer].startCall(
            [writer] {
                // With &= a failed save does not end the loop; it only turns the exit status into
                // 1.
                bool allStored = true;
                for (int i = 0; i < perWriter; ++i)
                    allStored &= ofPreferences("colortracker")
                                     .set("writer" + std::to_string(writer) + "-" + std::to_string(i), "v");
                return allStored ? 0 : 1;
            },
            error))
            << error;
    }
    for (ChildProcess& writer : writers) {
        const std::optional<ChildProcess::ExitStatus> status = writer.waitForExit(std::chrono::seconds(20));
        ASSERT_TRUE(status) << "a writer did not end within 20 s";
        EXPECT_TRUE(status->succeeded()) << status->describe();
    }
    // Looks up all 120 keys, writer0-0 to writer1-59, and counts each absent one. A save that
    // rewrote the file from an outdated reading would drop the other writer's entry and show up
    // here.
    int missing = 0;
    for (int writer = 0; writer < 2; ++writer)
        for (int i = 0; i < perWriter; ++i)
            missing += !ofPreferences("colortracker").get("writer" + std::to_string(writer) + "-" + std::to_string(i));
    EXPECT_EQ(missing, 0);
    EXPECT_EQ(filesIn(directory()).size(), 1u); // no temporary left
}

// A disk that fills up (here: a file size limit) while storing leaves the
// old file whole, removes the temporary, and says why.
TEST_F(PreferencesTest, FullDiskKeepsTheOldFile) {
    ASSERT_TRUE(ofPreferences("colortracker").set("old", "value"));
    const std::string before = readFile(directory() / "preferences");
    std::optional<ChildProcess::ExitStatus> status;
    // Run in a child because the signal setting and the size limit hold for a whole process.
    const std::string errors = standardErrorOfChild(
        [] {
            ::signal(SIGXFSZ, SIG_IGN);
            // Past this limit the kernel sends SIGXFSZ, which by default ends the process. With it
            // ignored, the write fails with EFBIG, "File too large". The one error line is well
            // below 4096 bytes, so it still fits into the file that collects standard error.
            rlimit limit{4096, 4096};
            ::setrlimit(RLIMIT_FSIZE, &limit);
            // The value alone is 100000 bytes, far over the limit. The child succeeds when the
            // save reports failure.
            return !ofPreferences("colortracker").set("big", std::string(100000, 'x'));
        },
        status);
    ASSERT_TRUE(status) << "the child did not end within its bound";
    EXPECT_TRUE(status->succeeded()) << "the store was reported as done";
    // The message names the preferences file itself, not a temporary.
    EXPECT_EQ(errors, "OF: OF_LOG_ERROR: ofPreferences: cannot write " + (directory() / "preferences").string() +
                          ": File too large\n");
    EXPECT_EQ(readFile(directory() / "preferences"), before);
    EXPECT_EQ(filesIn(directory()), std::vector<fs::path>{directory() / "preferences"});
}

// Needs no fixture: both functions are static and touch no files.
TEST(PreferencesEscapeTest, RoundTripsAndRejectsBrokenEscapes) {
    // The last two characters are a backslash and the letter n, not a newline. Escaped they become
    // two backslashes and n, while the real newline becomes one backslash and n, so the two stay
    // distinct on the way back.
    const std::string text = "a\\b\tc\nd\\n";
    EXPECT_EQ(ofPreferences::escape(text), "a\\\\b\\tc\\nd\\\\n");
    EXPECT_EQ(ofPreferences::unescape(ofPreferences::escape(text)), text);
    // A backslash needs a character after it; at the end of the text there is none, so the result
    // is empty.
    EXPECT_FALSE(ofPreferences::unescape("trailing\\"));
    EXPECT_FALSE(ofPreferences::unescape("unknown\\q"));
}

} // namespace
