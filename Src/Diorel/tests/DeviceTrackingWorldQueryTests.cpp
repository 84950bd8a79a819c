// The device-tracking component's world queries: screen hit tests through its camera,
// the rough world-mesh queries, face histograms of turned meshes and tracked points.

#include <gtest/gtest.h>

#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/quaternion.hpp>

#include <cfloat>
#include <memory>
#include <string>
#include <vector>

#include "Src/Common/ExceptionBase.h"
#include "Src/Diorel/Components/Visuals/Camera.h"
#include "Src/Diorel/Components/Tracking/DeviceTracking.h"
#include "Src/Diorel/Components/Tracking/TrackedPointComponent.h"
#include "Src/Diorel/Infrastructure/TrackingSystem.h"
#include "Src/Diorel/Scripting/Binder.h"
#include "Src/Diorel/Scripting/ScriptManager.h"
#include "Src/Diorel/ScriptObjects/TrackedMesh.h"
#include "Src/Diorel/ScriptObjects/TrackedPlane.h"
#include "Src/Diorel/Core/Transform.h"
#include "Src/Diorel/tests/support/FakeLensEffect.h"
#include "Src/Diorel/tests/support/FakePlatformTracking.h"
#include "Src/Diorel/tests/support/SceneTestSupport.h"
#include "Src/Tracking/SLAMTrackingData.h"

using namespace BV::Diorel;
using Components::DeviceTracking;
using PlaneType = DeviceTracking::NativePlaneTrackingType;

namespace {

// These texts are compared in full, so any change to the component's wording has to be repeated
// here.
constexpr const char* NO_CAMERA =
    "DeviceTracking must be attached to the same object as a Camera to use world tracking.";
constexpr const char* NOT_BOTH =
    "Planes detection must be Both, please use "
    "tracker.worldOptions.nativePlaneTrackingType = NativePlaneTrackingType.Both";
constexpr const char* POINT_FAILED = "Native tracking point creation failed";

// A lens whose device-tracking object may carry a camera, with a scripted platform.
struct WorldLens {
    explicit WorldLens(bool withCamera = true) {
        // The platform must be set on the effect before the scene is built, because the scene's
        // context is created from that effect.
        effect.platformTracking = platform;
        scene = std::make_unique<Scene>(LensContext::create(&effect, "/lens"));
        scene->setExporterCoreVersion(132);  // the object keeps its placement
        object = scene->addSceneObject("camera");
        // The camera goes on before the tracking component. Leaving it out gives the tests the
        // case in which screen queries are refused.
        if (withCamera) {
            camera = std::make_shared<Components::Camera>();
            object->addComponent(camera);
        }
        device = std::make_shared<DeviceTracking>();
        object->addComponent(device);
        if (!device->isAwake())
            device->awake();
    }
    Infrastructure::TrackingSystem& tracking() { return *scene->getSystem<Infrastructure::TrackingSystem>(); }
    // A square plane of side 400 facing the camera (its x-z rectangle turned up) at depth z.
    void addWall(std::int32_t id, float z) {
        auto plane = std::make_shared<BV::WorldTrackingPlane>();
        plane->nativeId = id;
        // The plane lies in its own x-z rectangle with y as its normal. A quarter turn about x
        // sends y to z, so the wall spans 200 units to each side in x and y and faces a camera
        // that looks down -z.
        plane->size = {400, 0, 400};
        plane->position = {0, 0, z};
        plane->rotation = glm::angleAxis(glm::radians(90.0f), glm::vec3(1, 0, 0));
        planes.push_back(plane);
        // The lists go straight to the tracking system, so these tests need no tracking frame.
        tracking().preparePlanesAdded({plane});
        tracking().preparePlanesUpdated({plane});
    }
    // One triangle about `at` in the mesh's own x-z plane, its normal up, of class `code`.
    std::shared_ptr<BV::WorldTrackingMesh> addFloorMesh(glm::vec3 position, glm::quat rotation, glm::vec3 at,
                                                        std::uint8_t code) {
        auto mesh = std::make_shared<BV::WorldTrackingMesh>();
        mesh->scale = glm::vec3(1.0f);
        mesh->position = position;
        mesh->rotation = rotation;
        // The corners are ordered so that the computed normal also points up, in agreement with
        // the normals given below. The centroid lies a third of a unit from `at`, towards -z.
        mesh->vertices = {at + glm::vec3(-1, 0, -1), at + glm::vec3(0, 0, 1), at + glm::vec3(1, 0, -1)};
        mesh->normals = {{0, 1, 0}, {0, 1, 0}, {0, 1, 0}};
        mesh->indices = {0, 1, 2};
        mesh->faceClasses = {static_cast<BV::WorldTrackingMesh::FaceClassification>(code)};
        // The box is in the mesh's own space, like the vertices, and encloses the triangle with no
        // height at all.
        mesh->boxMin = at - glm::vec3(1, 0, 1);
        mesh->boxMax = at + glm::vec3(1, 0, 1);
        tracking().prepareMeshesAdded({mesh});
        return mesh;
    }

