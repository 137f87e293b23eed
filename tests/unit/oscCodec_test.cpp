// OSC's encoding both ways, against liblo as the other side: a bundle
// written here is the same bytes as liblo's, every type liblo writes is
// read back, and a datagram with a fault anywhere gives no message at all.
#include <lo/lo.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "oscCodec.h"

namespace {

// Takes over a buffer that liblo allocated with malloc: the bytes are copied out before the free,
// so the caller must not touch or free `data` afterwards.
std::vector<unsigned char> bytesOf(void* data, size_t size) {
    std::vector<unsigned char> bytes(static_cast<unsigned char*>(data), static_cast<unsigned char*>(data) + size);
    std::free(data);
    return bytes;
}

// Consumes `message`: it is freed once serialised, so a caller must neither use nor free it again.
// The null target makes liblo allocate the buffer, which bytesOf then frees.
std::vector<unsigned char> libloMessage(const char* address, lo_message message) {
    size_t size = 0;
    void* data = lo_message_serialise(message, address, nullptr, &size);
    lo_message_free(message);
    return bytesOf(data, size);
}

// A refused datagram fails the test with its reason but still returns, as an empty vector; check
// the size before indexing the result.
std::vector<OscMessage> read(const std::vector<unsigned char>& bytes, int depth = 4) {
    const ofResult<std::vector<OscMessage>> messages = readOscDatagram(bytes.data(), bytes.size(), depth);
    EXPECT_TRUE(messages) << messages.error().reason;
    return messages ? *messages : std::vector<OscMessage>{};
}

TEST(OscCodec, ABundleWrittenIsTheBytesLibloWrites) {
    std::vector<unsigned char> ours;
    {
        // The inner block ends the writer's life before `ours` is compared.
        OscBundleWriter bundle(ours);
        // The type tags are given up front, so the arguments chained after them must follow in the
        // same order and number.
        bundle.message("/tuio/2Dcur", ",ss").string("source").string("colortracker-42@studio");
        bundle.message("/tuio/2Dcur", ",sifffff").string("set").int32(-7).float32(0.25f).float32(-1.5f);
        // Continues the message begun on the line before: one string, one int and five floats in
        // all, as ",sifffff" says.
        bundle.float32(0).float32(3e9f).float32(1e-9f);
        bundle.message("/colortracker/keep", ",");
        // Both strings are exactly four characters long, so the closing NUL needs a further four
        // bytes: each takes 8, not 4.
        bundle.message("/abc", ",s").string("abcd");
    }

    // OSC's time tag for "immediately", seven zero bytes and a 1. The comparison is byte for byte,
    // so it has to equal the one the writer puts in its header.
    lo_bundle theirs = lo_bundle_new(lo_timetag{0, 1});
    lo_message source = lo_message_new();
    lo_message_add_string(source, "source");
    lo_message_add_string(source, "colortracker-42@studio");
    lo_message set = lo_message_new();
    lo_message_add_string(set, "set");
    lo_message_add_int32(set, -7);
    for (float value : {0.25f, -1.5f, 0.0f, 3e9f, 1e-9f}) lo_message_add_float(set, value);
    lo_message keep = lo_message_new();
    lo_message abc = lo_message_new();
    lo_message_add_string(abc, "abcd");
    // The order of adding is the order in the bytes, so it has to follow the writer's calls above.
    lo_bundle_add_message(theirs, "/tuio/2Dcur", source);
    lo_bundle_add_message(theirs, "/tuio/2Dcur", set);
    lo_bundle_add_message(theirs, "/colortracker/keep", keep);
    lo_bundle_add_message(theirs, "/abc", abc);
    size_t size = 0;
    void* data = lo_bundle_serialise(theirs, nullptr, &size);
    // Frees the four messages along with the bundle, so none is freed by itself; `data` is a
    // separate buffer and stays valid.
    lo_bundle_free_recursive(theirs);
    EXPECT_EQ(ours, bytesOf(data, size));

    // A writer reused starts afresh.
    { OscBundleWriter(ours).message("/a", ",i").int32(1); }
    // Header 16 ("#bundle" with its NUL, then the time tag), element length 4, "/a" padded to 4,
    // ",i" padded to 4, the int 4: 32 bytes. Anything left of the first bundle would make it more.
    EXPECT_EQ(ours.size(), 16u + 4 + 4 + 4 + 4);
}

TEST(OscCodec, ReadsEveryTypeLibloWritesAndTheNumbersOfFour) {
    lo_message message = lo_message_new();
    lo_message_add_int32(message, -123456);
    lo_message_add_float(message, 0.375f);
    lo_message_add_string(message, "sixty");
    // Five bytes, no multiple of four: three of padding follow, and the arguments after the blob
    // are read correctly only if these are skipped.
    const unsigned char blobBytes[5] = {1, 2, 3, 4, 5};
    lo_blob blob = lo_blob_new(sizeof blobBytes, blobBytes);
    lo_message_add_blob(message, blob);
    // -2^40 does not fit in 32 bits, so a reader that kept only half of it would show.
    lo_message_add_int64(message, -(std::int64_t(1) << 40));
    lo_message_add_timetag(message, lo_timetag{1, 2});
    lo_message_add_double(message, -2.5e-300);
    lo_message_add_symbol(message, "sym");
    lo_message_add_char(message, 'c');
    std::uint8_t midi[4] = {0x90, 60, 100, 0};
    lo_message_add_midi(message, midi);
    lo_message_add_true(message);
    lo_message_add_false(message);
    lo_message_add_nil(message);
    lo_message_add_infinitum(message);
    // The four types before this one carry no argument bytes; the 9 comes out only if the reader
    // took none for them.
    lo_message_add_int32(message, 9);
    const std::vector<unsigned char> bytes = libloMessage("/every/type", message);
    // The message held its own copy of the blob, so the blob is freed separately.
    lo_blob_free(blob);

    const std::vector<OscMessage> messages = read(bytes);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].address, "/every/type");
    std::string types;
    std::vector<std::string> numbers;
    for (const OscArgument& argument : messages[0].arguments) {
        types += argument.type;
        const std::optional<double> number = argument.number();
        // The "-" keeps a place for an argument that is no number, so `numbers` lines up with
        // `types` position by position.
        numbers.push_back(number ? std::to_string(*number) : "-");
    }
    EXPECT_EQ(types, "ifsbhtdScmTFNIi");
    EXPECT_EQ(numbers, (std::vector<std::string>{"-123456.000000", "0.375000", "-", "-", "-1099511627776.000000", "-",
                                                 std::to_string(-2.5e-300), "-", "-", "-", "-", "-", "-", "-",
                                                 "9.000000"}));
}

