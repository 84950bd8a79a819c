/*
 * Tests the packet format that carries XPC messages over Linux, together with the object calls
 * that build and read them. Messages go through encode to bytes plus descriptors and back through
 * decode. Packets that encode would not produce are made by patching its output or are written out
 * with the Packet builder. Limits are tried at the last accepted value and one step past it, on
 * both sides. Descriptors are followed by number: a decoded surface owns the one it names, and a
 * refused packet must leave none open.
 */
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>

#include "platform/xpc/XpcLinux.h"
#include "platform/xpc/internal/XpcObject.h"
#include "platform/xpc/internal/XpcWire.h"

namespace {

using Platform::Xpc::Wire::decode;
using Platform::Xpc::Wire::encode;

// F_GETFD fails on a number that is not open, so -1 means closed. Numbers are reused, so call this
// right after the decode, before anything else opens a descriptor.
bool fdIsOpen(int fd) { return ::fcntl(fd, F_GETFD) != -1; }

// A packet written byte by byte, as a peer of any make could send it.
struct Packet {
    // Type tags as they stand on the wire, counting up from 1 to SURFACE at 7. Their order is part
    // of the format, so inserting one in the middle would renumber those after it.
    enum : uint8_t { DICTIONARY = 1, ARRAY, INT64, UINT64, BOOL, STRING, SURFACE };
    // Writes the fixed header of 4 + 1 + 1 + 2 + 8 = 16 bytes, so the root value's tag lands at
    // offset 16 and its count at 17.
    explicit Packet(uint8_t flags = 0, uint64_t token = 0) {
        put(uint32_t(0x43505851));
        put(uint8_t(1));
        put(flags);
        put(uint16_t(0));
        put(token);
    }
    template <typename T>
    Packet& put(T v) {
        // Copies the value in host byte order and at the width of T. The casts at the call sites
        // therefore decide how many bytes go out; a plain int would add four.
        auto* p = reinterpret_cast<const uint8_t*>(&v);
        bytes.insert(bytes.end(), p, p + sizeof v);
        return *this;
    }
    Packet& text(const std::string& s) {
        // A 4-byte length and then the raw characters, with no terminator. Going by size rather
        // than by NUL lets a test put a NUL inside the text.
        put(uint32_t(s.size()));
        bytes.insert(bytes.end(), s.begin(), s.end());
        return *this;
    }
    // Writes just the tag and the count. The caller appends that many key and value pairs, and
    // nothing checks that the two agree.
    Packet& dictionary(uint32_t entries) { return put(uint8_t(DICTIONARY)).put(entries); }
    Packet& number(int64_t v) { return put(uint8_t(INT64)).put(v); }
    Packet& string(const std::string& s) { return put(uint8_t(STRING)).text(s); }
    xpc_object_t decode() {
        // For packets that arrive without descriptors. The call below is qualified because inside
        // this struct the plain name decode means this method.
        std::vector<int> none;
        return Platform::Xpc::Wire::decode(bytes.data(), bytes.size(), none);
    }
    std::vector<uint8_t> bytes;
};

// Dictionaries nested `levels` deep inside the root: {"d": {"d": ... {}}}.
Packet nestedPacket(int levels) {
    Packet p;
    for (int i = 0; i < levels; ++i)
        p.dictionary(1).text("d");
    // The innermost dictionary is empty and there are no end markers, so this closes all levels.
    // With levels = 2 the packet holds three dictionaries, the root included.
    p.dictionary(0);
    return p;
}

// The same shape as nestedPacket, but built from the inside out as live objects. The caller owns
// the returned root.
xpc_object_t nestedMessage(int levels) {
    xpc_object_t inner = xpc_dictionary_create(nullptr, nullptr, 0);
    for (int i = 0; i < levels; ++i) {
        xpc_object_t outer = xpc_dictionary_create(nullptr, nullptr, 0);
        xpc_dictionary_set_value(outer, "d", inner);
        // The outer dictionary holds its own reference by now, so dropping this one leaves it as
        // the sole owner and releasing the root frees the whole chain.
        xpc_release(inner);
        inner = outer;
    }
    return inner;
}

TEST(XpcWire, RoundTripKeepsEveryValueKind) {
    xpc_object_t message = xpc_dictionary_create(nullptr, nullptr, 0);
    xpc_dictionary_set_int64(message, "i", -7);
    // The top bit does not fit in a signed 64-bit value, so mixing up the two integer kinds would
    // show.
    xpc_dictionary_set_uint64(message, "u", 1ull << 63);
    xpc_dictionary_set_bool(message, "b", true);
    xpc_dictionary_set_string(message, "s", "Quor Camera");
    xpc_object_t inner = xpc_dictionary_create(nullptr, nullptr, 0);
    xpc_dictionary_set_uint64(inner, "w", 1280);
    xpc_object_t array = xpc_array_create(&inner, 1);
    xpc_object_t number = xpc_int64_create(5);
    xpc_array_append_value(array, number);
    xpc_dictionary_set_value(message, "list", array);
    int memfd = ::memfd_create("t", MFD_CLOEXEC);
    xpc_object_t surface = Platform::Xpc::surfaceCreate(memfd, {4, 2, 24, 24});
    xpc_dictionary_set_value(message, "frame", surface);

    Platform::Xpc::Wire::Encoded encoded;
    ASSERT_TRUE(encode(message, encoded));
    ASSERT_EQ(encoded.fds.size(), 1u);
    // decode takes ownership of the descriptors it is given, so it gets a duplicate and not the
    // number that encoded still lists.
    std::vector<int> fds = {::fcntl(encoded.fds[0], F_DUPFD_CLOEXEC, 0)};  // as the kernel would pass it
    xpc_object_t decoded = decode(encoded.bytes.data(), encoded.bytes.size(), fds);
    ASSERT_NE(decoded, nullptr);
    EXPECT_EQ(xpc_dictionary_get_int64(decoded, "i"), -7);
    EXPECT_EQ(xpc_dictionary_get_uint64(decoded, "u"), 1ull << 63);
    EXPECT_TRUE(xpc_dictionary_get_bool(decoded, "b"));
    EXPECT_STREQ(xpc_dictionary_get_string(decoded, "s"), "Quor Camera");
    // Values fetched from a container are borrowed. Neither list nor frame is released below; both
    // go away with decoded.
    xpc_object_t list = xpc_dictionary_get_value(decoded, "list");
    ASSERT_EQ(xpc_array_get_count(list), 2u);
    EXPECT_EQ(xpc_dictionary_get_uint64(xpc_array_get_value(list, 0), "w"), 1280u);
    EXPECT_EQ(xpc_int64_get_value(xpc_array_get_value(list, 1)), 5);
    xpc_object_t frame = xpc_dictionary_get_value(decoded, "frame");
    EXPECT_GE(Platform::Xpc::surfaceGetFd(frame), 0);
    EXPECT_EQ(Platform::Xpc::surfaceGetInfo(frame).width, 4u);
    // A wrong-typed or missing key reads as zero.
    EXPECT_EQ(xpc_dictionary_get_int64(decoded, "s"), 0);
    EXPECT_EQ(xpc_dictionary_get_string(decoded, "missing"), nullptr);

    for (auto o : {decoded, message, inner, array, number, surface})
        xpc_release(o);
    ::close(memfd);
}

// Malformed packets are refused, and every descriptor that came with them
// is closed.
TEST(XpcWire, MalformedPacketsAreRefusedAndTheirDescriptorsClosed) {
    xpc_object_t message = xpc_dictionary_create(nullptr, nullptr, 0);
    xpc_dictionary_set_int64(message, "command", 1);
    xpc_dictionary_set_bool(message, "asWriter", true);
    Platform::Xpc::Wire::Encoded good;
    ASSERT_TRUE(encode(message, good));
    xpc_release(message);

    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
    };
    std::vector<Case> cases;
    cases.push_back({"empty", {}});
    // Three bytes are fewer than either entry takes up, so the packet ends inside its last entry
    // whichever one that is.
    cases.push_back({"truncated", std::vector<uint8_t>(good.bytes.begin(), good.bytes.end() - 3)});
    auto badMagic = good.bytes;
    badMagic[0] ^= 0xFF;
    cases.push_back({"bad magic", badMagic});
    auto trailing = good.bytes;
    trailing.push_back(0);
    cases.push_back({"trailing bytes", trailing});
    // A message with one entry, so that the packet's last byte is sure to belong to the bool. In
    // the two-entry message that would depend on the order of the entries.
    xpc_object_t flagOnly = xpc_dictionary_create(nullptr, nullptr, 0);
    xpc_dictionary_set_bool(flagOnly, "asWriter", true);
    Platform::Xpc::Wire::Encoded flagEncoded;
    ASSERT_TRUE(encode(flagOnly, flagEncoded));
    xpc_release(flagOnly);
    auto badBool = flagEncoded.bytes;
    ASSERT_FALSE(badBool.empty());
    badBool.back() = 2;
    cases.push_back({"bool out of range", badBool});
    auto hugeCount = good.bytes;
    // On a little-endian machine this turns the count from 2 into 255. At 5 bytes or more per
    // entry, that is far beyond what the packet holds.
    hugeCount[17] = 0xFF;  // the root dictionary's entry count
    cases.push_back({"count beyond the packet", hugeCount});

