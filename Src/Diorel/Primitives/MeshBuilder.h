#pragma once
// Lens scripts build meshes at run time with this: a layout, appended vertices and
// indices, topology and index type; updateMesh brings the drawn mesh up to date and
// getMesh hands out the render mesh that a visual draws.

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "Src/Diorel/Primitives/MeshEnums.h"

namespace BV {
class JsRef;
namespace Duk {
template <typename T>
struct DukTypedArray;
}
}  // namespace BV

namespace BV::Diorel::Scripting {
class Binder;
}

namespace BV::Diorel::Resources {
class RenderObjectProvider;
}

namespace BV::Diorel::Primitives {

class DynamicMesh;
class RenderMesh;
class VertexLayout;

class MeshBuilder {
public:
    // "Layout couldn't be empty" for an empty description; the render object is made now.
    explicit MeshBuilder(const std::vector<std::shared_ptr<JsRef>>& description);
    // The render object is made at the provider's first load.
    explicit MeshBuilder(const VertexLayout& layout);
    ~MeshBuilder();
    MeshBuilder(const MeshBuilder&) = delete;
    MeshBuilder& operator=(const MeshBuilder&) = delete;

    void setLayout(const std::vector<std::shared_ptr<JsRef>>& description);
    void appendVertices(const std::vector<std::vector<float>>& perAttribute);
    void appendVerticesInterleaved(const std::vector<float>& values);
    void appendVerticesInterleavedRaw(std::span<const uint8_t> bytes);
    void setVertexInterleaved(uint64_t index, const std::vector<float>& values);
    void eraseVertices(uint64_t first, uint64_t last);
    void appendIndices(const std::vector<uint16_t>& values);
    void eraseIndices(uint64_t first, uint64_t last);
    uint64_t getVerticesCount() const;
    uint64_t getIndicesCount() const;
    void setTopology(Topology topology);
    Topology getTopology() const;
    // "Wrong IndexType." for UInt32 and above.
    void setIndexType(IndexType type);
    IndexType getIndexType() const;
    bool validate() const;

    // Counts of vertices and of indices to make room for ahead of the appends.
    void setReservedVerticesSize(uint64_t count);
    void setReservedIndicesSize(uint64_t count);
    uint64_t getReservedVerticesCount() const;
    uint64_t getReservedIndicesCount() const;
    bool getSerializable() const;
    void setSerializable(bool value);

    // The first usedSize elements of the array; more than it holds is refused.
    void appendVerticesInterleavedFromTypedArray(const std::shared_ptr<Duk::DukTypedArray<float>>& array,
                                                 uint64_t usedSize);
    void appendIndicesFromTypedArray(const std::shared_ptr<Duk::DukTypedArray<uint16_t>>& array, uint64_t usedSize);
    // "copyMesh", "reservedVerticesSize", "reservedIndicesSize" (bytes), each when present.
    void setParameters(const std::shared_ptr<JsRef>& parameters);

    // Copy on: validated, then refreshed in full at the next load. Copy off: written into
    // the render object's buffers now. Either way indices past the vertices are refused.
    void updateMesh();
    const std::shared_ptr<RenderMesh>& getMesh() const { return renderMesh_; }
    const std::shared_ptr<DynamicMesh>& getDynamicMesh() const { return mesh_; }
    bool getCopyMesh() const { return copyMesh_; }
    std::string toString() const;

    // The class "MeshBuilder" and the enumerations "MeshIndexType" and "MeshTopology".
    static void bindScript(Scripting::Binder& binder);

private:
    MeshBuilder();

    std::shared_ptr<DynamicMesh> mesh_;
    // A dynamic mesh provider (AssetProviderMakers::dynamicMesh).
    std::shared_ptr<Resources::RenderObjectProvider> provider_;
    std::shared_ptr<RenderMesh> renderMesh_;
    bool copyMesh_ = true;
};

}  // namespace BV::Diorel::Primitives
