#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "platform/xpc/XpcLinux.h"
#include "platform/xpc/XpcObject.h"
#include "platform/xpc/XpcWire.h"

namespace {

using Platform::Xpc::Wire::decode;
using Platform::Xpc::Wire::encode;

bool fdIsOpen(int fd) { return ::fcntl(fd, F_GETFD) != -1; }

TEST(XpcWire, RoundTripKeepsEveryValueKind) {
  xpc_object_t message = xpc_dictionary_create(nullptr, nullptr, 0);
  xpc_dictionary_set_int64(message, "i", -7);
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
  std::vector<int> fds = {::fcntl(encoded.fds[0], F_DUPFD_CLOEXEC, 0)};  // as the kernel would pass it
  xpc_object_t decoded = decode(encoded.bytes.data(), encoded.bytes.size(), fds);
  ASSERT_NE(decoded, nullptr);
  EXPECT_EQ(xpc_dictionary_get_int64(decoded, "i"), -7);
  EXPECT_EQ(xpc_dictionary_get_uint64(decoded, "u"), 1ull << 63);
  EXPECT_TRUE(xpc_dictionary_get_bool(decoded, "b"));
  EXPECT_STREQ(xpc_dictionary_get_string(decoded, "s"), "Quor Camera");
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

  for (auto o : {decoded, message, inner, array, number, surface}) xpc_release(o);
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
  cases.push_back({"truncated", std::vector<uint8_t>(good.bytes.begin(), good.bytes.end() - 3)});
  auto badMagic = good.bytes;
  badMagic[0] ^= 0xFF;
  cases.push_back({"bad magic", badMagic});
  auto trailing = good.bytes;
  trailing.push_back(0);
  cases.push_back({"trailing bytes", trailing});
  xpc_object_t flagOnly = xpc_dictionary_create(nullptr, nullptr, 0);
  xpc_dictionary_set_bool(flagOnly, "asWriter", true);
  Platform::Xpc::Wire::Encoded flagEncoded;
  ASSERT_TRUE(encode(flagOnly, flagEncoded));
  xpc_release(flagOnly);
  auto badBool = flagEncoded.bytes;
  badBool.back() = 2;
  cases.push_back({"bool out of range", badBool});
  auto hugeCount = good.bytes;
  hugeCount[17] = 0xFF;  // the root dictionary's entry count
  cases.push_back({"count beyond the packet", hugeCount});

  for (auto& c : cases) {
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
  ASSERT_EQ(encoded.fds.size(), 2u);
  // A sender claiming the same descriptor twice would make two owners.
  std::vector<int> fds = {::dup(memfd)};
  auto bytes = encoded.bytes;
  // Point the second surface at index 0 as well.
  for (size_t i = bytes.size() - 24 - 4; i < bytes.size() - 24; ++i) bytes[i] = 0;
  EXPECT_EQ(decode(bytes.data(), bytes.size(), fds), nullptr);
  xpc_release(message);
  xpc_release(surface);
  ::close(memfd);
}

}  // namespace
