/*
 * Checks the Camera component from its defaults and matrices to scene files and per-frame device
 * input. Most tests either use a bare Camera, which projects from the origin, or a small fixture
 * that attaches one to a scene object so that transform, registry and stereo settings reach it.
 * The recurring subject is the cached view-projection record: setters and transform changes mark
 * it dirty, and a matrix read or sync brings it up to date. Refused values are detected by
 * catching the exception text, after which the tests confirm that the camera kept its state. The
 * file tests write a camera, read it back and compare, or feed it hand-made records holding just a
 * few keys.
 */
#include <gtest/gtest.h>

#include <glm/glm.hpp>
#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/type_ptr.hpp>

#include <cmath>
#include <functional>
#include <limits>

#include "Src/Common/ExceptionBase.h"
#include "Src/Common/ImageProcessingConfig.h"
#include "Src/Diorel/Components/Visuals/Camera.h"
#include "Src/Diorel/Components/Visuals/CameraInputUpdate.h"
#include "Src/Diorel/Core/SceneConfig.h"
#include "Src/Diorel/Core/Serialization/ReferenceSerializationContext.h"
#include "Src/Diorel/Infrastructure/SceneSystems.h"
#include "Src/Diorel/Primitives/DebugRender.h"
#include "Src/Diorel/Core/TypedEntityList.h"
#include "Src/Diorel/Primitives/Texture.h"
#include "Src/Diorel/Rendering/RenderTargetProvider.h"
#include "Src/Diorel/Components/tests/VisualTestSupport.h"
#include "Src/Diorel/Core/Transform.h"
#include "testing/engine/LogCapture.h"

using namespace BV::Diorel;
using namespace BV::Diorel::Components;
using Testing::SceneForm;

namespace {
// NaN compares false with every number, so a guard written as "value <= 0" would let it pass. The
// refusal tables use it to pin that case.
constexpr float NaN = std::numeric_limits<float>::quiet_NaN();
constexpr float INF = std::numeric_limits<float>::infinity();

// The initialisers depend on declaration order: the scene must exist before the object it creates.
// Members are destroyed in reverse, so this fixture drops its camera and object references before
// the scene goes.
struct CameraScene {
    std::unique_ptr<Scene> scene = Testing::makeScene();
    std::shared_ptr<SceneObject> object = scene->addSceneObject("cam");
    std::shared_ptr<Camera> camera = std::make_shared<Camera>();
    CameraScene() {
        camera->setName("main");
        object->addComponent(camera);
    }
    // Builds a texture tied to the fixture's scene through a raw pointer, so it has to be used
    // while the fixture lives. The name is what lets the round-trip test recognise the texture
    // after loading, when its address has changed.
    std::shared_ptr<Primitives::Texture> texture(const std::string& name) {
        auto t = std::make_shared<Primitives::Texture>(scene.get(),
                                                       std::make_shared<Resources::RenderTargetProvider>(scene.get()));
        t->setName(name);
        return t;
    }
};

// Turns a throw into a comparable string, with an empty result meaning that the action finished
// normally. Only exceptions derived from std::exception are caught; another kind would escape and
// fail the test.
std::string messageOf(const std::function<void()>& action) {
    try {
        action();
    } catch (const std::exception& e) {
        return e.what();
    }
    return "";
}

// Compares each component against an absolute tolerance. The expectations are non-fatal, so one
// call can report up to three differing axes. A failure is reported at the lines of this helper,
// not at the caller's.
void expectNear(const glm::vec3& a, const glm::vec3& b, float tolerance = 1e-4f) {
    EXPECT_NEAR(a.x, b.x, tolerance);
    EXPECT_NEAR(a.y, b.y, tolerance);
    EXPECT_NEAR(a.z, b.z, tolerance);
}
}  // namespace

TEST(Camera, NewCameraHasOneDefaultColorTargetAndTheDocumentedDefaults) {
    Camera camera;
    // This has to be a fatal assertion: the next line indexes element 0, which would be out of
    // bounds if the list were empty.
    ASSERT_EQ(camera.getColorRenderTargets().size(), 1u);
    const auto& target = *camera.getColorRenderTargets()[0];
    EXPECT_EQ(target.getClearColor(), glm::vec4(0, 0, 0, 1));
    EXPECT_EQ(target.getMaskChannel(), CameraMaskChannel::UseR);
    EXPECT_EQ(target.getMipmapLevel(), 0u);
    EXPECT_FALSE(target.getTargetTexture());
    EXPECT_FALSE(camera.getDepthStencilRenderTarget());
    // All 32 bits are set, so a new camera includes every layer id from 0 to 31.
    EXPECT_EQ(camera.getRenderLayer().bits(), 0xFFFFFFFFu);
    EXPECT_EQ(camera.getDevicePropertyUsage(), DeviceProperty::All);
    EXPECT_EQ(camera.getClearColorOption(), ClearColorOption::None);
    EXPECT_TRUE(camera.getDebugRender()->getAutoClear());
    EXPECT_EQ(target.toString(), "ColorRenderTarget");
    EXPECT_FALSE(Camera::createDepthStencilRenderTarget()->isOfType("ColorRenderTarget"));
    // Pins the text layout: floats with six decimals, the enumeration and the flag as plain
    // numbers. Changing a default or the order of these fields breaks this search.
    EXPECT_NE(camera.toString().find(", fov: 1.109000, aspect: 1.000000, clearColorOption: 0, enableClearDepth: 0"),
              std::string::npos);
}

