// The camera settings dialog in a real window: key p opens it over the
// application, Escape closes it without ending the program (the next Escape
// does, with status 0), Enter keeps the settings in the preferences file; a
// stop signal or the loss of the X server cancels it and ends the program.
// Runs dialogHost (a toolkit program over the scripted camera), which is
// built next to this test.
#include <limits.h>
#include <signal.h>
#include <unistd.h>

#include <linux/videodev2.h>

#include <filesystem>
#include <regex>
#include <string>

#include <gtest/gtest.h>
#include <opencv2/core.hpp>

#include "AppUnderTest.h"
#include "ReadFile.h"

namespace {

const std::string cameraKey = "ofVideoSettings-Fake Camera-Camera 1";
// A spot right of the picture and below the list: the dialog's backdrop
// there, the host's black background otherwise.
const cv::Point backdropSpot(700, 300);
const cv::Vec3b dialogBackdrop(24, 24, 28);

std::string hostBinary() {
    char self[PATH_MAX] = {};
    ssize_t length = readlink("/proc/self/exe", self, sizeof(self) - 1);
    std::string path(self, length > 0 ? static_cast<std::size_t>(length) : 0);
    return path.substr(0, path.rfind('/') + 1) + "dialogHost";
}

AppUnderTest::ScreenCheck dialogShown(bool shown) {
    return [shown](const cv::Mat& client) -> std::string {
        bool backdrop = client.at<cv::Vec3b>(backdropSpot) == dialogBackdrop;
        if (backdrop == shown) return "";
        return shown ? "the settings dialog is not shown" : "the settings dialog is still shown";
    };
}

// The path the host printed as "preferences: <path>".
std::string preferencesPath(const AppUnderTest& host) {
    std::smatch match;
    std::string out = host.standardOutput();
    return std::regex_search(out, match, std::regex("preferences: (.*)\n")) ? match[1].str() : "";
}

class SettingsDialogWindow : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(access(hostBinary().c_str(), X_OK), 0) << hostBinary() << " is missing: build the dialogHost target";
        ASSERT_TRUE(host_.start({}));
        ASSERT_FALSE(preferencesPath(host_).empty()) << host_.standardOutput();
        ASSERT_TRUE(host_.pressKeys({"p"}));
        ASSERT_TRUE(host_.waitForScreen(dialogShown(true)));
        // Brightness, the first control, one step up.
        ASSERT_TRUE(host_.pressKeys({"Right"}));
    }

    AppUnderTest host_{hostBinary()};
};

TEST_F(SettingsDialogWindow, EscapeClosesTheDialogAndTheProgramRunsOnUntilTheNextEscape) {
    ASSERT_TRUE(host_.pressKeys({"Escape"}));
    ASSERT_TRUE(host_.waitForScreen(dialogShown(false)));
    EXPECT_TRUE(host_.running());
    EXPECT_NE(host_.standardError().find("OF: OF_LOG_ERROR: error in  dialogue\n"), std::string::npos)
        << host_.standardError();
    EXPECT_EQ(readFile(preferencesPath(host_)), "");
    EXPECT_TRUE(host_.quitWithEscape());
}

TEST_F(SettingsDialogWindow, EnterKeepsTheSettingsInThePreferencesFile) {
    ASSERT_TRUE(host_.pressKeys({"Return"}));
    ASSERT_TRUE(host_.waitForScreen(dialogShown(false)));
    const std::string stored = readFile(preferencesPath(host_));
    EXPECT_NE(stored.find(cameraKey + "\t"), std::string::npos) << stored;
    EXPECT_NE(stored.find("Brightness=1"), std::string::npos) << stored;
    EXPECT_EQ(host_.standardError().find("OF_LOG_ERROR"), std::string::npos) << host_.standardError();
    EXPECT_TRUE(host_.quitWithEscape());
}

// The X server goes away while the dialog is open with a changed value: the
// camera gets its old value back, as on Escape, nothing is stored, and the
// host ends with status 1 and one line.
TEST_F(SettingsDialogWindow, LosingTheDisplayPutsTheOldValuesBackAndStoresNothing) {
    const std::string changed = "control " + std::to_string(V4L2_CID_BRIGHTNESS) + "=1\n";
    ASSERT_TRUE(host_.waitForOutput(changed));
    const std::string display = host_.display();
    EXPECT_TRUE(host_.loseDisplay());
    const std::string out = host_.standardOutput();
    const std::size_t change = out.find(changed);
    EXPECT_NE(out.find("control " + std::to_string(V4L2_CID_BRIGHTNESS) + "=0\n", change), std::string::npos) << out;
    EXPECT_EQ(host_.standardError(),
              "OF: OF_LOG_ERROR: lost the connection to the X display " + display + ", ending\n");
    EXPECT_FALSE(std::filesystem::exists(preferencesPath(host_)));
}

// A stop signal while the dialog is open with a changed value: the camera
// gets its old value back, as on Escape, nothing is stored, and the program
// ends with status 0.
TEST_F(SettingsDialogWindow, AStopSignalPutsTheOldValuesBackAndEndsTheProgram) {
    const std::string changed = "control " + std::to_string(V4L2_CID_BRIGHTNESS) + "=1\n";
    ASSERT_TRUE(host_.waitForOutput(changed));
    EXPECT_TRUE(host_.stopWithSignal(SIGTERM));
    const std::string out = host_.standardOutput();
    const std::size_t change = out.find(changed);
    EXPECT_NE(out.find("control " + std::to_string(V4L2_CID_BRIGHTNESS) + "=0\n", change), std::string::npos) << out;
    EXPECT_FALSE(std::filesystem::exists(preferencesPath(host_)) && readFile(preferencesPath(host_)) != "")
        << readFile(preferencesPath(host_));
}

} // namespace
