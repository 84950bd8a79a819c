// Tracked world meshes: the subdivision cache, ray casts against a brute-force search,
// the closest-face and histogram queries, malformed platform arrays, the pose, and the
// script classes.

#include <gtest/gtest.h>

#include <glm/geometric.hpp>
#include <glm/gtc/matrix_transform.hpp>

#include <cfloat>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "Src/Diorel/Components/Tracking/DeviceTracking.h"
#include "Src/Diorel/Infrastructure/TrackingSystem.h"
#include "Src/Diorel/Scripting/Binder.h"
#include "Src/Diorel/Scripting/ScriptManager.h"
#include "Src/Diorel/ScriptObjects/TrackedMesh.h"
#include "Src/Diorel/Core/Transform.h"
#include "Src/Diorel/tests/support/SceneTestSupport.h"
#include "Src/Tracking/SLAMTrackingData.h"

using namespace BV::Diorel;
using Class = BV::WorldTrackingMesh::FaceClassification;

namespace {

// Builds meshes whose triangles share no vertices: triangle f owns vertices 3f to 3f + 2 and one
// class entry. Tests may edit the public mesh directly to damage its arrays. Copies of a builder
// share the same mesh.
struct MeshBuilder {
    std::shared_ptr<BV::WorldTrackingMesh> mesh = std::make_shared<BV::WorldTrackingMesh>();
    MeshBuilder() { mesh->scale = glm::vec3(1.0f); }
    // Adds a triangle with its class and one normal for its three vertices.
    MeshBuilder& triangle(glm::vec3 a, glm::vec3 b, glm::vec3 c, uint8_t code = 0, glm::vec3 normal = {0, 1, 0}) {
        // Taken before the vertices are added, so it is the index of the first new one: the second
        // triangle gets first = 3 and the indices 3, 4, 5.
        const auto first = static_cast<uint32_t>(mesh->vertices.size());
        for (const glm::vec3& v : {a, b, c}) {
            mesh->vertices.push_back(v);
            mesh->normals.push_back(normal);
        }
        mesh->indices.insert(mesh->indices.end(), {first, first + 1, first + 2});
        // The code is cast without a range check, which lets a test store a class such as 9 that
        // has no slot in an eight-entry histogram.
        mesh->faceClasses.push_back(static_cast<Class>(code));
        return *this;
    }
    // A triangle in the plane z = `z` round (x, y).
    MeshBuilder& facing(float x, float y, float z, uint8_t code = 0) {
        // The corners run counter-clockwise seen from +z. The cross product of the edges, (2, 0,
        // 0) x (1, 2, 0) = (0, 0, 4), thus points the same way as the vertex normal given here.
        return triangle({x - 1, y - 1, z}, {x + 1, y - 1, z}, {x, y + 1, z}, code, {0, 0, 1});
    }
    // Computes the bounding box from the vertices present now and hands out the builder's own
    // mesh, not a copy. Vertices added later are outside the box until build() runs again. An
    // empty mesh keeps the inverted starting box, with min above max.
    std::shared_ptr<BV::WorldTrackingMesh> build() {
        mesh->boxMin = glm::vec3(FLT_MAX);
        mesh->boxMax = glm::vec3(-FLT_MAX);
        for (const glm::vec3& v : mesh->vertices) {
            mesh->boxMin = glm::min(mesh->boxMin, v);
            mesh->boxMax = glm::max(mesh->boxMax, v);
        }
        return mesh;
    }
};

// Every triangle tested, nearest hit with t > 0 (two-sided), for comparison.
struct BruteHit {
    bool hit = false;
    float t = FLT_MAX;
    uint32_t face = 0;
};
// Solves o + t * d = a + u * e1 + v * e2 for each triangle. The distance t counts in lengths of d,
// so it is a length only for a unit direction. Indices are used unchecked, so the mesh must be
// well formed.
BruteHit bruteForce(const BV::WorldTrackingMesh& mesh, const glm::vec3& o, const glm::vec3& d) {
    BruteHit best;
    for (uint32_t f = 0; f < mesh.indices.size() / 3; ++f) {
        const glm::vec3 a = mesh.vertices[mesh.indices[3 * f]], b = mesh.vertices[mesh.indices[3 * f + 1]],
                        c = mesh.vertices[mesh.indices[3 * f + 2]];
        const glm::vec3 e1 = b - a, e2 = c - a, p = glm::cross(d, e2);
        // A determinant near zero means that the ray runs parallel to the triangle or that the
        // triangle has no area; dividing by it would give useless values. Taking the absolute
        // value keeps triangles seen from behind.
        const float det = glm::dot(e1, p);
        if (std::abs(det) < FLT_EPSILON)
            continue;
        const glm::vec3 s = o - a, q = glm::cross(s, e1);
        const float u = glm::dot(s, p) / det, v = glm::dot(d, q) / det, t = glm::dot(e2, q) / det;
        // The limits for u and v are inclusive, so edges and corners count as hits, while t = 0,
        // an origin lying on the triangle, does not.
        if (u < 0 || u > 1 || v < 0 || u + v > 1 || t <= 0)
            continue;
        // The strict comparison keeps the lower face index when two triangles are equally far
        // away.
        if (t < best.t)
            best = {true, t, f};
    }
    return best;
}

}  // namespace