    for (auto& c : cases) {
        // Each case needs a new descriptor because the decode before it closed the last one. No
        // value in these packets refers to it, yet a refusal has to close it all the same.
        int memfd = ::memfd_create("t", MFD_CLOEXEC);
        std::vector<int> fds = {memfd};
        EXPECT_EQ(decode(c.bytes.data(), c.bytes.size(), fds), nullptr) << c.name;
        EXPECT_FALSE(fdIsOpen(memfd)) << c.name;
    }
}

TEST(XpcWire, ADescriptorIsAdoptedByOneValueOnly) {
    int memfd = ::memfd_create("t", MFD_CLOEXEC);
    xpc_object_t surface = Platform::Xpc::surfaceCreate(memfd, {1, 1, 24, 3});
    xpc_object_t message = xpc_dictionary_create(nullptr, nullptr, 0);
    xpc_dictionary_set_value(message, "a", surface);
    xpc_dictionary_set_value(message, "b", surface);
    Platform::Xpc::Wire::Encoded encoded;
    ASSERT_TRUE(encode(message, encoded));
    // The same surface sits under two keys, and the encoder sends a descriptor for each use
    // instead of sharing one.
    ASSERT_EQ(encoded.fds.size(), 2u);
    // The last value is "b"'s surface: tag, descriptor index (4 bytes), then
    // width, height, format (4 bytes each) and allocation size (8 bytes).
    const size_t secondIndexAt = encoded.bytes.size() - 24;
    uint32_t secondIndex = 0;
    std::memcpy(&secondIndex, encoded.bytes.data() + secondIndexAt, 4);
    // Confirms the offset before it is used for patching. If the layout or the order of entries
    // changes, the test stops here instead of overwriting some other field.
    ASSERT_EQ(secondIndex, 1u);

    // As sent, each value adopts its own descriptor.
    std::vector<int> fds = {::dup(memfd), ::dup(memfd)};
    // Copied before the call, so the checks do not depend on what decode does to the vector. Equal
    // numbers show that the surfaces adopt the descriptors themselves and not duplicates.
    const std::vector<int> sent = fds;
    xpc_object_t decoded = decode(encoded.bytes.data(), encoded.bytes.size(), fds);
    ASSERT_NE(decoded, nullptr);
    EXPECT_EQ(Platform::Xpc::surfaceGetFd(xpc_dictionary_get_value(decoded, "a")), sent[0]);
    EXPECT_EQ(Platform::Xpc::surfaceGetFd(xpc_dictionary_get_value(decoded, "b")), sent[1]);
    xpc_release(decoded);

    // A sender claiming the same descriptor twice would make two owners: the
    // message is refused and both descriptors are closed.
    auto bytes = encoded.bytes;
    // Changes the index of "b" from 1 to 0, so both surfaces name descriptor 0 and descriptor 1 is
    // left unclaimed.
    std::memset(bytes.data() + secondIndexAt, 0, 4);
    // New duplicates are needed, since the first pair was handed over to the message decoded
    // above.
    fds = {::dup(memfd), ::dup(memfd)};
    const std::vector<int> twice = fds;
    EXPECT_EQ(decode(bytes.data(), bytes.size(), fds), nullptr);
    EXPECT_FALSE(fdIsOpen(twice[0]));
    EXPECT_FALSE(fdIsOpen(twice[1]));
    xpc_release(message);
    xpc_release(surface);
    ::close(memfd);
}

