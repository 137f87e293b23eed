// OscCodec: OSC 1.0's encoding both ways, the one codec of the tracker's
// output (bundles written for every frame) and of its control input
// (datagrams read into messages).
// Layer: the tracker's OSC output and control input (src/osc/).
//
// The encoding: a string ends with a NUL and is padded with NULs to a
// multiple of 4 bytes; numbers are big-endian, 32-bit (i, f) or 64-bit (h,
// d, t); a blob (b) is its 32-bit length, then its bytes padded to 4. A
// message is its address ("/colortracker/keep"), its type tag string (",iff")
// and its arguments. A bundle is "#bundle", a 64-bit time tag, then its
// elements (messages or bundles), each preceded by its 32-bit length.
//
// Written here rather than through liblo, measured: liblo builds each
// message on the heap and took 5 µs more per frame for the two bundles
// than writing the bytes directly (about 4 % of a frame's processing).
// Limits: the writer writes bundles with the time tag "immediately" and the
// types s, i and f, which is all the output needs. The reader takes the
// types i f s S b h t d c r m T F N I; a message with an array or any other
// type, with bytes after its last argument, with a string not padded with
// NULs or an address that does not start with '/' is not OSC to it. Time
// tags are read past, not obeyed.
// Cost: writing copies each byte once into a buffer that only grows, so no
// frame allocates once the first has been sent; reading is one pass over
// the datagram and one vector of arguments per message.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "ofResult.h"

// Writes one bundle into `bytes` (cleared first): messages follow each other,
// each started by message() and given its arguments in the order of its
// type tags. The bundle is complete when the writer goes out of scope.
class OscBundleWriter {
public:
    explicit OscBundleWriter(std::vector<unsigned char>& bytes);
    ~OscBundleWriter() { finishMessage(); }
    OscBundleWriter(const OscBundleWriter&) = delete;
    OscBundleWriter& operator=(const OscBundleWriter&) = delete;

    // Starts a message; `types` is its type tag string (",sii").
    OscBundleWriter& message(const char* address, const char* types);
    OscBundleWriter& string(const char* text);
    OscBundleWriter& int32(std::int32_t value);
    OscBundleWriter& float32(float value);

private:
    void finishMessage();

    std::vector<unsigned char>& bytes_;
    size_t lengthAt_ = 0; // where the open message's length goes; 0: none open
};

// One argument of a message read, pointing into the datagram.
struct OscArgument {
    char type;
    const unsigned char* bytes;

    // An int32, int64, float or double as a double; nothing for other types.
    std::optional<double> number() const;
    // A string or symbol (s, S); nothing for other types.
    std::optional<std::string_view> text() const;
};

struct OscMessage {
    std::string_view address; // as it came: may hold any byte but NUL
    std::vector<OscArgument> arguments;
};

// The messages of one datagram, in order: the datagram is a message, or a
// bundle of messages and bundles nested at most `maxBundleDepth` deep. A
// fault anywhere in it gives no message at all, only the reason ("a
// datagram of 6 bytes that is no OSC message"). The messages point into
// `data`, which must outlive them.
ofResult<std::vector<OscMessage>> readOscDatagram(const unsigned char* data, size_t size, int maxBundleDepth);