TEST(TrackedMesh, SubdivisionsCoverRunsOf300TrianglesInBoxesEnlargedByOne) {
    struct Case {
        std::size_t triangles;
        std::vector<uint64_t> ends;
    };
    // endFace is exclusive. The cases are an exact multiple of 300, which must not leave an empty
    // run at the end, one triangle more, which gets a run of its own, and an empty mesh with no
    // run at all.
    for (const Case& c : {Case{600, {300, 600}}, Case{601, {300, 600, 601}}, Case{0, {}}}) {
        SCOPED_TRACE(c.triangles);
        MeshBuilder b;
        for (std::size_t i = 0; i < c.triangles; ++i)
            b.facing(static_cast<float>(i % 10), static_cast<float>(i / 10), 0);
        TrackedMesh mesh(nullptr, b.build());
        mesh.syncSubdivs();
        std::vector<uint64_t> ends;
        for (const auto& subdiv : mesh.getSubdivs())
            ends.push_back(subdiv.endFace);
        EXPECT_EQ(ends, c.ends);
    }

    MeshBuilder b;
    b.triangle({0, 0, 0}, {2, 0, 0}, {0, 3, 1}).triangle({5, 5, 5}, {6, 5, 5}, {5, 6, 5});
    b.mesh->indices.push_back(0);  // seven indices: still two triangles
    TrackedMesh mesh(nullptr, b.build());
    mesh.syncSubdivs();
    ASSERT_EQ(mesh.getSubdivs().size(), 1u);
    EXPECT_EQ(mesh.getSubdivs()[0].endFace, 2u);
    // The vertices reach from (0, 0, 0) to (6, 6, 5); one unit is added on each side of every
    // axis. The box covers both triangles because they fall in the same run.
    EXPECT_EQ(mesh.getSubdivs()[0].min, glm::vec3(-1, -1, -1));
    EXPECT_EQ(mesh.getSubdivs()[0].max, glm::vec3(7, 7, 6));

    // A refresh empties the cache; the next query builds it again.
    auto next = MeshBuilder().facing(0, 0, 0).build();
    mesh.update(nullptr, next);
    EXPECT_TRUE(mesh.getSubdivs().empty());
    // The result of the ray does not matter here. The call has to rebuild the cache without an
    // explicit syncSubdivs(), and the single triangle of the new mesh gives one run.
    mesh.rayCast({0, 0, 5}, {0, 0, -1}, true);
    EXPECT_EQ(mesh.getSubdivs().size(), 1u);
}

