// Tracked planes: the polygon mesh and its pivot-and-size fallback, the pose and
// orientation, the plane ray cast of the device-tracking component, and the script classes.

#include <gtest/gtest.h>

#include <glm/gtc/matrix_transform.hpp>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "Src/Diorel/Components/Tracking/DeviceTracking.h"
#include "Src/Diorel/Infrastructure/TrackingSystem.h"
#include "Src/Diorel/Primitives/Mesh.h"
#include "Src/Diorel/Primitives/RenderMesh.h"
#include "Src/Diorel/Rendering/MeshRenderObjectProvider.h"
#include "Src/Diorel/Scripting/Binder.h"
#include "Src/Diorel/Scripting/ScriptManager.h"
#include "Src/Diorel/ScriptObjects/TrackedPlane.h"
#include "Src/Diorel/Core/Transform.h"
#include "Src/Diorel/tests/support/NoGpuBackend.h"
#include "Src/Diorel/tests/support/SceneTestSupport.h"
#include "Src/Tracking/SLAMTrackingData.h"

using namespace BV::Diorel;

namespace {

// Leaves the record's vertices and indices empty, so a plane made from it has no polygon to draw
// and depends on pivot and size. Tests that want a real polygon fill in both lists themselves.
std::shared_ptr<BV::WorldTrackingPlane> rectangleless(glm::vec3 pivot, glm::vec3 size) {
    auto plane = std::make_shared<BV::WorldTrackingPlane>();
    plane->nativeId = 12;
    plane->pivot = pivot;
    plane->size = size;
    return plane;
}

// The mesh keeps its vertices as raw bytes, so the count is the byte size divided by 12: 36 bytes
// give 3 vertices. This reads correctly only while the layout is one tightly packed position per
// vertex, which the first test checks through getVertexSize().
std::vector<glm::vec3> verticesOf(const Primitives::Mesh& mesh) {
    std::vector<glm::vec3> vertices(mesh.vertices.size() / sizeof(glm::vec3));
    std::memcpy(vertices.data(), mesh.vertices.data(), vertices.size() * sizeof(glm::vec3));
    return vertices;
}

// Asks the render mesh again on each call, so an assertion made after update() sees the current
// contents and not a mesh fetched earlier.
std::shared_ptr<Primitives::Mesh> cpuMesh(const TrackedPlane& plane) { return plane.getMesh()->getOrLoadMesh(); }

}  // namespace

TEST(TrackedPlane, PolygonsWithoutUsableIndicesBecomeThePivotAndSizeRectangle) {
    // Worked out from pivot (1, 2, 3) and size (4, 5, 6): x is 1 ± 2, giving 3 and -1, z is 3 ± 3,
    // giving 6 and 0, and y stays at the pivot's 2. The size's y, 5, plays no part because the
    // plane is flat.
    const std::vector<glm::vec3> rectangle{{3, 2, 6}, {3, 2, 0}, {-1, 2, 0}, {-1, 2, 6}};
    // Two triangles that share the diagonal between corners 0 and 2.
    const std::vector<uint16_t> quadIndices{0, 1, 2, 2, 3, 0};

    auto plane = rectangleless({1, 2, 3}, {4, 5, 6});
    // Two vertices and no indices cannot form a triangle, so these points must not show up in the
    // mesh.
    plane->vertices = {{0, 0, 0}, {1, 0, 0}};
    TrackedPlane tracked(nullptr, plane);
    EXPECT_TRUE(cpuMesh(tracked)->indices.empty()) << "empty until the first update";
    // Kept for comparison after the update: the contents change inside the same render mesh, so
    // whoever already holds it goes on drawing the current shape.
    const auto renderMesh = tracked.getMesh();
    tracked.update(nullptr, plane);
    EXPECT_EQ(verticesOf(*cpuMesh(tracked)), rectangle);
    EXPECT_EQ(cpuMesh(tracked)->getIndices(), quadIndices);
    EXPECT_EQ(tracked.getMesh(), renderMesh) << "the same render mesh for the plane's life";

    // A real polygon is copied as it comes; indices past the vertices fall back again.
    auto polygon = rectangleless({1, 2, 3}, {4, 5, 6});
    // Pivot and size are the same as before, so a match with these three vertices shows that a
    // usable polygon wins over the rectangle.
    polygon->vertices = {{0, 0, 0}, {1, 0, 0}, {0, 0, 1}};
    polygon->indices = {0, 1, 2};
    tracked.update(nullptr, polygon);
    EXPECT_EQ(verticesOf(*cpuMesh(tracked)), polygon->vertices);
    EXPECT_EQ(cpuMesh(tracked)->getIndices(), polygon->indices);
    // Index 3 equals the vertex count, the first value out of range, since three vertices allow 0
    // to 2. One bad index discards the whole polygon and not just its triangle.
    polygon->indices = {0, 1, 3};
    tracked.update(nullptr, polygon);
    EXPECT_EQ(verticesOf(*cpuMesh(tracked)), rectangle);

    const auto* provider = dynamic_cast<Resources::MeshRenderObjectProvider*>(tracked.getMesh()->getProvider().get());
    ASSERT_NE(provider, nullptr);
    // Both buffers are rewritten when tracking refines the plane, hence the dynamic usage for
    // vertices and indices alike.
    EXPECT_EQ(provider->getVertexBufferDrawUsage(), Rendering::DrawUsage::DynamicDraw);
    EXPECT_EQ(provider->getIndexBufferDrawUsage(), Rendering::DrawUsage::DynamicDraw);
    EXPECT_EQ(cpuMesh(tracked)->indexType, Primitives::IndexType::UInt16);
    // Three floats of 4 bytes: position and nothing else. Adding an attribute here would also
    // break verticesOf().
    EXPECT_EQ(cpuMesh(tracked)->layout.getVertexSize(), 12u);
}

