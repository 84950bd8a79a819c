/*
 * Grows a vector one chunk at a time until a short read marks the end or an error.
 */
#include "Src/Common/IO/ReadToEnd.h"

namespace BV::IO {
namespace {
constexpr std::size_t READ_CHUNK = 64 * 1024;
}  // namespace

std::vector<std::uint8_t> readToEnd(FILE* stream) {
    std::vector<std::uint8_t> bytes;
    std::size_t used = 0;
    for (;;) {
        bytes.resize(used + READ_CHUNK);
        std::size_t n = std::fread(bytes.data() + used, 1, READ_CHUNK, stream);
        used += n;
        if (n < READ_CHUNK)
            break;
    }
    // Cuts the unfilled rest: 70000 bytes arrive as 65536 and 4464.
    bytes.resize(used);
    return bytes;
}

}  // namespace BV::IO
