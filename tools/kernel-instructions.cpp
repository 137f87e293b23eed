// kernel-instructions: runs one pixel pass once over a picture of random
// bytes, for scripts/count-arm64-instructions, which counts the
// instructions it executes under qemu at two picture widths.
//
// Usage: kernel-instructions PASS FORM WIDTH HEIGHT
//   PASS: none (only the set-up, to subtract), mirror, hsv, mask, masks
//   and masks4 (the masks straight from RGB, of 1 and 4 colours, whose
//   windows pass most random pixels' brightness: nearly every pixel is
//   converted whole, as hsv and then mask do), yuyv2, yuyv4, ycc2, ycc4
//   (the converters with boxes 2 or 4 wide, 2 high);
//   FORM: vector or plain (mirror, hsv, masks and masks4 choose it; the
//   other passes take their plain form for what is left over after whole
//   vector steps, so give them a width below one step).
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "ofYccBoxConverter.h"
#include "ofYuyvBoxConverter.h"
#include "ofxCvPixelKernels.h"

int main(int argc, char** argv) {
    if (argc != 5) return 2;
    const std::string pass = argv[1];
    const ofxCvSimd level = std::string(argv[2]) == "vector" ? ofxCvSimdLevel() : ofxCvSimd::none;
    const int width = std::atoi(argv[3]), height = std::atoi(argv[4]);
    const std::size_t pixels = static_cast<std::size_t>(width) * height;
    std::vector<std::uint8_t> source(4 * pixels + 64), first(4 * pixels + 64), second(pixels + 64), third(pixels + 64),
        fourth(pixels + 64);
    std::uint32_t random = 12345;
    for (auto& byte : source) {
        random = random * 1103515245 + 12345;
        byte = static_cast<std::uint8_t>(random >> 16);
    }
    if (pass == "mirror") {
        ofxCvOrientRgbRows(source.data(), 3 * width, first.data(), 3 * width, width, height, ofxCvOrientation::mirror,
                           level);
    } else if (pass == "hsv") {
        ofxCvRgbToHsvPlanes(source.data(), static_cast<int>(pixels), first.data(), second.data(), third.data(), level);
    } else if (pass == "mask") {
        for (int y = 0; y < height; y++) {
            const std::size_t row = static_cast<std::size_t>(y) * width;
            ofxCvWindowMask(source.data() + row, first.data() + row, second.data() + row, width, {40, 200}, {30, 220},
                            {20, 250}, third.data() + row);
        }
    } else if (pass == "masks" || pass == "masks4") {
        const ofxCvHsvWindow windows[4] = {{{40, 200}, {30, 220}, {20, 250}},
                                           {ofxCvByteWindow::circular(170, 190, 180), {30, 220}, {20, 250}},
                                           {{100, 140}, {30, 220}, {20, 250}},
                                           {{10, 50}, {30, 220}, {20, 250}}};
        std::uint8_t* masks[4] = {first.data(), second.data(), third.data(), fourth.data()};
        ofxCvRgbToHsvMasks(source.data(), static_cast<int>(pixels), windows, pass == "masks" ? 1 : 4, masks, level);
    } else if (pass == "yuyv2" || pass == "yuyv4") {
        const int boxWidth = pass == "yuyv2" ? 2 : 4;
        ofYuyvBoxConverter::convert(source.data(), 2 * width, width, height, first.data(), width / boxWidth,
                                    height / 2);
    } else if (pass == "ycc2" || pass == "ycc4") {
        const int boxWidth = pass == "ycc2" ? 2 : 4;
        ofYccPlanes planes;
        planes.luma = source.data();
        planes.lumaStride = width;
        planes.blue = source.data() + pixels;
        planes.red = planes.blue + pixels / 2;
        planes.chromaStride = width / 2;
        planes.width = width;
        planes.height = height;
        planes.chromaHalfHeight = true;
        ofYccBoxConverter converter;
        converter.convert(planes, first.data(), width / boxWidth, height / 2);
    } else if (pass != "none") {
        return 2;
    }
    return first[0] == 1 && third[0] == 1; // the outputs are used
}
