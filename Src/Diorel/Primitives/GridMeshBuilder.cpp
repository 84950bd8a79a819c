/*
 * Builds a flat triangle grid in one pass: it checks the size, picks the index width, sizes the
 * buffers, then fills vertices and indices. Vertices are stored row by row, and the index writer
 * relies on that order. The builder keeps no state, so each call yields an independent mesh.
 */
#include "Src/Diorel/Primitives/GridMeshBuilder.h"

#include <cstring>
#include <glm/common.hpp>

#include "Src/Common/ExceptionBase.h"
#include "Src/Common/StringFormat.h"
#include "Src/Diorel/Primitives/Mesh.h"
#include "Src/Diorel/Primitives/RenderMesh.h"
#include "Src/Diorel/Scripting/Binder.h"

namespace BV::Diorel::Primitives {

namespace {
// Counts vertices, not the highest index: 65,536 vertices use indices 0 to 65,535, which just fit
// 16 bits.
constexpr uint64_t SHORT_INDEX_LIMIT = 65536;

// Writes two triangles per cell, with a on row i and b directly below it on row i + 1. At width 3
// the first cell has a = 0 and b = 3, giving 0, 1, 4 and 4, 3, 0. The index buffer must already
// have its final size, and Index must match the mesh's index type.
template <typename Index>
void writeIndices(Mesh& mesh, uint32_t width, uint32_t height) {
    auto* out = reinterpret_cast<Index*>(mesh.indices.data());
    for (uint32_t i = 0; i + 1 < height; ++i)
        for (uint32_t j = 0; j + 1 < width; ++j) {
            const auto a = static_cast<Index>(i * width + j);
            const auto b = static_cast<Index>((i + 1) * width + j);
            const Index cell[6] = {
                a, static_cast<Index>(a + 1), static_cast<Index>(b + 1), static_cast<Index>(b + 1), b, a};
            std::memcpy(out, cell, sizeof cell);
            out += 6;
        }
}
}  // namespace

std::shared_ptr<RenderMesh> GridMeshBuilder::build(int32_t width, int32_t height) const {
    if (width < 1)
        throw Exception("Width must be greater than zero");
    if (height < 1)
        throw Exception("Height must be greater than zero");
    // Multiplied in 64 bits, since two large int32_t sizes would overflow 32 before the limit is
    // checked.
    const uint64_t count = uint64_t(width) * uint64_t(height);
    if (count > MAX_VERTICES)
        throw Exception(string_format("Grid of %d x %d vertices is too large (at most %llu)", width, height,
                                      static_cast<unsigned long long>(MAX_VERTICES)));
    const auto w = static_cast<uint32_t>(width);
    const auto h = static_cast<uint32_t>(height);

    auto mesh = std::make_shared<Mesh>();
    mesh->layout = VertexLayout{defaultPositionAttribute(), defaultTexture0Attribute()};
    mesh->topology = Topology::Triangles;
    mesh->indexType = count <= SHORT_INDEX_LIMIT ? IndexType::UInt16 : IndexType::UInt32;
    mesh->resizeVertices(count);
    // A 3 x 2 grid has 2 cells and 12 indices. A single row or column has no cells, so the mesh
    // keeps its vertices but gets no indices.
    mesh->resizeIndices(std::size_t(6) * (w - 1) * (h - 1));

    const float stepU = 1.0f / static_cast<float>(w);
    const float stepV = 1.0f / static_cast<float>(h);
    const uint32_t stride = mesh->layout.getVertexSize();
    for (uint32_t i = 0; i < h; ++i)
        for (uint32_t j = 0; j < w; ++j) {
            // The half step puts vertices at cell centres: at width 4, u runs 0.125, 0.375, 0.625,
            // 0.875 and x from -0.375 to 0.375, so the outer edges 0 and 1 are not reached.
            const auto u = static_cast<float>((j + 0.5) * double(stepU));
            const auto v = static_cast<float>((i + 0.5) * double(stepV));
            const float vertex[5] = {u - 0.5f, v - 0.5f, 0.0f, u, v};
            std::memcpy(mesh->vertices.data() + (std::size_t(i) * w + j) * stride, vertex, sizeof vertex);
        }
    if (mesh->indexType == IndexType::UInt16)
        writeIndices<uint16_t>(*mesh, w, h);
    else
        writeIndices<uint32_t>(*mesh, w, h);
    // Needs the finished positions, so it comes after the vertex loop.
    mesh->updateAABBox();
    return std::make_shared<RenderMesh>(nullptr, std::shared_ptr<Mesh>(std::move(mesh)));
}

void GridMeshBuilder::bindScript(Scripting::Binder& binder) {
    using Infrastructure::VisibilityLevel::INTERNAL;
    binder.beginClass<GridMeshBuilder>("GridMeshBuilder", INTERNAL);
    binder.addConstructor<GridMeshBuilder>(INTERNAL);
    binder.addExternalMethod(
        "build", [](GridMeshBuilder& b, int32_t width, int32_t height) { return b.build(width, height); }, INTERNAL);
    binder.endClass();
}

}  // namespace BV::Diorel::Primitives
