// Collision shapes: the Bullet shape of every kind and axis, read defaults, mended sizes,
// compounds and round trips.

#include <gtest/gtest.h>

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

// Creates the named shape and reads it from a record that fill writes. An exception from either
// stage passes through, so a caller can wrap the whole call in EXPECT_THROW.
std::unique_ptr<BaseShape> readShape(PhysicsScene& s, const std::string& type,
                                     const std::function<void(Writer&)>& fill) {
    auto shape = s.world->getShapeFactory().create(type);
    readRecord(*s.scene, *shape, fill);
    return shape;
}

// Bullet's up axis of a capsule, cone or cylinder.
int upAxisOf(const btCollisionShape& shape) {
    // The casts also match Bullet's X and Z variants, which derive from these classes, so one test
    // per family is enough.
    if (auto* capsule = dynamic_cast<const btCapsuleShape*>(&shape))
        return capsule->getUpAxis();
    if (auto* cone = dynamic_cast<const btConeShape*>(&shape))
        return cone->getConeUpIndex();
    if (auto* cylinder = dynamic_cast<const btCylinderShape*>(&shape))
        return cylinder->getUpAxis();
    // Boxes, spheres and other shapes without an up axis; the case table uses the same value for
    // them.
    return -1;
}

}  // namespace

TEST(CollisionShapes, EveryKindBuildsItsBulletShapeOnItsAxis) {
    struct Case {
        const char* type;
        int axis;  // -1: not written
        int bulletType;
        int bulletAxis;
    };
    // Rows with axis -1 leave the key out: capsule and cylinder must then stand on Y, Bullet's
    // axis 1, while box and sphere report no axis.
    const std::vector<Case> cases = {
        {"BoxShape", -1, BOX_SHAPE_PROXYTYPE, -1},          {"SphereShape", -1, SPHERE_SHAPE_PROXYTYPE, -1},
        {"CapsuleShape", 0, CAPSULE_SHAPE_PROXYTYPE, 0},    {"CapsuleShape", -1, CAPSULE_SHAPE_PROXYTYPE, 1},
        {"CapsuleShape", 2, CAPSULE_SHAPE_PROXYTYPE, 2},    {"ConeShape", 0, CONE_SHAPE_PROXYTYPE, 0},
        {"ConeShape", 2, CONE_SHAPE_PROXYTYPE, 2},          {"CylinderShape", 0, CYLINDER_SHAPE_PROXYTYPE, 0},
        {"CylinderShape", -1, CYLINDER_SHAPE_PROXYTYPE, 1}, {"CylinderShape", 2, CYLINDER_SHAPE_PROXYTYPE, 2},
    };
    PhysicsScene s;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.type) + " axis " + std::to_string(c.axis));
        BV::Testing::LogCapture log;
        auto shape = readShape(s, c.type, [&](Writer& w) {
            // A sphere can't be read without its radius, while the other kinds here fall back to
            // default sizes.
            if (std::string(c.type) == "SphereShape")
                w.writeFloat("radius", 0.3f);
            if (c.axis != -1)
                w.writeInt32("upAxis", c.axis);
        });
        // An assertion rather than an expectation, because the lines below dereference the
        // pointer.
        ASSERT_TRUE(shape->getInnerRepresentation());
        EXPECT_EQ(shape->getInnerRepresentation()->getShapeType(), c.bulletType);
        EXPECT_EQ(upAxisOf(*shape->getInnerRepresentation()), c.bulletAxis);
        EXPECT_EQ(shape->getShapeTypeName(), c.type);
    }
}