TEST(TrackedMesh, RayCastsAgreeWithTestingEveryTriangle) {
    // The seed is fixed so that a failing ray number can be reproduced. The standard leaves the
    // algorithm of the distribution open, so the values may differ between standard libraries;
    // expectations therefore come from bruteForce and not from recorded numbers.
    std::mt19937 random(7);
    std::uniform_real_distribution<float> coordinate(-20.0f, 20.0f), offset(-1.5f, 1.5f);
    MeshBuilder b;
    // 1500 triangles fill five runs of 300, so the search has several boxes to choose from. The
    // class is the triangle number modulo 8, which lets the check below derive it from the face.
    for (int i = 0; i < 1500; ++i) {
        const glm::vec3 a(coordinate(random), coordinate(random), coordinate(random));
        b.triangle(a, a + glm::vec3(offset(random), offset(random), offset(random)),
                   a + glm::vec3(offset(random), offset(random), offset(random)), static_cast<uint8_t>(i % 8));
    }
    auto world = b.build();
    TrackedMesh mesh(nullptr, world);
    int hits = 0;
    for (int i = 0; i < 400; ++i) {
        const glm::vec3 origin(coordinate(random), coordinate(random), coordinate(random));
        // Targets lie in the inner half of the volume, from -10 to 10 on each axis, so that rays
        // cross the cloud and do not mostly leave it.
        const glm::vec3 target(coordinate(random) * 0.5f, coordinate(random) * 0.5f, coordinate(random) * 0.5f);
        // A tenth of the way to the target, so the direction is deliberately not of unit length
        // and the target lies at t = 10. A rayCast that normalised the direction would report
        // other distances than bruteForce.
        const glm::vec3 direction = (target - origin) * 0.1f;
        const auto expected = bruteForce(*world, origin, direction);
        const auto result = mesh.rayCast(origin, direction, true);
        ASSERT_EQ(result.hit, expected.hit) << "ray " << i;
        if (!expected.hit)
            continue;
        ++hits;
        EXPECT_EQ(result.triangleIndex, expected.face) << "ray " << i;
        EXPECT_FLOAT_EQ(result.distance, expected.t);
        EXPECT_EQ(result.classification, static_cast<Class>(expected.face % 8));
        // Without the nearest flag any triangle on the ray may be returned, so only the fact of a
        // hit can be compared.
        EXPECT_TRUE(mesh.rayCast(origin, direction, false).hit);
    }
    EXPECT_GT(hits, 20) << "the rays must actually reach the mesh";
}

TEST(TrackedMesh, RayCastEdgeCases) {
    struct Case {
        const char* name;
        glm::vec3 origin, direction;
        bool nearest, hit;
        uint32_t face;
        float distance;
    };
    // Triangle 0 at z = 0, triangle 1 at z = -2, triangle 2 at z = 0 again (same t as 0).
    auto world = MeshBuilder().facing(0, 0, 0, 3).facing(0, 0, -2, 4).facing(0, 0, 0, 5).build();
    // In the "first found" case the ray meets triangle 1 after 3 units, but triangle 0 is tested
    // first and returned with 5. For the short direction bruteForce would still find a hit, since
    // its determinant is 4 * 3e-4 = 1.2e-3, so rayCast has a stricter lower limit of its own.
    const Case cases[] = {
        {"nearest of three", {0, 0, 5}, {0, 0, -1}, true, true, 0, 5.0f},
        {"from behind: the back face is hit", {0, 0, -5}, {0, 0, 1}, true, true, 1, 3.0f},
        {"first found stops at once", {0, 0, -5}, {0, 0, 1}, false, true, 0, 5.0f},
        {"a direction of length 2 halves the distance", {0, 0, 4}, {0, 0, -2}, true, true, 0, 2.0f},
        {"on the triangle: t = 0 is no hit", {0, 0, 0}, {0, 0, -1}, true, true, 1, 2.0f},
        {"all triangles behind the origin", {0, 0, -3}, {0, 0, -1}, true, false, 0, FLT_MAX},
        {"a corner counts", {-1, -1, 5}, {0, 0, -1}, true, true, 0, 5.0f},
        {"an edge counts", {0, -1, 5}, {0, 0, -1}, true, true, 0, 5.0f},
        {"a direction too short", {0, 0, 5}, {0, 0, -3e-4f}, true, false, 0, FLT_MAX},
        {"parallel to the triangles", {0, 0, 1}, {1, 0, 0}, true, false, 0, FLT_MAX},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TrackedMesh mesh(nullptr, world);
        const auto result = mesh.rayCast(c.origin, c.direction, c.nearest);
        EXPECT_EQ(result.hit, c.hit);
        // Checked for misses too: the index is then 0, which is also a valid face, so callers must
        // look at `hit` first. The distance of a miss stays at FLT_MAX.
        EXPECT_EQ(result.triangleIndex, c.face);
        EXPECT_FLOAT_EQ(result.distance, c.distance);
        if (c.hit) {
            EXPECT_EQ(result.normal, glm::vec3(0, 0, 1)) << "the winding's normal, also from behind";
            // Exact equality works because all the coordinates and distances in the table's hits
            // are small whole numbers, which floats hold without rounding.
            EXPECT_EQ(result.position, c.origin + c.distance * c.direction);
            // The world above gives its faces the classes 3, 4 and 5 in order, hence 3 plus the
            // face index.
            EXPECT_EQ(result.classification, static_cast<Class>(3 + c.face));
        }
    }
}