// A plane refined by tracking grows and shrinks: its next draw counts the new polygon's indices,
// in the same dynamic render object, neither cut short nor with stale triangles.
TEST(TrackedPlane, ARefinedPlaneDrawsItsNewPolygonWhole) {
    // Declared first so that it is destroyed last, after the plane and the render object made
    // while it was in place.
    Testing::NoGpuBackend backend;
    auto plane = rectangleless({0, 0, 0}, {1, 1, 1});
    plane->vertices = {{0, 0, 0}, {1, 0, 0}, {0, 0, 1}};
    plane->indices = {0, 1, 2};
    TrackedPlane tracked(nullptr, plane);
    tracked.update(nullptr, plane);
    auto* provider = dynamic_cast<Resources::MeshRenderObjectProvider*>(tracked.getMesh()->getProvider().get());
    ASSERT_NE(provider, nullptr);
    // The first load builds the render object from one triangle, 3 indices. The rounds below must
    // reuse that object.
    provider->load(Resources::LoadHint::Blocking);
    const auto object = provider->getRenderObject();
    ASSERT_TRUE(object);
    // The index count goes from 3 to 6 and back to 3. A count stuck at 3 would cut off the second
    // triangle of the quad, and one stuck at 6 would keep drawing old indices after the plane
    // shrinks.
    for (const std::vector<uint16_t>& indices :
         {std::vector<uint16_t>{0, 1, 2, 2, 3, 0}, std::vector<uint16_t>{3, 2, 1}}) {
        SCOPED_TRACE(indices.size());
        plane->vertices = {{0, 0, 0}, {1, 0, 0}, {1, 0, 1}, {0, 0, 1}};
        plane->indices = indices;
        tracked.update(nullptr, plane);
        provider->load(Resources::LoadHint::Blocking);
        // Has to hold before the count is read: had the provider swapped the object, the pointer
        // held here would still report the old polygon.
        ASSERT_EQ(provider->getRenderObject(), object);
        EXPECT_EQ(object->getElementCount(), indices.size());
    }
}

