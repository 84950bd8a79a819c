// URI payloads: copies own their bytes, wraps borrow them, managed and handed-over
// buffers are released by their own deleter exactly once, after any moves.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "Src/Common/UriData.h"

using BV::UriData;

namespace {

// A message of the protocol-buffers shape: its size and an array serializer.
struct FakeMessage {
    std::string bytes;
    size_t ByteSizeLong() const { return bytes.size(); }
    bool SerializeToArray(void* out, int size) const {
        std::memcpy(out, bytes.data(), size_t(size));
        return true;
    }
};

}  // namespace

TEST(UriData, CopiesWrapsAndEmptyPayloads) {
    const char text[] = "payload";
    UriData copied = UriData::copy(text, 7);
    EXPECT_NE(copied.getDataBuffer().first, text);
    EXPECT_EQ(std::string(copied.getDataBuffer().first, copied.getDataBuffer().second), "payload");
    UriData none = UriData::copy(text, 0);
    EXPECT_NE(none.getDataBuffer().first, nullptr);  // still an array of its own
    EXPECT_EQ(none.getDataBuffer().second, 0u);
    UriData wrapped = UriData::wrap(text, 3);
    EXPECT_EQ(wrapped.getDataBuffer().first, text);
    EXPECT_EQ(wrapped.getDataBuffer().second, 3u);
    UriData empty = UriData::empty();
    EXPECT_EQ(empty.getDataBuffer().first, nullptr);
    EXPECT_EQ(empty.getDataBuffer().second, 0u);

    EXPECT_EQ(UriData::fromProtobufMessage(FakeMessage{}).getDataBuffer().second, 0u);
    UriData message = UriData::fromProtobufMessage(FakeMessage{"\x08\x01"});
    EXPECT_EQ(std::string(message.getDataBuffer().first, message.getDataBuffer().second), "\x08\x01");
}

TEST(UriData, TheLastOwnerReleasesOnceWithItsDeleter) {
    int released = 0;
    static char buffer[4] = "abc";
    {
        UriData managed = UriData::manage(buffer, 3, [&](const char* p) {
            EXPECT_EQ(p, buffer);
            ++released;
        });
        UriData moved = std::move(managed);
        UriData again = std::move(moved);
        EXPECT_EQ(released, 0);
        EXPECT_EQ(again.getDataBuffer().first, buffer);
    }
    EXPECT_EQ(released, 1);
    {
        UriData handed = UriData::transfer(UriData::Pointer(buffer, [&](const char*) { ++released; }), 3);
        UriData target = UriData::empty();
        target = std::move(handed);
    }
    EXPECT_EQ(released, 2);
}