TEST(TrackedMesh, ClosestFaceIsTheFirstCentroidStrictlyInsideTheRadius) {
    // Centroids at x = 3 (earlier) and x = 1 (later, nearer to the origin).
    auto world = MeshBuilder()
                     .triangle({2, 0, 0}, {4, 0, 0}, {3, 0, 3}, 6, {0, 0, 2})
                     .triangle({0, 0, 0}, {2, 0, 0}, {1, 0, 3}, 2, {0, 2, 0})
                     .build();
    TrackedMesh mesh(nullptr, world);
    // The centroids are (3, 0, 1) and (1, 0, 1), so they lie 3 and 1 from the query point and both
    // are inside 3.5. The search ends at the first match in face order.
    const auto first = mesh.findClosestFaceObjSpace({0, 0, 1}, 3.5f);
    EXPECT_TRUE(first.found);
    EXPECT_EQ(first.classification, 6) << "the earlier face, not the nearer one";
    // The vertex normals were given with length 2; the result is brought to unit length.
    EXPECT_EQ(first.normal, glm::vec3(0, 0, 1));
    // Only the second centroid, at distance 1, is inside this radius. At a radius of exactly 1.0
    // it drops out as well.
    const auto nearer = mesh.findClosestFaceObjSpace({0, 0, 1}, 1.5f);
    EXPECT_EQ(nearer.classification, 2);
    EXPECT_FALSE(mesh.findClosestFaceObjSpace({0, 0, 1}, 1.0f).found) << "a centroid at the radius is out";
}

TEST(TrackedMesh, HistogramCountsCentroidsInTheCubeAndSumsTheirVertexNormals) {
    auto world = MeshBuilder()
                     .triangle({0, 0, 0}, {3, 0, 0}, {0, 3, 0}, 1, {0, 2, 0})  // centroid (1, 1, 0)
                     .triangle({4, 0, 0}, {7, 0, 0}, {4, 3, 0}, 1, {1, 0, 0})  // centroid (5, 1, 0)
                     .triangle({0, 0, 6}, {3, 0, 6}, {0, 3, 6}, 7, {0, 0, 1})  // centroid (1, 1, 6)
                     .build();
    TrackedMesh mesh(nullptr, world);
    std::vector<float> histogram(8, 0.0f);
    glm::vec3 normals(0.0f);
    int count = 0;
    // The second argument is half the edge of the cube: 3 - 2 = 1 and 3 + 2 = 5 put the first two
    // centroids exactly on its faces. The third, at z = 6, is outside.
    mesh.calculateHistogram({3, 1, 0}, 2.0f, histogram, normals, count);
    EXPECT_EQ(histogram, (std::vector<float>{0, 2, 0, 0, 0, 0, 0, 0})) << "centroids on the cube's faces count";
    // Each counted triangle adds the normals of its three vertices unscaled: 3 * (0, 2, 0) + 3 *
    // (1, 0, 0) = (3, 6, 0). The count is of normals, not triangles, so two triangles give 6.
    EXPECT_EQ(normals, glm::vec3(3, 6, 0));
    EXPECT_EQ(count, 6);
    // The outputs are passed on without being reset. This cube holds only the third triangle,
    // which adds 1 to class 7 and 3 to the count.
    mesh.calculateHistogram({1, 1, 6}, 0.5f, histogram, normals, count);
    EXPECT_EQ(histogram[7], 1.0f) << "the accumulators add up";
    EXPECT_EQ(count, 9);

    const auto before = histogram;
    mesh.calculateHistogram({50, 50, 50}, 1.0f, histogram, normals, count);
    EXPECT_EQ(histogram, before) << "a cube outside the mesh box changes nothing";
    EXPECT_EQ(count, 9);
}

