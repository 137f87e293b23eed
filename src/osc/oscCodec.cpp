// OscCodec: see oscCodec.h.
// Layer: the tracker's OSC output and control input (src/osc/).
#include "oscCodec.h"

#include <cstring>
#include <string>

namespace {
// Reads OSC datagrams into messages and writes messages into a bundle. For reading, readElement()
// recurses through bundles and gives every other element to readMessage(), which checks the extent
// of each argument before it records a pointer to it. OscArgument::number() and text() rely on
// that and do no bounds checks of their own. For writing, OscBundleWriter appends to the caller's
// vector: message() leaves room for a length, and finishMessage() fills it in when the next
// message starts or the writer is destroyed.
constexpr char bundleTag[] = "#bundle"; // with its NUL: 8 bytes
constexpr size_t bundleHeaderBytes = 16; // the tag and the time tag

std::uint32_t bigEndian32(const unsigned char* bytes) {
    // Widened before the shift: a byte of 0x80 or more, promoted to int, would not fit after
    // moving up 24 bits.
    return std::uint32_t(bytes[0]) << 24 | std::uint32_t(bytes[1]) << 16 | std::uint32_t(bytes[2]) << 8 | bytes[3];
}

std::uint64_t bigEndian64(const unsigned char* bytes) {
    return std::uint64_t(bigEndian32(bytes)) << 32 | bigEndian32(bytes + 4);
}

template <class T, class Bits> T fromBits(Bits bits) {
    static_assert(sizeof(T) == sizeof(Bits));
    T value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

// Rounds up to a multiple of 4: 5 gives 8, and 8 stays 8. For strings the length passed includes
// the NUL, so four characters take 8 bytes.
size_t padded(size_t length) { return (length + 3) & ~size_t(3); }

// Reads the padded string at `at`, moving `at` past it; nothing when it has
// no NUL, or padding that is not NULs, within `size`.
std::optional<std::string_view> readString(const unsigned char* data, size_t size, size_t& at) {
    if (at >= size) return std::nullopt;
    const auto* start = reinterpret_cast<const char*>(data + at);
    const void* end = std::memchr(start, '\0', size - at);
    if (end == nullptr) return std::nullopt;
    const size_t length = static_cast<size_t>(static_cast<const char*>(end) - start);
    const size_t next = at + padded(length + 1);
    // Has to come before the padding loop, which would otherwise read beyond the data.
    if (next > size) return std::nullopt;
    for (size_t i = at + length; i < next; i++)
        if (data[i] != 0) return std::nullopt;
    at = next;
    return std::string_view(start, length);
}

// The bytes an argument of `type` takes at `at`, or nothing for a type not read.
std::optional<size_t> argumentBytes(char type, const unsigned char* data, size_t size, size_t at) {
    switch (type) {
    case 'i':
    case 'f':
    case 'c':
    case 'r':
    case 'm': return 4;
    case 'h':
    case 't':
    case 'd': return 8;
    case 'T':
    case 'F':
    case 'N':
    case 'I': return 0;
    case 's':
    case 'S': {
        // Works on a copy of the position, since readString() moves it; readMessage() does the
        // advancing.
        size_t end = at;
        if (!readString(data, size, end)) return std::nullopt;
        return end - at;
    }
    case 'b': {
        if (size - at < 4) return std::nullopt;
        // The length is whatever the datagram claims; readMessage() compares it with the bytes
        // left.
        return 4 + padded(bigEndian32(data + at));
    }
    default: return std::nullopt;
    }
}

std::optional<OscMessage> readMessage(const unsigned char* data, size_t size) {
    size_t at = 0;
    const std::optional<std::string_view> address = readString(data, size, at);
    if (!address || address->empty() || address->front() != '/') return std::nullopt;
    const std::optional<std::string_view> types = readString(data, size, at);
    if (!types || types->empty() || types->front() != ',') return std::nullopt;
    OscMessage message{*address, {}};
    message.arguments.reserve(types->size() - 1);
    for (const char type : types->substr(1)) {
        const std::optional<size_t> length = argumentBytes(type, data, size, at);
        // Keeps `at` from passing `size`, so that the subtraction here and in argumentBytes()
        // cannot wrap.
        if (!length || *length > size - at) return std::nullopt;
        message.arguments.push_back(OscArgument{type, data + at});
        at += *length;
    }
    if (at != size) return std::nullopt;
    return message;
}

ofResult<void> readElement(const unsigned char* data, size_t size, int depth, int maxDepth,
                           std::vector<OscMessage>& messages) {
    // The size is tested first because memcmp() reads 8 bytes. A bundle cut short of its header
    // goes to readMessage() and fails there, as '#' starts no address.
    if (size < bundleHeaderBytes || std::memcmp(data, bundleTag, sizeof bundleTag) != 0) {
        std::optional<OscMessage> message = readMessage(data, size);
        if (!message) return ofError{"a datagram of " + std::to_string(size) + " bytes that is no OSC message"};
        messages.push_back(std::move(*message));
        return {};
    }
    // Bounds the recursion. With a limit of 4, bundles at depths 0 to 3 are read and one at depth
    // 4 is refused, while a message at depth 4 has already returned above.
    if (depth == maxDepth) return ofError{"a bundle nested more than " + std::to_string(maxDepth) + " deep"};
    // Elements: each a 4-byte length, a multiple of 4, then the element.
    for (size_t at = bundleHeaderBytes; at < size;) {
        const size_t length = size - at >= 4 ? bigEndian32(data + at) : 0;
        // Fewer than 4 bytes left gave a length of 0, which is refused before the last subtraction
        // could wrap.
        if (length == 0 || length % 4 != 0 || length > size - at - 4)
            return ofError{"a bundle whose element lengths do not add up"};
        if (ofResult<void> read = readElement(data + at + 4, length, depth + 1, maxDepth, messages); !read) return read;
        at += 4 + length;
    }
    return {};
}
} // namespace

// Keeps a reference, so the vector must outlive the writer, whose destructor still fills in the
// last length.
OscBundleWriter::OscBundleWriter(std::vector<unsigned char>& bytes) : bytes_(bytes) {
    bytes_.clear();
    string(bundleTag);
    int32(0);
    int32(1); // the time tag {0, 1}: immediately
}

OscBundleWriter& OscBundleWriter::message(const char* address, const char* types) {
    finishMessage();
    // At least 16 here, after the bundle header, which is why 0 can mean that no message is open.
    lengthAt_ = bytes_.size();
    int32(0);
    string(address);
    return string(types);
}

OscBundleWriter& OscBundleWriter::string(const char* text) {
    const size_t length = std::strlen(text);
    bytes_.insert(bytes_.end(), text, text + length);
    // Adds one to four NULs: "abc" gets one and "keep" gets four.
    bytes_.insert(bytes_.end(), padded(length + 1) - length, 0);
    return *this;
}

OscBundleWriter& OscBundleWriter::int32(std::int32_t value) {
    const auto bits = static_cast<std::uint32_t>(value);
    const unsigned char big[4] = {static_cast<unsigned char>(bits >> 24), static_cast<unsigned char>(bits >> 16),
                                  static_cast<unsigned char>(bits >> 8), static_cast<unsigned char>(bits)};
    bytes_.insert(bytes_.end(), big, big + 4);
    return *this;
}

OscBundleWriter& OscBundleWriter::float32(float value) { return int32(fromBits<std::int32_t>(value)); }

void OscBundleWriter::finishMessage() {
    if (lengthAt_ == 0) return;
    // The length does not count its own 4 bytes.
    const auto length = static_cast<std::uint32_t>(bytes_.size() - lengthAt_ - 4);
    for (int i = 0; i < 4; i++) bytes_[lengthAt_ + i] = static_cast<unsigned char>(length >> (24 - 8 * i));
    lengthAt_ = 0;
}

std::optional<double> OscArgument::number() const {
    switch (type) {
    case 'i': return fromBits<std::int32_t>(bigEndian32(bytes));
    // A double holds integers exactly only up to 2^53; larger ones are rounded.
    case 'h': return static_cast<double>(fromBits<std::int64_t>(bigEndian64(bytes)));
    case 'f': return fromBits<float>(bigEndian32(bytes));
    case 'd': return fromBits<double>(bigEndian64(bytes));
    default: return std::nullopt;
    }
}

std::optional<std::string_view> OscArgument::text() const {
    // The reader has checked that it ends with a NUL within the datagram.
    if (type != 's' && type != 'S') return std::nullopt;
    return std::string_view(reinterpret_cast<const char*>(bytes));
}

ofResult<std::vector<OscMessage>> readOscDatagram(const unsigned char* data, size_t size, int maxBundleDepth) {
    std::vector<OscMessage> messages;
    if (ofResult<void> read = readElement(data, size, 0, maxBundleDepth, messages); !read) return read.error();
    return messages;
}
