// ofImageHeader: the header layouts of the formats it knows (see
// ofImageHeader.h). Layer: video.
#include "ofImageHeader.h"

#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {
// Each byte is widened before its shift: a plain byte promotes to int, where 0x80 or more shifted
// by 24 would reach the sign bit.
std::uint32_t bigEndian32(const unsigned char* p) {
    return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | p[3];
}
std::uint32_t littleEndian32(const unsigned char* p) {
    return std::uint32_t{p[3]} << 24 | std::uint32_t{p[2]} << 16 | std::uint32_t{p[1]} << 8 | p[0];
}
std::uint32_t littleEndian24(const unsigned char* p) {
    return std::uint32_t{p[2]} << 16 | std::uint32_t{p[1]} << 8 | p[0];
}

// Length is checked before comparing, so short data gives false and is not read past. The magic is
// measured with strlen and so must hold no zero byte.
bool startsWith(const unsigned char* data, std::size_t size, const char* magic, std::size_t offset = 0) {
    const std::size_t length = std::strlen(magic);
    return size >= offset + length && std::memcmp(data + offset, magic, length) == 0;
}

std::optional<ofImageSize> pngSize(const unsigned char* data, std::size_t size) {
    // The 8-byte signature and the chunk's 4-byte length put the type at 12; width and height
    // follow at 16 and 20, hence 24 bytes.
    if (size < 24 || !startsWith(data, size, "IHDR", 12)) return std::nullopt;
    return ofImageSize{static_cast<long>(bigEndian32(data + 16)), static_cast<long>(bigEndian32(data + 20))};
}

std::optional<ofImageSize> bmpSize(const unsigned char* data, std::size_t size) {
    // The height's last byte is at offset 25.
    if (size < 26) return std::nullopt;
    const std::uint32_t infoSize = littleEndian32(data + 14);
    if (infoSize == 12) // OS/2 header: 16-bit sizes
        return ofImageSize{data[18] | data[19] << 8, data[20] | data[21] << 8};
    // Height is signed: negative for rows stored top-down.
    const auto height = static_cast<std::int32_t>(littleEndian32(data + 22));
    // Read as signed, so a stored height of -480 comes out as 480 and not as about four billion.
    const auto width = static_cast<std::int32_t>(littleEndian32(data + 18));
    return ofImageSize{std::labs(width), height < 0 ? -static_cast<long>(height) : height};
}

std::optional<ofImageSize> webpSize(const unsigned char* data, std::size_t size) {
    // 30 bytes cover the furthest field read below, which ends at offset 29 in both the lossy and
    // the extended layout.
    if (size < 30 || !startsWith(data, size, "WEBP", 8)) return std::nullopt;
    if (startsWith(data, size, "VP8 ", 12)) // lossy: 14-bit sizes after the key frame start code
        return ofImageSize{(data[26] | data[27] << 8) & 0x3FFF, (data[28] | data[29] << 8) & 0x3FFF};
    // The two sizes are packed in one little-endian word after a signature byte at 20: width in
    // the low 14 bits, height in the next 14. A stored 639 means 640.
    if (startsWith(data, size, "VP8L", 12)) { // lossless: 14 bits each, minus one
        const std::uint32_t bits = littleEndian32(data + 21);
        return ofImageSize{static_cast<long>((bits & 0x3FFF) + 1), static_cast<long>(((bits >> 14) & 0x3FFF) + 1)};
    }
    if (startsWith(data, size, "VP8X", 12)) // extended: 24 bits each, minus one
        return ofImageSize{static_cast<long>(littleEndian24(data + 24) + 1),
                           static_cast<long>(littleEndian24(data + 27) + 1)};
    return std::nullopt;
}

// P1..P6: magic, then width and height as decimal text, with blanks and
// comments ("#" to the end of the line) between the fields.
std::optional<ofImageSize> netpbmSize(const unsigned char* data, std::size_t size) {
    std::size_t at = 2;
    long fields[2] = {0, 0};
    for (long& field : fields) {
        // Loops because a comment may be followed by more blanks or another comment.
        for (;;) {
            while (at < size && std::isspace(data[at])) ++at;
            if (at < size && data[at] == '#') {
                while (at < size && data[at] != '\n') ++at;
                continue;
            }
            break;
        }
        if (at == size || !std::isdigit(data[at])) return std::nullopt;
        for (; at < size && std::isdigit(data[at]); ++at) {
            // Tested before multiplying, so a field never exceeds 1,000,000,009 and fits a 32-bit
            // long however many digits follow.
            if (field > 100'000'000) return ofImageSize{field, field}; // absurd already
            field = field * 10 + (data[at] - '0');
        }
        // "640" at the very end of the data might be the start of "6400".
        if (at == size) return std::nullopt; // the number may go on
    }
    return ofImageSize{fields[0], fields[1]};
}
} // namespace

// Hops from segment to segment without looking for markers inside their contents. On false, width
// and height may already be changed, but scanStart is not.
bool ofReadJpegHeader(const unsigned char* data, std::size_t size, int& width, int& height, std::size_t& scanStart) {
    if (size < 4 || data[0] != 0xFF || data[1] != 0xD8) return false;
    width = height = 0;
    std::size_t at = 2;
    for (;;) {
        if (at + 4 > size || data[at] != 0xFF) return false;
        const unsigned char marker = data[at + 1];
        if (marker == 0xFF) { // a fill byte before the marker
            ++at;
            continue;
        }
        const std::size_t length = std::size_t{data[at + 2]} << 8 | data[at + 3];
        // The length counts its own two bytes but not the marker's, so a segment of length 17 at
        // offset 2 is followed by one at 21. Requiring the whole segment in the data keeps the
        // reads below in bounds.
        if (length < 2 || at + 2 + length > size) return false;
        // SOF0..SOF15 less DHT (C4), JPG (C8) and DAC (CC).
        if (marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC) {
            // The width's last byte is at + 8, which needs a length of 7.
            if (length < 7) return false;
            height = data[at + 5] << 8 | data[at + 6];
            width = data[at + 7] << 8 | data[at + 8];
        }
        at += 2 + length;
        // Tested after the advance, so the offset is already past the scan header.
        if (marker == 0xDA) break; // start of scan
    }
    scanStart = at;
    return true;
}

std::optional<ofImageSize> ofReadImageSize(const unsigned char* data, std::size_t size) {
    if (startsWith(data, size, "\x89PNG\r\n\x1a\n")) return pngSize(data, size);
    if (size >= 2 && data[0] == 0xFF && data[1] == 0xD8) {
        int width = 0, height = 0;
        std::size_t scanStart = 0;
        if (!ofReadJpegHeader(data, size, width, height, scanStart)) return std::nullopt;
        return ofImageSize{width, height};
    }
    if (startsWith(data, size, "BM")) return bmpSize(data, size);
    if (startsWith(data, size, "RIFF")) return webpSize(data, size);
    // The blank after the digit is required, since two characters alone are a weak signature.
    if (size >= 3 && data[0] == 'P' && data[1] >= '1' && data[1] <= '6' && std::isspace(data[2]))
        return netpbmSize(data, size);
    return std::nullopt;
}
