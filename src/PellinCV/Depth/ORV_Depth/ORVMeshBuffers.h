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

// One mesh as its four arrays, held by reference: the module's named buffers are
// handed to the mesh operations this way.
struct ORVMeshRef {
    MeshPointArray& vertices;
    MeshPointArray& aux;
    MeshTexCoordArray& texCoords;
    MeshFaceArray& faces;

    // Empties the arrays, keeping their capacity.
    void clear() const {
        vertices.clear();
        aux.clear();
        texCoords.clear();
        faces.clear();
    }
    bool empty() const { return vertices.empty() && faces.empty(); }
};

// A mesh that owns its arrays (a triangulation quadrant's, a merged export's).
struct ORVMesh {
    MeshPointArray vertices;  // (column, row, disparity) until converted to world coordinates
    MeshPointArray aux;       // (disparity, wall flag, depth once converted)
    MeshTexCoordArray texCoords;
    MeshFaceArray faces;

    operator ORVMeshRef() { return {vertices, aux, texCoords, faces}; }
    void clear() { ORVMeshRef(*this).clear(); }
    bool empty() const { return vertices.empty() && faces.empty(); }
};

namespace MeshKeys {
// A vertex whose auxiliary wall flag is above this is a far wall vertex.
constexpr float FAR_WALL_THRESHOLD = 0.5f;
}  // namespace MeshKeys

// By the vertex's auxiliary vector.
inline bool isFarVertex(const MeshPointArray& aux, int index) {
    return aux[static_cast<std::size_t>(index)][1] > MeshKeys::FAR_WALL_THRESHOLD;
}

}  // namespace ORV_STEREO
