// ofPreferences: location, round trip of any bytes, corrupt files kept aside,
// and a directory that cannot be made.
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include <gtest/gtest.h>

#include "CapturedOutput.h"
#include "TempDirectory.h"
#include "ofPreferences.h"

namespace fs = std::filesystem;

namespace {
std::string readFile(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

void writeFile(const fs::path& path, const std::string& contents) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << contents;
}

std::vector<fs::path> filesIn(const fs::path& directory) {
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(directory)) files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    return files;
}

class PreferencesTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string error;
        ASSERT_TRUE(temporary.create(error)) << error;
        root = temporary.path();
        ::setenv("XDG_CONFIG_HOME", (root / "config").c_str(), 1);
        ::setenv("HOME", (root / "home").c_str(), 1);
    }
    void TearDown() override {
        ::unsetenv("XDG_CONFIG_HOME");
        if (savedHome) {
            ::setenv("HOME", savedHome->c_str(), 1);
        } else {
            ::unsetenv("HOME");
        }
    }

    TempDirectory temporary{"preferences-test"};
    fs::path root;
    std::optional<std::string> savedHome = std::getenv("HOME") ? std::optional<std::string>(std::getenv("HOME"))
                                                                : std::nullopt;
    fs::path directory() const { return root / "config" / "colortracker"; }
};

TEST_F(PreferencesTest, KeepsAnyBytesAcrossInstancesInAPrivateDirectory) {
    using namespace std::string_literals;
    const std::string oddKey = "ofVideoSettings-Cam\\era\t\"1\"-in\nput\0x"s;
    const std::string oddValue = "Brightness=10\nWhite\\Balance\t=\r4000\n\0\xff\xfe"s;
    ofPreferences writer;
    CapturedOutput output = CapturedOutput::of([&] {
        EXPECT_FALSE(writer.get("absent"));
        ASSERT_TRUE(writer.set(oddKey, oddValue));
        ASSERT_TRUE(writer.set("second", ""));
        ASSERT_TRUE(writer.set("second", "replaced"));
    });
    EXPECT_EQ(output.out + output.err, "");

    ofPreferences reader;
    EXPECT_EQ(reader.get(oddKey), oddValue);
    EXPECT_EQ(reader.get("second"), "replaced");
    EXPECT_FALSE(reader.get("absent"));
    EXPECT_EQ(reader.getFilePath(), (directory() / "preferences").string());
    EXPECT_EQ(filesIn(directory()), std::vector<fs::path>{directory() / "preferences"}); // no temporary left
    struct stat info;
    ASSERT_EQ(::stat(directory().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
}

TEST_F(PreferencesTest, FallsBackToHomeConfigUnlessConfigHomeIsAbsolute) {
    for (const char* configHome : {static_cast<const char*>(nullptr), "", "relative/config"}) {
        if (configHome == nullptr) {
            ::unsetenv("XDG_CONFIG_HOME");
        } else {
            ::setenv("XDG_CONFIG_HOME", configHome, 1);
        }
        EXPECT_EQ(ofPreferences("tracker").getFilePath(), (root / "home/.config/tracker/preferences").string())
            << (configHome ? configHome : "unset");
    }
    ASSERT_TRUE(ofPreferences("tracker").set("key", "value"));
    EXPECT_EQ(readFile(root / "home/.config/tracker/preferences"), "key\tvalue\n");
}

TEST_F(PreferencesTest, KeepsACorruptFileAsideWithOneWarning) {
    const std::string corrupt = "good\tentry\nno tab on this line\n";
    writeFile(directory() / "preferences", corrupt);
    ofPreferences preferences;
    CapturedOutput output = CapturedOutput::of([&] {
        EXPECT_FALSE(preferences.get("good"));
        EXPECT_TRUE(preferences.set("key", "value"));
    });

    EXPECT_EQ(output.err, "");
    EXPECT_EQ(output.out.rfind("OF: OF_LOG_WARNING: ofPreferences: ", 0), 0u) << output.out;
    EXPECT_EQ(std::count(output.out.begin(), output.out.end(), '\n'), 1);
    std::vector<fs::path> files = filesIn(directory());
    ASSERT_EQ(files.size(), 2u);
    EXPECT_EQ(files[0].filename(), "preferences");
    EXPECT_EQ(files[1].filename().string().rfind("preferences.corrupt-", 0), 0u) << files[1];
    EXPECT_NE(output.out.find(files[1].string()), std::string::npos);
    EXPECT_EQ(readFile(files[1]), corrupt);
    EXPECT_EQ(preferences.get("key"), "value");
}

TEST_F(PreferencesTest, BadEscapesCountAsCorrupt) {
    for (const char* line : {"key\tvalue\\\n", "key\tva\\xlue\n", "\tvalue\n"}) {
        writeFile(directory() / "preferences", line);
        CapturedOutput output = CapturedOutput::of([&] { EXPECT_FALSE(ofPreferences().get("key")); });
        EXPECT_NE(output.out.find("cannot be parsed"), std::string::npos) << line;
        EXPECT_FALSE(fs::exists(directory() / "preferences")) << line;
        fs::remove_all(directory());
    }
}

TEST_F(PreferencesTest, UnwritableDirectoryGivesOneErrorAndRunsOn) {
    // Running as root ignores permission bits, so the directory is made
    // impossible instead: its parent is a regular file.
    writeFile(root / "blocker", "not a directory");
    ::setenv("XDG_CONFIG_HOME", (root / "blocker" / "config").c_str(), 1);
    ofPreferences preferences;
    bool stored = true;
    CapturedOutput output = CapturedOutput::of([&] {
        stored = preferences.set("key", "value");
        EXPECT_FALSE(preferences.get("key"));
    });

    EXPECT_FALSE(stored);
    EXPECT_EQ(output.out, "");
    EXPECT_EQ(output.err, "OF: OF_LOG_ERROR: ofPreferences: cannot create directory " +
                              (root / "blocker" / "config").string() + ": Not a directory\n");
    EXPECT_EQ(readFile(root / "blocker"), "not a directory");
}

TEST(PreferencesEscapeTest, RoundTripsAndRejectsBrokenEscapes) {
    const std::string text = "a\\b\tc\nd\\n";
    EXPECT_EQ(ofPreferences::escape(text), "a\\\\b\\tc\\nd\\\\n");
    EXPECT_EQ(ofPreferences::unescape(ofPreferences::escape(text)), text);
    EXPECT_FALSE(ofPreferences::unescape("trailing\\"));
    EXPECT_FALSE(ofPreferences::unescape("unknown\\q"));
}

} // namespace