// The platform's arrays are not checked against each other: what is missing or out of
// range is skipped instead of read or written past the end.
TEST(TrackedMesh, MalformedArraysAreSkipped) {
    // Four stacked triangles at z = 0, -1, -2 and -3 with the classes 1, 9, 2 and 3. The lambda
    // returns a copy of the builder, which keeps the mesh alive after the temporary is gone, and
    // every call makes a new mesh.
    auto base = [] {
        return MeshBuilder().facing(0, 0, 0, 1).facing(0, 0, -1, 9).facing(0, 0, -2, 2).facing(0, 0, -3, 3);
    };
    {
        SCOPED_TRACE("class codes past the histogram");
        TrackedMesh mesh(nullptr, base().build());
        std::vector<float> histogram(8, 0.0f);
        glm::vec3 normals(0.0f);
        int count = 0;
        mesh.calculateHistogram({0, 0, -1.5f}, 2.0f, histogram, normals, count);
        // All four centroids are in the cube, but class 9 has no slot. Its triangle is left out
        // entirely, normals included, so the count is 3 * 3 = 9 and not 12.
        EXPECT_EQ(histogram, (std::vector<float>{0, 1, 1, 1, 0, 0, 0, 0}));
        EXPECT_EQ(count, 9);
    }
    {
        SCOPED_TRACE("fewer classes than triangles");
        MeshBuilder b = base();
        // Faces 2 and 3 lose their class while face 1 keeps the 9, so only face 0 is left for the
        // histogram.
        b.mesh->faceClasses.resize(2);
        TrackedMesh mesh(nullptr, b.build());
        std::vector<float> histogram(8, 0.0f);
        glm::vec3 normals(0.0f);
        int count = 0;
        mesh.calculateHistogram({0, 0, -1.5f}, 2.0f, histogram, normals, count);
        EXPECT_EQ(histogram[1], 1.0f);
        EXPECT_EQ(count, 3);
        // A ray does not need the class: face 2 at z = -2 is still hit, and its classification
        // falls back to the zero value.
        const auto hit = mesh.rayCast({0, 0, -2.5f}, {0, 0, 1}, true);
        EXPECT_TRUE(hit.hit);
        EXPECT_EQ(hit.triangleIndex, 2u);
        EXPECT_EQ(hit.classification, Class{}) << "no class delivered";
        // The centroid of face 3 is only a third of a unit away, well inside the radius, yet a
        // face without a class is not reported by this query, unlike by rayCast.
        EXPECT_FALSE(mesh.findClosestFaceObjSpace({0, 0, -3}, 0.5f).found);
    }
    {
        SCOPED_TRACE("fewer normals than vertices, indices past the vertices");
        MeshBuilder b = base();
        b.mesh->normals.resize(3);
        // Index 11 is the last corner of face 3, and the mesh has only 12 vertices. The three
        // normals left above belong to face 0.
        b.mesh->indices[11] = 5000;
        TrackedMesh mesh(nullptr, b.build());
        EXPECT_TRUE(mesh.findClosestFaceObjSpace({0, 0, 0}, 0.5f).found);
        // Face 2 has valid indices and a centroid within the radius, but no normals to build a
        // result from, so it is passed over.
        EXPECT_FALSE(mesh.findClosestFaceObjSpace({0, 0, -2}, 0.5f).found);
        // Face 3 at z = -3 would be the nearest on this ray. With its broken index it is ignored
        // and the next one, face 2, is returned; missing normals do not stop a ray.
        EXPECT_EQ(mesh.rayCast({0, 0, -3.5f}, {0, 0, 1}, true).triangleIndex, 2u) << "the broken triangle is skipped";
        std::vector<float> histogram(8, 0.0f);
        glm::vec3 normals(0.0f);
        int count = 0;
        mesh.calculateHistogram({0, 0, -1.5f}, 3.0f, histogram, normals, count);
        EXPECT_EQ(count, 3);
    }
}

