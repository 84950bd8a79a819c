#pragma once
// The GPU side of a mesh: vertex and index buffers, the vertex layout and the submeshes,
// the skinning data (bones and rendering groups), one buffer per blend shape with up to two
// blend-shape stacks, a vertex-cache processor, and the boxes that visibility tests use.

#include "Src/Common/Geometry/Aabb.h"
#include "Src/Diorel/Rendering/IRenderObject.h"
#include "Src/Diorel/Primitives/MeshEnums.h"
#include "Src/Diorel/Primitives/VertexLayout.h"
#include "Src/Diorel/Graphics/INativeBuffer.h"

#include <glm/mat3x3.hpp>
#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>
#include <glm/vec4.hpp>

#include <cstdint>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace BV::Diorel::Primitives {
class Mesh;
struct BoneInfo;
struct RenderGroup;
}  // namespace BV::Diorel::Primitives

namespace BV::Diorel::Rendering {

class BlendShapeStack;
class VertexCacheProcessor;

class RenderObject : public IRenderObject {
public:
    // What updateMesh uploads.
    using UpdateMask = RenderObjectUpdateMasks;

    struct BlendShapeBuffer {
        std::shared_ptr<INativeBuffer> buffer;
        std::vector<std::uint8_t> data;  // CPU copy for blending on the CPU
    };

    struct RenderingGroup {
        std::vector<std::uint32_t> bones;  // palette slot -> bone index
        std::uint32_t indexOffset = 0;
        std::uint32_t indexCount = 0;
    };

    struct BoneInfo {
        std::string name;
        glm::mat4 offset{1.0f};
    };

    RenderObject();
    ~RenderObject() override;

    unsigned memoryUsage() const override;
    int getResourceType() const override { return static_cast<int>(Common::Resources::ResourceType::RenderObject); }

    // Uploads a CPU mesh through the current shared resources' resolver; a null mesh only logs.
    // Throws "invalid indexType" for an index type the buffers cannot hold.
    void updateMesh(const Primitives::Mesh* mesh, RenderObjectUpdateMasks masks, bool dynamic) override;
    void updateVertices(const void* data, std::size_t offset, std::size_t size) override;
    void updateIndices(const void* data, std::size_t offset, std::size_t size) override;

    void setVertexBufferDrawUsage(DrawUsage usage) override { vertexUsage = usage; }
    DrawUsage getVertexBufferDrawUsage() const override { return vertexUsage; }
    void setIndexBufferDrawUsage(DrawUsage usage) override { indexUsage = usage; }
    DrawUsage getIndexBufferDrawUsage() const override { return indexUsage; }

    const Primitives::VertexLayout& getVertexLayout() const override { return layout; }
    std::uint32_t getVertexLayoutID() const { return vertexLayoutId; }

    // The vertex-cache box once a processor exists, else the mesh box.
    Aabb getAabb() const override;
    void setAabb(const Aabb& box) override { aabb = box; }
    // The box for visibility tests: the mesh box, grown by the skinned box when it applies,
    // then by the blend-shape padding.
    Aabb getCullAabb() const override;
    // The box of the skinned bones in the space `matrix` leads into; a mesh without bone boxes
    // clears the skinned box.
    void updateSkinAabb(const Primitives::Mesh& mesh, const glm::mat4& matrix,
                        const std::vector<glm::mat4>& boneMatrices);
    void clearSkinAabb() { skinAabbValid = false; }
    bool hasSkinAabb() const { return skinAabbValid; }
    const Aabb& getSkinAabb() const { return skinAabb; }
    void setBlendShapePadding(const glm::vec3& min, const glm::vec3& max) {
        blendShapePaddingMin = min;
        blendShapePaddingMax = max;
    }
    const glm::vec3& getBlendShapePaddingMin() const { return blendShapePaddingMin; }
    const glm::vec3& getBlendShapePaddingMax() const { return blendShapePaddingMax; }

    // Vertex-cache animation: the box, or the vertices uploaded anew.
    void updateVertexCacheAabb(const Primitives::Mesh* mesh, float time, float weight);
    void updateVertexCache(const Primitives::Mesh* mesh, float time, float weight);
    const std::shared_ptr<VertexCacheProcessor>& getVertexCacheProcessor() const { return vertexCacheProcessor; }

    // Stack A (true) or B, made on first request with the size of the first blend-shape
    // buffer (0 without one).
    std::shared_ptr<BlendShapeStack> getBlendShapeStack(bool first);
    const std::map<std::string, BlendShapeBuffer>& getBlendShapeBuffers() const { return blendShapeBuffers; }

    // The affine 3x4 rows and normal matrices of one rendering group's bone palette; slots
    // naming a bone beyond the bone list, and a group index beyond the groups, are left alone.
    void generateShaderBoneMatrices(const std::vector<glm::mat4>& boneMatrices, std::size_t group,
                                    std::vector<glm::vec4>& rows, std::vector<glm::mat3>& normalMatrices) const;
    // Merges every rendering group into one palette, rewriting the vertices' bone slots.
    void mergeSkinRenderingGroups(const Primitives::Mesh& mesh);
    const std::vector<BoneInfo>& getBoneInfos() const { return boneInfos; }
    const std::vector<RenderingGroup>& getRenderingGroups() const { return renderingGroups; }

    void setSubmeshes(std::span<const Submesh> records) override { submeshes.assign(records.begin(), records.end()); }
    // The single submesh's range; with several submeshes these throw.
    std::uint32_t getElementOffset() const override;
    void setElementOffset(std::uint32_t offset) override;
    std::uint32_t getElementCount() const override;
    void setElementCount(std::uint32_t count) override;

    // Read by the back ends' draw path.
    std::shared_ptr<INativeBuffer> vertexBuffer;
    std::shared_ptr<INativeBuffer> indexBuffer;  // null: non-indexed draws
    std::uint32_t indexElementSize = 0;          // bytes per index, 0 without indices
    Primitives::Topology topology = Primitives::Topology::Triangles;
    Primitives::VertexLayout layout;
    std::vector<Submesh> submeshes;

private:
    std::map<std::string, BlendShapeBuffer> blendShapeBuffers;
    Aabb aabb = Aabb::kMaxInverted;
    Aabb skinAabb = Aabb::kMaxInverted;
    glm::vec3 blendShapePaddingMin{0.0f};
    glm::vec3 blendShapePaddingMax{0.0f};
    bool skinAabbValid = false;
    std::uint32_t vertexLayoutId = 0;
    std::shared_ptr<BlendShapeStack> blendShapeStackA;
    std::shared_ptr<BlendShapeStack> blendShapeStackB;
    std::shared_ptr<VertexCacheProcessor> vertexCacheProcessor;
    std::vector<BoneInfo> boneInfos;
    std::vector<RenderingGroup> renderingGroups;
    DrawUsage vertexUsage = DrawUsage::StaticDraw;
    DrawUsage indexUsage = DrawUsage::StaticDraw;
};

}  // namespace BV::Diorel::Rendering