    std::shared_ptr<Testing::FakePlatformTracking> platform = std::make_shared<Testing::FakePlatformTracking>();
    // The effect is declared before the scene and so outlives it. The scene's context holds its
    // address, so this order must stay.
    Testing::FakeLensEffect effect;
    std::unique_ptr<Scene> scene;
    std::shared_ptr<SceneObject> object;
    std::shared_ptr<Components::Camera> camera;
    std::shared_ptr<DeviceTracking> device;
    std::vector<std::shared_ptr<BV::WorldTrackingPlane>> planes;
};

// The message must match completely. A call that throws nothing is recorded as a failure, and an
// exception of another type passes through and fails the test.
void expectError(const std::function<void()>& call, const std::string& message, const std::string& what) {
    try {
        call();
        ADD_FAILURE() << what << ": nothing thrown";
    } catch (const BV::Exception& e) {
        EXPECT_EQ(e.what(), message) << what;
    }
}

TEST(DeviceTrackingWorldQueries, ScreenQueriesNeedACameraAndRoughOnesPlaneDetectionBoth) {
    // With Horizontal, the rough hit test breaks both rules at once. The expected message shows
    // that the camera is checked before the plane detection type.
    for (const PlaneType type : {PlaneType::Horizontal, PlaneType::Both}) {
        WorldLens lens(false);
        lens.device->getWorldOptions()->setWorldPlaneTrackingType(type);
        expectError([&] { lens.device->hitTest({0.5f, 0.5f}); }, NO_CAMERA, "hitTest");
        expectError([&] { lens.device->hitTestWorldMesh({0.5f, 0.5f}); }, NO_CAMERA, "hitTestWorldMesh");
        expectError([&] { lens.device->hitTestWorldMeshRough({0.5f, 0.5f}); }, NO_CAMERA, "hitTestWorldMeshRough");
    }
    WorldLens lens;
    lens.addFloorMesh({0, 0, 0}, glm::quat(1, 0, 0, 0), {0, 0, 0}, 1);  // meshes alone do not do
    // The camera is present now and the plane type is still the default Horizontal, so the second
    // rule is the one that refuses.
    expectError([&] { lens.device->raycastWorldMeshRough({0, 5, 0}, {0, -5, 0}); }, NOT_BOTH, "raycast");
    expectError([&] { lens.device->hitTestWorldMeshRough({0.5f, 0.5f}); }, NOT_BOTH, "hit test");
}

TEST(DeviceTrackingWorldQueries, HitTestCastsFromTheCameraThroughTheScreenPoint) {
    WorldLens lens;
    // The farther wall is added first, so finding the nearer one at the front of the result shows
    // sorting by distance and not the order of insertion.
    lens.addWall(1, -500);
    lens.addWall(2, -200);
    // The image centre looks down the camera's axis: both walls, the nearer first.
    const auto hits = lens.device->hitTest({0.5f, 0.5f});
    ASSERT_EQ(hits.size(), 2u);
    EXPECT_EQ(hits[0]->getPlane()->getId(), 2);
    EXPECT_NEAR(hits[0]->getPosition().z, -200.0f, 1e-2f);
    EXPECT_NEAR(hits[1]->getPosition().z, -500.0f, 1e-2f);
    for (const auto& hit : hits) {
        EXPECT_NEAR(hit->getPosition().x, 0.0f, 1e-3f);
        EXPECT_NEAR(hit->getPosition().y, 0.0f, 1e-3f);
    }
    const auto [start, end] = lens.device->getLastRay();
    // The screen centre (0.5, 0.5) maps to (0, 0) in clip space, and the ray runs from the near
    // end at z = -1 to the far end at z = 1.
    EXPECT_EQ(start, lens.camera->unproject({0, 0, -1}));
    EXPECT_EQ(end, lens.camera->unproject({0, 0, 1}));
    // The top-left corner looks up and to the left of the axis.
    const auto corner = lens.device->hitTest({0.0f, 0.0f});
    ASSERT_FALSE(corner.empty());
    // Screen y grows downwards while world y grows upwards, so the point (0, 0) maps to (-1, 1): a
    // negative x and a positive y.
    EXPECT_LT(corner[0]->getPosition().x, 0.0f);
    EXPECT_GT(corner[0]->getPosition().y, 0.0f);
}

TEST(DeviceTrackingWorldQueries, ClosestFacesKeepTheFourHundredAndTenUnitLimits) {
    WorldLens lens;
    lens.addFloorMesh({0, 0, 0}, glm::quat(1, 0, 0, 0), {0, 0, 0}, 3);
    // A mesh placed far away whose face lies near the origin: beyond the 400-unit search.
    lens.addFloorMesh({401, 0, 0}, glm::quat(1, 0, 0, 0), {-401, 0, 0}, 6);
    struct Case {
        glm::vec3 point;
        bool found;
    };
    const Case cases[] = {
        {{0, 0, 0}, true},       // on the face's centroid
        {{0, 9.5f, 0}, true},    // within 10 units of it
        {{0, 10.5f, 0}, false},  // just beyond
    };
    for (const Case& c : cases) {
        const auto hits = lens.device->syncClosestFaces({0, 100, 0}, {c.point});
        // A point with no face nearby adds nothing to the result, so positions in the result need
        // not match positions in the list of points passed in.
        ASSERT_EQ(hits.size(), c.found ? 1u : 0u) << c.point.y;
        if (c.found) {
            // The hit reports the queried point itself, not the nearest spot on the face.
            EXPECT_EQ(hits[0]->getPosition(), c.point);
            // Class 3 belongs to the near mesh. The class 6 face lies in the same spot, but its
            // mesh is placed at x = 401 and is left out.
            EXPECT_EQ(hits[0]->getClassification(), BV::WorldTrackingMesh::FaceClassification{3});
        }
    }
    // Several points: ordered by distance from the origin of the query.
    const auto ordered = lens.device->syncClosestFaces({0, 100, 0}, {{0, 0, 0}, {0, 9, 0}});
    ASSERT_EQ(ordered.size(), 2u);
    // From (0, 100, 0) the second point is 91 units away and the first is 100, so the order of the
    // input is reversed.
    EXPECT_EQ(ordered[0]->getPosition(), glm::vec3(0, 9, 0));
}

TEST(DeviceTrackingWorldQueries, RoughHitTestUsesThePlatformCastOrFallsBackToTheMeshes) {
    WorldLens lens;
    lens.device->getWorldOptions()->setWorldPlaneTrackingType(PlaneType::Both);
    // A wall mesh across the camera's axis 300 units away.
    lens.addFloorMesh({0, 0, -300}, glm::angleAxis(glm::radians(90.0f), glm::vec3(1, 0, 0)), {0, 0, 0}, 4);
    // With no platform cast available, the rough test must land where the exact one does, so the
    // two results are compared without tolerance.
    const auto exact = lens.device->hitTestWorldMesh({0.5f, 0.5f});
    const auto rough = lens.device->hitTestWorldMeshRough({0.5f, 0.5f});
    ASSERT_EQ(exact.size(), 1u);
    ASSERT_EQ(rough.size(), 1u);
    EXPECT_EQ(rough[0]->getPosition(), exact[0]->getPosition());
    EXPECT_EQ(rough[0]->getClassification(), BV::WorldTrackingMesh::FaceClassification{4});

    lens.platform->capabilities.arSceneRaycast = 1;
    // The wall mesh is still in place, so an empty result means that a platform miss is final and
    // does not fall back to the meshes.
    EXPECT_TRUE(lens.device->hitTestWorldMeshRough({0.5f, 0.5f}).empty()) << "the platform missed";
    lens.platform->raycastHit = glm::translate(glm::mat4(1.0f), glm::vec3(0, 0.02f, -3));  // metres
    // The screen point is passed on unchanged. The platform answers in metres, and (0, 0.02, -3)
    // comes back as (0, 2, -300).
    const auto cast = lens.device->hitTestWorldMeshRough({0.25f, 0.75f});
    EXPECT_EQ(lens.platform->raycastAt, glm::vec2(0.25f, 0.75f));
    ASSERT_EQ(cast.size(), 1u);
    EXPECT_NEAR(glm::distance(cast[0]->getPosition(), glm::vec3(0, 2, -300)), 0.0f, 1e-3f);
}

TEST(DeviceTrackingWorldQueries, HistogramRadiusAndNormalsFollowTheMeshTransform) {
    WorldLens lens;
    const auto empty = lens.device->calculateHistogram({0, 0, 0}, 5.0f);
    // With no face in reach, all eight classes are zero and the normal defaults to straight up, so
    // callers get a usable direction and no division by zero.
    EXPECT_EQ(empty->getClassesHistogram(), std::vector<float>(8, 0.0f));
    EXPECT_EQ(empty->getAverageNormal(), glm::vec3(0, 1, 0));
    // A floor mesh turned into a wall: its up normals face +z in the world.
    lens.addFloorMesh({0, 0, 0}, glm::angleAxis(glm::radians(90.0f), glm::vec3(1, 0, 0)), {0, 0, 0}, 5);
    const auto histogram = lens.device->calculateHistogram({0, 0, 0}, 2.0f);
    // The triangle has an area of 2, yet its class reads 1: the entries are shares of the whole,
    // and a single face takes all of it.
    EXPECT_EQ(histogram->getClassesHistogram(), (std::vector<float>{0, 0, 0, 0, 0, 1, 0, 0}));
    const glm::vec3 normal = histogram->getAverageNormal();
    EXPECT_NEAR(normal.x, 0.0f, 1e-5f);
    EXPECT_NEAR(normal.y, 0.0f, 1e-5f);
    // The mesh's normal (0, 1, 0) must be turned by the mesh rotation, which makes it (0, 0, 1).
    EXPECT_NEAR(normal.z, 1.0f, 1e-5f);
}

TEST(DeviceTrackingWorldQueries, TrackedPointsAreAttachedOnlyWhenThePlatformHoldsThem) {
    WorldLens lens;
    lens.addWall(9, -200);
    const auto plane = lens.tracking().getTrackedPlanes().at(0);
    auto holder = lens.scene->addSceneObject("holder");
    const auto attached = [&] {
        return holder->getComponents(Components::TrackedPointComponent::typeNameString).size();
    };

    expectError([&] { lens.device->createTrackedPoint(holder, {100, 0, 0}, nullptr); }, POINT_FAILED, "no plane");
    // Without a plane, the call fails before the platform is asked, so nothing is recorded there.
    EXPECT_TRUE(lens.platform->addedOn.empty());
    lens.platform->refusePoints = true;
    expectError([&] { lens.device->createTrackedPoint(holder, {100, 0, 0}, plane); }, POINT_FAILED, "refused");
    // The platform refused after being asked, and the component must not remain on the object.
    EXPECT_EQ(attached(), 0u) << "a refused point leaves nothing behind";

    lens.platform->refusePoints = false;
    const auto point = lens.device->createTrackedPoint(holder, {100, 50, 0}, plane);
    ASSERT_NE(point, nullptr);
    EXPECT_EQ(attached(), 1u);
    EXPECT_EQ(point->getTrackingRequirement(), 0x220u);
    // There are two entries because the platform also recorded the refused attempt; the last one
    // belongs to the accepted point.
    ASSERT_EQ(lens.platform->addedOn.size(), 2u);
    EXPECT_EQ(lens.platform->addedOn.back(), 9);
    // The platform gets the point in metres.
    EXPECT_NEAR(glm::distance(glm::vec3(lens.platform->addedAt.back()[3]), glm::vec3(1, 0.5f, 0)), 0.0f, 1e-6f);
}

TEST(DeviceTrackingWorldQueries, ScriptsReachTheQueriesByTheirLevels) {
    for (const std::int32_t level : {25, 100}) {
        SCOPED_TRACE(level);
        auto scene = BV::Diorel::Testing::makeScene(level);
        auto device = std::make_shared<DeviceTracking>();
        // The object has no camera, no frame ever arrives and plane detection stays at its
        // default, so each query below ends in its error or its empty result.
        scene->addSceneObject("device")->addComponent(device);
        scene->getScriptManager()->getBinder().addNativeFunction(
            "device", [device] { return device; }, Infrastructure::VisibilityLevel::PUBLIC);
        auto eval = [&](const std::string& source) { return BV::Diorel::Testing::evalScript(*scene, source); };
        EXPECT_EQ(eval("device().hitTestWorldMesh(new vec2(0.5, 0.5))"), std::string("ERROR: ") + NO_CAMERA);
        // Casting between two world points needs no camera, so with no meshes it returns an empty
        // list where the screen query above fails.
        EXPECT_EQ(eval("device().raycastWorldMesh(new vec3(0, 1, 0), new vec3(0, -1, 0)).length"), "0");
        EXPECT_EQ(eval("device().calculateWorldMeshHistogram(new vec3(0, 0, 0), 5).avgNormal.y"), "1");
        EXPECT_EQ(eval("device().getDevicePathIndex()"), "-1");
        EXPECT_EQ(eval("device().getDevicePath().length"), "0");
        if (level > 25) {
            for (const char* hidden : {"typeof device().hitTest", "typeof device().hitTestWorldMeshRough",
                                       "typeof device().raycastWorldMeshRough", "typeof device().createTrackedPoint",
                                       "typeof device().getTransformSequence"})
                EXPECT_EQ(eval(hidden), "undefined") << hidden;
            continue;
        }
        EXPECT_EQ(eval("device().hitTest(new vec2(0.5, 0.5))"), std::string("ERROR: ") + NO_CAMERA);
        EXPECT_EQ(eval("device().raycastWorldMeshRough(new vec3(0, 1, 0), new vec3(0, -1, 0))"),
                  std::string("ERROR: ") + NOT_BOTH);
        // A null object and a null plane give the ordinary creation error, so a script can catch
        // it like any other.
        EXPECT_EQ(eval("device().createTrackedPoint(null, new vec3(0, 0, 0), null)"),
                  std::string("ERROR: ") + POINT_FAILED);
        EXPECT_EQ(eval("device().getTransformSequence().length"), "0");
    }
}

}  // namespace
