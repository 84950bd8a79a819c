#pragma once
// Ties every vertex of one mesh to a triangle of a second, two-dimensional triangle set,
// with barycentric weights, so that the first mesh can follow whatever moves the second:
// a vertex is placed again as the weighted sum of its triangle's three corners. Stored in
// the keyed scene format.

#include <array>
#include <cstdint>
#include <vector>

#include <glm/vec2.hpp>

#include "Src/Diorel/Primitives/VertexLayout.h"
#include "Src/Diorel/Core/Serialization/ISerializable.h"

namespace BV::IO {
class File;
}

namespace BV::Diorel::Primitives {

class Mesh;

struct VertexMapEntry {
    std::array<uint16_t, 3> vertexIndex{0, 0, 0};  // corners in the point set
    std::array<float, 3> weights{0.0f, 0.0f, 0.0f};
    uint32_t partIndex = 0;  // the triangle list the triangle came from (stored as one byte)
};

class MeshVertexMap : public Serialization::ISerializable {
public:
    static constexpr uint32_t VERSION = 0;

    // The whole file as one binary scene-format object.
    void load(IO::File& file);
    // Blocks that disagree on the number of triangles are logged; the entries missing a
    // weight pair or a part byte get zeros, nothing is read past a block.
    void read(Serialization::IDeserializationContext* context) override;
    void write(Serialization::ISerializationContext* context) override;

    // One entry per vertex of `mesh`: the last part holding the vertex's `attribute` value
    // (two components, read as floats) decides its triangle. Triangles naming points past
    // `points` are skipped. Without a position or that attribute nothing changes.
    void createVertexMap(const Mesh& mesh, const std::vector<glm::vec2>& points,
                         const std::vector<std::vector<uint16_t>>& parts, PredefinedAttribute attribute);

    // Throws unless there is one entry per mesh vertex and every corner is a point of the set:
    // what a user must know before placing vertices with the map.
    void checkFits(std::size_t meshVertexCount, std::size_t pointCount) const;

    std::vector<VertexMapEntry> entries;
};

}  // namespace BV::Diorel::Primitives