// What the decoder takes and refuses, packet by packet: each refusal is a
// rule a peer could otherwise break.
TEST(XpcWire, DecoderEnforcesEveryLimitOfTheFormat) {
    struct Case {
        const char* name;
        Packet packet;
        bool accepted;
    };
    std::vector<Case> cases;
    // An accepted baseline: it shows that the builder's layout is right, so the refusals below
    // come from the one thing each packet changes. The chained calls return a reference, and
    // std::move lets the bytes be moved out of the temporary.
    cases.push_back({"one entry", std::move(Packet().dictionary(1).text("k").number(1)), true});
    cases.push_back({"unknown flag", std::move(Packet(4).dictionary(0)), false});
    cases.push_back(
        {"the same key twice", std::move(Packet().dictionary(2).text("k").number(1).text("k").number(2)), false});
    // The length is spelled out here, while the encoder test uses MAX_KEY_BYTES. A change to the
    // key limit has to be made in these two cases as well.
    cases.push_back(
        {"key at the limit", std::move(Packet().dictionary(1).text(std::string(1024, 'k')).number(1)), true});
    cases.push_back(
        {"key over the limit", std::move(Packet().dictionary(1).text(std::string(1025, 'k')).number(1)), false});
    cases.push_back(
        {"key with a NUL", std::move(Packet().dictionary(1).text(std::string("a\0b", 3)).number(1)), false});
    // The explicit length 3 keeps the NUL and the "b". Readers get C strings, so such a text would
    // come out as just "a".
    cases.push_back(
        {"string with a NUL", std::move(Packet().dictionary(1).text("s").string(std::string("a\0b", 3))), false});
    // The limit counts levels below the root, so the accepted packet holds MAX_DEPTH + 1
    // dictionaries.
    cases.push_back({"nesting at the limit", nestedPacket(Platform::Xpc::Wire::MAX_DEPTH), true});
    cases.push_back({"nesting past the limit", nestedPacket(Platform::Xpc::Wire::MAX_DEPTH + 1), false});
    cases.push_back({"an array at the root", std::move(Packet().put(uint8_t(Packet::ARRAY)).put(uint32_t(0))), false});
    for (auto& c : cases) {
        xpc_object_t decoded = c.packet.decode();
        EXPECT_EQ(decoded != nullptr, c.accepted) << c.name;
        // Refused packets give null here, so this loop needs xpc_release to accept null.
        xpc_release(decoded);
    }
}

