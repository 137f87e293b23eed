// The program given a frame source that cannot be used: a named pipe no one
// writes to, pictures whose header declares 60000x60000 or 12000x12000
// pixels, a device that is no camera. Each gives one line; the window runs on, answers keys
// and ends with status 0 on Escape.
#include <sys/stat.h>

#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <opencv2/core.hpp>

#include "AppUnderTest.h"
#include "ScreenModel.h"
#include "TempDirectory.h"

namespace {

std::string bigEndian(std::uint32_t value) {
    return {static_cast<char>(value >> 24), static_cast<char>(value >> 16), static_cast<char>(value >> 8),
            static_cast<char>(value)};
}

struct HostileSource {
    const char* name;
    // Makes the source in `directory`; returns its path.
    std::function<std::string(const std::string& directory)> make;
    // The one error line is "OF: OF_LOG_ERROR: <before><path><after>".
    const char* before;
    const char* after;
};
void PrintTo(const HostileSource& c, std::ostream* out) { *out << c.name; }

class HostileSourceTest : public ::testing::TestWithParam<HostileSource> {};

TEST_P(HostileSourceTest, OneLineThenTheProgramRunsOnAndEscapeEndsIt) {
    TempDirectory sources("hostile-source");
    std::string error;
    ASSERT_TRUE(sources.create(error)) << error;
    const std::string path = GetParam().make(sources.path());

    AppUnderTest app(COLORTRACKER_BINARY);
    AppUnderTest::Options options;
    options.environment["TRACKER_SOURCE"] = path;
    ASSERT_TRUE(app.start(options));

    // Keys still work: the hue half-width follows them on a black picture.
    const ScreenModel blackFrame(cv::Mat(240, 320, CV_8UC3, cv::Scalar::all(0)));
    ASSERT_TRUE(app.pressKeys({"f"}));
    ASSERT_TRUE(app.waitForScreen([&](const cv::Mat& client) {
        return blackFrame.differences(client, {60, 255, 255, 6}, ScreenModel::View::camera, std::nullopt,
                                      cv::Rect(0, 240, 720, 140));
    }));
    EXPECT_TRUE(app.quitWithEscape());
    EXPECT_EQ(app.standardError(),
              std::string("OF: OF_LOG_ERROR: ") + GetParam().before + path + GetParam().after + "\n");
}

INSTANTIATE_TEST_SUITE_P(
    Sources, HostileSourceTest,
    ::testing::Values(HostileSource{"NamedPipe",
                                    [](const std::string& directory) {
                                        const std::string path = directory + "/pipe";
                                        ::mkfifo(path.c_str(), 0600);
                                        return path;
                                    },
                                    "cannot read frame source ", ": not a regular file"},
                      HostileSource{"HugePngHeader",
                                    [](const std::string& directory) {
                                        const std::string path = directory + "/huge.png";
                                        std::ofstream(path, std::ios::binary)
                                            << "\x89PNG\r\n\x1a\n" + bigEndian(13) + "IHDR" + bigEndian(60000) +
                                                   bigEndian(60000) + std::string("\x08\x02\0\0\0", 5) +
                                                   std::string(1000, 'x');
                                        return path;
                                    },
                                    "cannot read frame source ",
                                    ": its pictures are 60000x60000, more than 8192 on a side"},
                      // A format the program does not read ahead: OpenCV's reader
                      // refuses it on its header's size, at the program's ceiling.
                      HostileSource{"LargeSunRasterHeader",
                                    [](const std::string& directory) {
                                        const std::string path = directory + "/large.ras";
                                        std::ofstream(path, std::ios::binary)
                                            << bigEndian(0x59a66a95) + bigEndian(12000) + bigEndian(12000) +
                                                   bigEndian(24) + bigEndian(0) + bigEndian(1) + bigEndian(0) +
                                                   bigEndian(0) + std::string(1000, 'x');
                                        return path;
                                    },
                                    "cannot read frame source ", ": its pictures are more than 8192 on a side"},
                      HostileSource{"DeviceThatIsNoCamera", [](const std::string&) { return std::string("/dev/null"); },
                                    "ofV4l2Grabber: ", " is not a V4L2 capture device"}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