// Projection of a camera at the origin, against hand-computed matrices.
TEST(Camera, ProjectionMatricesForPerspectiveAndOrthographicCameras) {
    Camera perspective;
    const glm::mat4& p = perspective.getProjectionMatrix();
    // The field of view is the full vertical angle in radians, so the scale is one over the
    // tangent of its half: 1.109 / 2 = 0.5545. With aspect 1 both axes get the same scale.
    EXPECT_NEAR(p[0][0], 1.0f / std::tan(0.5545f), 1e-4f);
    EXPECT_NEAR(p[1][1], 1.0f / std::tan(0.5545f), 1e-4f);
    // With near 1 and far 1000 the depth terms are -(1000 + 1) / (1000 - 1) and -2 * 1000 * 1 /
    // (1000 - 1), the OpenGL form that maps depth to -1..1.
    EXPECT_NEAR(p[2][2], -1001.0f / 999.0f, 1e-6f);
    EXPECT_NEAR(p[3][2], -2000.0f / 999.0f, 1e-5f);
    EXPECT_EQ(p[2][3], -1.0f);
    EXPECT_EQ(p[3][3], 0.0f);
    // At z = -1 the clip depth is (1001 - 2000) / 999 = -1 with w = 1, giving -1. At z = -1000 it
    // is (1001000 - 2000) / 999 = 1000 with w = 1000, giving 1.
    EXPECT_NEAR(perspective.project({0, 0, -1}).z, -1.0f, 1e-5f);
    EXPECT_NEAR(perspective.project({0, 0, -1000}).z, 1.0f, 1e-4f);

    perspective.setAspect(2.0f);
    // Aspect divides only the horizontal scale, so doubling it halves the first matrix entry.
    EXPECT_NEAR(perspective.getProjectionMatrix()[0][0], 0.5f / std::tan(0.5545f), 1e-4f);

    Camera ortho;
    ortho.setCameraType(CameraType::Orthographic);
    ortho.setAspect(2.0f);
    // Size is the full height of the view and the width is size times aspect: 20 high and 40 wide
    // here. The visible edges are therefore at y = 10 and x = 20, which project to 1.
    ortho.setSize(20.0f);
    expectNear(ortho.project({20, 10, -1}), {1, 1, -1});
    expectNear(ortho.project({-20, -10, -1000}), {-1, -1, 1});
    EXPECT_EQ(ortho.getOrthographicSize(), glm::vec2(40, 20));
    // The orthographic size is defined only for that camera type; a perspective camera throws
    // instead of returning a meaningless size.
    EXPECT_EQ(messageOf([&] { perspective.getOrthographicSize(); }), "Camera type should be orthographic.");
}

TEST(Camera, ViewFollowsTheTransformAndOrthonormalizingDropsItsScale) {
    CameraScene s;
    Transform& transform = *s.object->getTransform();
    transform.setLocalPosition({0, 0, 10});
    // The view is the inverse of the object's transform, hence the negated sign. Reading it also
    // clears the dirty flag, which is needed for the next check to say something about the second
    // move.
    EXPECT_NEAR(s.camera->getViewMatrix()[3][2], -10.0f, 1e-5f);
    // The transform's change marks the cached record dirty.
    transform.setLocalPosition({0, 0, 5});
    // The flag has to be checked before the matrix is read, because the getter recomputes the
    // record and clears it.
    EXPECT_TRUE(s.camera->isViewProjectionDirty());
    expectNear(glm::vec3(s.camera->getViewMatrix()[3]), {0, 0, -5});
    EXPECT_FALSE(s.camera->isViewProjectionDirty());

    transform.setLocalScale({2, 2, 2});
    // Inverting a scale of 2 leaves 0.5 on the diagonal. Once the transform is orthonormalized its
    // axes have unit length, so the same entry becomes 1.
    EXPECT_NEAR(s.camera->getViewMatrix()[0][0], 0.5f, 1e-5f);
    s.camera->setOrthonormalizeTransform(true);
    EXPECT_NEAR(s.camera->getViewMatrix()[0][0], 1.0f, 1e-5f);
}

TEST(Camera, ScreenConversionsRoundTripThroughTheView) {
    CameraScene s;
    s.object->getTransform()->setLocalPosition({1, 2, 3});
    // The point lies straight ahead of the camera, with the same x and y, so it lands in the
    // middle of a screen whose coordinates run from 0 to 1.
    EXPECT_NEAR(s.camera->worldToScreen({1, 2, -20}).x, 0.5f, 1e-5f);
    EXPECT_NEAR(s.camera->worldToScreen({1, 2, -20}).y, 0.5f, 1e-5f);
    // Screen (0, 0) corresponds to x = -1, y = 1 in normalized coordinates, the top left corner,
    // so screen y grows downwards. The depth argument is measured from that point on the near
    // plane, not from the camera's position.
    glm::vec3 nearCorner = s.camera->unproject({-1, 1, -1});
    glm::vec3 world = s.camera->screenToWorld({0, 0}, 7.0f);
    EXPECT_NEAR(glm::length(world - nearCorner), 7.0f, 1e-3f);
    glm::vec2 back = s.camera->worldToScreen(world);
    EXPECT_NEAR(back.x, 0.0f, 1e-4f);
    EXPECT_NEAR(back.y, 0.0f, 1e-4f);
    // The tolerance is looser here because perspective depth is squeezed towards 1 at a distance,
    // so a small rounding error in it grows when it is unprojected.
    expectNear(s.camera->unproject(s.camera->project({3, -1, -50})), {3, -1, -50}, 1e-2f);
}

