#pragma once
// Plays a mesh's vertex-cache animation on the CPU: a copy of the mesh's vertices gets the
// base values plus the interpolated, weighted key-frame offsets of each channel, and the
// animated box follows the position channel's key-frame boxes.

#include <cstdint>
#include <vector>

#include "Src/Common/Geometry/Aabb.h"
#include "Src/Diorel/Primitives/Mesh.h"

namespace BV::Diorel::Rendering {

class VertexCacheProcessor {
public:
    // Copies the vertices and layout of `mesh`; the box starts at the position channel's
    // first key (time 0, weight 1), or the mesh's static box.
    explicit VertexCacheProcessor(const Primitives::Mesh& mesh);

    // The mesh passed to these is the one the processor was made from. A channel with fewer
    // than two key frames throws "Track should have at least 2 keys".
    // Throws "Unsupported vertex cache channel attribute format" for a channel of neither
    // 3 nor 4 components; the channels before it stay applied.
    void update(const Primitives::Mesh& mesh, float time, float weight);
    void updateAabb(const Primitives::Mesh& mesh, float time, float weight) {
        bounds_ = calculateAabb(mesh, time, weight);
    }
    Aabb calculateAabb(const Primitives::Mesh& mesh, float time, float weight) const;
    Aabb calculateAabb(const Primitives::Mesh& mesh, const Primitives::VertexCacheChannel& channel, float time,
                       float weight) const;

    const Aabb& getAabb() const { return bounds_; }
    const std::vector<std::uint8_t>& getVertices() const { return vertexMesh_.vertices; }

private:
    Aabb bounds_;
    Primitives::Mesh vertexMesh_;
};

}  // namespace BV::Diorel::Rendering
