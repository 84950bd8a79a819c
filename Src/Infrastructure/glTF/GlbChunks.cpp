#include "Src/Infrastructure/glTF/internal/GlbChunks.h"

#include <algorithm>
#include <cstring>

namespace BV::Infrastructure::glTF {

namespace {

constexpr std::size_t GLB_HEADER_BYTES = 12;
constexpr std::size_t CHUNK_HEADER_BYTES = 8;

std::uint64_t littleEndian32(const uint8_t* bytes) {
    return std::uint64_t{bytes[0]} | std::uint64_t{bytes[1]} << 8 | std::uint64_t{bytes[2]} << 16 |
           std::uint64_t{bytes[3]} << 24;
}

}  // namespace

bool glbChunksFitTheFile(const uint8_t* bytes, std::size_t size) {
    if (size < GLB_HEADER_BYTES + CHUNK_HEADER_BYTES || std::memcmp(bytes, "glTF", 4) != 0)
        return true;
    const std::uint64_t end = std::min<std::uint64_t>(littleEndian32(bytes + 8), size);
    const std::uint64_t binaryChunk = GLB_HEADER_BYTES + CHUNK_HEADER_BYTES + littleEndian32(bytes + GLB_HEADER_BYTES);
    // No binary chunk, or too little room for its header: the parser's own checks refuse or take it.
    if (binaryChunk + CHUNK_HEADER_BYTES > end)
        return true;
    return binaryChunk + CHUNK_HEADER_BYTES + littleEndian32(bytes + binaryChunk) <= end;
}

}  // namespace BV::Infrastructure::glTF
