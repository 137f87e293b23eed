// PatchPicture: see PatchPicture.h.
#include "PatchPicture.h"

cv::Mat patchPicture(const std::vector<std::pair<cv::Rect, cv::Vec3b>>& patches) {
    cv::Mat picture(240, 320, CV_8UC3);
    // Integer division makes a slow ramp, red 30 to 49 and green 30 to 44. Patches must lie inside
    // the picture; later ones cover earlier ones.
    for (int y = 0; y < picture.rows; ++y)
        for (int x = 0; x < picture.cols; ++x) picture.at<cv::Vec3b>(y, x) = cv::Vec3b(30 + x / 16, 30 + y / 16, 60);
    for (const auto& [rect, colour] : patches) picture(rect).setTo(cv::Scalar(colour[0], colour[1], colour[2]));
    return picture;
}
