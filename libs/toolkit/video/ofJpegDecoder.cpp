// ofJpegDecoder: see ofJpegDecoder.h. libjpeg reports errors through a
// callback that must not return: it jumps back to the decode call, whose
// guarded part holds no object with a destructor.
// Layer: video.
#include "ofJpegDecoder.h"

#include <csetjmp>
#include <cstdio> // jpeglib.h needs FILE
#include <jpeglib.h>

#include <opencv2/imgproc.hpp>

struct ofJpegDecoder::Library {
    struct ErrorManager {
        jpeg_error_mgr base;
        std::jmp_buf jump;
    };
    jpeg_decompress_struct info;
    ErrorManager errors;

    Library() {
        info.err = jpeg_std_error(&errors.base);
        errors.base.error_exit = [](j_common_ptr common) {
            std::longjmp(reinterpret_cast<ErrorManager*>(common->err)->jump, 1);
        };
        errors.base.emit_message = [](j_common_ptr, int) {};
        jpeg_create_decompress(&info);
    }
    ~Library() { jpeg_destroy_decompress(&info); }

    // Reads the header and picks the scale; false on an error.
    bool start(const std::uint8_t* data, std::size_t size, int outputWidth, int outputHeight) {
        if (setjmp(errors.jump)) {
            jpeg_abort_decompress(&info);
            return false;
        }
        jpeg_mem_src(&info, data, static_cast<unsigned long>(size));
        jpeg_read_header(&info, TRUE);
        info.out_color_space = JCS_RGB;
        info.scale_denom = 8;
        for (info.scale_num = 1; info.scale_num < 8; info.scale_num *= 2) {
            // The scaled size is the full size times scale_num/8, rounded up.
            const unsigned scaledWidth = (info.image_width * info.scale_num + 7) / 8;
            const unsigned scaledHeight = (info.image_height * info.scale_num + 7) / 8;
            if (scaledWidth >= static_cast<unsigned>(outputWidth) &&
                scaledHeight >= static_cast<unsigned>(outputHeight))
                break;
        }
        jpeg_start_decompress(&info);
        return true;
    }

    // Reads every row into `target`, rows `stride` bytes apart; false on an error.
    bool readRows(std::uint8_t* target, std::size_t stride) {
        if (setjmp(errors.jump)) {
            jpeg_abort_decompress(&info);
            return false;
        }
        while (info.output_scanline < info.output_height) {
            JSAMPROW row = target + info.output_scanline * stride;
            jpeg_read_scanlines(&info, &row, 1);
        }
        jpeg_finish_decompress(&info);
        return true;
    }
};

ofJpegDecoder::ofJpegDecoder() = default;
ofJpegDecoder::~ofJpegDecoder() = default;

bool ofJpegDecoder::decode(const std::uint8_t* data, std::size_t size, std::uint8_t* rgb, int outputWidth,
                           int outputHeight) {
    if (!library) library = std::make_unique<Library>();
    if (!library->start(data, size, outputWidth, outputHeight)) return false;
    const int width = static_cast<int>(library->info.output_width);
    const int height = static_cast<int>(library->info.output_height);
    scaled.create(height, width, CV_8UC3);
    if (!library->readRows(scaled.data, scaled.step)) return false;
    cv::Mat output(outputHeight, outputWidth, CV_8UC3, rgb);
    if (scaled.size() == output.size()) {
        scaled.copyTo(output);
        return true;
    }
    const bool shrinking = width >= outputWidth && height >= outputHeight;
    cv::resize(scaled, output, output.size(), 0, 0, shrinking ? cv::INTER_AREA : cv::INTER_LINEAR);
    return true;
}
