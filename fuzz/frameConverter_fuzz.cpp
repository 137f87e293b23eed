// Camera buffers of any bytes and length, as MJPEG, YUYV or RGB24 frames of
// any agreed size. Checked: a frame that is refused leaves the output as it
// was; nothing reads outside the buffer (AddressSanitizer).
#include <fuzzer/FuzzedDataProvider.h>

#include <linux/videodev2.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "FuzzSupport.h"
#include "ofV4l2FrameConverter.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider input(data, size);
    const std::uint32_t formats[] = {V4L2_PIX_FMT_MJPEG, V4L2_PIX_FMT_YUYV, V4L2_PIX_FMT_RGB24};
    const std::uint32_t format = input.PickValueInArray(formats);
    const int width = input.ConsumeIntegralInRange(1, 640);
    const int height = input.ConsumeIntegralInRange(1, 480);
    const std::size_t padding = input.ConsumeIntegralInRange(0, 8);
    const int outputWidth = input.ConsumeIntegralInRange(1, 96);
    const int outputHeight = input.ConsumeIntegralInRange(1, 96);
    ofV4l2FrameConverter converter;
    const std::size_t packedRow = static_cast<std::size_t>(width) * (format == V4L2_PIX_FMT_RGB24 ? 3 : 2);
    const std::size_t bytesPerLine = format == V4L2_PIX_FMT_MJPEG ? 0 : packedRow + padding;
    if (!converter.configure(format, width, height, bytesPerLine, outputWidth, outputHeight)) return 0;

    // The buffer is exactly as long as the bytes given, so that a read past
    // its end is caught.
    const std::vector<std::uint8_t> buffer = input.ConsumeRemainingBytes<std::uint8_t>();
    std::vector<unsigned char> output(static_cast<std::size_t>(outputWidth) * outputHeight * 3, 0x5a);
    const bool converted = converter.convert(buffer.data(), buffer.size(), output.data());
    if (!converted)
        fuzzCheck(std::all_of(output.begin(), output.end(), [](unsigned char c) { return c == 0x5a; }),
                  "a refused frame leaves the output untouched");
    if (format != V4L2_PIX_FMT_MJPEG)
        fuzzCheck(converted == (buffer.size() >= converter.frameBytes()), "uncompressed frames convert when whole");
    return 0;
}