TEST(CollisionShapes, AnAxisOutsideTheThreeKeepsTheShapeOrFails) {
    PhysicsScene s;
    for (const char* type : {"CapsuleShape", "ConeShape", "CylinderShape"}) {
        SCOPED_TRACE(type);
        // A freshly created shape has no Bullet shape to fall back on, so a bad axis on either
        // side of the range 0 to 2 must throw.
        for (int axis : {5, -4})
            EXPECT_THROW(readShape(s, type, [axis](Writer& w) { w.writeInt32("upAxis", axis); }), BV::Exception);
        auto shape = readShape(s, type, [](Writer& w) { w.writeInt32("upAxis", 2); });
        // The same bad axis in a second read must not throw, since the Z shape from the first read
        // is there to keep. The scaling in that record still has to arrive, which shows that the
        // rest of the record is not skipped.
        readRecord(*s.scene, *shape, [](Writer& w) {
            w.writeInt32("upAxis", 5);
            w.writeVec3f("localScaling", glm::vec3(2.0f));
        });
        ASSERT_TRUE(shape->getInnerRepresentation());
        EXPECT_EQ(upAxisOf(*shape->getInnerRepresentation()), 2) << "the Z shape stays";
        EXPECT_EQ(shape->getInnerRepresentation()->getLocalScaling(), btVector3(2, 2, 2))
            << "and takes the new scaling";
    }
}

TEST(CollisionShapes, ReadDefaultsMendedSizesAndWhatASphereKeeps) {
    PhysicsScene s;
    auto box = readShape(s, "BoxShape", [](Writer&) {});
    auto* bulletBox = static_cast<btBoxShape*>(box->getInnerRepresentation());
    EXPECT_EQ(static_cast<BoxShape&>(*box).halfExtends, glm::vec3(0.1f));
    EXPECT_FLOAT_EQ(bulletBox->getMargin(), 0.01f);
    EXPECT_EQ(bulletBox->getLocalScaling(), btVector3(1, 1, 1));
    // The margin lies inside the box: the full half extent stays 0.1, not 0.1 + 0.01. The
    // tolerance allows for rounding as Bullet takes the margin off and adds it back.
    EXPECT_NEAR(bulletBox->getHalfExtentsWithMargin().x(), 0.1f, 1e-6f);

    const float NaN = std::numeric_limits<float>::quiet_NaN();
    BV::Testing::LogCapture log;
    // One value that is not finite and one that is finite but negative: both sizes must become
    // 0.1, with one warning each, hence the count of 2.
    auto capsule = readShape(s, "CapsuleShape", [NaN](Writer& w) {
        w.writeFloat("radius", NaN);
        w.writeFloat("height", -2.0f);
    });
    EXPECT_FLOAT_EQ(static_cast<CapsuleShape&>(*capsule).radius, 0.1f);
    EXPECT_FLOAT_EQ(static_cast<CapsuleShape&>(*capsule).height, 0.1f);
    EXPECT_EQ(log.count("is not finite and positive"), 2u);

    const float INF = std::numeric_limits<float>::infinity();
    // Each pass writes a bad margin together with a scaling that is infinite in y only. The whole
    // scaling must fall back to (1, 1, 1), so the valid 2 in x is dropped too. Two passes give two
    // warnings of each sort.
    for (float margin : {NaN, -0.5f}) {
        auto mended = readShape(s, "BoxShape", [&](Writer& w) {
            w.writeFloat("margin", margin);
            w.writeVec3f("localScaling", glm::vec3(2.0f, INF, 1.0f));
        });
        EXPECT_FLOAT_EQ(mended->getInnerRepresentation()->getMargin(), 0.01f) << margin;
        EXPECT_EQ(mended->getInnerRepresentation()->getLocalScaling(), btVector3(1, 1, 1)) << margin;
    }
    EXPECT_EQ(log.count("Shape margin"), 2u);
    EXPECT_EQ(log.count("Shape local scaling is not finite"), 2u);

    EXPECT_THROW(readShape(s, "SphereShape", [](Writer&) {}), std::exception) << "the radius is required";
    auto sphere = readShape(s, "SphereShape", [](Writer& w) { w.writeFloat("radius", 0.7f); });
    // Both values differ from the defaults, so finding 0.01 and 1 in the copy proves that the
    // record didn't carry them, while the radius of 0.7 did come through.
    sphere->setMargin(0.2f);
    sphere->setLocalScaling(glm::vec3(3.0f));
    auto again = s.world->getShapeFactory().create("SphereShape");
    copyRecord(*s.scene, *sphere, *again);
    EXPECT_FLOAT_EQ(static_cast<SphereShape&>(*again).radius, 0.7f);
    EXPECT_FLOAT_EQ(again->getMargin(), 0.01f) << "a sphere stores no margin";
    EXPECT_EQ(again->getLocalScaling(), glm::vec3(1.0f));

    // Creating a shape doesn't build its Bullet counterpart; that takes a read. Until then the
    // inertia can't be computed, and setMargin throws only after it has stored the value.
    auto unbuilt = s.world->getShapeFactory().create("ConeShape");
    EXPECT_THROW(unbuilt->calculateLocalInertia(), BV::Exception);
    EXPECT_THROW(unbuilt->setMargin(0.5f), BV::Exception);
    EXPECT_FLOAT_EQ(unbuilt->getMargin(), 0.5f) << "stored before it fails";
}