// A plane reported with indices past its vertices and never updated is drawn as made: its
// first load must not name vertices the buffer lacks.
TEST(TrackedPlane, APlaneMadeWithIndicesPastItsVerticesLoadsOnlyVerticesItHas) {
    Testing::NoGpuBackend backend;
    auto plane = rectangleless({1, 2, 3}, {4, 5, 6});
    plane->vertices = {{0, 0, 0}, {1, 0, 0}, {0, 0, 1}};
    // Indices 0 and 1 are valid and 40 is far past the three vertices, so the polygon as a whole
    // is unusable.
    plane->indices = {0, 1, 40};
    TrackedPlane tracked(nullptr, plane);
    auto* provider = dynamic_cast<Resources::MeshRenderObjectProvider*>(tracked.getMesh()->getProvider().get());
    ASSERT_NE(provider, nullptr);
    // Loads straight after construction with no update() in between, so the range check cannot
    // rest on update() alone.
    provider->load(Resources::LoadHint::Blocking);
    const auto object = provider->getRenderObject();
    ASSERT_TRUE(object);
    const auto mesh = cpuMesh(tracked);
    const std::vector<glm::vec3> vertices = verticesOf(*mesh);
    for (uint16_t index : mesh->getIndices())
        EXPECT_LT(index, vertices.size());
    EXPECT_EQ(vertices, (std::vector<glm::vec3>{{3, 2, 6}, {3, 2, 0}, {-1, 2, 0}, {-1, 2, 6}}));
    // The rectangle's two triangles, 6 indices, and not the 3 that were reported.
    EXPECT_EQ(object->getElementCount(), 6u);
}

TEST(TrackedPlane, PoseOrientationAndTheDeviceTrackingComponents) {
    auto plane = rectangleless({0, 0, 0}, {1, 1, 1});
    plane->position = {0, 1, 0};
    plane->rotation = glm::angleAxis(glm::radians(30.0f), glm::vec3(1, 0, 0));
    // Rotation is applied first and translation second, so the position itself is not turned. In
    // the reverse order (0, 1, 0) would end up near (0, 0.87, 0.5).
    const glm::mat4 plain = glm::translate(glm::mat4(1.0f), plane->position) * glm::mat4_cast(plane->rotation);
    // Type 0 is horizontal. The value 7 shows that a type beyond 1 is accepted and counts as
    // vertical.
    for (auto [type, orientation] :
         {std::pair{0, TrackedPlaneOrientation::Horizontal}, std::pair{1, TrackedPlaneOrientation::Vertical},
          std::pair{7, TrackedPlaneOrientation::Vertical}}) {
        plane->planeType = static_cast<uint8_t>(type);
        EXPECT_EQ(TrackedPlane(nullptr, plane).getOrientation(), orientation) << type;
    }

    auto scene = BV::Diorel::Testing::makeScene();
    // A lens for an older core: the component keeps the placement the lens gave it.
    scene->setExporterCoreVersion(132);
    std::vector<std::shared_ptr<Components::DeviceTracking>> devices;
    auto addDevice = [&] {
        auto object = scene->addSceneObject("device");
        object->getTransform()->setLocalPosition({5, 0, 0});
        auto device = std::make_shared<Components::DeviceTracking>();
        object->addComponent(device);
        // Adding the component may already have woken it, so awake() is called just when that has
        // not happened.
        if (!device->isAwake())
            device->awake();
        devices.push_back(device);
    };
    EXPECT_EQ(TrackedPlane(scene.get(), plane).getTransform(), plain) << "no component";
    addDevice();
    // With one component the device's transform goes on the left, so the plane's (0, 1, 0) lands
    // at (5, 1, 0) in the world.
    EXPECT_EQ(TrackedPlane(scene.get(), plane).getTransform(), glm::translate(glm::mat4(1.0f), {5, 0, 0}) * plain);
    addDevice();
    // With two there is no single device to follow, so the plane keeps its own pose, as it does
    // with none.
    EXPECT_EQ(TrackedPlane(scene.get(), plane).getTransform(), plain) << "two components";
}

