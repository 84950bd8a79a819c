// Mesh queries and compaction on 100k-element meshes, each against its raw baseline run
// alternately in the same benchmark (see PairedRatio.h): the ray cast against glm's bare
// ray-triangle test over a flat triangle array, and optimisation against sorting the
// vertices by content and removing the duplicates with the standard library.

#include <benchmark/benchmark.h>

#include <glm/gtx/intersect.hpp>

#include <algorithm>
#include <cstring>
#include <numeric>
#include <random>
#include <vector>

#include "Src/Diorel/Primitives/Mesh.h"
#include "bench/support/PairedRatio.h"

namespace {
using namespace BV::Diorel::Primitives;

// Builds two synthetic meshes and times a query or a clean-up on each against a direct loop or
// standard algorithms over the same data. The sheet is unrolled into a flat corner array for the
// ray baseline, while the weldable mesh serves as an unchanged source that both sides of the other
// benchmark start from. Vertices and indices are raw bytes in the mesh, so strides and sizes here
// have to match the layouts chosen.
constexpr uint32_t TRIANGLES = 100000;
constexpr uint32_t VERTICES = 100000;

// A strip-like sheet of triangles in the plane z = 0 (indexed, 32-bit), facing +z.
Mesh sheet(uint32_t triangles) {
    Mesh mesh;
    mesh.layout = VertexLayout{defaultPositionAttribute()};
    // Each gap between columns holds two triangles: 100000 triangles need 50001 columns, or 100002
    // vertices. An odd count is rounded down.
    const uint32_t columns = triangles / 2 + 1;
    mesh.resizeVertices(std::size_t(columns) * 2);
    for (uint32_t c = 0; c < columns; ++c)
        for (uint32_t r = 0; r < 2; ++r) {
            const glm::vec3 p(static_cast<float>(c), static_cast<float>(r), 0.0f);
            // Twelve bytes are the three floats of a position, the only attribute in this layout.
            std::memcpy(mesh.vertices.data() + (std::size_t(c) * 2 + r) * 12, &p, 12);
        }
    mesh.indexType = IndexType::UInt32;
    std::vector<uint32_t> indices;
    // Stops one short because each quad uses the next column too. Column 0 gives triangles (0, 2,
    // 1) and (1, 2, 3), both counter-clockwise seen from +z.
    for (uint32_t c = 0; c + 1 < columns; ++c)
        indices.insert(indices.end(), {2 * c, 2 * c + 2, 2 * c + 1, 2 * c + 1, 2 * c + 2, 2 * c + 3});
    mesh.indices.resize(indices.size() * 4);
    std::memcpy(mesh.indices.data(), indices.data(), indices.size() * sizeof(uint32_t));
    return mesh;
}

void BM_RayCastPerTriangle(benchmark::State& state) {
    const Mesh mesh = sheet(TRIANGLES);
    std::vector<glm::vec3> flat;
    const auto reader = mesh.createPrimitivesIndexReader();
    // Resolves the indices before timing, so corner k of triangle t sits at flat[3t + k].
    for (uint64_t t = 0; t < reader.size(); ++t)
        for (uint8_t k = 0; k < 3; ++k) {
            glm::vec3 p;
            std::memcpy(&p, mesh.vertices.data() + std::size_t(reader[int32_t(t)][k].vertexIndex()) * 12, 12);
            flat.push_back(p);
        }
    // Aimed below the sheet's far end, so every triangle is tested for the nearest hit.
    const glm::vec3 origin(static_cast<float>(TRIANGLES / 2) - 0.25f, 0.75f, 5.0f), direction(0, 0, -1);
    float sink = 0.0f;
    BenchSupport::runPaired(
        state, [&] { return BenchSupport::secondsOf([&] { sink += mesh.rayCast(origin, direction, true).distance; }); },
        [&] {
            return BenchSupport::secondsOf([&] {
                // Starts above any real distance, so the first hit replaces it. The ray starts 5
                // above the sheet, so the result is 5.
                float nearest = 3.4e38f;
                for (std::size_t i = 0; i < flat.size(); i += 3) {
                    glm::vec2 uv;
                    float distance;
                    if (glm::intersectRayTriangle(origin, direction, flat[i], flat[i + 1], flat[i + 2], uv, distance))
                        nearest = std::min(nearest, distance);
                }
                sink += nearest;
            });
        },
        TRIANGLES);
    benchmark::DoNotOptimize(sink);
}
BENCHMARK(BM_RayCastPerTriangle)->UseManualTime();

// 100k vertices of position and texture coordinates, a quarter of them repeated, in
// random triangles.
Mesh weldable() {
    Mesh mesh;
    // Position and texture coordinates take 12 + 8 = 20 bytes, the stride used in every copy and
    // comparison below.
    mesh.layout = VertexLayout{defaultPositionAttribute(), defaultTexture0Attribute()};
    mesh.resizeVertices(VERTICES);
    // The fixed seed gives the same triangles on every run.
    std::mt19937 random(3);
    for (uint32_t v = 0; v < VERTICES; ++v) {
        // Contents repeat after 75000, so vertex 75000 equals vertex 0 and the last 25000 vertices
        // are duplicates.
        const uint32_t content = v % (VERTICES * 3 / 4);
        const float data[5] = {float(content), float(content % 7), 0, float(content) / VERTICES, 0.5f};
        std::memcpy(mesh.vertices.data() + std::size_t(v) * 20, data, 20);
    }
    mesh.indexType = IndexType::UInt32;
    std::vector<uint32_t> indices(VERTICES * 3);
    std::iota(indices.begin(), indices.end(), 0u);
    // Folds 0..299999 onto the vertices, so each is used exactly three times and none is
    // unreferenced.
    for (uint32_t& index : indices)
        index %= VERTICES;
    std::shuffle(indices.begin(), indices.end(), random);
    mesh.indices.resize(indices.size() * 4);
    std::memcpy(mesh.indices.data(), indices.data(), indices.size() * sizeof(uint32_t));
    return mesh;
}

void BM_OptimizePerVertex(benchmark::State& state) {
    const Mesh source = weldable();
    std::size_t sink = 0;
    BenchSupport::runPaired(
        state,
        [&] {
            // Optimising changes the mesh, so each run works on a new copy, made outside the timed
            // part.
            Mesh mesh = source;
            return BenchSupport::secondsOf([&] {
                mesh.optimize(nullptr);
                sink += mesh.getTotalVertexCount();
            });
        },
        [&] {
            std::vector<uint32_t> order(VERTICES);
            return BenchSupport::secondsOf([&] {
                // Refilled within the timed part, since the previous sort and unique leave no
                // usable order behind.
                std::iota(order.begin(), order.end(), 0u);
                auto less = [&](uint32_t a, uint32_t b) {
                    // Byte order isn't numeric order, but it puts identical vertices next to each
                    // other, which is all std::unique needs.
                    return std::memcmp(source.vertices.data() + std::size_t(a) * 20,
                                       source.vertices.data() + std::size_t(b) * 20, 20) < 0;
                };
                std::sort(order.begin(), order.end(), less);
                auto same = [&](uint32_t a, uint32_t b) { return !less(a, b) && !less(b, a); };
                // The distance to the new end is the number of distinct vertices, 75000 here.
                sink += static_cast<std::size_t>(std::unique(order.begin(), order.end(), same) - order.begin());
            });
        },
        VERTICES);
    benchmark::DoNotOptimize(sink);
}
BENCHMARK(BM_OptimizePerVertex)->UseManualTime();

}  // namespace
