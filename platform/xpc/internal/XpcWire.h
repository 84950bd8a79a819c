// The binary encoding of one message: a fixed header, then the value tree.
// Surface descriptors travel beside the bytes (SCM_RIGHTS), referred to by
// their index. Integers are in the machine's byte order: both ends of a
// Unix-domain socket run on the same machine.
#pragma once
#include <cstdint>
#include <vector>

#include "platform/xpc/xpc.h"

namespace Platform::Xpc::Wire {

constexpr size_t MAX_MESSAGE_BYTES = 64 * 1024;
constexpr size_t MAX_DESCRIPTORS = 64;
constexpr int MAX_DEPTH = 16;
constexpr size_t MAX_KEY_BYTES = 1024;

struct Encoded {
    std::vector<uint8_t> bytes;
    std::vector<int> fds;  // borrowed from the surface values
};

// False when the message is not a dictionary or exceeds the limits.
bool encode(xpc_object_t message, Encoded& out);

// The decoded dictionary (the descriptors it uses are adopted by it, the
// others closed), or NULL when the bytes are malformed (every descriptor is
// then closed).
xpc_object_t decode(const uint8_t* bytes, size_t size, std::vector<int>& fds);

}  // namespace Platform::Xpc::Wire
