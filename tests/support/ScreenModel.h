// ScreenModel: what the tracker's 720x380 window must show for a given
// camera picture, settings, view and blob, pixel by pixel, and a comparison
// with a screenshot that names the differing pixels and what they belong to.
//
// The picture is given as the tracker shows it, mirrored; the model converts
// it to HSV with OpenCV, as the tracker does. The blob is given by the test
// (the box of a flat rectangle in the picture), not searched, so the model
// stays independent of the blob finder.
// Pixels on the rim of the red disc and at the corners of the blob outline,
// where rasterisation may go either way, are not compared.
// One comparison of a whole window takes about 2 ms.
#pragma once

#include <optional>
#include <string>

#include <opencv2/core.hpp>

class ScreenModel {
public:
    enum class View { camera, hsv, hue, saturation };

    struct Settings {
        int targetHue;
        int targetSat;
        int targetBri;
        int hueWidth = 5;
        int satWidth = 5;
        int briWidth = 5;
    };

    // `shown`: 320x240, 8-bit RGB, the picture as the tracker shows it.
    explicit ScreenModel(const cv::Mat& shown);

    const cv::Mat& shown() const { return shown_; }
    // The HSV conversion of the shown picture.
    const cv::Mat& hsv() const { return hsv_; }
    // 255 where all three window tests pass, else 0.
    cv::Mat mask(const Settings& settings) const;

    // Empty when `client` (RGB, at least the window's size) shows exactly what the
    // tracker draws inside `area`; else the number of differing pixels and
    // the first few.
    std::string differences(const cv::Mat& client, const Settings& settings, View view,
                            const std::optional<cv::Rect>& blob, const cv::Rect& area = windowArea()) const;
    // The whole window.
    static cv::Rect windowArea();

private:
    cv::Mat shown_;
    cv::Mat hsv_;
};
