/*
 * Two tables, one of bodies and one of joints, describe the physics once, and both the written
 * scene and its raw Bullet twin are built from them. A test reads the written bytes into a scene,
 * settles it, and then measures the joints and plays the touches. Settling must come first, on a
 * scene that has not run yet, because the twin starts from the table's positions. Objects are
 * found again by name, so the names used for writing and for looking up must agree.
 */
#pragma once
// One lens scene for the physics runs: a stack of three boxes on a floor, a two-link
// point-to-point chain under a static anchor, and a box with touch and manipulate
// components (drag and scale) under a camera. A run compares its bodies with a raw
// Bullet world frame by frame and then drags and pinches the box.

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

#include "Src/Diorel/Components/Visuals/Camera.h"
#include "Src/Diorel/Components/Interaction/ManipulateComponent.h"
#include "Src/Diorel/Components/Visuals/RenderMeshVisual.h"
#include "Src/Diorel/Components/Interaction/TouchComponent.h"
#include "Src/Diorel/Core/Input/TouchDataProvider.h"
#include "Src/Diorel/Physics/tests/support/PhysicsTestSupport.h"
#include "Src/Diorel/Primitives/Mesh.h"
#include "Src/Diorel/Primitives/RenderMesh.h"
#include "Src/Diorel/Primitives/VertexLayout.h"

namespace BV::Diorel::Testing {

struct PhysicsLens {
    struct Body {
        const char* name;
        glm::vec3 position;
        glm::vec3 half;
        float mass;
    };
    // The bodies are given by their index in the table, and each pivot is in the local space of
    // its own body.
    struct Joint {
        std::size_t a, b;
        glm::vec3 pivotA, pivotB;
    };
    static constexpr glm::vec3 GRAVITY{0.0f, -9.81f, 0.0f};
    // The order counts: the chain names its bodies by index, so a row put in before the anchor
    // would tie the joints to the wrong ones.
    static const std::vector<Body>& bodies() {
        static const std::vector<Body> BODIES = {
            {"floor", {0, -0.5f, 0}, {10, 0.5f, 10}, 0.0f},   {"stack0", {0, 0.55f, 0}, glm::vec3(0.5f), 1.0f},
            {"stack1", {0, 1.65f, 0}, glm::vec3(0.5f), 1.0f}, {"stack2", {0, 2.75f, 0}, glm::vec3(0.5f), 1.0f},
            {"anchor", {5, 4, 0}, glm::vec3(0.2f), 0.0f},     {"link0", {5.3f, 3, 0}, glm::vec3(0.2f), 1.0f},
            {"link1", {5.6f, 2, 0}, glm::vec3(0.2f), 1.0f},
        };
        return BODIES;
    }
    // The joints start strained: the anchor's pivot is at (5, 3.5) and that of the first link at
    // (5.3, 3.5), a gap of 0.3 that the solver has to close. The second joint starts with the same
    // gap.
    static const std::vector<Joint>& chain() {
        static const std::vector<Joint> CHAIN = {{4, 5, {0, -0.5f, 0}, {0, 0.5f, 0}},
                                                 {5, 6, {0, -0.5f, 0}, {0, 0.5f, 0}}};
        return CHAIN;
    }