TEST(XpcWire, EncoderRefusesWhatTheDecoderWouldRefuse) {
    // Takes over the caller's reference and releases it whether or not encoding worked, which lets
    // the checks below pass newly built messages straight in.
    auto encodes = [](xpc_object_t message) {
        Platform::Xpc::Wire::Encoded encoded;
        bool ok = encode(message, encoded);
        xpc_release(message);
        return ok;
    };
    EXPECT_TRUE(encodes(nestedMessage(Platform::Xpc::Wire::MAX_DEPTH)));
    EXPECT_FALSE(encodes(nestedMessage(Platform::Xpc::Wire::MAX_DEPTH + 1)));

    auto withKey = [](size_t length) {
        xpc_object_t m = xpc_dictionary_create(nullptr, nullptr, 0);
        xpc_dictionary_set_int64(m, std::string(length, 'k').c_str(), 1);
        return m;
    };
    EXPECT_TRUE(encodes(withKey(Platform::Xpc::Wire::MAX_KEY_BYTES)));
    EXPECT_FALSE(encodes(withKey(Platform::Xpc::Wire::MAX_KEY_BYTES + 1)));

    auto withText = [](size_t length) {
        xpc_object_t m = xpc_dictionary_create(nullptr, nullptr, 0);
        xpc_dictionary_set_string(m, "s", std::string(length, 's').c_str());
        return m;
    };
    // The size limit covers the whole packet. By the layout in Packet, the rest takes 16 for the
    // header, 5 for the root, 5 for the key and 5 for the string's tag and length: 31 bytes,
    // within the 64 left free. A text of the full limit leaves no room for them.
    EXPECT_TRUE(encodes(withText(Platform::Xpc::Wire::MAX_MESSAGE_BYTES - 64)));
    EXPECT_FALSE(encodes(withText(Platform::Xpc::Wire::MAX_MESSAGE_BYTES)));

    // One descriptor per surface, as many as a packet can carry.
    int memfd = ::memfd_create("t", MFD_CLOEXEC);
    xpc_object_t surface = Platform::Xpc::surfaceCreate(memfd, {1, 1, 24, 3});
    // Appends one surface count times. Since each use costs a descriptor, a single memfd is enough
    // to reach the limit.
    auto withSurfaces = [&](size_t count) {
        xpc_object_t list = xpc_array_create(nullptr, 0);
        for (size_t i = 0; i < count; ++i)
            xpc_array_append_value(list, surface);
        xpc_object_t m = xpc_dictionary_create(nullptr, nullptr, 0);
        xpc_dictionary_set_value(m, "frames", list);
        xpc_release(list);
        return m;
    };
    EXPECT_TRUE(encodes(withSurfaces(Platform::Xpc::Wire::MAX_DESCRIPTORS)));
    EXPECT_FALSE(encodes(withSurfaces(Platform::Xpc::Wire::MAX_DESCRIPTORS + 1)));
    xpc_release(surface);
    ::close(memfd);
}