TEST(TrackedMesh, PoseGoesThroughTheOneDeviceTrackingComponent) {
    auto world = MeshBuilder().facing(0, 0, 0).build();
    world->position = {1, 0, 0};
    world->rotation = glm::angleAxis(glm::radians(90.0f), glm::vec3(0, 0, 1));
    world->scale = {2, 2, 2};
    // The pose is translation * rotation * scale, so a vertex is scaled first, then turned and
    // then moved. Another order would give a different matrix, because the mesh is both rotated
    // and offset.
    const glm::mat4 plain =
        glm::scale(glm::translate(glm::mat4(1.0f), world->position) * glm::mat4_cast(world->rotation), glm::vec3(2.0f));
    auto scene = BV::Diorel::Testing::makeScene();
    // A lens for an older core: the component keeps the placement the lens gave it.
    scene->setExporterCoreVersion(132);
    auto addDevice = [&] {
        auto object = scene->addSceneObject("device");
        object->getTransform()->setLocalPosition({0, 0, 10});
        object->getTransform()->setLocalRotation(glm::angleAxis(glm::radians(90.0f), glm::vec3(0, 1, 0)));
        auto device = std::make_shared<Components::DeviceTracking>();
        object->addComponent(device);
        // Adding the component may already have woken it, depending on the state of the scene; the
        // check keeps awake() from running twice.
        if (!device->isAwake())
            device->awake();
        return device;
    };
    EXPECT_EQ(TrackedMesh(scene.get(), world).getTransform(), plain) << "no component";
    auto device = addDevice();
    // The placement of the device object as a matrix, written out independently of Transform. It
    // goes on the left of the mesh pose, so the mesh is placed relative to the device's origin.
    const glm::mat4 origin =
        glm::rotate(glm::translate(glm::mat4(1.0f), glm::vec3(0, 0, 10)), glm::radians(90.0f), glm::vec3(0, 1, 0));
    const glm::mat4 withOrigin = TrackedMesh(scene.get(), world).getTransform();
    // Compared element by element with a tolerance, since the two sides reach the rotation by
    // different arithmetic and may differ in the last digits.
    for (int column = 0; column < 4; ++column)
        for (int row = 0; row < 4; ++row)
            EXPECT_NEAR(withOrigin[column][row], (origin * plain)[column][row], 1e-5f);
    // A second component makes the origin ambiguous, and the pose falls back to the plain one
    // instead of picking either.
    addDevice();
    EXPECT_EQ(TrackedMesh(scene.get(), world).getTransform(), plain) << "two components";
}

TEST(TrackedMesh, ScriptClassesAreReadOnlyAndCopyOnRead) {
    auto scene = BV::Diorel::Testing::makeScene(100);
    auto mesh = std::make_shared<TrackedMesh>(nullptr, MeshBuilder().facing(0, 0, 0).build());
    auto hit = std::make_shared<TrackedMeshHitTestResult>(glm::vec3(1, 2, 3), glm::vec3(0, 1, 0), Class{4}, mesh);
    auto histogram = std::make_shared<TrackedMeshHistogramResult>(std::vector<float>{0.5f, 0.5f}, glm::vec3(0, 1, 0));
    auto& binder = scene->getScriptManager()->getBinder();
    const auto PUBLIC = Infrastructure::VisibilityLevel::PUBLIC;
    // The lambdas hold the objects by shared pointer and return the same one on each call, so a
    // change made from C++, such as the invalidate() below, is visible to the next script
    // expression.
    binder.addNativeFunction(
        "hit", [hit] { return hit; }, PUBLIC);
    binder.addNativeFunction(
        "histogram", [histogram] { return histogram; }, PUBLIC);
    auto eval = [&](const std::string& source) { return BV::Diorel::Testing::evalScript(*scene, source); };
    EXPECT_EQ(eval("hit().position.y"), "2");
    EXPECT_EQ(eval("hit().classification"), "4");
    EXPECT_EQ(eval("hit().mesh.isValid"), "true");
    mesh->invalidate();
    EXPECT_EQ(eval("hit().mesh.isValid"), "false") << "a hit keeps its mesh";
    EXPECT_EQ(eval("hit().mesh.isValid = true"), "ERROR: Property is read-only");
    EXPECT_EQ(eval("hit().position = new vec3(0, 0, 0)"), "ERROR: Property is read-only");
    // The value is converted before the write is refused: a wrong type gives the argument error,
    // and only a value of the right type gets as far as "read-only", as the two lines above show.
    EXPECT_EQ(eval("hit().classification = 'x'"), "ERROR: Argument 0: Value is not a number");
    EXPECT_EQ(eval("hit().mesh.isValid = 1"), "ERROR: Argument 0: Value is not a boolean");
    EXPECT_EQ(eval("histogram().histogram = 3"), "ERROR: Argument 0: Value is not an array");
    EXPECT_EQ(mesh->toString(), "TrackedMesh");
    EXPECT_EQ(eval("hit().mesh.getTypeName()"), "ScriptObject.TrackedMesh");
    EXPECT_EQ(eval("hit().mesh.isOfType('TrackedMesh')"), "true");
    // Reading the property twice gives two distinct arrays with equal contents, so a script that
    // changes one does not alter the stored result.
    EXPECT_EQ(eval("(function(){ var h = histogram(); var a = h.histogram, b = h.histogram;"
                   " return (a !== b) + ' ' + a.join(',') + ' ' + b.join(','); })()"),
              "true 0.5,0.5 0.5,0.5");
    EXPECT_EQ(eval("histogram().avgNormal.y"), "1");
    // An empty array passes the type check that the number 3 failed, so this reaches the read-only
    // refusal.
    EXPECT_EQ(eval("histogram().histogram = []"), "ERROR: Property is read-only");
}