TEST(OscCodec, ADatagramWithAFaultAnywhereGivesNoMessage) {
    lo_message one = lo_message_new();
    lo_message_add_int32(one, 1);
    const std::vector<unsigned char> good = libloMessage("/a", one); // "/a\0\0" ",i\0\0" 1
    // Changes one byte of a copy, so the length stays 12 and `good` stays whole for the last
    // check. Offset 0 is the '/', 3 the address's last padding byte, 4 the ',' and 5 the type.
    const auto with = [&](size_t at, unsigned char value) {
        std::vector<unsigned char> bytes = good;
        bytes[at] = value;
        return bytes;
    };
    const auto plus = [&](std::vector<unsigned char> extra) {
        std::vector<unsigned char> bytes = good;
        bytes.insert(bytes.end(), extra.begin(), extra.end());
        return bytes;
    };
    const std::string noOsc12 = "a datagram of 12 bytes that is no OSC message";
    struct Case {
        std::string name;
        std::vector<unsigned char> bytes;
        std::string reason;
    };
    // The reason gives the length of the datagram as received: 11 with the last byte gone, 16 with
    // four added. The blob announces 8 bytes where 4 follow; the last bundle has 2 of the 4 bytes
    // of a length field after its 16-byte header.
    const std::vector<Case> cases = {
        {"empty", {}, "a datagram of 0 bytes that is no OSC message"},
        {"an address without '/'", with(0, 'a'), noOsc12},
        {"an address without its NUL", {'/', 'a', 'b', 'c'}, "a datagram of 4 bytes that is no OSC message"},
        {"padding that is not NUL", with(3, 'x'), noOsc12},
        {"no type tag string", {'/', 'a', 0, 0}, "a datagram of 4 bytes that is no OSC message"},
        {"a type tag string without ','", with(4, 'i'), noOsc12},
        {"a type not known", with(5, '['), noOsc12},
        {"an argument cut short", std::vector<unsigned char>(good.begin(), good.end() - 1),
         "a datagram of 11 bytes that is no OSC message"},
        {"bytes after the last argument", plus({0, 0, 0, 0}), "a datagram of 16 bytes that is no OSC message"},
        {"a blob longer than the datagram",
         {'/', 'a', 0, 0, ',', 'b', 0, 0, 0, 0, 0, 8, 1, 2, 3, 4},
         "a datagram of 16 bytes that is no OSC message"},
        {"a bundle's element of length 0",
         {'#', 'b', 'u', 'n', 'd', 'l', 'e', 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0},
         "a bundle whose element lengths do not add up"},
        {"a bundle's length field cut short",
         {'#', 'b', 'u', 'n', 'd', 'l', 'e', 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0},
         "a bundle whose element lengths do not add up"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // For the empty case the pointer may be null, with a size of 0.
        const ofResult<std::vector<OscMessage>> messages = readOscDatagram(c.bytes.data(), c.bytes.size(), 4);
        // Fatal, since the next line reads the error, which needs a refused result; the cases
        // after a failing one are not run.
        ASSERT_FALSE(messages);
        EXPECT_EQ(messages.error().reason, c.reason);
    }
    // The unchanged message is accepted, so the refusals of its variants come from the altered
    // bytes.
    EXPECT_EQ(read(good).size(), 1u);
}

} // namespace
