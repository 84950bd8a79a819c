// A tracked world mesh's ray cast (nearest hit) on a 100k-triangle reconstructed surface
// for 1,000 rays, against testing every triangle with Möller–Trumbore and against
// Bullet's BVH triangle mesh ray test on the same rays, run alternately in one benchmark;
// see PairedRatio.h.

#include <benchmark/benchmark.h>

#include <glm/geometric.hpp>

#include <cfloat>
#include <cmath>
#include <memory>
#include <random>
#include <vector>

#include <BulletCollision/CollisionShapes/btBvhTriangleMeshShape.h>
#include <BulletCollision/CollisionShapes/btTriangleIndexVertexArray.h>
#include <BulletCollision/NarrowPhaseCollision/btRaycastCallback.h>

#include "bench/support/PairedRatio.h"
#include "Src/Diorel/ScriptObjects/TrackedMesh.h"
#include "Src/Tracking/SLAMTrackingData.h"

namespace {
using BV::Diorel::TrackedMesh;

// Casts one fixed set of rays at a generated floor through TrackedMesh, and compares it with a
// plain loop over the triangles and with Bullet. All three work from the same WorldTrackingMesh,
// and BulletMesh reads its vertices in place, so the mesh must stay alive and unchanged during a
// benchmark. Every side only adds to a hit count, which keeps the work from being optimized away;
// the counts are not compared.
constexpr int GRID = 224;  // 2 × 224² = 100,352 triangles
constexpr int RAYS = 1000;

// A rolling floor with some clutter, as scene reconstruction delivers it.
std::shared_ptr<BV::WorldTrackingMesh> makeSurface() {
    auto mesh = std::make_shared<BV::WorldTrackingMesh>();
    mesh->scale = glm::vec3(1.0f);
    for (int z = 0; z <= GRID; ++z)
        for (int x = 0; x <= GRID; ++x) {
            // A spacing of 0.05 makes the floor 11.2 units on a side, with heights within 0.2 of
            // zero.
            const float fx = static_cast<float>(x) * 0.05f, fz = static_cast<float>(z) * 0.05f;
            mesh->vertices.emplace_back(fx, 0.2f * std::sin(fx * 1.3f) * std::cos(fz * 0.7f), fz);
            mesh->normals.emplace_back(0.0f, 1.0f, 0.0f);
        }
    for (int z = 0; z < GRID; ++z)
        for (int x = 0; x < GRID; ++x) {
            // Rows hold GRID + 1 = 225 vertices, one more than the cells. For x = 2, z = 1 the
            // corners are a = 227, b = 228, c = 452 and d = 453.
            const auto a = static_cast<uint32_t>(z * (GRID + 1) + x), b = a + 1, c = a + GRID + 1, d = c + 1;
            // Both triangles share the diagonal from b to c and wind the same way, facing up like
            // the stored normals.
            mesh->indices.insert(mesh->indices.end(), {a, c, b, b, c, d});
            // One class per triangle, pushed in the order of the indices: two per cell.
            mesh->faceClasses.push_back(static_cast<BV::WorldTrackingMesh::FaceClassification>(x % 8));
            mesh->faceClasses.push_back(static_cast<BV::WorldTrackingMesh::FaceClassification>(z % 8));
        }
    // An inverted box, so that the first vertex sets both corners.
    mesh->boxMin = glm::vec3(FLT_MAX);
    mesh->boxMax = glm::vec3(-FLT_MAX);
    for (const glm::vec3& v : mesh->vertices) {
        mesh->boxMin = glm::min(mesh->boxMin, v);
        mesh->boxMax = glm::max(mesh->boxMax, v);
    }
    return mesh;
}

struct Ray {
    glm::vec3 origin, direction;  // direction = end − origin
};

// Rays from head height down onto the floor at random slants, as screen taps would cast.
std::vector<Ray> makeRays() {
    std::mt19937 random(11);
    // Origins stay above the floor, at least 0.5 from its edges. The rays drop 4 units from a
    // height of 1.6, so they meet the floor at 0.35 to 0.45 of their length, up to 0.9 to the
    // side; one that starts near an edge can therefore miss.
    std::uniform_real_distribution<float> across(0.5f, 10.7f), tilt(-2.0f, 2.0f);
    std::vector<Ray> rays;
    for (int i = 0; i < RAYS; ++i) {
        const glm::vec3 origin(across(random), 1.6f, across(random));
        rays.push_back({origin, glm::vec3(tilt(random), -4.0f, tilt(random))});
    }
    return rays;
}

// Returns the nearest hit as a fraction of the ray's direction vector, or FLT_MAX if nothing is
// hit. At 0.4 a ray from height 1.6 has come down to 1.6 - 4 * 0.4 = 0.
float bruteForce(const BV::WorldTrackingMesh& mesh, const Ray& ray) {
    float best = FLT_MAX;
    // Written as f + 2 < size so that an empty index list ends the loop at once; size - 2 would
    // wrap around.
    for (std::size_t f = 0; f + 2 < mesh.indices.size(); f += 3) {
        const glm::vec3& a = mesh.vertices[mesh.indices[f]];
        const glm::vec3 e1 = mesh.vertices[mesh.indices[f + 1]] - a, e2 = mesh.vertices[mesh.indices[f + 2]] - a;
        const glm::vec3 p = glm::cross(ray.direction, e2);
        const float det = glm::dot(e1, p);
        // A determinant near zero means the ray runs parallel to the triangle, and dividing by it
        // would give useless values. Taking the absolute value lets triangles count from both
        // sides.
        if (std::abs(det) < FLT_EPSILON)
            continue;
        const glm::vec3 s = ray.origin - a, q = glm::cross(s, e1);
        const float u = glm::dot(s, p) / det, v = glm::dot(ray.direction, q) / det, t = glm::dot(e2, q) / det;
        // u and v place the hit inside the triangle, t > 0 drops hits behind the origin, and t <
        // best keeps the nearest.
        if (u >= 0 && u <= 1 && v >= 0 && u + v <= 1 && t > 0 && t < best)
            best = t;
    }
    return best;
}

struct Closest final : btTriangleRaycastCallback {
    using btTriangleRaycastCallback::btTriangleRaycastCallback;
    btScalar reportHit(const btVector3&, btScalar fraction, int, int) override {
        hit = true;
        // Bullet stores the returned value as its new limit, so returning the fraction is what
        // narrows the search to the closest hit.
        return fraction;  // later hits must be nearer
    }
    bool hit = false;
};

struct BulletMesh {
    // Bullet keeps pointers and does not copy, so the arrays must outlive the shape. The member
    // order sees to that: shape is destroyed first, then array, then indices.
    std::vector<int> indices;
    btTriangleIndexVertexArray array;
    std::unique_ptr<btBvhTriangleMeshShape> shape;
    // The indices are copied to int to match PHY_INTEGER, while the vertices stay in the caller's
    // mesh.
    explicit BulletMesh(BV::WorldTrackingMesh& mesh) : indices(mesh.indices.begin(), mesh.indices.end()) {
        btIndexedMesh part;
        part.m_numTriangles = static_cast<int>(indices.size() / 3);
        part.m_triangleIndexBase = reinterpret_cast<const unsigned char*>(indices.data());
        // The stride covers a whole triangle, three indices, and not a single index.
        part.m_triangleIndexStride = 3 * sizeof(int);
        part.m_numVertices = static_cast<int>(mesh.vertices.size());
        part.m_vertexBase = reinterpret_cast<const unsigned char*>(mesh.vertices.data());
        // The vertices are tightly packed, three floats each.
        part.m_vertexStride = sizeof(glm::vec3);
        array.addIndexedMesh(part, PHY_INTEGER);
        // Builds the tree here, outside any timing; true selects quantized bounds.
        shape = std::make_unique<btBvhTriangleMeshShape>(&array, true);
    }
    bool cast(const Ray& ray) const {
        const btVector3 from(ray.origin.x, ray.origin.y, ray.origin.z);
        // Bullet takes an end point where Ray holds a direction. It tests just the segment between
        // the two points, which is enough because the rays reach the floor well before their end.
        const glm::vec3 end = ray.origin + ray.direction;
        const btVector3 to(end.x, end.y, end.z);
        // The callback must get the same end points as performRaycast, since it does the triangle
        // test with its own copy.
        Closest callback(from, to);
        shape->performRaycast(&callback, from, to);
        return callback.hit;
    }
};

void BM_TrackedMeshRayCastVsEveryTriangle(benchmark::State& state) {
    auto world = makeSurface();
    TrackedMesh mesh(nullptr, world);
    const auto rays = makeRays();
    mesh.rayCast(rays[0].origin, rays[0].direction, true);  // builds the subdivisions
    int hits = 0;
    BenchSupport::runPaired(
        state,
        [&] {
            return BenchSupport::secondsOf([&] {
                for (const Ray& ray : rays)
                    hits += mesh.rayCast(ray.origin, ray.direction, true).hit ? 1 : 0;
            });
        },
        [&] {
            return BenchSupport::secondsOf([&] {
                for (const Ray& ray : rays)
                    hits += bruteForce(*world, ray) < FLT_MAX ? 1 : 0;
            });
        },
        RAYS);
    benchmark::DoNotOptimize(hits);
}
// One baseline pass tests 1,000 rays against 100,352 triangles, about 100 million tests, so the
// iteration count is fixed at a small number.
BENCHMARK(BM_TrackedMeshRayCastVsEveryTriangle)->UseManualTime()->Iterations(3);

void BM_TrackedMeshRayCastVsBulletBvh(benchmark::State& state) {
    auto world = makeSurface();
    TrackedMesh mesh(nullptr, world);
    BulletMesh bullet(*world);
    const auto rays = makeRays();
    // An untimed first cast, so that one-time set-up in the mesh does not fall into the first
    // measured pass.
    mesh.rayCast(rays[0].origin, rays[0].direction, true);
    int hits = 0;
    BenchSupport::runPaired(
        state,
        [&] {
            return BenchSupport::secondsOf([&] {
                for (const Ray& ray : rays)
                    hits += mesh.rayCast(ray.origin, ray.direction, true).hit ? 1 : 0;
            });
        },
        [&] {
            return BenchSupport::secondsOf([&] {
                for (const Ray& ray : rays)
                    hits += bullet.cast(ray) ? 1 : 0;
            });
        },
        RAYS);
    benchmark::DoNotOptimize(hits);
}
BENCHMARK(BM_TrackedMeshRayCastVsBulletBvh)->UseManualTime();

}  // namespace
