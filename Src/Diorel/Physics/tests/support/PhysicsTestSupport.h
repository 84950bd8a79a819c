/*
 * Builds small physics scenes in code, steps them under a controlled clock, and sets up a separate
 * raw Bullet world whose results can serve as expected numbers. PhysicsScene supplies a scene with
 * its world, the box and joint helpers fill it through the world's factories, and FrameClock
 * advances it. The round-trip and record helpers pass a scene or a single object through the
 * serializers in memory. FrameClock writes the shared TimeMachine, so only one clock should be
 * alive at a time.
 */
#pragma once
// Scenes with a physics world made in code (and read back through the scene writers), a
// frame clock, and raw Bullet worlds set up the way the engine sets up its own.

#include <memory>
#include <string>
#include <vector>

#include <btBulletDynamicsCommon.h>
#include <BulletCollision/Gimpact/btGImpactCollisionAlgorithm.h>
#include <glm/glm.hpp>

#include "Src/Common/TimeMachine.h"
#include "Src/Diorel/Physics/BulletWorld.h"
#include "Src/Diorel/Physics/CollisionShapes.h"
#include "Src/Diorel/Physics/ConstraintComponent.h"
#include "Src/Diorel/Physics/Constraints.h"
#include "Src/Diorel/Physics/RigidComponent.h"
#include "Src/Diorel/Core/Scene.h"
#include "Src/Diorel/Core/SceneObject.h"
#include "Src/Diorel/Core/Time.h"
#include "Src/Diorel/Core/Transform.h"
#include "Src/Diorel/Core/Serialization/BinaryDeserializer.h"
#include "Src/Diorel/Core/Serialization/BinarySerializer.h"
#include "Src/Diorel/Core/Serialization/FlatDeserializer.h"
#include "Src/Diorel/tests/support/FlatSceneTestWriter.h"
#include "Src/Diorel/tests/support/SceneTestSupport.h"

