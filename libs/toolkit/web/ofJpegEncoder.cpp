// ofJpegEncoder: see ofJpegEncoder.h. Layer: web.
#include "ofJpegEncoder.h"

#include <turbojpeg.h>

ofJpegEncoder::~ofJpegEncoder() {
    if (handle_ != nullptr) tjDestroy(handle_);
}

// The handle is created on the first call and reused after that.
ofResult<void> ofJpegEncoder::encode(const unsigned char* rgb, int width, int pitch, int height, int quality) {
    if (handle_ == nullptr) handle_ = tjInitCompress();
    if (handle_ == nullptr) return ofError{"cannot start the JPEG encoder"};
    const unsigned long room = tjBufSize(width, height, TJSAMP_420);
    if (room == static_cast<unsigned long>(-1)) return ofError{"the picture is too large to encode"};
    // The buffer only grows, so a smaller picture reuses the larger allocation.
    if (buffer_.size() < room) buffer_.resize(room);
    unsigned char* out = buffer_.data();
    unsigned long size = room;
    // TJFLAG_NOREALLOC keeps TurboJPEG writing into the vector's memory, which it must not
    // reallocate. That needs the worst-case size from tjBufSize, and `size` comes back as the
    // bytes written.
    if (tjCompress2(handle_, rgb, width, pitch, height, TJPF_RGB, &out, &size, TJSAMP_420, quality,
                    TJFLAG_NOREALLOC | TJFLAG_FASTDCT) != 0)
        return ofError{std::string("cannot encode the picture: ") + tjGetErrorStr2(handle_)};
    size_ = size;
    return {};
}
