// The physics world against raw Bullet: stacks settling as Bullet settles them, settings
// and their defaults, joints leaving with their bodies, and worlds gone before their
// components.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "Src/Common/Log.h"
#include "Src/Common/Logging.h"
#include "Src/Diorel/Physics/BulletDebugRender.h"
#include "Src/Diorel/Physics/tests/support/PhysicsTestSupport.h"
#include "testing/engine/LogCapture.h"

using namespace BV::Diorel;
using namespace BV::Diorel::Components::Physics;
using namespace BV::Diorel::Testing;

namespace {

// Shared by the written scene and the raw world, so both sides fall under the same pull.
const glm::vec3 EARTH(0.0f, -9.81f, 0.0f);
// Half extents: the floor is 20 by 1 by 20. Centred at y = -0.5 its top lies at y = 0, so a box of
// half height 0.5 rests with its centre at 0.5.
const glm::vec3 FLOOR_HALF(10.0f, 0.5f, 10.0f);
const glm::vec3 BOX_HALF(0.5f);

// One row feeds both the engine scene and the raw world, so index i names the same body on either
// side. A mass of 0 makes the body static.
struct Placed {
    const char* name;
    glm::vec3 position;
    glm::vec3 half;
    float mass;
};
// A floor, a box falling on its own and a stack of three dropped onto each other.
const std::vector<Placed> STACK_SCENE = {
    {"floor", {0, -0.5f, 0}, FLOOR_HALF, 0.0f},       {"falling", {4, 3, 0}, BOX_HALF, 2.0f},
    {"stack0", {0, 0.55f, 0}, BOX_HALF, 1.0f},        {"stack1", {0.1f, 1.7f, 0}, BOX_HALF, 1.0f},
    {"stack2", {-0.1f, 2.9f, 0.05f}, BOX_HALF, 1.0f},
};

// The tests get the scene that comes back from its record in the given form, not the objects built
// here, so the reading of bodies and gravity is under test as well.
std::unique_ptr<Scene> writtenStackScene(SceneForm form) {
    PhysicsScene made;
    made.world->gravity = EARTH;
    for (const Placed& p : STACK_SCENE)
        addBox(*made.scene, p.name, p.position, p.half, p.mass);
    return roundTrip(*made.scene, form);
}

}  // namespace

TEST(PhysicsWorld, AStackOnAFloorMovesAndRestsAsRawBulletPutsIt) {
    for (SceneForm form : {SceneForm::Binary, SceneForm::Flat}) {
        SCOPED_TRACE(formName(form));
        auto scene = writtenStackScene(form);
        ASSERT_TRUE(scene->getPhysicsWorld());
        // The twin bodies go in by the order of the table, like those of the scene, since the
        // order of bodies can change what Bullet's solver answers.
        RawWorld raw(EARTH);
        std::vector<btRigidBody*> expected;
        std::vector<std::shared_ptr<RigidComponent>> rigids;
        for (const Placed& p : STACK_SCENE) {
            expected.push_back(raw.addBox(p.position, p.half, p.mass));
            rigids.push_back(findComponent<RigidComponent>(*scene, p.name));
            ASSERT_TRUE(rigids.back()) << p.name;
        }
        FrameClock clock(*scene);
        float worst = 0.0f;
        for (int frame = 0; frame < 240; ++frame) {
            // The raw world takes the very time the scene saw, with the same substep limit and
            // length. Any other time would split the frames into different substeps and the two
            // runs would drift apart.
            float dt = clock.frame();
            raw.world.stepSimulation(dt, WorldDefaults::MAX_SUB_STEPS, WorldDefaults::FIXED_TIME_STEP);
            for (std::size_t i = 0; i < rigids.size(); ++i) {
                const Transform& t = *rigids[i]->getTransform();
                const glm::quat& q = t.getWorldRotation();
                // One number holds the worst error of every body over every frame, for position
                // and rotation alike. A passing difference in mid-fall therefore fails the test
                // even if both stacks come to rest alike.
                worst = std::max(worst, glm::length(t.getWorldPosition() - positionOf(*expected[i])));
                glm::vec4 r = rotationOf(*expected[i]);
                // q and -q are one rotation.
                float dot = std::abs(q.x * r.x + q.y * r.y + q.z * r.z + q.w * r.w);
                // For a turn of angle t between the two, this is 1 - cos(t / 2): a difference of
                // 0.01 radians gives 1.25e-5, already over the limit of 1e-5.
                worst = std::max(worst, 1.0f - dot);
            }
        }
        EXPECT_LT(worst, 1e-5f);
        // After four seconds the stack stands still on the floor.
        for (int level = 0; level < 3; ++level) {
            // The stack begins at row 2, after the floor and the falling box; its centres rest
            // near 0.5, 1.5 and 2.5.
            const RigidComponent& box = *rigids[2 + level];
            EXPECT_NEAR(box.getTransform()->getWorldPosition().y, 0.5f + level, 0.05f) << level;
            EXPECT_LT(box.getBody()->getLinearVelocity().length(), 0.05f) << level;
        }
        EXPECT_NEAR(rigids[1]->getTransform()->getWorldPosition().y, 0.5f, 0.05f);
        // Compared exactly, unlike the moving boxes: a static body must not shift its object even
        // by rounding.
        EXPECT_EQ(rigids[0]->getTransform()->getWorldPosition(), STACK_SCENE[0].position) << "the floor is static";
    }
}

