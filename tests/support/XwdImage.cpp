// XwdImage: decoder for xwd dumps (big-endian header, colour-mask pixels).
#include "XwdImage.h"

#include <chrono>
#include <cstdint>

#include "ChildProcess.h"

namespace {

// The header is 25 big-endian 32-bit fields, followed by the window name
// (to header_size), the colour table (12 bytes an entry) and the pixels.
enum HeaderField {
    // Values are positions counted in 32-bit fields, so bitsPerPixel, 11, starts at byte 44. The
    // numbers left out are fields the decoder does not use.
    headerSize = 0,
    fileVersion = 1,
    pixmapFormat = 2,
    pixmapWidth = 4,
    pixmapHeight = 5,
    byteOrder = 7,
    bitsPerPixel = 11,
    bytesPerLine = 12,
    visualClass = 13,
    redMask = 14,
    greenMask = 15,
    blueMask = 16,
    colorCount = 19,
    headerFieldCount = 25,
};
constexpr uint32_t zPixmap = 2;
constexpr uint32_t trueColor = 4;
constexpr uint32_t directColor = 5;
constexpr size_t colorEntrySize = 12;

uint32_t bigEndian32(const unsigned char* bytes) {
    // Each byte is widened to unsigned first; as a promoted int, a top byte of 128 or more would
    // not fit after the shift by 24.
    return uint32_t(bytes[0]) << 24 | uint32_t(bytes[1]) << 16 | uint32_t(bytes[2]) << 8 | uint32_t(bytes[3]);
}

// Extracts one channel through its mask and scales it to 0..255.
class Channel {
public:
    explicit Channel(uint32_t mask) : mask_(mask) {
        // Mask 0xF800 is shifted 11 times and leaves a maximum of 31. The test for zero keeps an
        // empty mask from looping forever; its maximum stays 0, which valid() refuses.
        while (mask != 0 && (mask & 1) == 0) {
            mask >>= 1;
            ++shift_;
        }
        maximum_ = mask;
    }
    // True only for an unbroken run of ones: 31 & 32 is 0, whereas a mask with a gap such as
    // binary 101 gives 5 & 6 = 4. Refusing 0 also keeps of() from dividing by zero.
    bool valid() const { return maximum_ != 0 && (maximum_ & (maximum_ + 1)) == 0; }
    unsigned char of(uint32_t pixel) const {
        const uint32_t value = (pixel & mask_) >> shift_;
        // Adding half the maximum rounds to nearest: 16 out of 31 gives (4080 + 15) / 31 = 132.
        return static_cast<unsigned char>(maximum_ == 255 ? value : (value * 255 + maximum_ / 2) / maximum_);
    }

private:
    uint32_t mask_;
    int shift_ = 0;
    uint32_t maximum_ = 0;
};

} // namespace

// Checks the header step by step before touching a pixel, and replaces the stored picture only at
// the end, so a refused dump leaves the previous one in place.
bool XwdImage::decode(const std::string& dump, std::string& error) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(dump.data());
    if (dump.size() < headerFieldCount * 4) {
        error = "xwd dump too short for its header: " + std::to_string(dump.size()) + " bytes";
        return false;
    }
    uint32_t field[headerFieldCount];
    for (int i = 0; i < headerFieldCount; ++i) field[i] = bigEndian32(bytes + 4 * i);

    if (field[fileVersion] != 7 || field[pixmapFormat] != zPixmap) {
        error = "xwd dump of version " + std::to_string(field[fileVersion]) + ", format " +
                std::to_string(field[pixmapFormat]) + ": only version 7 ZPixmap is read";
        return false;
    }
    if (field[visualClass] != trueColor && field[visualClass] != directColor) {
        error = "xwd visual class " + std::to_string(field[visualClass]) + " has no colour masks";
        return false;
    }
    const uint32_t bits = field[bitsPerPixel];
    if (bits != 16 && bits != 24 && bits != 32) {
        error = "xwd dump with " + std::to_string(bits) + " bits per pixel";
        return false;
    }
    const Channel red(field[redMask]), green(field[greenMask]), blue(field[blueMask]);
    if (!red.valid() || !green.valid() || !blue.valid()) {
        error = "xwd dump with unusable colour masks";
        return false;
    }
    const size_t width = field[pixmapWidth];
    const size_t height = field[pixmapHeight];
    const size_t stride = field[bytesPerLine];
    const size_t bytesPerPixel = bits / 8;
    // The window name is already counted in the header size: a header of 160 bytes and 256 colours
    // put the first pixel at 160 + 3072 = 3232.
    const size_t pixelStart = size_t(field[headerSize]) + size_t(field[colorCount]) * colorEntrySize;
    // Rows may be padded, so the stride can exceed the pixel bytes but not fall short of them.
    // Together the two conditions keep the reads below inside the dump.
    if (stride < width * bytesPerPixel || pixelStart + stride * height > dump.size()) {
        error = "xwd dump truncated: " + std::to_string(dump.size()) + " bytes for " + std::to_string(width) + "x" +
                std::to_string(height);
        return false;
    }

    const bool mostSignificantFirst = field[byteOrder] == 1;
    cv::Mat pixels(static_cast<int>(height), static_cast<int>(width), CV_8UC3);
    for (size_t y = 0; y < height; ++y) {
        const unsigned char* row = bytes + pixelStart + y * stride;
        auto* out = pixels.ptr<unsigned char>(static_cast<int>(y));
        for (size_t x = 0; x < width; ++x) {
            const unsigned char* source = row + x * bytesPerPixel;
            uint32_t pixel = 0;
            for (size_t i = 0; i < bytesPerPixel; ++i) {
                // In a 32-bit pixel stored most significant byte first, byte 0 is shifted by 24;
                // in the other order it is shifted by 0.
                const size_t significance = mostSignificantFirst ? bytesPerPixel - 1 - i : i;
                pixel |= uint32_t(source[i]) << (8 * significance);
            }
            out[3 * x] = red.of(pixel);
            out[3 * x + 1] = green.of(pixel);
            out[3 * x + 2] = blue.of(pixel);
        }
    }
    // Assigning a cv::Mat shares the pixel data by reference count, so nothing is copied here.
    pixels_ = pixels;
    return true;
}

bool XwdImage::grabRoot(const std::string& display, const std::string& authority, std::string& error) {
    const auto grab = ChildProcess::run({"xwd", "-root", "-silent", "-display", display}, {{"XAUTHORITY", authority}},
                                        std::chrono::seconds(10));
    if (!grab.status.succeeded()) {
        // The message carries what xwd wrote to its error output, after either the timeout or the
        // exit status.
        error = "xwd on " + display + ": " + (grab.timedOut ? "timed out" : grab.status.describe()) + " " + grab.err;
        return false;
    }
    return decode(grab.out, error);
}
