// A lens scene written by the scene writers and read back whole: boxes stacked on a floor,
// a point-to-point chain and a manipulable box under a camera. After two seconds the
// bodies are where raw Bullet puts them; an injected drag and pinch move and scale the box.

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "Src/Diorel/Components/Camera.h"
#include "Src/Diorel/Components/ManipulateComponent.h"
#include "Src/Diorel/Components/RenderMeshVisual.h"
#include "Src/Diorel/Components/TouchComponent.h"
#include "Src/Diorel/Input/TouchDataProvider.h"
#include "Src/Diorel/Physics/tests/PhysicsTestSupport.h"
#include "Src/Diorel/Primitives/Mesh.h"
#include "Src/Diorel/Primitives/RenderMesh.h"
#include "Src/Diorel/Primitives/VertexLayout.h"

using namespace BV::Diorel;
using namespace BV::Diorel::Components;
using namespace BV::Diorel::Components::Physics;
using namespace BV::Diorel::Testing;

namespace {

const glm::vec3 EARTH(0.0f, -9.81f, 0.0f);

struct Body {
    const char* name;
    glm::vec3 position;
    glm::vec3 half;
    float mass;
};
const std::vector<Body> BODIES = {
    {"floor", {0, -0.5f, 0}, {10, 0.5f, 10}, 0.0f},    {"stack0", {0, 0.55f, 0}, glm::vec3(0.5f), 1.0f},
    {"stack1", {0, 1.65f, 0}, glm::vec3(0.5f), 1.0f},   {"stack2", {0, 2.75f, 0}, glm::vec3(0.5f), 1.0f},
    {"anchor", {5, 4, 0}, glm::vec3(0.2f), 0.0f},       {"link0", {5.3f, 3, 0}, glm::vec3(0.2f), 1.0f},
    {"link1", {5.6f, 2, 0}, glm::vec3(0.2f), 1.0f},
};
// Joints between BODIES entries, with the pivots in each body.
struct Joint {
    std::size_t a, b;
    glm::vec3 pivotA, pivotB;
};
const std::vector<Joint> CHAIN = {{4, 5, {0, -0.5f, 0}, {0, 0.5f, 0}}, {5, 6, {0, -0.5f, 0}, {0, 0.5f, 0}}};

std::shared_ptr<Primitives::Mesh> unitBox() {
    auto mesh = std::make_shared<Primitives::Mesh>();
    mesh->layout.addAttribute(Primitives::defaultPositionAttribute());
    mesh->layout.calculateVertexSize();
    mesh->resizeVertices(2);
    const float data[2][3] = {{-0.5f, -0.5f, -0.5f}, {0.5f, 0.5f, 0.5f}};
    std::memcpy(mesh->vertices.data(), data, sizeof data);
    mesh->updateAABBox();
    return mesh;
}

std::unique_ptr<Scene> writtenLens() {
    PhysicsScene made;
    made.world->gravity = EARTH;
    std::vector<std::shared_ptr<RigidComponent>> rigids;
    for (const Body& b : BODIES)
        rigids.push_back(addBox(*made.scene, b.name, b.position, b.half, b.mass));
    for (const Joint& j : CHAIN)
        addJoint(*made.scene, *rigids[j.b]->getOwner(),
                 pointJoint(*made.scene, rigids[j.a], rigids[j.b], j.pivotA, j.pivotB));

    auto cameraObject = made.scene->addSceneObject("camera");
    cameraObject->getTransform()->setLocalPosition({-3, 1.5f, 5});
    auto camera = std::make_shared<Camera>();
    cameraObject->addComponent(camera);
    auto box = made.scene->addSceneObject("box");
    box->getTransform()->setLocalPosition({-3, 0.5f, 0});
    auto visual = std::make_shared<RenderMeshVisual>();
    visual->setRenderMesh(std::make_shared<Primitives::RenderMesh>(made.scene.get(), unitBox()));
    box->addComponent(visual);
    auto touch = std::make_shared<TouchComponent>();
    box->addComponent(touch);
    touch->setCamera(camera);
    touch->addMeshVisual(visual);
    auto manipulate = std::make_shared<ManipulateComponent>();
    box->addComponent(manipulate);
    manipulate->enableType(ManipulateComponent::Drag, true);
    manipulate->enableType(ManipulateComponent::Scale, true);
    return roundTrip(*made.scene, SceneForm::Binary);
}

glm::vec2 screenOf(const Camera& camera, glm::vec3 world) {
    glm::vec4 clip = camera.getViewProjectionMatrix() * glm::vec4(world, 1.0f);
    glm::vec2 ndc = glm::vec2(clip) / clip.w;
    return {(ndc.x + 1.0f) / 2.0f, (1.0f - ndc.y) / 2.0f};
}

}  // namespace

