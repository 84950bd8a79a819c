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

#include "Src/Common/Geometry/Aabb.h"
#include "Src/Diorel/Primitives/MeshEnums.h"
#include "Src/Diorel/Primitives/VertexAttributeAccessor.h"
#include "Src/Diorel/Primitives/VertexLayout.h"
#include "Src/Diorel/Core/Serialization/ISerializable.h"
#include "Src/Diorel/Core/Tweens/Tween.h"

namespace BV::IO {
class File;
}

namespace BV::Diorel::Primitives {

struct BoneInfo {
    std::string name;
    glm::mat4 invBindMatrix{1.0f};  // mesh space into the bone's space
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
    // Drawing state of meshes made in memory (world meshes); only the three fields above are
    // stored. With culling enabled the renderer skips a sub-mesh whose bounds (in its own
    // space) lie outside the view; `transform` is combined with the object's model matrix.
    bool cullingEnabled = false;
    Aabb bounds{};
    glm::mat4 transform{1.0f};
};

struct BlendShape {
    struct Vertex {
        glm::vec3 position{0.0f};
        glm::vec3 normal{0.0f};
    };
#pragma pack(push, 1)
    // The stored record ("vertices2"): the position delta as three blend-shape half floats and
    // a unit normal packed in 24 bits (x and y in 11 bits each, bit 22 a negative z).
    struct PackedVertex {
        uint16_t position[3];
        uint16_t normalLow;
        uint8_t normalHigh;
    };
    // The older stored record ("vertices", read only): position and normal deltas as six
    // blend-shape half floats.
    struct HalfVertex {
        uint16_t position[3];
        uint16_t normal[3];
    };
#pragma pack(pop)
    static_assert(sizeof(PackedVertex) == 9 && sizeof(HalfVertex) == 12);
    std::string name;
    std::vector<Vertex> vertices;  // one delta per mesh vertex
    float defaultWeight = 0.0f;
    glm::vec3 deltaMin{0.0f};
    glm::vec3 deltaMax{0.0f};
};

namespace PrimitivesTypes {

// One corner of a triangle: a stored index (with its width) or, for an unindexed mesh, the
// computed vertex number; the base vertex of the triangle's sub-mesh is added to stored ones.
struct PIndex32Const {
    const uint8_t* storedIndex = nullptr;
    uint8_t indexSize = 0;
    uint32_t computedIndex = 0;
    uint32_t baseVertex = 0;

    uint32_t vertexIndex() const;
    // Stores v minus the base vertex; throws "Write index for non indexed mesh is not allowed"
    // for a computed corner. The index bytes belong to a mesh the caller may change.
    void writeVertexIndex(uint32_t v) const;
};

struct PTriangle32Const {
    const uint8_t* firstIndex = nullptr;
    uint8_t indexSize = 0;
    Topology topology = Topology::Triangles;
    int32_t triangle = 0;
    uint32_t baseVertex = 0;

    // Corners 0 to 2; a larger corner throws "index should be in range [0..2]" (an unindexed
    // triangle list computes it without complaint).
    PIndex32Const operator[](uint8_t corner) const;
};

}  // namespace PrimitivesTypes

// The triangles of a mesh. Indexed meshes are read as lists of three indices per triangle
// whatever the topology; unindexed ones yield computed vertex numbers (strips keep the
// winding of their first triangle).
class MeshPrimitivesTriangleConst {
public:
    MeshPrimitivesTriangleConst() = default;
    MeshPrimitivesTriangleConst(const uint8_t* indices, const std::vector<SubMesh>* subMeshes, uint64_t count,
                                uint8_t stride, uint8_t indexSize, Topology topology)
        : indices_(indices),
          subMeshes_(subMeshes),
          count_(count),
          stride_(stride),
          indexSize_(indexSize),
          topology_(topology) {}

    uint64_t size() const { return count_; }
    bool empty() const { return count_ == 0; }
    // Throws std::out_of_range past the end.
    PrimitivesTypes::PTriangle32Const operator[](int32_t triangle) const;
    uint8_t stride() const { return stride_; }
    uint8_t indexSize() const { return indexSize_; }
    Topology topology() const { return topology_; }

private:
    const uint8_t* indices_ = nullptr;
    const std::vector<SubMesh>* subMeshes_ = nullptr;
    uint64_t count_ = 0;
    uint8_t stride_ = 0;
    uint8_t indexSize_ = 2;
    Topology topology_ = Topology::Triangles;
};

// Per-vertex animation: keyframes of one attribute, held as differences from the mesh's own
// values (one vector of `stride` floats per vertex), shown one at a time.
struct VertexCacheKeyframe {
    float time = 0.0f;
    std::vector<uint8_t> data;
};

struct VertexCacheChannel {
    float startTime = 0.0f;
    float endTime = 0.0f;
    int32_t stride = 0;
    PooledString attributeSemantic;
    std::vector<VertexCacheKeyframe> keyframes;
    // Keys (keyframe time, keyframe position): a step tween giving the keyframe to show.
    std::shared_ptr<Tweens::Tween<int32_t, int32_t>> tween;

    // The keyframe to show at `time` (negative times count as 0): -1 without keyframes, 0
    // with one. Moves the tween's search state, so one thread at a time.
    int32_t keyframeAt(float time);
    void rebuildTween();
};

struct VertexCacheAabbKeyframe {
    float time = 0.0f;
    glm::vec3 aabbMin{0.0f};
    glm::vec3 aabbMax{0.0f};
};

class Mesh : public Serialization::ISerializable {
public:
    // The first vertex-cache version holding deltas, and the one written (the defaults of
    // deltaVertexCacheVersion and currentVertexCacheVersion).
    static constexpr uint32_t DELTA_VERTEX_CACHE_VERSION = 2;
    static constexpr uint32_t CURRENT_VERTEX_CACHE_VERSION = 2;