// Gravity has two defaults: a world never read pulls with -0.981, while one read from a record
// without gravity has none.
TEST(PhysicsWorld, SettingsReadTheirDefaultsAndUnusableStepsAreMended) {
    PhysicsScene s;
    EXPECT_EQ(s.world->getDynamicsWorld()->getGravity(), btVector3(0, -0.981f, 0)) << "a world never read";
    const float NaN = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        const char* name;
        std::function<void(BV::Diorel::Serialization::BinarySerializer&)> fill;
        int32_t subSteps;
        float step;
    };
    // Each row writes at most one key. A step of zero, NaN or below zero falls back to 1/120 s,
    // and a count of 1000000 is cut to 120, but counts of 0 and -3 pass through unchanged.
    const std::vector<Case> cases = {
        {"nothing", [](auto&) {}, 24, 0.008333334f},
        {"zero step", [](auto& w) { w.writeFloat("fixedTimeStep", 0.0f); }, 24, 0.008333334f},
        {"NaN step", [NaN](auto& w) { w.writeFloat("fixedTimeStep", NaN); }, 24, 0.008333334f},
        {"negative step", [](auto& w) { w.writeFloat("fixedTimeStep", -0.01f); }, 24, 0.008333334f},
        {"own step", [](auto& w) { w.writeFloat("fixedTimeStep", 0.02f); }, 24, 0.02f},
        {"huge count", [](auto& w) { w.writeInt32("maxSubSteps", 1000000); }, 120, 0.008333334f},
        {"variable step", [](auto& w) { w.writeInt32("maxSubSteps", 0); }, 0, 0.008333334f},
        {"negative count", [](auto& w) { w.writeInt32("maxSubSteps", -3); }, -3, 0.008333334f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new world for each row, so that no value read by an earlier one can stand in for a
        // default.
        BulletWorld world(s.scene.get());
        readRecord(*s.scene, world, c.fill);
        EXPECT_EQ(world.maxSubSteps, c.subSteps);
        EXPECT_FLOAT_EQ(world.fixedTimeStep, c.step);
        EXPECT_EQ(world.getDynamicsWorld()->getGravity(), btVector3(0, 0, 0)) << "a settings object without gravity";
    }
}

TEST(PhysicsWorld, AShortFrameRunsNoSubstepButBothPasses) {
    PhysicsScene s;
    auto box = addBox(*s.scene, "box", {0, 5, 0}, BOX_HALF, 1.0f);
    FrameClock clock(*s.scene);
    // One full frame first, so that the body has taken its place and the height noted next is
    // where it really is.
    clock.frame();
    glm::vec3 rest = box->getTransform()->getWorldPosition();
    box->getTransform()->setWorldPosition({7, 7, 7});
    // One millisecond is shorter than the 1/120 s step. Had a substep run, gravity would have
    // lowered the body and the exact comparison with the noted height would fail.
    clock.frame(0.001);
    EXPECT_EQ(box->getTransform()->getWorldPosition(), rest) << "the post-step pass put the object back on its body";
}

