#pragma once
// How a mesh's elements form primitives, and the width of its indices.

#include <cstdint>

namespace BV::Diorel::Primitives {

enum class Topology : int32_t {
    Triangles = 0,
    TriangleStrip = 1,
    TriangleFan = 2,
    Points = 3,
    Lines = 4,
    LineStrip = 5
};
enum class IndexType : int32_t { None = 0, UInt16 = 1, UInt32 = 2 };

}  // namespace BV::Diorel::Primitives
