// Rigid components: the three pose modes, read and construction defaults, crafted
// records, and joints built from their records.

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "Src/Diorel/Physics/tests/support/PhysicsTestSupport.h"
#include "testing/engine/LogCapture.h"

using namespace BV::Diorel;
using namespace BV::Diorel::Components::Physics;
using namespace BV::Diorel::Testing;
using Writer = BV::Diorel::Serialization::BinarySerializer;

namespace {

// Answers the message of the exception, or an empty string if the action ends normally; a
// comparison with the expected message thus fails both for a wrong error and for none.
std::string failureOf(const std::function<void()>& action) {
    try {
        action();
    } catch (const std::exception& e) {
        return e.what();
    }
    return "";
}

// Writes only the type, leaving the shape's other values to their read defaults. A name that is
// not registered makes the read throw, which the crafted records use.
void boxShapeRecord(Writer& w, const char* type = "BoxShape") {
    w.begin("shape");
    w.writeString("shapeType", type);
    w.end();
}

}  // namespace

// Each row runs two frames: the first sets the body going, then the object is moved by hand, and
// the second shows which of the two gives way.
TEST(RigidComponent, ModesMoveTheObjectOrTheBody) {
    struct Case {
        const char* name;
        bool influence;
        bool teleport;
        // Seconds; 0 makes the velocity mode face a division by no time.
        double secondFrame;
        // What the second frame leaves: where the object is, and the body's velocity.
        std::function<void(RigidComponent&, glm::vec3 moved)> check;
    };
    // 0.06 in a frame of 1/60 s asks for a velocity of 3.6 units per second.
    const glm::vec3 step(0.06f, 0.0f, 0.0f);
    const std::vector<Case> cases = {
        {"influence", true, false, FRAME,
         [](RigidComponent& r, glm::vec3) {
             // The body wins: the move made by hand is overwritten with the pose of the body.
             EXPECT_EQ(r.getTransform()->getWorldPosition(), positionOf(*r.getBody()));
             EXPECT_EQ(r.getTransform()->getWorldScale(), glm::vec3(2.0f)) << "scale is never touched";
         }},
        {"velocity", false, false, FRAME,
         [step](RigidComponent& r, glm::vec3 moved) {
             // Set before the step: the body left with v = step / dt, gravity aside.
             EXPECT_NEAR(r.getBody()->getLinearVelocity().x(), step.x * 60.0f, 1e-3f);
             EXPECT_EQ(r.getTransform()->getWorldPosition(), moved) << "the object is not moved back";
         }},
        {"teleport", false, true, FRAME,
         [](RigidComponent& r, glm::vec3 moved) {
             // The body is put at the new place directly, so it must arrive there without gaining
             // any speed.
             EXPECT_EQ(r.getBody()->getLinearVelocity().x(), 0.0f);
             EXPECT_NEAR(positionOf(*r.getBody()).x, moved.x, 1e-6f);
         }},
        {"velocity, no time", false, false, 0.0,
         [](RigidComponent& r, glm::vec3) { EXPECT_EQ(r.getBody()->getLinearVelocity().x(), 0.0f); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PhysicsScene s;
        // Without gravity any velocity or shift seen by the checks comes from the pose mode alone.
        s.world->getDynamicsWorld()->setGravity(btVector3(0, 0, 0));
        auto object = s.scene->addSceneObject("driven");
        object->getTransform()->setLocalPosition({1, 2, 3});
        object->getTransform()->setLocalScale(glm::vec3(2.0f));
        auto rigid = std::make_shared<RigidComponent>();
        // A component made in code starts with zero linear and angular factors, with which Bullet
        // lets no force move it; the read defaults have factors of 1.
        takeReadDefaults(*rigid);
        rigid->hasInfluenceOnOwnerMatrix = c.influence;
        rigid->shouldTeleportate = c.teleport;
        rigid->setShape(boxShape(*s.scene, glm::vec3(0.5f)));
        object->addComponent(rigid);
        // Holds before any frame has run: adding the component, with its shape already set, is
        // enough to build the body at the object's position.
        EXPECT_EQ(positionOf(*rigid->getBody()), glm::vec3(1, 2, 3)) << "the body starts at its object";
        FrameClock clock(*s.scene);
        clock.frame();
        // Taken from where the first frame left the object, so the second frame sees a move of
        // exactly one step.
        glm::vec3 moved = object->getTransform()->getWorldPosition() + step;
        object->getTransform()->setWorldPosition(moved);
        clock.frame(c.secondFrame);
        c.check(*rigid, moved);
    }
}

// The same fields start differently by the way a component is made: angular damping is 0.01 when
// constructed and 0.2 when read, and the factors are 0 and 1. Code that builds components by hand
// cannot rely on the read values.
TEST(RigidComponent, ReadDefaultsDifferFromConstructedOnesAndSharedKeysFeedTheExtraDamping) {
    PhysicsScene s;
    RigidComponent constructed;
    EXPECT_FLOAT_EQ(constructed.angularDamping, 0.01f);
    EXPECT_EQ(constructed.linearFactor, glm::vec3(0.0f));
    EXPECT_EQ(constructed.angularFactor, glm::vec3(0.0f));
    EXPECT_EQ(constructed.flags, 0u);

    RigidComponent read;
    readRecord(*s.scene, read, [](Writer& w) {
        w.writeBool("hasInfluenceOnOwnerMatrix", true);
        boxShapeRecord(w);
    });
    EXPECT_FLOAT_EQ(read.angularDamping, 0.2f);
    EXPECT_EQ(read.linearFactor, glm::vec3(1.0f));
    EXPECT_EQ(read.angularFactor, glm::vec3(1.0f));
    EXPECT_EQ(read.flags, 8u);
    EXPECT_FLOAT_EQ(read.mass, 1.0f);
    ASSERT_TRUE(read.getShape());
    EXPECT_EQ(read.getShape()->getShapeTypeName(), "BoxShape");

    // With the extra damping switched on, its four numbers come from the keys of other fields:
    // rolling friction, restitution and the linear and angular sleeping thresholds, in that order,
    // give x to w.
    RigidComponent damped;
    readRecord(*s.scene, damped, [](Writer& w) {
        w.writeBool("hasInfluenceOnOwnerMatrix", false);
        w.writeBool("shouldTeleportate", true);
        w.writeFloat("rollingFriction", 0.25f);
        w.writeFloat("restitution", 0.5f);
        // The key is matched in just this spelling. Mending it here alone would leave the
        // threshold at its default and z would no longer be 0.75.
        w.writeFloat("linearSleepinghreshold", 0.75f);
        w.writeFloat("angularSleepingThreshold", 0.125f);
        w.writeBool("useAdditionalDamping", true);
        boxShapeRecord(w);
    });
    EXPECT_TRUE(damped.shouldTeleportate);
    EXPECT_EQ(damped.additionalDamping, glm::vec4(0.25f, 0.5f, 0.75f, 0.125f));

    // Written and read back, every field survives.
    RigidComponent again;
    // Goes through the writer too, so the odd key and the shared ones must be written as they are
    // read.
    copyRecord(*s.scene, damped, again);
    EXPECT_EQ(again.additionalDamping, damped.additionalDamping);
    EXPECT_EQ(again.shouldTeleportate, true);
    EXPECT_FLOAT_EQ(again.linearSleepingThreshold, 0.75f);
}

// Three kinds of bad input end differently: numbers that are not finite become the read defaults,
// a negative mass becomes 0, and an unknown shape stops the read with an exception.
TEST(RigidComponent, CraftedRecordsReadAsUsableBodiesOrFailByName) {
    PhysicsScene s;
    const float NaN = std::numeric_limits<float>::quiet_NaN();
    BV::Testing::LogCapture log;
    auto object = s.scene->addSceneObject("crafted");
    auto rigid = std::make_shared<RigidComponent>();
    readRecord(*s.scene, *rigid, [NaN](Writer& w) {
        w.writeBool("hasInfluenceOnOwnerMatrix", true);
        w.writeFloat("mass", NaN);
        w.writeFloat("linearDamping", NaN);
        w.writeFloat("angularDamping", std::numeric_limits<float>::infinity());
        w.writeVec3f("linearVelocity", glm::vec3(NaN));
        boxShapeRecord(w);
    });
    EXPECT_FLOAT_EQ(rigid->mass, 1.0f);
    EXPECT_FLOAT_EQ(rigid->linearDamping, 0.01f);
    EXPECT_FLOAT_EQ(rigid->angularDamping, 0.2f);
    EXPECT_EQ(rigid->linearVelocity, glm::vec3(0.0f));
    object->addComponent(rigid);
    FrameClock clock(*s.scene);
    // A NaN left in the mass, damping or velocity would reach the position within these steps.
    for (int i = 0; i < 5; ++i)
        clock.frame();
    EXPECT_TRUE(std::isfinite(positionOf(*rigid->getBody()).y));
    // One warning for each of the four bad fields; more are allowed.
    EXPECT_GE(log.count("is not finite"), 4u);

    RigidComponent negative;
    readRecord(*s.scene, negative, [](Writer& w) {
        w.writeBool("hasInfluenceOnOwnerMatrix", true);
        w.writeFloat("mass", -3.0f);
        boxShapeRecord(w);
    });
    // Clamped to 0 and not reset to the default of 1, so the body becomes static in Bullet.
    EXPECT_EQ(negative.mass, 0.0f);

    RigidComponent unknown;
    // The message is compared whole, including the two spaces before the name.
    EXPECT_EQ(failureOf([&] {
                  readRecord(*s.scene, unknown, [](Writer& w) {
                      w.writeBool("hasInfluenceOnOwnerMatrix", true);
                      boxShapeRecord(w, "Nope");
                  });
              }),
              "Can't create object with name:  Nope");
}

// There are two reasons to stay out: a scene without a physics world, and a world but no shape to
// build a body from.
TEST(RigidComponent, WithoutAWorldOrAShapeItStaysOutWithOneWarning) {
    BV::Testing::LogCapture log;
    auto scene = makeScene();
    auto object = scene->addSceneObject("lonely");
    auto rigid = std::make_shared<RigidComponent>();
    object->addComponent(rigid);
    FrameClock clock(*scene);
    clock.frame();
    // Switching off and on passes through the hooks again, and must not add a second warning to
    // the one counted below.
    rigid->setEnabled(false);
    rigid->setEnabled(true);
    EXPECT_FALSE(rigid->isInWorld());
    EXPECT_EQ(log.count("stays out of the simulation"), 1u);

    PhysicsScene s;
    auto shapeless = std::make_shared<RigidComponent>();
    s.scene->addSceneObject("shapeless")->addComponent(shapeless);
    EXPECT_FALSE(shapeless->isInWorld());
    // The component without a shape is not even registered, so the world holds nothing to step or
    // remove.
    EXPECT_EQ(s.world->getRegisteredCount(), 0u);
}

// A lens that declares a joint but no "worldPhysics" still loads: the joint reads as none,
// with a warning, and its hooks do nothing.
TEST(Constraints, InASceneWithoutPhysicsAJointReadsAsNone) {
    BV::Testing::LogCapture log;
    auto scene = makeScene();
    auto joint = std::make_shared<ConstraintComponent>();
    // The record itself is complete and valid; only the lack of a world makes the joint read as
    // none.
    readRecord(*scene, *joint, [](Writer& w) {
        w.writeString("constraintType", "Point2PointConstraint");
        w.writeString("constraintName", "j");
        w.writeVec3f("localPointA", {1, 0, 0});
        w.writeVec3f("localPointB", {0, 2, 0});
    });
    EXPECT_FALSE(joint->getConstraint());
    EXPECT_EQ(log.count("in a scene without physics"), 1u);
    scene->addSceneObject("lonely")->addComponent(joint);
    FrameClock clock(*scene);
    clock.frame();
    // The hooks run here with no constraint behind them and must cope with that.
    joint->setEnabled(false);
    joint->setEnabled(true);
    EXPECT_FALSE(joint->getConstraint());
}

TEST(Constraints, JointsTakeTheirPivotsAndFramesAndStayInTheWorldWhileDisabled) {
    PhysicsScene s;
    auto a = addBox(*s.scene, "a", {0, 2, 0}, glm::vec3(0.5f), 1.0f);
    auto b = addBox(*s.scene, "b", {1, 0, 0}, glm::vec3(0.5f), 1.0f);
    auto joint = std::make_shared<ConstraintComponent>();
    // Bodies are references resolved within one read: the test links them after it.
    auto recordOf = [](const char* type) {
        return [type](Writer& w) {
            w.writeString("constraintType", type);
            w.writeString("constraintName", "j");
            w.writeVec3f("localPointA", {1, 0, 0});
            w.writeVec3f("localPointB", {0, 2, 0});
        };
    };
    // Must run before the frame in which the joint starts, because the Bullet constraint is built
    // from both bodies.
    auto link = [&](ConstraintComponent& c) {
        c.getConstraint()->bodyA = a;
        c.getConstraint()->bodyB = b;
    };
    readRecord(*s.scene, *joint, recordOf("Point2PointConstraint"));
    link(*joint);
    a->getOwner()->addComponent(joint);
    FrameClock clock(*s.scene);
    clock.frame();
    // Asked for after the frame, since the joint joins the world at its start and not when it is
    // added.
    auto* p2p = dynamic_cast<btPoint2PointConstraint*>(joint->getConstraint()->getInnerConstraint());
    ASSERT_TRUE(p2p);
    EXPECT_EQ(p2p->getPivotInA(), btVector3(1, 0, 0));
    EXPECT_EQ(p2p->getPivotInB(), btVector3(0, 2, 0));
    // Bullet's own default, which shows that a record without this key leaves it alone.
    EXPECT_FLOAT_EQ(p2p->m_setting.m_tau, 0.3f);
    EXPECT_EQ(&p2p->getRigidBodyA(), a->getBody());
    // The pointer leads from the Bullet constraint back to its component.
    EXPECT_EQ(p2p->getUserConstraintPtr(), joint.get());

    // Unlike a disabled body, which takes its joints out of the world, a disabled joint is still
    // counted there and merely stops acting.
    joint->setEnabled(false);
    EXPECT_EQ(s.world->getDynamicsWorld()->getNumConstraints(), 1);
    EXPECT_FALSE(p2p->isEnabled());
    joint->setEnabled(true);
    EXPECT_TRUE(p2p->isEnabled());

    auto fixed = std::make_shared<ConstraintComponent>();
    readRecord(*s.scene, *fixed, recordOf("FixedConstraint"));
    link(*fixed);
    auto& kind = dynamic_cast<FixedConstraint&>(*fixed->getConstraint());
    // The record has no rotation keys, so both frames read as the identity; glm takes w first.
    EXPECT_EQ(kind.rotationA, glm::quat(1, 0, 0, 0));
    EXPECT_EQ(kind.rotationB, glm::quat(1, 0, 0, 0));
    b->getOwner()->addComponent(fixed);
    clock.frame();
    EXPECT_EQ(s.world->getDynamicsWorld()->getNumConstraints(), 2);

    // A joint whose body is gone is neither built nor added.
    auto orphan = std::make_shared<ConstraintComponent>();
    readRecord(*s.scene, *orphan, recordOf("FixedConstraint"));
    // Only one end is linked. The joint must stay out without an error, and the count below stays
    // at 2.
    orphan->getConstraint()->bodyA = a;
    a->getOwner()->addComponent(orphan);
    clock.frame();
    EXPECT_FALSE(orphan->getConstraint()->isAddedToWorld());
    EXPECT_EQ(s.world->getDynamicsWorld()->getNumConstraints(), 2);

    auto unknown = std::make_shared<ConstraintComponent>();
    // The type is looked up while reading, so a wrong name fails there, before any body is needed.
    EXPECT_EQ(failureOf([&] { readRecord(*s.scene, *unknown, recordOf("Hinge")); }),
              "Can't create object with name:  Hinge");
}
