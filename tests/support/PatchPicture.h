// PatchPicture: a test picture as the tracker shows it (320x240 RGB) with
// flat coloured patches on a dim background. The background's brightness
// (at most 60) keeps it out of every target window the tests use, so the
// mask holds the patches and nothing else.
#pragma once

#include <utility>
#include <vector>

#include <opencv2/core.hpp>

cv::Mat patchPicture(const std::vector<std::pair<cv::Rect, cv::Vec3b>>& patches);
