// The reconstruction component's two meshes of a depth map: the regular grid and the ROAM
// height map. Both replace the component's mesh before they fill it.

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <limits>
#include <memory>
#include <vector>

#include "Src/Common/ExceptionBase.h"
#include "Src/Diorel/Primitives/ROAM.h"
#include "Src/Diorel/Components/Capture/Reconstruction.h"
#include "Src/Diorel/Primitives/RenderMesh.h"
#include "Src/Diorel/Primitives/VertexLayout.h"
#include "Src/Diorel/Primitives/DynamicMesh.h"
#include "Src/Diorel/Resources/DynamicMeshRenderObjectProvider.h"

namespace BV::Diorel::Components {

namespace {

constexpr const char* UNSUPPORTED_TOPOLOGY = "Reconstruction Mesh: Topology not set/supported";
constexpr const char* INVALID_MESH = "Reconstruction Mesh: Reconstruction mesh is not valid.";
// Three for position, three for normal, two for texture coordinate; it sizes the reservations in
// both builders and has to match the layout made in makeMesh.
constexpr std::size_t FLOATS_PER_VERTEX = 8;

// The render mesh is made over the provider and the provider over the dynamic mesh. The component
// stores only the render mesh; the builders use the other two to fill the geometry and hand it on.
struct MeshParts {
    std::shared_ptr<Primitives::DynamicMesh> mesh;
    std::shared_ptr<Resources::DynamicMeshRenderObjectProvider> provider;
    std::shared_ptr<Primitives::RenderMesh> renderMesh;
};

// Must agree with the cases of appendCell: a topology added to one has to be added to the other.
bool buildableTopology(Primitives::Topology topology) {
    return topology == Primitives::Topology::Triangles || topology == Primitives::Topology::Points ||
           topology == Primitives::Topology::Lines;
}

// Position, normal and texture coordinate: 8 floats a vertex.
MeshParts makeMesh(Primitives::Topology topology, Primitives::IndexType indexType) {
    // The order of the attributes is the order in which both builders write their floats, so a
    // change here needs the same change in each vertices.insert.
    Primitives::VertexLayout layout;
    layout.addAttribute(Primitives::defaultPositionAttribute());
    layout.addAttribute(Primitives::defaultNormalAttribute());
    layout.addAttribute(Primitives::defaultTexture0Attribute());
    MeshParts parts;
    parts.mesh = std::make_shared<Primitives::DynamicMesh>();
    parts.mesh->setLayout(layout);
    // The mesh takes every topology it knows; the grid refuses the unbuildable ones
    // before filling. A number beyond them keeps the default: the mesh's setter refuses
    // it, and a draw would fail on it.
    if (static_cast<std::uint32_t>(topology) <= static_cast<std::uint32_t>(Primitives::Topology::LineStrip))
        parts.mesh->setTopology(topology);
    // The dynamic mesh's setter stops at 16 bits; its storage and the draw take 32.
    parts.mesh->indexType = indexType;
    parts.provider = std::make_shared<Resources::DynamicMeshRenderObjectProvider>(nullptr, parts.mesh);
    parts.provider->setSerializable(true);
    parts.renderMesh = std::make_shared<Primitives::RenderMesh>(nullptr, parts.provider);
    return parts;
}

// The grid's indices of vertex b, w being the vertex below it.
template <typename Index>
void appendCell(std::vector<Index>& out, Primitives::Topology topology, uint64_t b, uint64_t w, bool lastRow,
                bool lastColumn) {
    const auto at = [&](std::initializer_list<uint64_t> values) {
        for (const uint64_t value : values)
            out.push_back(static_cast<Index>(value));
    };
    switch (topology) {
        case Primitives::Topology::Triangles:
            // Two triangles share the diagonal from b to w + 1. In a grid 4 wide, vertex 5 gives
            // 5, 6, 10 and 10, 9, 5. The last row and column start no cell, as they have no
            // neighbour below or to the right.
            if (!lastRow && !lastColumn)
                at({b, b + 1, w + 1, w + 1, w, b});
            break;
        case Primitives::Topology::Points: at({b}); break;
        case Primitives::Topology::Lines:
            // Each vertex adds only its right and lower edges, so no edge appears twice. A grid of
            // 2 rows and 3 columns gets 7 lines: 4 along the rows and 3 down the columns.
            if (!lastColumn)
                at({b, b + 1});
            if (!lastRow)
                at({b, w});
            break;
        default: throw Exception(UNSUPPORTED_TOPOLOGY);
    }
}

template <typename Index>
void storeIndices(Primitives::DynamicMesh& mesh, const std::vector<Index>& indices) {
    // The mesh keeps indices as raw bytes, so sizes are multiplied out: six indices take 12 bytes
    // at 16 bits and 24 at 32. Index must have the width of the mesh's index type.
    const std::size_t offset = mesh.indices.size();
    mesh.indices.resize(offset + indices.size() * sizeof(Index));
    if (!indices.empty())
        std::memcpy(mesh.indices.data() + offset, indices.data(), indices.size() * sizeof(Index));
}

template <typename Index>
bool indicesBelow(const std::vector<Index>& indices, uint64_t vertexCount) {
    for (const Index index : indices)
        if (index >= vertexCount)
            return false;
    return true;
}

template <typename Index>
void fillGrid(Primitives::DynamicMesh& mesh, const cv::Mat& depth, Primitives::Topology topology, float nearDepth,
              float farDepth, glm::vec2 focalLength) {
    const int rows = depth.rows;
    const int cols = depth.cols;
    // Widened before multiplying, so a large map cannot overflow int. An empty map leaves the mesh
    // without vertices and is not an error.
    const uint64_t count = static_cast<uint64_t>(rows) * static_cast<uint64_t>(cols);
    if (count == 0)
        return;
    std::vector<float> vertices;
    std::vector<Index> indices;
    vertices.reserve(count * FLOATS_PER_VERTEX);
    // Six is the upper bound per vertex: triangles add up to 6 indices, lines up to 4 and points
    // 1.
    indices.reserve(count * 6);
    const auto invCols = static_cast<float>(1.0 / cols);
    const auto invRows = static_cast<float>(1.0 / rows);
    using ReconstructionConstants::SCENE_SCALE;
    for (int y = 0; y < rows; ++y) {
        // Fetched per row because a matrix may have padding between rows; the pointer type needs
        // the float conversion done by buildDepthmapMesh.
        const float* row = depth.ptr<float>(y);
        for (int x = 0; x < cols; ++x) {
            // The half step samples at pixel centres: 4 columns give 0.125, 0.375, 0.625 and
            // 0.875.
            const auto u = static_cast<float>((x + 0.5) * invCols);
            const auto v = static_cast<float>((y + 0.5) * invRows);
            const float s = row[x];
            // The sample is linear in inverse depth, running from the near limit at 0 to the far
            // limit at 1. With limits 1 and 5, samples 0, 0.5 and 1 give z of 100, about 166.7 and
            // 500.
            const float z = nearDepth * farDepth / (farDepth - (farDepth - nearDepth) * s) * SCENE_SCALE;
            // Pinhole unprojection about the image centre, with the focal length as a fraction of
            // the image size. For u = 0.875, focal length 0.75 and z = 200, px is 0.375 / 0.75 *
            // 200 = 100.
            const auto px = static_cast<float>((u - 0.5) / focalLength.x) * z;
            const auto py = static_cast<float>((v - 0.5) / focalLength.y) * z;
            vertices.insert(vertices.end(), {px, py, z, 0.0f, 0.0f, 1.0f, u, v});
            const uint64_t b = static_cast<uint64_t>(y) * static_cast<uint64_t>(cols) + static_cast<uint64_t>(x);
            appendCell(indices, topology, b, b + static_cast<uint64_t>(cols), y == rows - 1, x == cols - 1);
        }
    }
    mesh.appendVerticesInterleaved(vertices);
    storeIndices(mesh, indices);
    mesh.updateAABBox();
    // Indices are checked in their typed form against the vertex count, then the mesh runs its own
    // validation over the filled buffers.
    if (!indicesBelow(indices, count) || !mesh.validate())
        throw Exception(INVALID_MESH);
}

}  // namespace

void Reconstruction::buildDepthmapMesh(cv::Mat depth) {
    if (!depth.empty() && depth.type() != CV_32FC1) {
        cv::Mat converted;
        depth.convertTo(converted, CV_32F);
        depth = converted;
    }
    const uint64_t count = static_cast<uint64_t>(depth.rows) * static_cast<uint64_t>(depth.cols);
    // The limit itself still fits 16 bits, as 65536 vertices end at index 65535. A 256 x 256 map
    // stays narrow, while 257 x 256 (65792) goes wide.
    const bool wide = count > ReconstructionConstants::SHORT_INDEX_VERTEX_LIMIT;
    if (count > std::numeric_limits<uint32_t>::max())
        throw Exception(INVALID_MESH);
    MeshParts parts = makeMesh(meshTopology_, wide ? Primitives::IndexType::UInt32 : Primitives::IndexType::UInt16);
    // Stored before the topology check and the fill, so an exception from either leaves this new
    // mesh in the component, not the previous one. The vertex count check above throws while the
    // old mesh is still held.
    depthmapMesh_ = parts.renderMesh;
    if (count > 0 && !buildableTopology(meshTopology_))
        throw Exception(UNSUPPORTED_TOPOLOGY);
    // The template argument has to follow the same flag as the index type given to makeMesh, or
    // the stored bytes would be read at the wrong width.
    if (wide)
        fillGrid<uint32_t>(*parts.mesh, depth, meshTopology_, depthmapMinDepth_, depthmapMaxDepth_,
                           depthmapFocalLength_);
    else
        fillGrid<uint16_t>(*parts.mesh, depth, meshTopology_, depthmapMinDepth_, depthmapMaxDepth_,
                           depthmapFocalLength_);
    parts.provider->updateMesh(parts.mesh, true);
}

void Reconstruction::buildHeightMap(cv::Mat depth) {
    ROAM::Params params;
    params.focalLength = depthmapFocalLength_;
    params.minDepth = depthmapMinDepth_;
    params.maxDepth = depthmapMaxDepth_;
    params.errorThreshold = roamErrorThreshold_;
    params.subdivisionMaxDepth = roamSubdivisionDepth_;
    params.bilinearInterpolation = true;
    // The largest finite float, so no finite value can exceed the threshold.
    params.cutThreshold = std::numeric_limits<float>::max();
    cv::Mat_<float> samples;
    // A float map is viewed as one channel without copying its pixels; other types are converted
    // into a new matrix.
    if (depth.depth() == CV_32F)
        samples = depth.reshape(1);
    else
        depth.convertTo(samples, CV_32F);

    std::vector<glm::vec3> positions;
    std::vector<glm::vec3> normals;
    std::vector<glm::vec2> texCoords;
    {
        // The block frees the tessellator before the mesh is built, leaving just the three arrays.
        // An exception here comes before depthmapMesh_ is replaced, so the previous mesh stays.
        const ROAM roam(samples, params);
        roam.fillBuffers(positions, normals, texCoords);
    }

    // Without indices, every three consecutive vertices form a triangle. The topology is fixed, so
    // meshTopology_ has no effect on the height map.
    MeshParts parts = makeMesh(Primitives::Topology::Triangles, Primitives::IndexType::None);
    depthmapMesh_ = parts.renderMesh;
    std::vector<float> vertices;
    vertices.reserve(positions.size() * FLOATS_PER_VERTEX);
    using ReconstructionConstants::SCENE_SCALE;
    for (std::size_t i = 0; i < positions.size(); ++i) {
        const glm::vec3 p = positions[i] * SCENE_SCALE;
        // Missing normals or texture coordinates become zeros, so each vertex still has its 8
        // floats. Normals are not scaled, as a uniform scale leaves directions unchanged.
        const glm::vec3 n = i < normals.size() ? normals[i] : glm::vec3(0.0f);
        const glm::vec2 t = i < texCoords.size() ? texCoords[i] : glm::vec2(0.0f);
        vertices.insert(vertices.end(), {p.x, p.y, p.z, n.x, n.y, n.z, t.x, t.y});
    }
    parts.mesh->appendVerticesInterleaved(vertices);
    parts.mesh->updateAABBox();
    if (!parts.mesh->validate())
        throw Exception(INVALID_MESH);
    // Reached only when validation has passed, so the provider is handed a filled mesh with its
    // bounding box up to date.
    parts.provider->updateMesh(parts.mesh, true);
}

}  // namespace BV::Diorel::Components
