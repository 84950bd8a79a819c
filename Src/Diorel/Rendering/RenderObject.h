#pragma once
// The GPU side of a mesh: vertex and index buffers, the vertex layout and the
// submeshes. Least form until the mesh subsystem lands (no skinning or blend
// shapes).

#include "Src/Common/PooledString.h"
#include "Src/Diorel/Rendering/INativeBuffer.h"

#include <glm/mat4x4.hpp>

#include <cstdint>
#include <memory>
#include <vector>

namespace BV::Diorel::Primitives {

enum class AttributeType : std::uint8_t { Int8 = 1, UInt8 = 2, Int16 = 3, UInt16 = 4, Float32 = 5, Float16 = 6 };

struct Attribute {
    PooledString semantic;
    AttributeType type = AttributeType::Float32;
    std::uint32_t componentCount = 4;
    bool normalized = false;
    std::uint32_t offset = 0;  // bytes into the vertex
};

class VertexLayout {
public:
    VertexLayout() = default;
    VertexLayout(std::vector<Attribute> attributes, std::uint32_t vertexSize)
        : attributes_(std::move(attributes)), vertexSize_(vertexSize) {}

    std::uint32_t getVertexSize() const { return vertexSize_; }
    const Attribute* getAttribute(const PooledString& semantic) const {
        for (const Attribute& attribute : attributes_)
            if (attribute.semantic == semantic)
                return &attribute;
        return nullptr;
    }
    bool containsAttribute(const PooledString& semantic) const { return getAttribute(semantic) != nullptr; }
    const std::vector<Attribute>& attributes() const { return attributes_; }

private:
    std::vector<Attribute> attributes_;
    std::uint32_t vertexSize_ = 0;
};

enum class Topology : std::uint8_t { Triangles = 0, TriangleStrip = 1, TriangleFan = 2, Points = 3, Lines = 4, LineStrip = 5 };

}  // namespace BV::Diorel::Primitives

namespace BV::Diorel::Rendering {

struct Submesh {
    std::uint32_t start = 0;  // byte offset into the index buffer, or the first vertex
    std::uint32_t count = 0;
    std::uint32_t baseVertex = 0;
    glm::mat4 localTransform{1.0f};
};

struct RenderObject {
    std::shared_ptr<INativeBuffer> vertexBuffer;
    std::shared_ptr<INativeBuffer> indexBuffer;  // null: non-indexed draws
    std::uint32_t indexSize = 2;                // bytes per index
    Primitives::Topology topology = Primitives::Topology::Triangles;
    Primitives::VertexLayout layout;
    std::vector<Submesh> submeshes;
};

}  // namespace BV::Diorel::Rendering