    // The scene file of the lens, in the binary form.
    static std::vector<char> write() {
        PhysicsScene made;
        made.world->gravity = GRAVITY;
        std::vector<std::shared_ptr<Components::Physics::RigidComponent>> rigids;
        for (const Body& b : bodies())
            rigids.push_back(addBox(*made.scene, b.name, b.position, b.half, b.mass));
        // Runs after all boxes exist, since it picks them by index; each joint is put on the
        // object of its second body, the lower one.
        for (const Joint& j : chain())
            addJoint(*made.scene, *rigids[j.b]->getOwner(),
                     pointJoint(*made.scene, rigids[j.a], rigids[j.b], j.pivotA, j.pivotB));
        auto cameraObject = made.scene->addSceneObject("camera");
        cameraObject->getTransform()->setLocalPosition({-3, 1.5f, 5});
        auto camera = std::make_shared<Components::Camera>();
        cameraObject->addComponent(camera);
        auto box = made.scene->addSceneObject("box");
        // Straight ahead of the camera in x, 5 units along -z and 1 below it. It has no rigid
        // component, so only the touches move it.
        box->getTransform()->setLocalPosition({-3, 0.5f, 0});
        auto visual = std::make_shared<Components::RenderMeshVisual>();
        visual->setRenderMesh(std::make_shared<Primitives::RenderMesh>(made.scene.get(), unitBox()));
        box->addComponent(visual);
        auto touch = std::make_shared<Components::TouchComponent>();
        box->addComponent(touch);
        touch->setCamera(camera);
        touch->addMeshVisual(visual);
        auto manipulate = std::make_shared<Components::ManipulateComponent>();
        box->addComponent(manipulate);
        // Only these two gestures are switched on, the ones played by the test.
        manipulate->enableType(Components::ManipulateComponent::Drag, true);
        manipulate->enableType(Components::ManipulateComponent::Scale, true);
        Serialization::BinarySerializer writer;
        made.scene->write(&writer);
        std::vector<char> bytes;
        writer.close(bytes);
        return bytes;
    }

    // Runs `frames` frames (each answering the frame time the scene saw) beside a raw world
    // stepped by the same times; answers the largest distance between a body and its twin.
    static float settle(Scene& scene, int frames, const std::function<float()>& frame) {
        RawWorld raw(GRAVITY);
        std::vector<std::shared_ptr<Components::Physics::RigidComponent>> rigids;
        std::vector<btRigidBody*> expected;
        for (const Body& b : bodies()) {
            rigids.push_back(findComponent<Components::Physics::RigidComponent>(scene, b.name));
            // A missing body answers a distance far over any sensible limit, so the caller's check
            // fails instead of a null pointer being followed.
            if (!rigids.back())
                return 1e30f;
            expected.push_back(raw.addBox(b.position, b.half, b.mass));
        }
        float worst = 0.0f;
        for (int i = 0; i < frames; ++i) {
            // The scene runs first and tells its time, and the twin is then stepped by just that
            // time.
            float dt = frame();
            raw.world.stepSimulation(dt, Components::Physics::WorldDefaults::MAX_SUB_STEPS,
                                     Components::Physics::WorldDefaults::FIXED_TIME_STEP);
            // The joints join at start, after the first frame's step.
            if (i == 0)
                for (const Joint& j : chain())
                    raw.addPointJoint(expected[j.a], expected[j.b], j.pivotA, j.pivotB);
            // Only positions are compared here, not rotations.
            for (std::size_t k = 0; k < rigids.size(); ++k)
                worst = std::max(
                    worst, glm::distance(rigids[k]->getTransform()->getWorldPosition(), positionOf(*expected[k])));
        }
        return worst;
    }

    // How far apart the two pivots of each chain joint are in the world, at most.
    static float chainGap(Scene& scene) {
        float gap = 0.0f;
        for (const Joint& j : chain()) {
            auto a = findComponent<Components::Physics::RigidComponent>(scene, bodies()[j.a].name);
            auto b = findComponent<Components::Physics::RigidComponent>(scene, bodies()[j.b].name);
            // Takes each pivot from its body's space to the world; a joint that holds brings both
            // to the same point, so the distance is its error.
            btVector3 pa = a->getBody()->getWorldTransform() * btVector3(j.pivotA.x, j.pivotA.y, j.pivotA.z);
            btVector3 pb = b->getBody()->getWorldTransform() * btVector3(j.pivotB.x, j.pivotB.y, j.pivotB.z);
            gap = std::max(gap, pa.distance(pb));
        }
        return gap;
    }

