#pragma once
// A look at a GLB file's chunk table before the parser sees it: the parser takes a binary
// chunk whose data runs up to its own 8-byte header past the file's end, and copies it.

#include <cstddef>
#include <cstdint>

namespace BV::Infrastructure::glTF {

// False when the bytes are a GLB (they begin with "glTF" and hold its 12-byte header and
// the JSON chunk's header) whose binary chunk runs past the file's end or its stated
// length. Anything else is the parser's to refuse.
bool glbChunksFitTheFile(const uint8_t* bytes, std::size_t size);

}  // namespace BV::Infrastructure::glTF
