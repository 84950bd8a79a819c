#pragma once
// Reading one file of the models folder whole. The folder is the user's: a file there may
// be a FIFO, a device or a link to one, or far larger than any network, so only a regular
// file up to a stated size is read, and anything else is refused with its reason.

#include <cstddef>
#include <string>

namespace BV::Detail {

namespace ModelFileLimits {
// An engine network with 32-bit weights (the largest converted today is under 12 MB).
inline constexpr std::size_t MAX_NETWORK_BYTES = 64u << 20;
// A JSON description or constants file beside the networks.
inline constexpr std::size_t MAX_DESCRIPTION_BYTES = 4u << 20;
}  // namespace ModelFileLimits

// The bytes of `path`. Throws std::runtime_error "<path> <reason>" when it is missing,
// not a regular file, empty, larger than `maxBytes` or unreadable. Never blocks on a
// FIFO or device.
std::string readModelFile(std::string const& path, std::size_t maxBytes);

}  // namespace BV::Detail