    // The defaults are also the answer when the camera or box is not found: a drag that never
    // started, which the test reports.
    struct Manipulated {
        bool dragStarted = false;
        glm::vec3 before{0.0f};
        glm::vec3 afterDrag{0.0f};
        glm::vec3 scale{0.0f};
    };
    // A one-finger drag of 0.1 screen widths to the right, then a pinch to 1.5.
    static Manipulated dragAndPinch(Scene& scene, const std::function<void()>& frame) {
        Manipulated out;
        auto camera = findComponent<Components::Camera>(scene, "camera");
        auto manipulate = findComponent<Components::ManipulateComponent>(scene, "box");
        if (!camera || !manipulate)
            return out;
        Transform& box = *manipulate->getTransform();
        auto& input = *scene.getTouchDataProvider();
        // Measured once, before the drag, so the later touches are offsets from where the finger
        // went down and not from the moving box.
        const glm::vec2 at = screenOf(*camera, box.getWorldPosition());
        namespace Phase = Input::TouchState;
        out.before = box.getWorldPosition();
        // Each phase gets a frame of its own and the same touch id, so the component sees one
        // finger going down, moving and lifting.
        input.addTouchEvent({{1u, Input::TouchRecord{Phase::BEGAN, at}}});
        frame();
        // Asked while the finger is still down, before it has moved.
        out.dragStarted = manipulate->isTypeActive(Components::ManipulateComponent::Drag);
        input.addTouchEvent({{1u, Input::TouchRecord{Phase::MOVED, at + glm::vec2(0.1f, 0.0f)}}});
        frame();
        input.addTouchEvent({{1u, Input::TouchRecord{Phase::ENDED, at + glm::vec2(0.1f, 0.0f)}}});
        frame();
        out.afterDrag = box.getWorldPosition();
        Input::GestureRecord pinch;
        // Measured again, because the drag has moved the box away from the first point.
        pinch.position = screenOf(*camera, box.getWorldPosition());
        // The scale counts from the start of the pinch, not from the last event: 1.5 sent twice
        // leaves the box at 1.5, not 2.25.
        for (auto [state, scale] : {std::pair{Input::GestureState::BEGAN, 1.0f},
                                    {Input::GestureState::CHANGED, 1.5f},
                                    {Input::GestureState::ENDED, 1.5f}}) {
            pinch.state = state;
            pinch.scale = scale;
            input.addPinchGesture(pinch);
            frame();
        }
        out.scale = box.getLocalScale();
        return out;
    }

private:
    static std::shared_ptr<Primitives::Mesh> unitBox() {
        auto mesh = std::make_shared<Primitives::Mesh>();
        mesh->layout.addAttribute(Primitives::defaultPositionAttribute());
        // The vertex size must be known before the vertices are resized, as it decides how many
        // bytes they take.
        mesh->layout.calculateVertexSize();
        // One (flat) triangle: a render object takes the box of a mesh it can draw.
        mesh->resizeVertices(3);
        // Two opposite corners are enough for a box from -0.5 to 0.5 on each axis; the third
        // vertex repeats the first.
        const float data[3][3] = {{-0.5f, -0.5f, -0.5f}, {0.5f, 0.5f, 0.5f}, {-0.5f, -0.5f, -0.5f}};
        // Copies 36 bytes, three vertices of three floats, which fits only while position is the
        // sole attribute.
        std::memcpy(mesh->vertices.data(), data, sizeof data);
        mesh->updateAABBox();
        return mesh;
    }
    // Gives screen coordinates from 0 to 1 with y pointing down: the centre (0, 0) becomes (0.5,
    // 0.5) and the upper right corner (1, 1) becomes (1, 0). The point must lie in front of the
    // camera for the division by w to make sense.
    static glm::vec2 screenOf(const Components::Camera& camera, glm::vec3 world) {
        glm::vec4 clip = camera.getViewProjectionMatrix() * glm::vec4(world, 1.0f);
        glm::vec2 ndc = glm::vec2(clip) / clip.w;
        return {(ndc.x + 1.0f) / 2.0f, (1.0f - ndc.y) / 2.0f};
    }
};

}  // namespace BV::Diorel::Testing