TEST(Camera, SphereVisibilityAgainstTheFrustum) {
    Camera camera;
    EXPECT_TRUE(camera.isSphereVisible({0, 0, -10}, 0));
    // The camera looks down negative z, so this point is behind it. With radius 60 the sphere
    // reaches past the near plane, which is 51 units away, and counts as visible.
    EXPECT_FALSE(camera.isSphereVisible({0, 0, 50}, 0));
    EXPECT_TRUE(camera.isSphereVisible({0, 0, 50}, 60));
    // The far plane is at 1000: a centre 100 beyond it is out of reach for radius 50, while one 10
    // beyond it still overlaps.
    EXPECT_FALSE(camera.isSphereVisible({0, 0, -1100}, 50));
    EXPECT_TRUE(camera.isSphereVisible({0, 0, -1010}, 50));
}

TEST(Camera, StereoUsesPerEyeClipPlanesAndTheSharedOrthographicView) {
    CameraScene s;
    // Stereo is a setting of the scene, not of the camera, so this test needs a camera attached to
    // a scene object.
    s.scene->getSceneConfig()->stereo.stereoMode = 1;
    s.scene->getSceneConfig()->stereo.sceneEyes.secondEye = glm::translate(glm::mat4(1.0f), glm::vec3(0.06f, 0, 0));
    s.camera->setCameraType(CameraType::Orthographic);
    EXPECT_TRUE(s.camera->isStereo());
    // The two planes are exact opposites, so each eye is bounded on the other side of the same
    // dividing line.
    EXPECT_EQ(s.camera->getStereoClipPlane(StereoscopicEye::First), glm::vec4(0, 1, 0, 0));
    EXPECT_EQ(s.camera->getStereoClipPlane(StereoscopicEye::Second), glm::vec4(0, -1, 0, 0));
    // An orthographic camera gives both eyes one common view, even though the second eye has its
    // own offset in the configuration.
    EXPECT_EQ(s.camera->getViewMatrix(StereoscopicEye::First), s.camera->getViewMatrix(StereoscopicEye::Second));
    // The main view is centred half the eye distance along the camera's x axis.
    EXPECT_NEAR(s.camera->getViewMatrix()[3][0], -0.03f, 1e-6f);
}