    struct RayCastResult {
        bool hit = false;
        glm::vec3 point{0.0f};
        float distance = 3.4028235e38f;
        uint32_t triangleIndex = 0;
    };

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
    // Refuses a sub-mesh reaching past the index buffer or naming, with its base vertex
    // added as the renderer adds it to the attribute pointers, a vertex past the last.
    void checkSubMeshes() const;
    std::size_t getTotalElementsCount() const;
    // Fewer elements than one strip, fan or line-strip primitive needs give 0.
    uint32_t getTotalPrimitiveCount() const;

    // A copy of 16-bit indices; empty for every other index type.
    std::vector<uint16_t> getIndices() const;
    // vertex count x components floats of the named attribute (2 to 4 components).
    std::vector<float> getVerticesForAttribute(const PooledString& semantic) const;
    MeshPrimitivesTriangleConst createPrimitivesIndexReader() const;
    std::size_t getMemoryUsage() const;

    // Null for a type it cannot read (or a normalised float); an empty view (size 0) when the
    // attribute has another number of components than T. T is glm::vec1 to glm::vec4.
    template <typename T>
    std::unique_ptr<IVertexAttributeAccessor<T>> createVertexAttributeAccessor(const Attribute& attribute);
    template <typename T>
    std::unique_ptr<const IVertexAttributeAccessor<T>> createVertexAttributeAccessor(const Attribute& attribute) const;
    // Re-encodes one of the mesh's own attributes; a value outside the new type's range
    // throws and leaves the mesh as it was.
    void convertAttributePrecision(const Attribute& attribute, AttributeType type, bool normalized);
    // Drops the attribute at `position` from the layout and every vertex.
    void removeAttribute(uint32_t position);

    // The nearest (or the first found) triangle the ray hits, in the mesh's own space.
    // Skinned, morphed and vertex-cache meshes are refused.
    RayCastResult rayCast(const glm::vec3& origin, const glm::vec3& direction, bool closest) const;
    // 2-D point in triangle, ends included; writes the weights of a, b and c.
    static bool isPointInside(const glm::vec2& p, const glm::vec2& a, const glm::vec2& b, const glm::vec2& c,
                              glm::vec3& barycentric);

    // Merges vertices equal in their bytes and blend-shape rows, drops unused ones and numbers
    // the rest in first-use order, then narrows 32-bit indices. `origins`, when given, gets
    // the old index of every new vertex. Only indexed triangle lists change.
    void optimize(std::vector<uint32_t>* origins);
    // 32-bit indices to 16-bit ones, split into sub-meshes of at most 65,535 vertices when
    // needed (vertices of triangles spanning two of them are copied, with their blend-shape
    // and vertex-cache rows). Indices are taken with their sub-mesh's base vertex.
    bool convertU32tToU16tIndex();

    void updateAABBox();
    void updatePositionAABBox(uint32_t first, uint32_t count);
    // Each bone's box around the skinned vertices in the bone's space; bone data naming a
    // slot or bone that does not exist is refused.
    void generateBoneAabbs();

    static std::unique_ptr<Mesh> createFullscreenQuad();
    // The same four corners (position; texture coordinate) as a triangle strip, which every
    // back end draws (Metal draws no fans); no bounds.
    static std::shared_ptr<Mesh> createFullscreenStrip();
    // A rectangle in the plane z = 0 by its left, bottom, right and top: positions only,
    // a triangle fan counter-clockwise from the bottom left.
    static std::shared_ptr<Mesh> createRectangle(float left, float bottom, float right, float top);

    std::vector<uint8_t> vertices;
    std::vector<uint8_t> indices;
    std::vector<BlendShape> blendShapes;
    std::vector<BoneInfo> bones;
    std::vector<Aabb> boneAabbs;  // one per bone, in the bone's space
    std::vector<RenderGroup> renderGroups;
    std::vector<VertexCacheChannel> vertexCacheChannels;
    std::vector<VertexCacheAabbKeyframe> vertexCacheAabbKeyframes;
    std::vector<SubMesh> subMeshes;
    IndexType indexType = IndexType::None;
    Topology topology = Topology::Triangles;
    VertexLayout layout;
    glm::vec3 aabbMax{0.0f};
    glm::vec3 aabbMin{0.0f};
    glm::vec2 textureMin{0.0f};
    glm::vec2 textureMax{0.0f};
    // Vertex-cache data below this version holds absolute values and is converted when read.
    uint32_t deltaVertexCacheVersion = DELTA_VERTEX_CACHE_VERSION;
    // The version written, and the one the conversion leaves.
    uint32_t currentVertexCacheVersion = CURRENT_VERTEX_CACHE_VERSION;
    uint32_t vertexCacheVersion = CURRENT_VERTEX_CACHE_VERSION;

private:
    void readBlendShape(Serialization::IDeserializationContext* context, BlendShape& shape);
    void writeBlendShape(Serialization::ISerializationContext* context, const BlendShape& shape) const;
    void readVertexCacheChannel(Serialization::IDeserializationContext* context, VertexCacheChannel& channel);
    void writeVertexCacheChannel(Serialization::ISerializationContext* context,
                                 const VertexCacheChannel& channel) const;
    // Older absolute keyframes become deltas from the mesh's own values.
    void checkAndConvertVertexCacheToVersion2();
    // Refuses indices, groups and sub-meshes that reach outside the buffers.
    void checkReferences() const;
};

// Reads component `component` of vertex `vertex` as a float (integers normalised when the
// attribute says so, half floats decoded).
float readAttributeComponent(const Mesh& mesh, const Attribute& attribute, std::size_t vertex, uint32_t component);

}  // namespace BV::Diorel::Primitives