// The device-tracking component works in world space over every tracked mesh.
TEST(TrackedMesh, DeviceTrackingQueriesConvertThroughEachMeshPose) {
    auto scene = BV::Diorel::Testing::makeScene();
    auto device = std::make_shared<Components::DeviceTracking>();
    scene->addSceneObject("device")->addComponent(device);
    // Without any tracked mesh the result is still an object: eight zero classes, and straight up
    // as the normal, because a zero sum has no direction to normalise.
    const auto empty = device->calculateHistogram({0, 0, 0}, 1.0f);
    EXPECT_EQ(empty->getClassesHistogram(), std::vector<float>(8, 0.0f));
    EXPECT_EQ(empty->getAverageNormal(), glm::vec3(0, 1, 0)) << "no normal accumulated";
    EXPECT_TRUE(device->raycastWorldMesh({0, 5, 0}, {0, -5, 0}).empty());

    // A floor triangle of class 2 and one of class 5, their mesh lifted to y = 10.
    auto world = MeshBuilder()
                     .triangle({-1, 0, -1}, {0, 0, 1}, {1, 0, -1}, 2, {0, 1, 0})
                     .triangle({2, 0, -1}, {3, 0, 1}, {4, 0, -1}, 5, {0, 1, 0})
                     .build();
    world->position = {0, 10, 0};
    scene->getSystem<Infrastructure::TrackingSystem>()->prepareMeshesAdded({world});
    // The arguments are two world points, not an origin and a direction; taken as a direction, (0,
    // 5, 0) would point up and miss. In mesh space the segment runs from y = 5 to y = -5 and
    // crosses the first triangle at 0, which is y = 10 in the world.
    const auto hits = device->raycastWorldMesh({0, 15, 0}, {0, 5, 0});
    ASSERT_EQ(hits.size(), 1u);
    const auto& hit = hits[0];
    EXPECT_EQ(hit->getPosition(), glm::vec3(0, 10, 0));
    EXPECT_EQ(hit->getNormal(), glm::vec3(0, 1, 0));
    EXPECT_EQ(hit->getClassification(), Class{2});
    EXPECT_EQ(hit->getTrackedMesh(), scene->getSystem<Infrastructure::TrackingSystem>()->getTrackedMeshes()[0]);

    // The centre becomes (1.5, 0, 0) in mesh space, where the centroids at x = 0 and x = 3 are
    // both within 2. The component divides the counts by their sum, so one triangle of each class
    // gives 0.5 and 0.5.
    const auto histogram = device->calculateHistogram({1.5f, 10, 0}, 2.0f);
    EXPECT_EQ(histogram->getClassesHistogram(), (std::vector<float>{0, 0, 0.5f, 0, 0, 0.5f, 0, 0}));
    EXPECT_EQ(histogram->getAverageNormal(), glm::vec3(0, 1, 0));
}
