#pragma once
// The four arrays of one triangle mesh, kept with Eigen's alignment so that
// the vertex blocks can be handed to vectorised code unchanged. Entry i of
// the vertices, auxiliary vectors and texture coordinates belongs to vertex i;
// faces index into them.

#include <Eigen/Core>
#include <opencv2/core/matx.hpp>

#include <vector>

namespace ORV_STEREO {

using MeshPointArray = std::vector<cv::Vec3f, Eigen::aligned_allocator<cv::Vec3f>>;
using MeshTexCoordArray = std::vector<cv::Vec2f, Eigen::aligned_allocator<cv::Vec2f>>;
using MeshFaceArray = std::vector<cv::Vec3i, Eigen::aligned_allocator<cv::Vec3i>>;

// The four arrays of one mesh kept together, for meshes that live only
// inside one step (a quadrant's own meshes, the merged export).
struct MeshArrays {
    MeshPointArray vertices;  // (column, row, disparity) until converted to world coordinates
    MeshPointArray aux;       // (disparity, wall flag, depth once converted)
    MeshTexCoordArray texCoords;
    MeshFaceArray faces;

    // Empties the arrays, keeping their capacity.
    void clear() {
        vertices.clear();
        aux.clear();
        texCoords.clear();
        faces.clear();
    }
};

// The four arrays of one mesh, wherever they are kept.
struct MeshArraysRef {
    MeshArraysRef(MeshPointArray& v, MeshPointArray& a, MeshTexCoordArray& t, MeshFaceArray& f)
        : vertices(v), aux(a), texCoords(t), faces(f) {}
    MeshArraysRef(MeshArrays& m)
        : MeshArraysRef(m.vertices, m.aux, m.texCoords, m.faces) {}  // implicit: a view of the record

    MeshPointArray& vertices;
    MeshPointArray& aux;
    MeshTexCoordArray& texCoords;
    MeshFaceArray& faces;
};

namespace MeshKeys {
// A vertex whose auxiliary wall flag is above this is a far wall vertex.
constexpr float FAR_WALL_THRESHOLD = 0.5f;
}  // namespace MeshKeys

inline bool isFarVertex(const MeshPointArray& aux, int index) {
    return aux[static_cast<std::size_t>(index)][1] > MeshKeys::FAR_WALL_THRESHOLD;
}

}  // namespace ORV_STEREO
