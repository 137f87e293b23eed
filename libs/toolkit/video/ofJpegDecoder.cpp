// ofJpegDecoder: see ofJpegDecoder.h. libjpeg reports errors through a
// callback that must not return: it jumps back to the library call, whose
// guarded part holds no object with a destructor. Buffers are sized between
// those calls, from what the library says it will write.
// Layer: video.
#include "ofJpegDecoder.h"

#include <csetjmp>
#include <cstdio> // jpeglib.h needs FILE
#include <jpeglib.h>

namespace {
bool isBoxSampling(const jpeg_decompress_struct& info) {
    if (info.jpeg_color_space != JCS_YCbCr || info.num_components != 3) return false;
    const jpeg_component_info* components = info.comp_info;
    const bool chromaWhole = components[1].h_samp_factor == 1 && components[1].v_samp_factor == 1 &&
                             components[2].h_samp_factor == 1 && components[2].v_samp_factor == 1;
    return chromaWhole && components[0].h_samp_factor == 2 &&
           (components[0].v_samp_factor == 1 || components[0].v_samp_factor == 2);
}
} // namespace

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

    bool readHeader(const std::uint8_t* data, std::size_t size) {
        if (setjmp(errors.jump)) {
            jpeg_abort_decompress(&info);
            return false;
        }
        jpeg_mem_src(&info, data, static_cast<unsigned long>(size));
        return jpeg_read_header(&info, TRUE) == JPEG_HEADER_OK;
    }

    // Starts decoding to raw planes or to RGB rows; false on an error.
    bool start(bool rawPlanes) {
        if (setjmp(errors.jump)) {
            jpeg_abort_decompress(&info);
            return false;
        }
        // jpeg_read_header has set the defaults: full size, RGB rows.
        if (rawPlanes)
            info.raw_data_out = TRUE;
        else
            info.out_color_space = JCS_RGB;
        jpeg_start_decompress(&info);
        return true;
    }

    // Reads every row group of the planes; rows[c] holds a pointer to each
    // row of component c. False on an error.
    bool readPlanes(JSAMPARRAY rows[3]) {
        if (setjmp(errors.jump)) {
            jpeg_abort_decompress(&info);
            return false;
        }
        const JDIMENSION groupLines = static_cast<JDIMENSION>(info.max_v_samp_factor * DCTSIZE);
        for (JDIMENSION group = 0; info.output_scanline < info.output_height; group++) {
            JSAMPARRAY groupRows[3];
            for (int c = 0; c < 3; c++) groupRows[c] = rows[c] + group * info.comp_info[c].v_samp_factor * DCTSIZE;
            if (jpeg_read_raw_data(&info, groupRows, groupLines) == 0) {
                jpeg_abort_decompress(&info);
                return false;
            }
        }
        jpeg_finish_decompress(&info);
        return true;
    }

    // Reads every RGB row into `target`, rows `stride` bytes apart; false on
    // an error.
    bool readRows(std::uint8_t* target, std::size_t stride) {
        if (setjmp(errors.jump)) {
            jpeg_abort_decompress(&info);
            return false;
        }
        while (info.output_scanline < info.output_height) {
            JSAMPROW row = target + info.output_scanline * stride;
            if (jpeg_read_scanlines(&info, &row, 1) == 0) {
                jpeg_abort_decompress(&info);
                return false;
            }
        }
        jpeg_finish_decompress(&info);
        return true;
    }
};

ofJpegDecoder::ofJpegDecoder() = default;
ofJpegDecoder::~ofJpegDecoder() = default;

ofJpegDecoder::Result ofJpegDecoder::decode(const std::uint8_t* data, std::size_t size, int maxWidth, int maxHeight,
                                            std::uint8_t* rgb, int outputWidth, int outputHeight) {
    if (!library_) library_ = std::make_unique<Library>();
    jpeg_decompress_struct& info = library_->info;
    if (!library_->readHeader(data, size)) return Result::failed;
    const int width = static_cast<int>(info.image_width), height = static_cast<int>(info.image_height);
    if (width > maxWidth || height > maxHeight) {
        jpeg_abort_decompress(&info);
        return Result::failed;
    }
    const bool boxWay = isBoxSampling(info) && ofYccBoxConverter::handles(width, height, outputWidth, outputHeight);
    if (!library_->start(boxWay)) return Result::failed;

    if (boxWay) {
        // libjpeg writes whole blocks: the planes cover every row group and
        // every block column, past the picture's edges. Their rows are laid
        // out again only when the layout changes.
        std::size_t strides[3];
        for (int c = 0; c < 3; c++) {
            const jpeg_component_info& component = info.comp_info[c];
            const std::size_t blockColumns = (component.width_in_blocks + component.h_samp_factor - 1) /
                                             component.h_samp_factor * component.h_samp_factor;
            const std::size_t rows = static_cast<std::size_t>(info.total_iMCU_rows) * component.v_samp_factor * DCTSIZE;
            strides[c] = blockColumns * DCTSIZE;
            if (planes_[c].size() == strides[c] * rows && rowPointers_[c].size() == rows) continue;
            planes_[c].resize(strides[c] * rows);
            rowPointers_[c].resize(rows);
            for (std::size_t row = 0; row < rows; row++) rowPointers_[c][row] = planes_[c].data() + row * strides[c];
        }
        // The component table goes with the picture's memory at the end of
        // the read.
        const bool chromaHalfHeight = info.comp_info[0].v_samp_factor == 2;
        JSAMPARRAY rows[3] = {rowPointers_[0].data(), rowPointers_[1].data(), rowPointers_[2].data()};
        if (!library_->readPlanes(rows)) return Result::failed;
        ofYccPlanes ycc;
        ycc.luma = planes_[0].data();
        ycc.lumaStride = strides[0];
        ycc.blue = planes_[1].data();
        ycc.red = planes_[2].data();
        ycc.chromaStride = strides[1];
        ycc.width = width;
        ycc.height = height;
        ycc.chromaHalfHeight = chromaHalfHeight;
        boxConverter_.convert(ycc, rgb, outputWidth, outputHeight);
        return Result::intoOutput;
    }

    picture_.create(static_cast<int>(info.output_height), static_cast<int>(info.output_width), CV_8UC3);
    return library_->readRows(picture_.data, picture_.step) ? Result::intoFullPicture : Result::failed;
}
