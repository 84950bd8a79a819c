#pragma once
// The GPU side of a mesh as the renderers and providers see it: its layout, boxes, draw
// ranges and uploads. RenderObject is the one implementation.

#include "Src/Common/Geometry/Aabb.h"
#include "Src/Common/Resources/IResource.h"
#include "Src/Diorel/Graphics/INativeBuffer.h"
#include "Src/Diorel/Primitives/VertexLayout.h"

#include <glm/mat4x4.hpp>

#include <cstddef>
#include <cstdint>
#include <span>

namespace BV::Diorel::Primitives {
class Mesh;
}

namespace BV::Diorel::Rendering {

struct Submesh {
    std::uint32_t start = 0;  // byte offset into the index buffer, or the first vertex
    std::uint32_t count = 0;
    std::uint32_t baseVertex = 0;
    glm::mat4 localTransform{1.0f};
    // Whether visibility tests may drop the submesh by its own box (local to its transform).
    bool cullingEnabled = false;
    Aabb bounds{};
};

class IRenderObject : public Common::Resources::IResource {
public:
    // What updateMesh uploads; the bits combine.
    enum RenderObjectUpdateMasks : std::uint32_t {
        VerticesAndIndices = 1,
        BlendShapes = 2,
        Bones = 4,
        Layout = 8,
        All = 15,
    };

    virtual const Primitives::VertexLayout& getVertexLayout() const = 0;
    virtual Aabb getAabb() const = 0;
    virtual void setAabb(const Aabb& box) = 0;
    virtual Aabb getCullAabb() const = 0;
    virtual void setSubmeshes(std::span<const Submesh> records) = 0;
    virtual std::uint32_t getElementOffset() const = 0;
    virtual void setElementOffset(std::uint32_t offset) = 0;
    virtual std::uint32_t getElementCount() const = 0;
    virtual void setElementCount(std::uint32_t count) = 0;
    virtual void updateMesh(const Primitives::Mesh* mesh, RenderObjectUpdateMasks masks, bool dynamic) = 0;
    virtual void setVertexBufferDrawUsage(DrawUsage usage) = 0;
    virtual DrawUsage getVertexBufferDrawUsage() const = 0;
    virtual void setIndexBufferDrawUsage(DrawUsage usage) = 0;
    virtual DrawUsage getIndexBufferDrawUsage() const = 0;
    virtual void updateVertices(const void* data, std::size_t offset, std::size_t size) = 0;
    virtual void updateIndices(const void* data, std::size_t offset, std::size_t size) = 0;
};

}  // namespace BV::Diorel::Rendering
