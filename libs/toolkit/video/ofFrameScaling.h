// ofFrameScaling: how every frame source scales a picture of another size to
// its frame size, chosen in one place.
// Layer: video.
#pragma once

#include <opencv2/imgproc.hpp>

// cv::resize's interpolation from a picture of `picture` size to `frame`:
// area means when the picture has more pixels than the frame (each frame
// pixel then averages the picture pixels it covers, no aliasing), bilinear
// otherwise.
inline int ofFrameInterpolation(cv::Size picture, cv::Size frame) {
    return picture.area() > frame.area() ? cv::INTER_AREA : cv::INTER_LINEAR;
}
