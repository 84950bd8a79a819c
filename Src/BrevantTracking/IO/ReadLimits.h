#pragma once
// Bounds on what a reader accepts from a stream. Model files and descriptions come from
// lens archives, so no count read from a stream is trusted before its bytes arrive.

#include <cstddef>
#include <cstdint>

namespace BV::IO::ReadLimits {

// Bytes read per step while a counted block grows.
inline constexpr std::size_t CHUNK_BYTES = 64 * 1024;
// Largest text (names, property values, strings).
inline constexpr std::uint64_t MAX_TEXT_BYTES = 64u << 20;
// Largest byte list payload.
inline constexpr std::uint32_t MAX_BYTE_LIST = 1u << 30;
// Deepest nesting of object records or XML elements.
inline constexpr int MAX_NESTING = 200;

}  // namespace BV::IO::ReadLimits
