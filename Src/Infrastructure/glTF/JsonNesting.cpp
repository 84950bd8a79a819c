/*
 * Measures bracket depth in one pass with a counter instead of recursion, so the measuring itself
 * uses no stack however deep the text goes. For a GLB only the first chunk's bytes are handed to
 * the scan.
 */
#include "Src/Infrastructure/glTF/internal/JsonNesting.h"

#include <algorithm>
#include <cstring>

namespace BV::Infrastructure::glTF {

namespace {

constexpr std::size_t GLB_HEADER_SIZE = 12;
constexpr std::size_t GLB_CHUNK_HEADER_SIZE = 8;

uint32_t readLittleEndian32(const uint8_t* at) {
    return static_cast<uint32_t>(at[0]) | static_cast<uint32_t>(at[1]) << 8 | static_cast<uint32_t>(at[2]) << 16 |
           static_cast<uint32_t>(at[3]) << 24;
}

}  // namespace

std::size_t jsonNestingDepth(const uint8_t* text, std::size_t size) {
    std::size_t depth = 0;
    std::size_t deepest = 0;
    bool inString = false;
    for (std::size_t i = 0; i < size; ++i) {
        const uint8_t c = text[i];
        if (inString) {
            // Skips the escaped character, so \" does not end the string. A backslash as the last
            // byte just ends the loop.
            if (c == '\\')
                ++i;
            else if (c == '"')
                inString = false;
            continue;
        }
        if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            // Counts the bracket before comparing, so "[{}]" measures 2.
            deepest = std::max(deepest, ++depth);
        } else if ((c == ']' || c == '}') && depth > 0) {
            // Surplus closing brackets are ignored; the unsigned depth would wrap below 0.
            --depth;
        }
    }
    return deepest;
}

std::size_t modelFileNestingDepth(const uint8_t* bytes, std::size_t size) {
    const std::size_t chunkStart = GLB_HEADER_SIZE + GLB_CHUNK_HEADER_SIZE;
    // The size test comes first, so the magic and the chunk length are read only when all 20
    // header bytes are there.
    if (size < chunkStart || std::memcmp(bytes, "glTF", 4) != 0)
        return jsonNestingDepth(bytes, size);
    const std::size_t chunkLength = readLittleEndian32(bytes + GLB_HEADER_SIZE);
    // The stated length is cut to the bytes that follow the headers.
    return jsonNestingDepth(bytes + chunkStart, std::min(chunkLength, size - chunkStart));
}

}  // namespace BV::Infrastructure::glTF
