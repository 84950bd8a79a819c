#pragma once
// A mesh built at run time, piece by piece: a caller gives it a vertex layout, appends
// interleaved float vertices and 16-bit indices, overwrites or erases them and picks the
// topology and index type. Nothing is checked on append; validate() says whether the
// indices and counts make a drawable mesh.

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "Src/Diorel/Primitives/TriangleProcedural.h"

namespace BV {
class JsRef;
}

namespace BV::Diorel::Primitives {

class DynamicMesh : public TriangleProcedural {
public:
    // Capacity reserved for vertex and for index data at construction.
    static constexpr std::size_t INITIAL_CAPACITY = 65536;
    // The most a reservation may ask for, per buffer.
    static constexpr uint64_t MAX_RESERVATION = uint64_t(256) << 20;

    DynamicMesh();

    void init() override {}
    void rebuild() override {}

    // One script object per attribute: "name", "components" (1 to 4), optional "normalized".
    // A refused element leaves the mesh as it was.
    void setLayout(const std::vector<std::shared_ptr<JsRef>>& description);
    // Empties the vertex and index data (keeping their capacity); topology, index type and
    // box stay.
    void setLayout(const VertexLayout& newLayout);

    // One float list per attribute, interleaved here.
    void appendVertices(const std::vector<std::vector<float>>& perAttribute);
    void appendVerticesInterleaved(const std::vector<float>& values);
    void appendVerticesInterleavedRaw(const float* values, uint64_t count);
    // Whole vertices of bytes, appended as they are.
    void appendVerticesInterleavedRaw(std::span<const uint8_t> bytes);
    void setVertexInterleaved(uint64_t index, const std::vector<float>& values);
    void setVertexInterleavedRaw(uint64_t index, const float* values, uint64_t count);
    // Removes [first, last).
    void eraseVertices(uint64_t first, uint64_t last);

    void appendIndices(const std::vector<uint16_t>& values);
    void appendIndicesRaw(const uint16_t* values, uint64_t count);
    void eraseIndices(uint64_t first, uint64_t last);

    // "Wrong mesh topology" above 5.
    void setTopology(Topology value);
    Topology getTopology() const { return topology; }
    // "Wrong IndexType" above UInt16.
    void setIndexType(IndexType value);
    IndexType getIndexType() const { return indexType; }

    uint64_t getVerticesCount() const;
    uint64_t getIndicesCount() const { return indices.size() / 2; }
    uint64_t getComponentCount() const;
    const std::vector<uint32_t>& getComponentCounts() const { return componentCounts_; }

    // Free bytes after the data; growing never shrinks. Past MAX_RESERVATION throws.
    void setReservedVerticesSize(uint64_t bytes);
    uint64_t getReservedVerticesSize() const { return vertices.capacity() - vertices.size(); }
    void setReservedIndicesSize(uint64_t bytes);
    uint64_t getReservedIndicesSize() const { return indices.capacity() - indices.size(); }

    // 16-bit indices all below the vertex count; unindexed triangles and lines whole.
    bool validate() const;
    // Every 16-bit index below the vertex count (true for other index types): what a draw
    // needs so as not to read past the vertices.
    bool indicesInRange() const;
    // Layout, topology, index type, indices, vertices and box of the given mesh.
    void setFromMesh(const Mesh* mesh);
    // Grows the box by the positions of the last n vertices.
    void updateAABBoxForNewVertices(uint32_t n);

private:
    void requireLayout() const;

    std::vector<uint32_t> componentCounts_;
};

}  // namespace BV::Diorel::Primitives
