// What the window shows, compared pixel by pixel with what it must show: the
// mirrored picture, the mask, the blob's box and outline, the red disc, the
// six settings lines and black everywhere else, also after a resize.
#include <string>

#include <gtest/gtest.h>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "AppUnderTest.h"
#include "ScreenModel.h"

namespace {

using View = ScreenModel::View;

// The tracker starts with pure green as its target: (60, 255, 255) +- 5.
const ScreenModel::Settings initialSettings{60, 255, 255};
const cv::Scalar green(0, 255, 0);
// The largest green region inside the blob area window (50, 38400).
const cv::Rect blob(60, 50, 60, 80);

// A picture as the tracker shows it (mirrored), RGB: a gradient that no
// target test passes, the blob, a smaller green square that is matched but
// is not the largest region, a green speck too small to be a blob, and two
// strips that cross the brightness and the hue bounds of the target window.
cv::Mat testPicture() {
    cv::Mat picture(240, 320, CV_8UC3);
    for (int y = 0; y < picture.rows; ++y)
        for (int x = 0; x < picture.cols; ++x)
            picture.at<cv::Vec3b>(y, x) = cv::Vec3b(40 + x / 2, 20 + y / 3, 160 - x / 4);
    cv::rectangle(picture, blob, green, cv::FILLED);
    cv::rectangle(picture, cv::Rect(180, 150, 20, 20), green, cv::FILLED);
    cv::rectangle(picture, cv::Rect(250, 30, 6, 6), green, cv::FILLED);
    for (int k = 0; k < 16; ++k) {
        cv::rectangle(picture, cv::Rect(200 + k, 200, 1, 10), cv::Scalar(0, 240 + k, 0), cv::FILLED);
        cv::rectangle(picture, cv::Rect(200 + k, 215, 1, 10), cv::Scalar(0, 255, 8 * k), cv::FILLED);
    }
    return picture;
}

// The part of the window beyond 720x380 holds nothing but black.
std::string outsideLayoutNotBlack(const cv::Mat& client) {
    cv::Mat outside = client.clone();
    outside(cv::Rect(0, 0, 720, 380)).setTo(cv::Scalar::all(0));
    cv::Mat grey;
    cv::cvtColor(outside, grey, cv::COLOR_RGB2GRAY, 1);
    const int lit = cv::countNonZero(grey);
    return lit == 0 ? "" : std::to_string(lit) + " pixels outside the 720x380 layout are not black";
}

TEST(Display, DrawsPictureMaskBlobDiscAndSettingsInPlaceAlsoAfterResize) {
    const ScreenModel model(testPicture());

    AppUnderTest app(COLORTRACKER_BINARY);
    ASSERT_TRUE(app.start({model.shown(), {}, {}}));

    const auto expected = [&model](const cv::Mat& client) {
        return model.differences(client, initialSettings, View::camera, blob);
    };
    {
        SCOPED_TRACE("as opened");
        EXPECT_TRUE(app.waitForScreen(expected));
    }
    {
        SCOPED_TRACE("enlarged to 900x560");
        ASSERT_TRUE(app.resize(900, 560));
        EXPECT_TRUE(app.waitForScreen([&](const cv::Mat& client) {
            const std::string layout = expected(client);
            return layout.empty() ? outsideLayoutNotBlack(client) : layout;
        }));
    }
}

} // namespace
