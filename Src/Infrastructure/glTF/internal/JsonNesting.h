#pragma once
// A cheap look at a model file's JSON before the parser sees it: the parser recurses once
// per nested array or object, so a file nested deep enough would overflow the stack.

#include <cstddef>
#include <cstdint>

namespace BV::Infrastructure::glTF {

namespace JsonNestingConstants {
// Far past any real glTF document (a few levels, extras included).
constexpr std::size_t MAX_JSON_DEPTH = 512;
}  // namespace JsonNestingConstants

// The deepest nesting of arrays and objects in JSON text, brackets inside strings aside.
// Malformed text is measured all the same (the parser refuses it afterwards).
std::size_t jsonNestingDepth(const uint8_t* text, std::size_t size);

// The same for a model file: a GLB's JSON chunk, or the whole of a ".gltf".
std::size_t modelFileNestingDepth(const uint8_t* bytes, std::size_t size);

}  // namespace BV::Infrastructure::glTF
