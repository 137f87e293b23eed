// ofImageHeader: picture sizes read from the first bytes of an image, before
// any decoder allocates anything, so that a header declaring a gigantic
// picture can be refused in microseconds.
//
// Knows PNG (IHDR), JPEG (the frame header after any number of segments),
// BMP, WebP (lossy, lossless, extended) and the netpbm family (P1..P6).
// Anything else, or a header cut short, gives nothing: the caller then
// leaves the decision to the decoder. Cost: one pass over the header bytes.
// Layer: video.
#pragma once

#include <cstddef>
#include <optional>

struct ofImageSize {
    long width = 0;
    long height = 0;
};

// The size a header of one of the formats above declares.
std::optional<ofImageSize> ofReadImageSize(const unsigned char* data, std::size_t size);

// JPEG only: the frame header's size and the offset where the first scan's
// data begins; false when the bytes do not start a JPEG or end before the scan.
bool ofReadJpegHeader(const unsigned char* data, std::size_t size, int& width, int& height, std::size_t& scanStart);
