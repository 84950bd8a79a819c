#pragma once
// Where a file reference points: the location kind of a file info, stored as 32 bits.

#include <cstdint>

namespace BV::IO {

// 0 a name relative to the lens (a leading "~/" stands for its folder), 1 the engine's
// resources, 2 an absolute path. The legacy location field of older records holds only
// 0 and 1.
enum FileLocation : std::int32_t { LENS_RELATIVE = 0, ENGINE_RESOURCES = 1, ABSOLUTE = 2 };

}  // namespace BV::IO