TEST(LensScene, StackAndChainSettleAsRawBulletAndTheBoxFollowsADragAndAPinch) {
    auto scene = writtenLens();
    std::vector<std::shared_ptr<RigidComponent>> rigids;
    RawWorld raw(EARTH);
    std::vector<btRigidBody*> expected;
    for (const Body& b : BODIES) {
        rigids.push_back(findComponent<RigidComponent>(*scene, b.name));
        ASSERT_TRUE(rigids.back()) << b.name;
        expected.push_back(raw.addBox(b.position, b.half, b.mass));
    }
    FrameClock clock(*scene);
    float worst = 0.0f;
    for (int frame = 0; frame < 120; ++frame) {
        float dt = clock.frame();
        raw.world.stepSimulation(dt, WorldDefaults::MAX_SUB_STEPS, WorldDefaults::FIXED_TIME_STEP);
        // The joints join at start, after the first frame's step.
        if (frame == 0)
            for (const Joint& j : CHAIN)
                raw.addPointJoint(expected[j.a], expected[j.b], j.pivotA, j.pivotB);
        for (std::size_t i = 0; i < rigids.size(); ++i)
            worst = std::max(worst, glm::distance(rigids[i]->getTransform()->getWorldPosition(),
                                                  positionOf(*expected[i])));
    }
    EXPECT_EQ(scene->getPhysicsWorld() ? bulletWorldOf(*scene).getDynamicsWorld()->getNumConstraints() : -1, 2);
    EXPECT_LT(worst, 1e-5f);
    for (int level = 0; level < 3; ++level)
        EXPECT_NEAR(rigids[1 + level]->getTransform()->getWorldPosition().y, 0.5f + level, 0.05f) << "at rest";
    // The joints hold: each pair of pivots meets in the world.
    for (const Joint& j : CHAIN) {
        btVector3 a = rigids[j.a]->getBody()->getWorldTransform() * btVector3(j.pivotA.x, j.pivotA.y, j.pivotA.z);
        btVector3 b = rigids[j.b]->getBody()->getWorldTransform() * btVector3(j.pivotB.x, j.pivotB.y, j.pivotB.z);
        EXPECT_LT(a.distance(b), 0.02f);
    }
    EXPECT_LT(rigids[6]->getTransform()->getWorldPosition().y, 3.0f) << "the chain hangs below its anchor";

    auto camera = findComponent<Camera>(*scene, "camera");
    auto manipulate = findComponent<ManipulateComponent>(*scene, "box");
    ASSERT_TRUE(camera && manipulate);
    Transform& box = *manipulate->getTransform();
    auto& input = *scene->getTouchDataProvider();
    const glm::vec2 at = screenOf(*camera, box.getWorldPosition());
    namespace Phase = Input::TouchState;
    input.addTouchEvent({{1u, Input::TouchRecord{Phase::BEGAN, at}}});
    clock.frame();
    ASSERT_TRUE(manipulate->isTypeActive(ManipulateComponent::Drag));
    const glm::vec3 before = box.getWorldPosition();
    input.addTouchEvent({{1u, Input::TouchRecord{Phase::MOVED, at + glm::vec2(0.1f, 0.0f)}}});
    clock.frame();
    input.addTouchEvent({{1u, Input::TouchRecord{Phase::ENDED, at + glm::vec2(0.1f, 0.0f)}}});
    clock.frame();
    EXPECT_FALSE(manipulate->isTypeActive(ManipulateComponent::Drag));
    EXPECT_GT(box.getWorldPosition().x, before.x + 0.1f) << "dragged to the right";
    EXPECT_NEAR(box.getWorldPosition().y, before.y, 1e-4f) << "over the plane at its height";

    const glm::vec2 now = screenOf(*camera, box.getWorldPosition());
    Input::GestureRecord pinch;
    pinch.position = now;
    for (auto [state, scale] : {std::pair{Input::GestureState::BEGAN, 1.0f}, {Input::GestureState::CHANGED, 1.5f},
                                {Input::GestureState::ENDED, 1.5f}}) {
        pinch.state = state;
        pinch.scale = scale;
        input.addPinchGesture(pinch);
        clock.frame();
    }
    EXPECT_NEAR(box.getLocalScale().x, 1.5f, 1e-5f);
    EXPECT_NEAR(box.getLocalScale().z, 1.5f, 1e-5f);
}