TEST(TrackedPlane, PlaneRayCastGivesWorldHitsNearestFirst) {
    auto scene = BV::Diorel::Testing::makeScene();
    auto& tracking = *scene->getSystem<Infrastructure::TrackingSystem>();
    auto object = scene->addSceneObject("device");
    auto device = std::make_shared<Components::DeviceTracking>();
    object->addComponent(device);
    if (!device->isAwake())
        device->awake();
    // Two floor planes, 1 and 3 below the origin, in the anchor's x-z plane.
    std::vector<std::shared_ptr<BV::WorldTrackingPlane>> records;
    // The farther plane comes first and has the lower id, so nearest-first cannot come out of
    // insertion or id order by chance.
    for (auto [id, height] : {std::pair{1, -3.0f}, std::pair{2, -1.0f}}) {
        // Centred on the pivot, the 4 by 4 rectangle covers -2 to 2 on both x and z.
        auto plane = rectangleless({0, 0, 0}, {4, 0, 4});
        plane->nativeId = id;
        plane->position = {0, height, 0};
        records.push_back(plane);
    }
    // Adding comes first, then the update: planes reported without indices have empty meshes until
    // an update builds their rectangles, and the ray needs those to hit.
    tracking.preparePlanesAdded(records);
    tracking.preparePlanesUpdated(records);  // no indices: the rectangles
    const auto hits = device->rayCastPlanes({0.5f, 0, 0.5f}, {0.5f, -10, 0.5f});
    // The ray passes through x = z = 0.5, right on the diagonal shared by each rectangle's two
    // triangles, and still each plane gives one hit.
    ASSERT_EQ(hits.size(), 2u);
    EXPECT_EQ(hits[0]->getPlane()->getId(), 2);
    EXPECT_EQ(hits[0]->getPosition(), glm::vec3(0.5f, -1, 0.5f));
    EXPECT_EQ(hits[1]->getPosition(), glm::vec3(0.5f, -3, 0.5f));
    // At x = z = 9 the ray crosses both heights but lies outside the -2 to 2 extent, so the planes
    // are not treated as endless.
    EXPECT_TRUE(device->rayCastPlanes({9, 0, 9}, {9, -10, 9}).empty());
}

TEST(TrackedPlane, ScriptClassesAreReadOnlyAndHiddenAboveLevel25) {
    auto plane = std::make_shared<TrackedPlane>(nullptr, rectangleless({1, 2, 3}, {4, 5, 6}));
    auto hit = std::make_shared<TrackedPlaneHitTestResult>(glm::vec3(7, 8, 9), plane);
    // 25 is the last level at which the classes are visible, and 50 stands for the levels above
    // it.
    for (int32_t level : {25, 50}) {
        SCOPED_TRACE(level);
        auto scene = BV::Diorel::Testing::makeScene(level);
        // The function is public, so hit() can be called at both levels and an undefined property
        // means the property is hidden, not that the call failed. The lambda holds the hit by
        // shared pointer, so both scenes see the same object.
        scene->getScriptManager()->getBinder().addNativeFunction(
            "hit", [hit] { return hit; }, Infrastructure::VisibilityLevel::PUBLIC);
        auto eval = [&](const std::string& source) { return BV::Diorel::Testing::evalScript(*scene, source); };
        if (level > 25) {
            EXPECT_EQ(eval("typeof TrackedPlaneOrientation"), "undefined");
            EXPECT_EQ(eval("typeof hit().plane"), "undefined");
            continue;
        }
        EXPECT_EQ(eval("TrackedPlaneOrientation.Vertical"), "1");
        EXPECT_EQ(eval("hit().position.z"), "9");
        EXPECT_EQ(eval("hit().plane.pivot.y"), "2");
        // The helper does not set planeType, so this reads the orientation of a record left at its
        // default.
        EXPECT_EQ(eval("hit().plane.orientation == TrackedPlaneOrientation.Horizontal"), "true");
        EXPECT_EQ(eval("hit().plane.isValid = true"), "ERROR: Property is read-only");
        EXPECT_EQ(eval("hit().plane.size = new vec3(0, 0, 0)"), "ERROR: Property is read-only");
        // A value of the wrong kind fails the property's own type check first.
        EXPECT_EQ(eval("hit().plane.orientation = 'x'"), "ERROR: Argument 0: Value is not a number (enum)");
        // A number passes the enum's type check, so this assignment gets as far as the read-only
        // refusal.
        EXPECT_EQ(eval("hit().plane.orientation = 1"), "ERROR: Property is read-only");
        EXPECT_EQ(eval("hit().plane.isValid = 'x'"), "ERROR: Argument 0: Value is not a boolean");
        EXPECT_EQ(eval("hit().position = 5"), "ERROR: Argument 0: Value is not a native object");
        EXPECT_EQ(eval("hit().plane.toString()"), "TrackedPlane");
        EXPECT_EQ(eval("hit().getTypeName()"), "ScriptObject.TrackedPlaneHitTestResult");
        EXPECT_EQ(eval("hit().plane.mesh.getTypeName()"), "Asset.RenderMesh");
    }
}
