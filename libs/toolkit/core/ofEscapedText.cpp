// ofEscapedText: see ofEscapedText.h.
// Layer: core.
#include "ofEscapedText.h"

#include <algorithm>

namespace {
// The length of the valid UTF-8 sequence that starts at text[at], or 0.
// Overlong forms, surrogates and code points above U+10FFFF are not valid.
size_t utf8Length(std::string_view text, size_t at, unsigned& codePoint) {
    const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[at + i]); };
    const unsigned lead = byte(0);
    size_t length;
    unsigned lowest;
    if (lead >= 0xc2 && lead <= 0xdf) {
        length = 2, lowest = 0x80, codePoint = lead & 0x1f;
    } else if (lead >= 0xe0 && lead <= 0xef) {
        length = 3, lowest = 0x800, codePoint = lead & 0x0f;
    } else if (lead >= 0xf0 && lead <= 0xf4) {
        length = 4, lowest = 0x10000, codePoint = lead & 0x07;
    } else {
        return 0;
    }
    if (text.size() - at < length) return 0;
    for (size_t i = 1; i < length; i++) {
        if ((byte(i) & 0xc0) != 0x80) return 0;
        codePoint = codePoint << 6 | (byte(i) & 0x3f);
    }
    if (codePoint < lowest || codePoint > 0x10ffff || (codePoint >= 0xd800 && codePoint <= 0xdfff)) return 0;
    return length;
}

// The line and paragraph separators (U+2028, U+2029), where editors and log
// viewers break a line, and the marks that set the direction of text
// (U+061C, U+200E, U+200F, U+202A to U+202E, U+2066 to U+2069), with
// which a line can read other than it is.
bool breaksOrTurnsALine(unsigned codePoint) {
    return codePoint == 0x061c || codePoint == 0x200e || codePoint == 0x200f ||
           (codePoint >= 0x2028 && codePoint <= 0x202e) || (codePoint >= 0x2066 && codePoint <= 0x2069);
}

void appendByteEscape(std::string& out, unsigned char byte) {
    static const char digits[] = "0123456789abcdef";
    out += "\\x";
    out += digits[byte >> 4];
    out += digits[byte & 0xf];
}
} // namespace

std::string ofEscapedText(std::string_view text, size_t maxBytes) {
    std::string out;
    out.reserve(std::min(text.size(), maxBytes));
    size_t at = 0;
    while (at < text.size()) {
        const auto byte = static_cast<unsigned char>(text[at]);
        std::string piece;
        size_t taken = 1;
        unsigned codePoint = 0;
        if (byte == '\n') {
            piece = "\\n";
        } else if (byte == '\r') {
            piece = "\\r";
        } else if (byte == '\t') {
            piece = "\\t";
        } else if (byte < 0x20 || byte == 0x7f) {
            appendByteEscape(piece, byte);
        } else if (byte < 0x80) {
            piece = static_cast<char>(byte);
        } else if ((taken = utf8Length(text, at, codePoint)) == 0) {
            taken = 1;
            appendByteEscape(piece, byte);
        } else if (codePoint <= 0x9f || breaksOrTurnsALine(codePoint)) {
            // C1 controls (CSI, OSC of the terminal, ...) and the marks above as their bytes.
            for (size_t i = 0; i < taken; i++) appendByteEscape(piece, static_cast<unsigned char>(text[at + i]));
        } else {
            piece = text.substr(at, taken);
        }
        if (out.size() + piece.size() > maxBytes) {
            return out + "... (" + std::to_string(text.size()) + " bytes)";
        }
        out += piece;
        at += taken;
    }
    return out;
}