namespace BV::Diorel::Testing {

enum class SceneForm { Binary, Flat };
inline const char* formName(SceneForm form) { return form == SceneForm::Binary ? "binary" : "flat"; }

// A new scene read from what the scene writer of `form` makes of `scene`.
inline std::unique_ptr<Scene> roundTrip(Scene& scene, SceneForm form) {
    // The writer is closed into this buffer before a reader starts, and the target scene must
    // exist by then because each reader takes its pointer.
    std::vector<char> bytes;
    if (form == SceneForm::Binary) {
        Serialization::BinarySerializer writer;
        scene.write(&writer);
        writer.close(bytes);
    } else {
        FlatSceneTestWriter writer;
        scene.write(&writer);
        bytes = writer.closeToVector();
    }
    auto read = makeScene();
    if (form == SceneForm::Binary) {
        Serialization::BinaryDeserializer reader(bytes, read.get());
        read->read(&reader);
    } else {
        Serialization::FlatDeserializer reader(Serialization::AlignedBytes(bytes.begin(), bytes.end()), read.get());
        read->read(&reader);
    }
    return read;
}

// The first component of the class on the root object named `name`.
template <typename T>
std::shared_ptr<T> findComponent(Scene& scene, const std::string& name) {
    auto object = scene.find(name);
    if (!object)
        return nullptr;
    // The dynamic_cast also accepts classes derived from T, and list order decides between several
    // matches. The result shares ownership, so the component stays alive while a caller holds it.
    for (Component* component : object->getComponentList())
        if (auto* typed = dynamic_cast<T*>(component))
            return std::static_pointer_cast<T>(typed->shared_from_this());
    return nullptr;
}

constexpr float FRAME = 1.0f / 60.0f;

// Drives the engine clock frame by frame; puts it back afterwards.
class FrameClock {
public:
    // saved_ copies the whole TimeMachine in the initializer list, before the body changes
    // lastFrameTime; otherwise the destructor would restore the test's own time.
    explicit FrameClock(Scene& scene) : scene_(scene), saved_(*TimeMachine::Instance()) {
        TimeMachine::Instance()->lastFrameTime = 100.0;
        scene_.getTime()->reset(true);
    }
    ~FrameClock() { *TimeMachine::Instance() = saved_; }
    // One scene frame of `seconds`; answers the frame time the scene saw.
    float frame(double seconds = FRAME) {
        // Time is the base 100.0 plus the running sum: frame(0.5) and then frame(0.25) leave the
        // clock at 100.75. The clock moves first, then the scene's Time, then the scene, so that
        // its update runs after the new time is in place.
        now_ += seconds;
        TimeMachine::Instance()->lastFrameTime = 100.0 + now_;
        scene_.getTime()->update();
        scene_.update();
        return scene_.getTime()->delta();
    }

private:
    Scene& scene_;
    TimeMachine saved_;
    double now_ = 0.0;
};

inline Components::Physics::BulletWorld& bulletWorldOf(Scene& scene) {
    return *dynamic_cast<Components::Physics::BulletWorld*>(scene.getPhysicsWorld());
}

// What a scene file gives a rigid component that names only its influence and shape.
inline void takeReadDefaults(Components::Physics::RigidComponent& rigid) {
    using namespace Components::Physics;
    rigid.angularDamping = RigidDefaults::READ_ANGULAR_DAMPING;
    rigid.linearFactor = glm::vec3(1.0f);
    rigid.angularFactor = glm::vec3(1.0f);
    rigid.flags = RigidDefaults::READ_FLAGS;
}

inline std::unique_ptr<Components::Physics::BaseShape> boxShape(Scene& scene, glm::vec3 halfExtends) {
    // The static_cast below relies on the factory answering a BoxShape for this name. halfExtends
    // is stored before init(), so init() sees the final size.
    auto shape = scene.getPhysicsWorld()->getShapeFactory().create("BoxShape");
    static_cast<Components::Physics::BoxShape&>(*shape).halfExtends = halfExtends;
    shape->init();
    return shape;
}

// A scene object at `position` with a box body (file defaults).
inline std::shared_ptr<Components::Physics::RigidComponent> addBox(Scene& scene, const std::string& name,
                                                                   glm::vec3 position, glm::vec3 halfExtends,
                                                                   float mass) {
    auto object = scene.addSceneObject(name);
    // The position and all body settings are in place before addComponent, so whatever the
    // component does on being added works with the final values.
    object->getTransform()->setLocalPosition(position);
    auto rigid = std::make_shared<Components::Physics::RigidComponent>();
    takeReadDefaults(*rigid);
    rigid->mass = mass;
    rigid->setShape(boxShape(scene, halfExtends));
    object->addComponent(rigid);
    return rigid;
}

inline std::shared_ptr<Components::Physics::ConstraintComponent> addJoint(
    Scene& scene, SceneObject& on, std::unique_ptr<Components::Physics::BaseConstraint> joint) {
    auto component = std::make_shared<Components::Physics::ConstraintComponent>();
    component->setConstraint(std::move(joint));
    on.addComponent(component);
    return component;
}

inline std::unique_ptr<Components::Physics::BaseConstraint> pointJoint(
    Scene& scene, const std::shared_ptr<Components::Physics::RigidComponent>& a,
    const std::shared_ptr<Components::Physics::RigidComponent>& b, glm::vec3 pivotA, glm::vec3 pivotB,
    bool disableCollisions = true) {
    // Each pivot is in its own body's local space. Unrotated boxes at (0, 5, 0) and (0, 3, 0) with
    // pivots (0, -1, 0) and (0, 1, 0) meet at (0, 4, 0). The joint belongs to no object until
    // addJoint attaches it.
    auto joint = scene.getPhysicsWorld()->getConstraintFactory().create("Point2PointConstraint");
    auto& p2p = static_cast<Components::Physics::Point2PointConstraint&>(*joint);
    p2p.constraintName = "joint";
    p2p.bodyA = a;
    p2p.bodyB = b;
    p2p.localPointA = pivotA;
    p2p.localPointB = pivotB;
    p2p.disableCollisions = disableCollisions;
    return joint;
}

// A plain Bullet world built as the engine builds its own, for expected numbers.
struct RawWorld {
    // Declaration order matters: the dispatcher takes the configuration, and the world takes the
    // four members before it, so they must be constructed earlier and destroyed later.
    btDefaultCollisionConfiguration configuration;
    btCollisionDispatcher dispatcher{&configuration};
    btDbvtBroadphase broadphase;
    btSequentialImpulseConstraintSolver solver;
    btDiscreteDynamicsWorld world{&dispatcher, &broadphase, &solver, &configuration};
    std::vector<std::unique_ptr<btCollisionShape>> shapes;
    std::vector<std::unique_ptr<btRigidBody>> bodies;
    std::vector<std::unique_ptr<btTypedConstraint>> joints;