TEST(XpcObjects, RepliesOnlyToRequestsAndArraysStopAtTheirEnd) {
    // Flag 1 marks a message that expects a reply, and 77 is the token that the reply must carry
    // back.
    xpc_object_t request = Packet(1, 77).dictionary(0).decode();
    ASSERT_NE(request, nullptr);
    xpc_object_t reply = xpc_dictionary_create_reply(request);
    ASSERT_NE(reply, nullptr);
    Platform::Xpc::Wire::Encoded encoded;
    ASSERT_TRUE(encode(reply, encoded));
    std::vector<int> none;
    // The reply is read back from its bytes, so the checks cover what the peer would receive and
    // not just the fields of the local object.
    xpc_object_t received = decode(encoded.bytes.data(), encoded.bytes.size(), none);
    ASSERT_NE(received, nullptr);
    EXPECT_TRUE(received->isReply);
    EXPECT_EQ(received->replyToken, 77u);
    // The same token without the flag: the flag decides whether a reply can be made, not a nonzero
    // token.
    xpc_object_t plain = Packet(0, 77).dictionary(0).decode();
    EXPECT_EQ(xpc_dictionary_create_reply(plain), nullptr);
    EXPECT_EQ(xpc_dictionary_create_reply(reply), nullptr);  // a reply is not a request
    for (auto o : {request, reply, received, plain})
        xpc_release(o);

    xpc_object_t one = xpc_int64_create(1);
    xpc_object_t array = xpc_array_create(&one, 1);
    // Pointer equality: the array keeps the object itself, not a copy. An index equal to the
    // count, or a value that is not an array, gives null.
    EXPECT_EQ(xpc_array_get_value(array, 0), one);
    EXPECT_EQ(xpc_array_get_value(array, 1), nullptr);
    EXPECT_EQ(xpc_array_get_value(one, 0), nullptr);
    xpc_release(array);
    xpc_release(one);
}

}  // namespace
