// The physics lens read back from its scene file and run frame by frame in its scene:
// after two seconds the bodies are where raw Bullet puts them, the joints hold, and an
// injected drag and pinch move and scale the manipulable box. (The same lens runs through
// the facade in the facade's tests.)

#include <gtest/gtest.h>

#include "Src/Diorel/Physics/tests/support/PhysicsLensFixture.h"
#include "Src/Diorel/Core/Serialization/BinaryDeserializer.h"
#include "Src/Diorel/tests/support/NoGpuBackend.h"

using namespace BV::Diorel;
using namespace BV::Diorel::Testing;

TEST(LensScene, StackAndChainSettleAsRawBulletAndTheBoxFollowsADragAndAPinch) {
    NoGpuBackend backend;  // the touch rectangles take the box of the render object
    auto scene = makeScene();
    Serialization::BinaryDeserializer reader(PhysicsLens::write(), scene.get());
    scene->read(&reader);
    ASSERT_TRUE(scene->getPhysicsWorld());
    FrameClock clock(*scene);
    EXPECT_LT(PhysicsLens::settle(*scene, 120, [&] { return clock.frame(); }), 1e-5f);
    EXPECT_EQ(bulletWorldOf(*scene).getDynamicsWorld()->getNumConstraints(), 2);
    EXPECT_LT(PhysicsLens::chainGap(*scene), 0.05f);
    for (int level = 0; level < 3; ++level) {
        auto box = findComponent<Components::Physics::RigidComponent>(*scene, "stack" + std::to_string(level));
        EXPECT_NEAR(box->getTransform()->getWorldPosition().y, 0.5f + level, 0.05f) << "at rest";
    }

    auto moved = PhysicsLens::dragAndPinch(*scene, [&] { clock.frame(); });
    EXPECT_TRUE(moved.dragStarted);
    EXPECT_GT(moved.afterDrag.x, moved.before.x + 0.1f) << "dragged to the right";
    EXPECT_NEAR(moved.afterDrag.y, moved.before.y, 1e-4f) << "over the plane at its height";
    EXPECT_NEAR(moved.scale.x, 1.5f, 1e-5f);
    EXPECT_NEAR(moved.scale.z, 1.5f, 1e-5f);
}