    explicit RawWorld(glm::vec3 gravity) {
        btGImpactCollisionAlgorithm::registerAlgorithm(&dispatcher);
        world.setGravity(btVector3(gravity.x, gravity.y, gravity.z));
    }
    // Joints, bodies and shapes are declared after the world and so are destroyed before it.
    // Removing them here keeps the world from holding dangling pointers; joints go first because
    // they refer to the bodies.
    ~RawWorld() {
        for (auto& joint : joints)
            world.removeConstraint(joint.get());
        for (auto& body : bodies)
            world.removeRigidBody(body.get());
    }
    btRigidBody* addBox(glm::vec3 position, glm::vec3 half, float mass) {
        auto shape = std::make_unique<btBoxShape>(btVector3(half.x, half.y, half.z));
        shape->setMargin(0.01f);
        shape->setLocalScaling(btVector3(1, 1, 1));
        btVector3 inertia(0, 0, 0);
        // Mass 0 means a static body in Bullet and keeps zero inertia. Otherwise inertia is found
        // for unit mass and scaled: half extents of 0.5 give 1/12 * (1 + 1) = 0.1667 per axis, and
        // a mass of 2 makes that 0.3333.
        if (mass != 0.0f) {
            shape->calculateLocalInertia(1.0f, inertia);
            inertia *= mass;
        }
        auto body = std::make_unique<btRigidBody>(mass, nullptr, shape.get(), inertia);
        body->setCollisionShape(shape.get());
        body->setMassProps(mass, inertia);
        body->updateInertiaTensor();
        btTransform start(btQuaternion::getIdentity(), btVector3(position.x, position.y, position.z));
        body->setWorldTransform(start);
        body->setInterpolationWorldTransform(start);
        // Linear, then angular damping, as the share of velocity lost per second: a spin of 10
        // left alone drops to about 8 after one second.
        body->setDamping(0.01f, 0.2f);
        body->setLinearFactor(btVector3(1, 1, 1));
        body->setAngularFactor(btVector3(1, 1, 1));
        body->setFriction(0.5f);
        body->setRollingFriction(0.0f);
        body->setFlags(BT_ENABLE_GYROSCOPIC_FORCE_IMPLICIT_BODY);
        body->setActivationState(DISABLE_DEACTIVATION);
        // Adding comes after mass and placement because Bullet uses the mass here: it turns the
        // world's gravity into a force, and mass 0 puts the body in the static collision group.
        world.addRigidBody(body.get());
        shapes.push_back(std::move(shape));
        bodies.push_back(std::move(body));
        return bodies.back().get();
    }
    void addPointJoint(btRigidBody* a, btRigidBody* b, glm::vec3 pivotA, glm::vec3 pivotB) {
        auto joint = std::make_unique<btPoint2PointConstraint>(*a, *b, btVector3(pivotA.x, pivotA.y, pivotA.z),
                                                               btVector3(pivotB.x, pivotB.y, pivotB.z));
        world.addConstraint(joint.get(), true);
        joints.push_back(std::move(joint));
    }
};

inline glm::vec3 positionOf(const btRigidBody& body) {
    const btVector3& o = body.getWorldTransform().getOrigin();
    return {o.x(), o.y(), o.z()};
}
inline glm::vec4 rotationOf(const btRigidBody& body) {
    // Packed as x, y, z, w, so no rotation reads (0, 0, 0, 1). A quaternion and its negation
    // describe the same rotation, which matters when comparing results.
    btQuaternion q = body.getWorldTransform().getRotation();
    return {q.x(), q.y(), q.z(), q.w()};
}

}  // namespace BV::Diorel::Testing

#include <functional>

namespace BV::Diorel::Testing {

// Reads `object` from a record that `fill` writes (crafted records: missing keys, bad values).
inline void readRecord(Scene& scene, Serialization::ISerializable& object,
                       const std::function<void(Serialization::BinarySerializer&)>& fill) {
    // The begin and end calls around `fill` mirror those around read(), so `fill` writes just the
    // keys inside the record and must close whatever it opens.
    Serialization::BinarySerializer writer;
    writer.begin("record");
    fill(writer);
    writer.end();
    std::vector<char> bytes;
    writer.close(bytes);
    Serialization::BinaryDeserializer reader(bytes, &scene);
    reader.begin("record");
    object.read(&reader);
    reader.end();
    reader.resolveReferences();
}

// Writes `object` and reads the record into `into`.
inline void copyRecord(Scene& scene, Serialization::ISerializable& object, Serialization::ISerializable& into) {
    readRecord(scene, into, [&](Serialization::BinarySerializer& writer) { object.write(&writer); });
}

// A scene with a world (constructed settings) and a floor.
struct PhysicsScene {
    std::unique_ptr<Scene> scene = makeScene();
    Components::Physics::BulletWorld* world = nullptr;
    // `world` points into the scene and owns nothing. The physics world has to be created first,
    // since bulletWorldOf dereferences what the scene answers.
    PhysicsScene() {
        scene->createPhysicsWorld();
        world = &bulletWorldOf(*scene);
    }
};

}  // namespace BV::Diorel::Testing
