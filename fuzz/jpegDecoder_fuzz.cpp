// JPEG data of any bytes through ofJpegDecoder, the output most often a
// whole fraction (1/2 or 1/4 across, 1/1 to 1/4 down) of the size in the
// data's own header, so that damaged pictures reach the box way. Checked: a
// failed decode leaves the output untouched; the box way gives byte for byte
// what the general way's full picture shrunk by cv::resize gives, damage
// included; nothing reads or writes outside its buffer (AddressSanitizer).
// (OpenCV's imdecode is no oracle for damaged data: when its source runs
// dry it keeps the rows it had, where libjpeg's memory source ends the
// picture.)
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include <opencv2/imgproc.hpp>

#include "FuzzSupport.h"
#include "ofImageHeader.h"
#include "ofJpegDecoder.h"

namespace {
constexpr int maxWidth = 640, maxHeight = 480;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider input(data, size);
    const int boxWidth = input.ConsumeBool() ? 4 : 2;
    const int boxRows = input.ConsumeIntegralInRange(1, 4);
    const std::vector<std::uint8_t> jpeg = input.ConsumeRemainingBytes<std::uint8_t>();
    int width = 0, height = 0;
    std::size_t frameHeaderEnd = 0;
    if (!ofReadJpegHeader(jpeg.data(), jpeg.size(), width, height, frameHeaderEnd) || width <= 0 || height <= 0)
        width = height = 64;
    const int outputWidth = std::clamp(width / boxWidth, 1, 128), outputHeight = std::clamp(height / boxRows, 1, 128);

    std::vector<std::uint8_t> output(static_cast<std::size_t>(outputWidth) * outputHeight * 3, 0x5a);
    ofJpegDecoder decoder;
    const ofJpegDecoder::Result result =
        decoder.decode(jpeg.data(), jpeg.size(), maxWidth, maxHeight, output.data(), outputWidth, outputHeight);
    if (result == ofJpegDecoder::Result::failed) {
        fuzzCheck(std::all_of(output.begin(), output.end(), [](std::uint8_t c) { return c == 0x5a; }),
                  "a failed decode leaves the output untouched");
        return 0;
    }
    if (result == ofJpegDecoder::Result::intoFullPicture) return 0;

    // An output of 1 x 1 never goes the box way.
    ofJpegDecoder general;
    std::uint8_t unused[3];
    fuzzCheck(general.decode(jpeg.data(), jpeg.size(), maxWidth, maxHeight, unused, 1, 1) ==
                  ofJpegDecoder::Result::intoFullPicture,
              "what the box way reads, the general way reads");
    cv::Mat expected;
    cv::resize(general.fullPicture(), expected, cv::Size(outputWidth, outputHeight), 0, 0, cv::INTER_AREA);
    fuzzCheck(cv::norm(cv::Mat(expected.size(), CV_8UC3, output.data()), expected, cv::NORM_INF) == 0,
              "the box way gives the general way's picture");
    return 0;
}
