#pragma once
// The engine's CPU-side mesh: one interleaved vertex buffer described by a vertex layout,
// an optional index buffer of 16- or 32-bit indices, a topology, the bounding box and
// texture-coordinate range, and the skin and morph data of animated meshes. Its stored
// form is one object of the keyed scene format (a mesh file holds it at its root).
// Reading checks what the format does not tie together: indices, ranges and blend-shape
// records that would reach outside the mesh are refused.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <glm/mat4x4.hpp>
#include <glm/vec2.hpp>
#include <glm/vec3.hpp>

#include "Src/Diorel/Primitives/MeshEnums.h"
#include "Src/Diorel/Primitives/VertexLayout.h"
#include "Src/Diorel/Serialization/ISerializable.h"

namespace BV::IO {
class File;
}

namespace BV::Diorel::Primitives {

struct BoneInfo {
    std::string name;
    glm::mat4 invBindMatrix{1.0f};  // mesh space into the bone's space
};

struct BoneAabb {
    glm::vec3 center{0.0f};
    glm::vec3 extent{0.0f};
};

struct RenderGroup {
    std::vector<uint32_t> boneRemapping;  // bone slot of the vertices -> index into the bones
    uint32_t indexOffset = 0;             // in indices
    uint32_t indexCount = 0;
};

struct SubMesh {
    uint32_t indexOffset = 0;  // in bytes of the index buffer
    uint32_t indexCount = 0;
    uint32_t baseVertex = 0;
};

struct BlendShape {
    struct Vertex {
        glm::vec3 position{0.0f};
        glm::vec3 normal{0.0f};
    };
    std::string name;
    std::vector<Vertex> vertices;  // one delta per mesh vertex
    float defaultWeight = 0.0f;
    glm::vec3 deltaMin{0.0f};
    glm::vec3 deltaMax{0.0f};
};

// The elements of a triangle: three vertex numbers and the base vertex of its sub-mesh.
struct MeshTriangle {
    uint32_t vertices[3] = {0, 0, 0};
    uint32_t baseVertex = 0;
};

// A read-only range over a mesh's triangles. Indexed meshes are read as lists of three
// indices per triangle whatever the topology; unindexed ones yield vertex numbers.
class MeshPrimitivesTriangleConst {
public:
    MeshPrimitivesTriangleConst() = default;
    MeshPrimitivesTriangleConst(const uint8_t* indices, const std::vector<SubMesh>* subMeshes, uint32_t count,
                                uint8_t step, uint8_t indexSize, Topology topology)
        : indices_(indices),
          subMeshes_(subMeshes),
          count_(count),
          step_(step),
          indexSize_(indexSize),
          topology_(topology) {}

    uint32_t size() const { return count_; }
    bool empty() const { return count_ == 0; }
    // Throws std::out_of_range past the end.
    MeshTriangle operator[](uint32_t primitive) const;
    uint8_t step() const { return step_; }
    uint8_t indexSize() const { return indexSize_; }

private:
    const uint8_t* indices_ = nullptr;
    const std::vector<SubMesh>* subMeshes_ = nullptr;
    uint32_t count_ = 0;
    uint8_t step_ = 0;
    uint8_t indexSize_ = 2;
    Topology topology_ = Topology::Triangles;
};

class Mesh : public Serialization::ISerializable {
public:
    static constexpr uint32_t CURRENT_VERTEX_CACHE_VERSION = 2;

    Mesh() = default;
    explicit Mesh(Serialization::IDeserializationContext* context) { read(context); }
    // The whole file, read as one binary scene-format stream whose root object is the mesh.
    explicit Mesh(IO::File& file);

    void read(Serialization::IDeserializationContext* context) override;
    void write(Serialization::ISerializationContext* context) override;

    void resizeVertices(std::size_t count) { vertices.resize(count * layout.getVertexSize(), 0); }
    // Throws "Unknown IndexType used in resizeIndices" for an unindexed mesh.
    void resizeIndices(std::size_t count);

    std::size_t getTotalVertexCount() const;
    std::size_t getTotalIndexCount() const;
    std::size_t getTotalElementsCount() const;
    // Fewer elements than one strip, fan or line-strip primitive needs give 0.
    uint32_t getTotalPrimitiveCount() const;

    // A copy of 16-bit indices; empty for every other index type.
    std::vector<uint16_t> getIndices() const;
    // vertex count x components floats of the named attribute (2 to 4 components).
    std::vector<float> getVerticesForAttribute(const PooledString& semantic) const;
    MeshPrimitivesTriangleConst createPrimitivesIndexReader() const;
    std::size_t getMemoryUsage() const;

    void updateAABBox();
    void updatePositionAABBox(uint32_t first, uint32_t count);
    // Each bone's box around the skinned vertices in the bone's space; bone data naming a
    // slot or bone that does not exist is refused.
    void generateBoneAabbs();

    static std::unique_ptr<Mesh> createFullscreenQuad();

    std::vector<uint8_t> vertices;
    std::vector<uint8_t> indices;
    std::vector<BlendShape> blendShapes;
    std::vector<BoneInfo> bones;
    std::vector<BoneAabb> boneAabbs;
    std::vector<RenderGroup> renderGroups;
    std::vector<SubMesh> subMeshes;
    IndexType indexType = IndexType::None;
    Topology topology = Topology::Triangles;
    VertexLayout layout;
    glm::vec3 aabbMax{0.0f};
    glm::vec3 aabbMin{0.0f};
    glm::vec2 textureMin{0.0f};
    glm::vec2 textureMax{0.0f};
    uint32_t vertexCacheVersion = CURRENT_VERTEX_CACHE_VERSION;

private:
    void readBlendShape(Serialization::IDeserializationContext* context, BlendShape& shape);
    void writeBlendShape(Serialization::ISerializationContext* context, const BlendShape& shape) const;
    // Refuses indices, groups and sub-meshes that reach outside the buffers.
    void checkReferences() const;
};

// Reads component `component` of vertex `vertex` as a float (integers normalised when the
// attribute says so, half floats decoded).
float readAttributeComponent(const Mesh& mesh, const Attribute& attribute, std::size_t vertex, uint32_t component);

}  // namespace BV::Diorel::Primitives
