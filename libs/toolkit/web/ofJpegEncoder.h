// ofJpegEncoder: RGB pictures to JPEG with libjpeg-turbo's TurboJPEG API,
// into a buffer kept across pictures (sized once for the largest picture of
// its size), so encoding allocates nothing after the first picture.
// Layer: web. Needs libturbojpeg.
// Cost: about 1 ms for 640x240 at quality 80 with 4:2:0 chroma on these machines.
#pragma once

#include <cstddef>
#include <vector>

#include "ofResult.h"

class ofJpegEncoder {
public:
    ofJpegEncoder() = default;
    ~ofJpegEncoder();
    ofJpegEncoder(const ofJpegEncoder&) = delete;
    ofJpegEncoder& operator=(const ofJpegEncoder&) = delete;

    // Encodes `rgb` (rows `pitch` bytes apart); the JPEG is in data() and
    // size() until the next call.
    ofResult<void> encode(const unsigned char* rgb, int width, int pitch, int height, int quality);
    const unsigned char* data() const { return buffer_.data(); }
    std::size_t size() const { return size_; }

private:
    void* handle_ = nullptr;
    std::vector<unsigned char> buffer_;
    std::size_t size_ = 0;
};