TEST(PhysicsWorld, JointsLeaveWithEitherBodyWhateverTheirCollisionFlag) {
    for (bool disableCollisions : {true, false}) {
        SCOPED_TRACE(disableCollisions ? "collisions off" : "collisions on");
        PhysicsScene s;
        auto a = addBox(*s.scene, "a", {0, 5, 0}, BOX_HALF, 1.0f);
        auto b = addBox(*s.scene, "b", {0, 3, 0}, BOX_HALF, 1.0f);
        // The pivots meet at the start: 5 - 1 and 3 + 1 are both y = 4, so the joint begins
        // without strain. It sits on the object of the first body.
        auto joint =
            addJoint(*s.scene, *a->getOwner(), pointJoint(*s.scene, a, b, {0, -1, 0}, {0, 1, 0}, disableCollisions));
        FrameClock clock(*s.scene);
        clock.frame();
        auto* dynamics = s.world->getDynamicsWorld();
        ASSERT_EQ(dynamics->getNumConstraints(), 1);
        EXPECT_TRUE(s.world->isRegistered(joint->getUid()));

        // This is the body that does not own the joint; the joint must leave even though its own
        // component stays enabled.
        b->setEnabled(false);
        EXPECT_EQ(dynamics->getNumConstraints(), 0);
        EXPECT_FALSE(s.world->isRegistered(joint->getUid()));
        EXPECT_FALSE(joint->getConstraint()->isAddedToWorld());
        b->setEnabled(true);
        EXPECT_TRUE(b->isInWorld());
        EXPECT_EQ(dynamics->getNumConstraints(), 0) << "the joint does not come back with the body";

        // A body destroyed outright takes its joints along before it is freed.
        auto c = addBox(*s.scene, "c", {0, 1, 0}, BOX_HALF, 1.0f);
        // Here the joint sits on the object that is destroyed below, the opposite of the first
        // joint.
        auto second =
            addJoint(*s.scene, *c->getOwner(), pointJoint(*s.scene, a, c, {0, -2, 0}, {0, 2, 0}, disableCollisions));
        clock.frame();
        ASSERT_EQ(dynamics->getNumConstraints(), 1);
        c->getOwner()->destroy();
        // The test drops its own hold too, so that it does not keep the destroyed body alive.
        c.reset();
        EXPECT_EQ(dynamics->getNumConstraints(), 0);
        // Further steps would run into a freed body if Bullet still held the joint.
        for (int i = 0; i < 10; ++i)
            clock.frame();
        // Only the test's references are dropped here; the count below then shows that neither
        // joint nor the third body has stayed registered.
        joint.reset();
        second.reset();
        EXPECT_EQ(s.world->getRegisteredCount(), 2u) << "only the two bodies left";
    }
}

TEST(PhysicsWorld, ComponentsOutlivingTheirWorldNeverReachIt) {
    std::shared_ptr<RigidComponent> kept;
    std::shared_ptr<ConstraintComponent> keptJoint;
    {
        PhysicsScene s;
        auto a = addBox(*s.scene, "a", {0, 2, 0}, BOX_HALF, 1.0f);
        auto b = addBox(*s.scene, "b", {0, 0, 0}, BOX_HALF, 1.0f);
        keptJoint = addJoint(*s.scene, *a->getOwner(), pointJoint(*s.scene, a, b, {0, -1, 0}, {0, 1, 0}));
        FrameClock clock(*s.scene);
        clock.frame();
        // The body and its joint are held past the end of the block, where the scene and its world
        // are destroyed first.
        kept = a;
    }
    EXPECT_FALSE(kept->isInWorld());
    // The destructors run now, with the world gone; one that still tried to leave it would touch
    // freed memory.
    kept.reset();
    keptJoint.reset();
}

TEST(PhysicsWorld, TheDebugDrawerAttachesInWireframeAndLogsBulletWarnings) {
    PhysicsScene s;
    // The flag is set before init(), after which the drawer must be attached.
    s.world->useDebugRender = true;
    s.world->init();
    addBox(*s.scene, "box", {0, 1, 0}, BOX_HALF, 1.0f);
    EXPECT_EQ(s.world->getDynamicsWorld()->getDebugDrawer(), s.world->getDebugRender());
    // 1 is Bullet's wireframe mode.
    EXPECT_EQ(s.world->getDebugRender()->getDebugMode(), 1);
    FrameClock clock(*s.scene);
    clock.frame();

    BV::Testing::LogCapture log;
    s.world->getDebugRender()->reportErrorWarning("bullet says so");
    ASSERT_EQ(log.entries().size(), 1u);
    EXPECT_EQ(log.entries()[0].type, BV::LogType::WARNING);
    EXPECT_EQ(log.entries()[0].text, "bullet says so");

    // The place of the line, as the engine's decorated log prints it.
    std::string place;
    // The second callback gets the place of each line and answers 0 characters of prefix. It keeps
    // the place in a local string, which the checks below read.
    BV::Logger::setSharedLogger(std::make_shared<BV::CallbackLogger>(
        [](unsigned, const char*) {},
        [&place](char*, std::size_t, unsigned, const char* file, const char* function, unsigned line,
                 BV::CallbackLogger::TimePoint) {
            place = std::string(file) + "|" + function + "|" + std::to_string(line);
            return std::size_t{0};
        }));
    s.world->getDebugRender()->reportErrorWarning("again");
    // The line number is part of the expected text, so moving the warning inside its source file
    // means changing the 21 here.
    EXPECT_EQ(place,
              "Src/Diorel/Physics/BulletDebugRender|virtual void BV::Diorel::Components::Physics::BulletDebugRender::"
              "reportErrorWarning(const char *)|21");

    place.clear();
    // With the level at ERROR a warning is dropped before the place is asked for, so the cleared
    // string stays empty.
    BVSetLogLevel(BV::LogType::ERROR);
    s.world->getDebugRender()->reportErrorWarning("muted");
    EXPECT_TRUE(place.empty()) << "nothing without the warning bit";
}
