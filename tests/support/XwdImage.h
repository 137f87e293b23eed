// XwdImage: a screenshot in the X Window Dump format, as `xwd` writes it,
// decoded into 8-bit RGB pixels.
//
// Reads ZPixmap dumps of TrueColor or DirectColor visuals with 16, 24 or 32
// bits per pixel in either byte order (what Xvfb gives); the colour masks
// of the header place the channels. Other formats are refused with a reason.
// Grabbing and decoding the 1024x768 root of an Xvfb takes 35 to 65 ms.
#pragma once

#include <string>

#include <opencv2/core.hpp>

class XwdImage {
public:
    // Decodes a complete dump; false with the reason in `error`.
    bool decode(const std::string& dump, std::string& error);
    // Runs `xwd -root` on the display, with its Xauthority file, and decodes its output.
    bool grabRoot(const std::string& display, const std::string& authority, std::string& error);

    int width() const { return pixels_.cols; }
    int height() const { return pixels_.rows; }
    // 8-bit, 3 channels in the order R, G, B.
    const cv::Mat& pixels() const { return pixels_; }

private:
    cv::Mat pixels_;
};