TEST(CollisionShapes, CompoundsPlaceTheirChildrenAndShrinkWhenReadAgain) {
    PhysicsScene s;
    // Returns a writer for count children whose values depend on the index: child i sits at x = i,
    // turned by 0.5 * i rad about Y. Child 1 is a sphere and the others are boxes, so a swapped or
    // misplaced child shows up.
    auto children = [](int count) {
        return [count](Writer& w) {
            w.writeBool("enableDynamicAabbTree", true);
            w.begin("childShapes");
            for (int i = 0; i < count; ++i) {
                w.begin();
                w.writeString("shapeType", i == 1 ? "SphereShape" : "BoxShape");
                w.writeVec3f("position", {float(i), 0, 0});
                w.writeQuaternion("rotation", glm::angleAxis(0.5f * float(i), glm::vec3(0, 1, 0)));
                if (i == 1)
                    w.writeFloat("radius", 0.25f);
                else
                    w.writeVec3f("halfExtends", glm::vec3(0.2f + 0.1f * float(i)));
                w.end();
            }
            w.end();
        };
    };
    auto compound = readShape(s, "CompoundShape", children(3));
    auto* bullet = static_cast<btCompoundShape*>(compound->getInnerRepresentation());
    ASSERT_EQ(bullet->getNumChildShapes(), 3);
    // The user pointer leads from the Bullet shape back to the wrapper that owns it.
    EXPECT_EQ(bullet->getUserPointer(), compound.get());
    EXPECT_EQ(bullet->getChildShape(1)->getShapeType(), SPHERE_SHAPE_PROXYTYPE);
    EXPECT_EQ(bullet->getChildTransform(2).getOrigin(), btVector3(2, 0, 0));
    // Child 2 was turned by 0.5 * 2 = 1 rad.
    EXPECT_NEAR(bullet->getChildTransform(2).getRotation().getAngle(), 1.0f, 1e-5f);

    auto copy = s.world->getShapeFactory().create("CompoundShape");
    copyRecord(*s.scene, *compound, *copy);
    const auto& copied = static_cast<CompoundShape&>(*copy).getChildren();
    ASSERT_EQ(copied.size(), 3u);
    // Box 2 was written with 0.2 + 0.1 * 2 = 0.4, so the copy has kept both the order and the
    // sizes of the children.
    EXPECT_EQ(static_cast<BoxShape&>(*copied[2].child).halfExtends, glm::vec3(0.4f));
    EXPECT_FLOAT_EQ(static_cast<SphereShape&>(*copied[1].child).radius, 0.25f);

    // Reading one child into a compound of three must replace the list, not add to it: 1 is
    // expected, where appending would give 4.
    readRecord(*s.scene, *compound, children(1));
    // Fetched again because the second read may have replaced the Bullet shape, which would leave
    // the earlier pointer dangling.
    bullet = static_cast<btCompoundShape*>(compound->getInnerRepresentation());
    EXPECT_EQ(bullet->getNumChildShapes(), 1);
    EXPECT_EQ(static_cast<CompoundShape&>(*compound).getChildren().size(), 1u);

    EXPECT_THROW(readShape(s, "CompoundShape",
                           [](Writer& w) {
                               // The record is well formed with every section closed, so the
                               // unknown child type is what makes the read of the whole compound
                               // fail.
                               w.begin("childShapes");
                               w.begin();
                               w.writeString("shapeType", "Blob");
                               w.end();
                               w.end();
                           }),
                 BV::Exception);
}
