#pragma once
// The GPU side of a mesh: vertex and index buffers, the vertex layout and the
// submeshes (no skinning or blend shapes yet).

#include "Src/Diorel/Primitives/MeshEnums.h"
#include "Src/Diorel/Primitives/VertexLayout.h"
#include "Src/Diorel/Rendering/INativeBuffer.h"

#include <glm/mat4x4.hpp>

#include <cstdint>
#include <memory>
#include <vector>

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
    std::uint32_t indexSize = 2;                 // bytes per index
    Primitives::Topology topology = Primitives::Topology::Triangles;
    Primitives::VertexLayout layout;
    std::vector<Submesh> submeshes;
};

}  // namespace BV::Diorel::Rendering