// Values that would make the matrices non-finite are refused and change nothing.
TEST(Camera, ProjectionSettersRefuseValuesThatBreakTheMatrices) {
    // One refused call and the start of the message it must produce. Only a prefix is stored, so
    // the printed value can be left out where its exact digits do not matter.
    struct Case {
        const char* name;
        std::function<void(Camera&)> set;
        std::string messageStart;
    };
    const std::string fovLow = "[Camera] FOV cannot be less than or equal to zero : ";
    // The cases rely on the defaults of a new camera: setting near to 1000 is refused because far
    // is already 1000, and the depth terms divide by far minus near. NaN for the field of view
    // falls into the "too small" case, and its message shows 0.000000.
    const Case cases[] = {
        {"fov 0", [](Camera& c) { c.setFov(0); }, fovLow + "0.000000"},
        {"fov negative", [](Camera& c) { c.setFov(-1); }, fovLow},
        {"fov NaN", [](Camera& c) { c.setFov(NaN); }, fovLow + "0.000000"},
        {"fov pi", [](Camera& c) { c.setFov(3.1415927f); }, "[Camera] FOV cannot be greater or equal than Pi : "},
        {"fov infinite", [](Camera& c) { c.setFov(INF); }, "[Camera] FOV cannot be greater or equal than Pi : "},
        {"aspect 0", [](Camera& c) { c.setAspect(0); }, "[Camera] Aspect"},
        {"aspect NaN", [](Camera& c) { c.setAspect(NaN); }, "[Camera] Aspect"},
        {"size 0", [](Camera& c) { c.setSize(0); }, "[Camera] Size"},
        {"size infinite", [](Camera& c) { c.setSize(INF); }, "[Camera] Size"},
        {"near equal to far", [](Camera& c) { c.setNear(1000); }, "[Camera] Near"},
        {"far NaN", [](Camera& c) { c.setFar(NaN); }, "[Camera] Far"},
        {"device property 4", [](Camera& c) { c.setDevicePropertyUsage(static_cast<DeviceProperty>(4)); },
         "Invalid device property provided"},
        {"layer 32", [](Camera& c) { c.addRenderLayerId(32); }, "Invalid id provided"},
        {"layer -1", [](Camera& c) { c.checkRenderLayerId(-1); }, "Invalid id provided"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Camera camera;
        // Besides keeping a copy for comparison, this read clears the dirty flag. Without it, the
        // check after the refused call could not tell whether the setter had marked the camera.
        glm::mat4 before = camera.getProjectionMatrix();
        std::string message = messageOf([&] { c.set(camera); });
        // Searching backwards from position 0 can match only at the start, which makes this a
        // prefix test. If nothing was thrown the message is empty, the search finds nothing and
        // the expectation fails.
        EXPECT_EQ(message.rfind(c.messageStart, 0), 0u) << message;
        EXPECT_FALSE(camera.isViewProjectionDirty());
        EXPECT_EQ(camera.getProjectionMatrix(), before);
        EXPECT_EQ(camera.getRenderLayer().bits(), 0xFFFFFFFFu);
    }
    Camera camera;
    // Just below Pi, the largest kind of value still accepted: the tangent of its half is huge but
    // finite.
    camera.setFov(3.14159f);
    EXPECT_FLOAT_EQ(camera.getFov(), 3.14159f);
    // Negative aspects and sizes mirror the view: finite matrices, so they are kept.
    camera.setAspect(-2);
    camera.setSize(-3);
    EXPECT_EQ(camera.getAspect(), -2.0f);
    EXPECT_EQ(camera.getSize(), -3.0f);
    for (CameraType type : {CameraType::Perspective, CameraType::Orthographic}) {
        camera.setCameraType(type);
        // The projection is read anew for each type, since the perspective matrix uses the aspect
        // while the orthographic one uses the size as well.
        const glm::mat4 projection = camera.getProjectionMatrix();
        for (int i = 0; i < 16; ++i)
            EXPECT_TRUE(std::isfinite(glm::value_ptr(projection)[i])) << i;
    }
}

TEST(Camera, OnlyChangedValuesMarkTheViewProjectionDirty) {
    Camera camera;
    // Starts from a clean record. The values that follow equal the defaults, so these setters must
    // notice that nothing changed.
    camera.sync();
    camera.setFar(1000);
    camera.setNear(1);
    camera.setAspect(1);
    camera.setSize(20);
    camera.setFov(1.109f);
    camera.setIsPhysical(true);
    EXPECT_FALSE(camera.isViewProjectionDirty());
    // Setting the camera type marks the record dirty even when the type is the same, and so does
    // setting the device property usage below. Code that calls these two each frame causes a
    // recompute each time.
    camera.setCameraType(CameraType::Perspective);
    EXPECT_TRUE(camera.isViewProjectionDirty());
    camera.sync();
    camera.setDevicePropertyUsage(DeviceProperty::All);
    EXPECT_TRUE(camera.isViewProjectionDirty());
}

TEST(Camera, ColorTargetListAcceptsOneToFourTargetsAndNoNulls) {
    Camera camera;
    // Declared with plain auto, so this is a copy of the list. A reference could follow a change
    // made by a refused call and hide it.
    auto original = camera.getColorRenderTargets();
    Camera::ColorTargets five(5);
    for (auto& t : five)
        t = Camera::createColorRenderTarget();
    const std::string range = "[Camera] setColorRenderTargets - color attachment count should be in range [1..4]";
    EXPECT_EQ(messageOf([&] { camera.setColorRenderTargets({}); }), range);
    EXPECT_EQ(messageOf([&] { camera.setColorRenderTargets(five); }), range);
    // The null comes second, so a setter that stored targets while checking them would already
    // have replaced the first one. The list must be validated as a whole before it is taken over.
    Camera::ColorTargets withNull{Camera::createColorRenderTarget(), nullptr};
    EXPECT_NE(messageOf([&] { camera.setColorRenderTargets(withNull); }), "");
    EXPECT_EQ(camera.getColorRenderTargets(), original);

    five.pop_back();
    camera.setColorRenderTargets(five);
    // The camera holds the same target objects it was given, so a later edit through the caller's
    // pointer is visible. The camera's own clear colour is that of its first target.
    five[0]->setClearColor({1, 0, 0, 1});
    EXPECT_EQ(camera.getClearColor(), glm::vec4(1, 0, 0, 1));
    // Handing the camera its own list must not empty it, which could happen if the setter cleared
    // the old list before reading the new one.
    camera.setColorRenderTargets(camera.getColorRenderTargets());
    EXPECT_EQ(camera.getColorRenderTargets().size(), 4u);
}

TEST(Camera, CopiesShareTheirTargetTexturesUnlessAssetsAreCopied) {
    CameraScene s;
    auto colour = s.texture("colour");
    auto depth = s.texture("depth");
    s.camera->setRenderTarget(colour);
    auto second = Camera::createColorRenderTarget();
    second->setMaskTexture(colour);
    // Keeps the existing first target, which already holds the colour texture, and adds one that
    // uses the same texture as its mask. The sharing check further down depends on this double
    // use.
    s.camera->setColorRenderTargets({s.camera->getColorRenderTargets()[0], second});
    auto depthTarget = Camera::createDepthStencilRenderTarget();
    depthTarget->setInputTexture(depth);
    s.camera->setDepthStencilRenderTarget(depthTarget);

    // With false the context leaves assets alone, so the copy must point to the very same
    // textures. References are filled in by resolveReferences, which is why it runs before the
    // textures are compared.
    Serialization::ReferenceSerializationContext shared(s.scene.get(), false);
    auto* same = dynamic_cast<Camera*>(s.camera->copy(s.scene->addSceneObject("same").get(), &shared));
    ASSERT_NE(same, nullptr);
    shared.resolveReferences();
    ASSERT_EQ(same->getColorRenderTargets().size(), 2u);
    EXPECT_EQ(same->getRenderTarget(), colour);
    EXPECT_EQ(same->getColorRenderTargets()[1]->getMaskTexture(), colour);
    // The second target has a mask but no target texture; the copy must keep the empty reference
    // empty and not confuse the two.
    EXPECT_FALSE(same->getColorRenderTargets()[1]->getTargetTexture());
    ASSERT_TRUE(same->getDepthStencilRenderTarget());
    EXPECT_EQ(same->getDepthStencilRenderTarget()->getInputTexture(), depth);

    Serialization::ReferenceSerializationContext withAssets(s.scene.get(), true);
    // In this mode the camera is first written to the context that the copy then uses, and the
    // references are resolved last.
    s.camera->write(&withAssets);
    auto* deep = dynamic_cast<Camera*>(s.camera->copy(s.scene->addSceneObject("deep").get(), &withAssets));
    ASSERT_NE(deep, nullptr);
    withAssets.resolveReferences();
    ASSERT_TRUE(deep->getRenderTarget());
    EXPECT_NE(deep->getRenderTarget(), colour);
    // One copy per asset, shared by every reference to it.
    EXPECT_EQ(deep->getColorRenderTargets()[1]->getMaskTexture(), deep->getRenderTarget());
    ASSERT_TRUE(deep->getDepthStencilRenderTarget()->getInputTexture());
    EXPECT_NE(deep->getDepthStencilRenderTarget()->getInputTexture(), depth);
}

TEST(Camera, RegistersInTheRenderChainAndLeavesItAfterDestroy) {
    CameraScene s;
    auto& registry = *s.scene->getEntityRegistry();
    ASSERT_EQ(registry.list<Camera>().size(), 1u);
    ASSERT_EQ(registry.list<Rendering::IRenderChainEntity>().size(), 1u);
    EXPECT_EQ(registry.list<Rendering::IRenderChainEntity>()[0]->getRenderOrder(), 0);
    // The camera is already registered by being added to the object. Waking it again must not
    // enter it a second time, or it would appear twice in the render chain.
    s.camera->onAwake();
    EXPECT_EQ(registry.list<Rendering::IRenderChainEntity>().size(), 1u);
    s.camera->destroy();
    EXPECT_TRUE(registry.list<Camera>().empty());
    EXPECT_TRUE(registry.list<Rendering::IRenderChainEntity>().empty());
    // A destroyed camera no longer follows its transform.
    s.camera->sync();
    s.object->getTransform()->setLocalPosition({1, 0, 0});
    EXPECT_FALSE(s.camera->isViewProjectionDirty());
}

// The parameter selects the form in which the scene is written and read back, so both forms must
// preserve the same fields.
class CameraSceneFile : public ::testing::TestWithParam<SceneForm> {};

TEST_P(CameraSceneFile, CamerasWithTheirTargetsRoundTrip) {
    CameraScene s;
    Camera& c = *s.camera;
    // Nearly every field set here differs from its default, so a field that was lost in the file
    // would be noticed instead of passing by coincidence.
    c.setFov(glm::radians(90.0f));
    c.setNear(0.5f);
    c.setFar(50);
    c.setSize(7);
    c.setAspect(1.5f);
    c.setCameraType(CameraType::Orthographic);
    c.setDepthBufferMode(DepthBufferMode::Logarithmic);
    c.setDevicePropertyUsage(DeviceProperty::Aspect);
    c.setRenderOrder(-3);
    c.removeRenderLayerId(4);
    c.setEnableClearColorLegacy(true);
    c.setEnableClearDepth(true);
    auto input = s.texture("input");
    auto output = s.texture("output");
    Camera::ColorTargets targets{Camera::createColorRenderTarget(), Camera::createColorRenderTarget(),
                                 Camera::createColorRenderTarget()};
    targets[0]->setInputTexture(input);
    targets[1]->setTargetTexture(output);
    targets[1]->setMaskChannel(CameraMaskChannel::UseA);
    targets[2]->setMipmapLevel(2);
    targets[2]->setClearColor({0.25f, 0.5f, 0.75f, 1});
    c.setColorRenderTargets(targets);
    auto depth = Camera::createDepthStencilRenderTarget();
    depth->setClearDepth(0.5f);
    depth->setClearStencil(9);
    // The depth target shares its output texture with the second colour target. After loading,
    // both must again refer to one object and not to two textures of the same name.
    depth->setTargetTexture(output);
    c.setDepthStencilRenderTarget(depth);

    auto loaded = Testing::roundTrip(*s.scene, GetParam());
    auto read = Testing::findComponent<Camera>(*loaded, "cam");
    ASSERT_TRUE(read);
    // Compared with a tolerance because the file holds degrees while the camera holds radians. The
    // other floats are exactly representable in binary and are compared for equality.
    EXPECT_NEAR(read->getFov(), glm::radians(90.0f), 1e-5f);
    EXPECT_EQ(read->getNear(), 0.5f);
    EXPECT_EQ(read->getFar(), 50.0f);
    EXPECT_EQ(read->getSize(), 7.0f);
    EXPECT_EQ(read->getAspect(), 1.5f);
    EXPECT_EQ(read->getCameraType(), CameraType::Orthographic);
    EXPECT_EQ(read->getDepthBufferMode(), DepthBufferMode::Logarithmic);
    EXPECT_EQ(read->getDevicePropertyUsage(), DeviceProperty::Aspect);
    EXPECT_EQ(read->getRenderOrder(), -3);
    EXPECT_FALSE(read->checkRenderLayerId(4));
    EXPECT_EQ(read->getClearColorOption(), ClearColorOption::EnableLegacy);
    EXPECT_TRUE(read->getEnableClearDepth());
    const auto& readTargets = read->getColorRenderTargets();
    ASSERT_EQ(readTargets.size(), 3u);
    ASSERT_TRUE(readTargets[0]->getInputTexture());
    EXPECT_EQ(readTargets[0]->getInputTexture()->getName(), "input");
    // The texture must belong to the loaded scene; a pointer back to the source scene would dangle
    // once that scene is gone.
    EXPECT_EQ(readTargets[0]->getInputTexture()->getScene(), loaded.get());
    EXPECT_FALSE(readTargets[0]->getTargetTexture());
    ASSERT_TRUE(readTargets[1]->getTargetTexture());
    EXPECT_EQ(readTargets[1]->getTargetTexture()->getName(), "output");
    EXPECT_EQ(readTargets[1]->getMaskChannel(), CameraMaskChannel::UseA);
    EXPECT_EQ(readTargets[2]->getMipmapLevel(), 2u);
    EXPECT_EQ(readTargets[2]->getClearColor(), glm::vec4(0.25f, 0.5f, 0.75f, 1));
    ASSERT_TRUE(read->getDepthStencilRenderTarget());
    EXPECT_EQ(read->getDepthStencilRenderTarget()->getClearDepth(), 0.5f);
    EXPECT_EQ(read->getDepthStencilRenderTarget()->getClearStencil(), 9u);
    EXPECT_EQ(read->getDepthStencilRenderTarget()->getTargetTexture(), readTargets[1]->getTargetTexture());
    // Loading must register the camera exactly once, although it passes through both creation and
    // reading.
    EXPECT_EQ(loaded->getEntityRegistry()->list<Rendering::IRenderChainEntity>().size(), 1u);
}

// The name generator labels each instance by its form, so a failure shows which form broke.
INSTANTIATE_TEST_SUITE_P(Forms, CameraSceneFile, ::testing::Values(SceneForm::Binary, SceneForm::Flat),
                         [](const auto& info) { return std::string(Testing::formName(info.param)); });

// A scene file written by hand: the older keys and values a camera must refuse.
namespace {
// Reads a record made of the type key and whatever fill writes, and returns the error text or an
// empty string. Keys that are not written leave the camera's defaults in place. The scene is
// local, so a camera handed out through out outlives it and should be used only for its stored
// values.
std::string readCameraRecord(const std::function<void(BV::Diorel::Serialization::BinarySerializer&)>& fill,
                             std::shared_ptr<Camera>* out = nullptr) {
    auto scene = Testing::makeScene();
    auto object = scene->addSceneObject("cam");
    auto camera = std::make_shared<Camera>();
    object->initComponent(camera);
    Serialization::BinarySerializer writer;
    writer.writeString("type", "Component.Camera");
    fill(writer);
    std::vector<char> bytes;
    writer.close(bytes);
    Serialization::BinaryDeserializer reader(bytes, scene.get());
    // Both steps are inside the capture, so an error counts whether it arises while reading the
    // keys or while resolving references.
    std::string message = messageOf([&] {
        camera->read(&reader);
        reader.resolveReferences();
    });
    if (out)
        *out = camera;
    return message;
}
}  // namespace

TEST(CameraRecord, LegacyKeysFillTheFirstTarget) {
    std::shared_ptr<Camera> camera;
    EXPECT_EQ(readCameraRecord(
                  [](auto& w) {
                      // The older flag maps onto the newer setting: false becomes None, as checked
                      // below.
                      w.writeBool("isphysical", false);
                      w.writeBool("enableClearColor", true);
                      w.writeVec4f("clearColor", {1, 0, 1, 1});
                      w.writeEnum("cameramaskchannel", 1, Camera::cameraMaskChannelToName());
                      w.writeUInt32("rtmipmaplevel", 3);
                      // The file stores degrees, so 90 is read as half of Pi, 1.5707964 radians.
                      w.writeFloat("fov", 90);
                  },
                  &camera),
              "");
    EXPECT_EQ(camera->getDevicePropertyUsage(), DeviceProperty::None);
    EXPECT_EQ(camera->getClearColorOption(), ClearColorOption::EnableLegacy);
    EXPECT_EQ(camera->getClearColor(), glm::vec4(1, 0, 1, 1));
    EXPECT_EQ(camera->getCameraMaskChannel(), CameraMaskChannel::UseRGBA);
    EXPECT_EQ(camera->getRenderTargetMipmapLevel(), 3u);
    EXPECT_NEAR(camera->getFov(), 1.5707964f, 1e-6f);
}

TEST(CameraRecord, BadValuesInTheFileAreRefused) {
    struct Case {
        const char* name;
        std::function<void(Serialization::BinarySerializer&)> fill;
    };
    // Returns a writer for a list with the given number of targets, each a minimal object with one
    // key. Only the count differs between the cases.
    auto targets = [](int count) {
        return [count](Serialization::BinarySerializer& w) {
            w.begin("mrtColorRenderTargets");
            for (int i = 0; i < count; ++i) {
                w.begin();
                w.writeUInt32("mrtMipmapLevel", 0);
                w.end();
            }
            w.end();
        };
    };
    const Case cases[] = {
        {"no colour targets", targets(0)},
        {"five colour targets", targets(5)},
        {"fov 0", [](auto& w) { w.writeFloat("fov", 0); }},
        {"aspect NaN", [](auto& w) { w.writeFloat("aspect", NaN); }},
        {"near equals far",
         [](auto& w) {
             // The defaults are 1 and 1000, so both keys are written to make the planes coincide.
             w.writeFloat("near", 5);
             w.writeFloat("far", 5);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_NE(readCameraRecord(c.fill), "");
    }
    // Four targets of the same shape are accepted, which shows that the lists above fail because
    // of their length and not because of their contents.
    EXPECT_EQ(readCameraRecord(targets(4)), "");
}

// Values with no name are kept as the setters and scripts keep them: a type other than
// Orthographic projects like Perspective.
TEST(CameraRecord, EnumerationsAndMirroringValuesAreStoredAsRead) {
    std::shared_ptr<Camera> camera;
    EXPECT_EQ(readCameraRecord(
                  [](auto& w) {
                      w.writeInt32("cameratype", 2);
                      w.writeInt32("depthBufferMode", 9);
                      // Only the low byte survives: 261 - 256 = 5, as checked below.
                      w.writeInt32("ClearColorOption", 261);
                      w.writeFloat("aspect", -1.5f);
                      w.writeFloat("size", -4);
                      // The setter refuses this same value with an exception, but the reader
                      // stores it. The two paths therefore do not share one check.
                      w.writeInt32("deviceProperty", 4);
                      w.writeInt32("cameramaskchannel", 3);
                  },
                  &camera),
              "");
    EXPECT_EQ(static_cast<int>(camera->getDevicePropertyUsage()), 4);
    EXPECT_EQ(static_cast<int>(camera->getCameraMaskChannel()), 3);
    EXPECT_EQ(static_cast<int>(camera->getCameraType()), 2);
    EXPECT_EQ(static_cast<int>(camera->getDepthBufferMode()), 9);
    EXPECT_EQ(static_cast<int>(camera->getClearColorOption()), 5);
    EXPECT_EQ(camera->getAspect(), -1.5f);
    EXPECT_EQ(camera->getSize(), -4.0f);
    // (The record's scene is gone: its values are set on cameras of their own.)
    Camera unnamed, perspective;
    unnamed.setCameraType(camera->getCameraType());
    unnamed.setAspect(camera->getAspect());
    perspective.setAspect(camera->getAspect());
    EXPECT_EQ(unnamed.getProjectionMatrix(), perspective.getProjectionMatrix());

    // These angles pass when read although the setter would refuse them as not above zero or not
    // below Pi. Among the records tried here, only an angle of exactly 0 is turned down.
    for (const float degrees : {-30.0f, 180.0f, 200.0f}) {
        SCOPED_TRACE(degrees);
        ASSERT_EQ(readCameraRecord([degrees](auto& w) { w.writeFloat("fov", degrees); }, &camera), "");
        EXPECT_NEAR(camera->getFov(), glm::radians(degrees), 1e-5f);
    }
}

TEST(CameraInput, DeviceAspectAndFieldOfViewFollowEachCamerasUsage) {
    CameraScene s;
    auto fovOnly = std::make_shared<Camera>();
    fovOnly->setDevicePropertyUsage(DeviceProperty::FOV);
    s.object->addComponent(fovOnly);
    auto none = std::make_shared<Camera>();
    none->setDevicePropertyUsage(DeviceProperty::None);
    s.object->addComponent(none);

    BV::CameraInfo info;
    // The first angle is the horizontal one and the second the vertical one, both in degrees.
    // Cameras take the vertical one, so 45 is expected below.
    info.setFieldsOfView(60, 45);
    BV::ImageProcessingConfig config(info);
    updateCamerasParameters(*s.scene, {1280, 720}, &config);
    // Usage All takes both values, FOV takes just the angle and None takes neither, so the last
    // camera still has aspect 1 and angle 1.109.
    EXPECT_FLOAT_EQ(s.camera->getAspect(), 1280.0f / 720.0f);
    EXPECT_NEAR(s.camera->getFov(), glm::radians(45.0f), 1e-5f);
    EXPECT_FLOAT_EQ(fovOnly->getAspect(), 1.0f);
    EXPECT_NEAR(fovOnly->getFov(), glm::radians(45.0f), 1e-5f);
    EXPECT_FLOAT_EQ(none->getAspect(), 1.0f);
    EXPECT_FLOAT_EQ(none->getFov(), 1.109f);

    // A device that does not know its field of view leaves the last valid one; an empty
    // input leaves the aspect and is reported.
    BV::CameraInfo unknown;
    BV::ImageProcessingConfig unknownConfig(unknown);
    {
        // The log is captured in a scope of its own, so only this call is counted. One message is
        // expected, although the scene has three cameras.
        BV::Testing::LogCapture log;
        updateCamerasParameters(*s.scene, {0, 0}, &unknownConfig);
        EXPECT_EQ(log.count("Assertion failed - "), 1u);
    }
    EXPECT_NEAR(s.camera->getFov(), glm::radians(45.0f), 1e-5f);
    EXPECT_FLOAT_EQ(s.camera->getAspect(), 1280.0f / 720.0f);
    // Without a configuration there is no angle to apply, yet the aspect still follows the input
    // size.
    updateCamerasParameters(*s.scene, {640, 480}, nullptr);
    EXPECT_FLOAT_EQ(s.camera->getAspect(), 640.0f / 480.0f);
}

// The device camera of the frame gives the field of view, turned with its input; a stereo
// frame doubles the aspect.
TEST(CameraInput, TheFramesDeviceCameraGivesTheFieldOfView) {
    CameraScene s;
    BV::ImageProcessingConfig config;
    config.imageCameras.clear();
    for (int i = 0; i < 4; ++i) {
        auto info = std::make_shared<BV::CameraInfo>();
        // The four cameras get vertical angles of 10, 20, 30 and 40 and horizontal ones of 90 to
        // 93. Each angle is unique, so the result reveals which camera was chosen and which of its
        // angles was used.
        info->setFieldsOfView(90.0f + static_cast<float>(i), 10.0f * static_cast<float>(i + 1));
        config.imageCameras.push_back(info);
    }
    struct Case {
        std::int32_t device;
        std::uint64_t eye;
        float degrees;
    };
    // The frame index picks the eye. The first device uses cameras 2 and 3 for its eyes, the
    // second uses 0 and 1, and the remaining two values use camera 0 even for eye 1.
    const Case cases[] = {
        {BV::ImageProcessingConfig::SOLVANE, 0, 30.0f},  {BV::ImageProcessingConfig::SOLVANE, 1, 40.0f},
        {BV::ImageProcessingConfig::TARNWICK, 0, 10.0f}, {BV::ImageProcessingConfig::TARNWICK, 1, 20.0f},
        {BV::ImageProcessingConfig::PEMBRIN, 1, 10.0f},  {BV::ImageProcessingConfig::NONE, 1, 10.0f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.device << "/" << c.eye);
        config.specsVer = c.device;
        config.frameIndex = c.eye;
        updateCamerasParameters(*s.scene, {1280, 720}, &config);
        EXPECT_NEAR(s.camera->getFov(), glm::radians(c.degrees), 1e-5f);
    }
    // A quarter-turned input shows the camera's horizontal angle vertically.
    config.specsVer = BV::ImageProcessingConfig::NONE;
    // Camera 0 has a horizontal angle of 90, which becomes the vertical one after the turn. The
    // input size is swapped along with it, giving an aspect of 720 / 1280 = 0.5625.
    config.imageCameras[0]->setInputTransform(BV::RectTransform(1));
    updateCamerasParameters(*s.scene, {720, 1280}, &config);
    EXPECT_NEAR(s.camera->getFov(), glm::radians(90.0f), 1e-5f);
    EXPECT_FLOAT_EQ(s.camera->getAspect(), 720.0f / 1280.0f);

    config.specsVer = BV::ImageProcessingConfig::TARNWICK;
    config.stereoMode = 1;
    updateCamerasParameters(*s.scene, {1280, 720}, &config);
    // 1280 / 720 is about 1.778, so the doubled aspect is about 3.556.
    EXPECT_FLOAT_EQ(s.camera->getAspect(), 2.0f * 1280.0f / 720.0f);
}

TEST(CameraInput, TrackingCameraPointsNeedTheFramesCamera) {
    CameraScene s;
    EXPECT_EQ(messageOf([&] {
                  s.camera->trackingCameraToWorld({0.5f, 0.5f}, 2);
              }),
              "Missing tracking data in trackingCameraToWorld");
    auto* tracking = s.scene->getSystem<Infrastructure::TrackingSystem>();
    ASSERT_TRUE(tracking);
    // The configuration now exists, but its camera has no type set, so the call gets past the
    // first check and stops at the second.
    tracking->setImageProcessingConfig(std::make_shared<BV::ImageProcessingConfig>(BV::CameraInfo()));
    EXPECT_EQ(messageOf([&] {
                  s.camera->trackingCameraToWorld({0.5f, 0.5f}, 2);
              }),
              "Invalid camera type in trackingCameraToWorld");

    BV::CameraInfo info;
    info.setType(BV::CameraType::Front);
    info.setSize({100, 50});
    info.setFocalLengths(100, 100);
    info.setPrincipalPoint(50, 25);
    tracking->setImageProcessingConfig(std::make_shared<BV::ImageProcessingConfig>(info));
    s.object->getTransform()->setLocalPosition({0, 0, 1});
    // The image is 100 by 50, so (0.5, 0.5) is pixel (50, 25), the principal point. It lies on the
    // axis at depth 2, and with the object at z = 1 that gives 1 - 2 = -1.
    expectNear(s.camera->trackingCameraToWorld({0.5f, 0.5f}, 2), {0, 0, -1});
    // Pixel (100, 0) is 50 to the right of and 25 above the principal point. Divided by the focal
    // length of 100 and multiplied by depth 2, this gives x = 1 and y = 0.5.
    expectNear(s.camera->trackingCameraToWorld({1.0f, 0.0f}, 2), {1, 0.5f, -1});
}

TEST(Camera, TheSceneListsItsCamerasInRegistrationOrderUntilTheyAreDestroyed) {
    CameraScene s;
    auto second = std::make_shared<Camera>();
    s.scene->addSceneObject("other")->addComponent(second);
    auto cameras = s.scene->getAllCameras();
    ASSERT_EQ(cameras.size(), 2u);
    EXPECT_EQ(cameras[0], s.camera);
    EXPECT_EQ(cameras[1], second);
    s.camera->destroy();
    // The list is fetched again after the destroy, and the remaining camera moves up to index 0.
    cameras = s.scene->getAllCameras();
    ASSERT_EQ(cameras.size(), 1u);
    EXPECT_EQ(cameras[0], second);
}
