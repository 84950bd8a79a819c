/*
 * Carries a body from scene record to simulation and back. The settings read from a record only
 * take effect when onAwake builds the Bullet body from them; after that, one flag decides whether
 * each step copies the pose from object to body or from body to object. The enable, disable and
 * destroy callbacks move the same body in and out of the world, with Bullet's own broadphase
 * handle as the record of membership. The body points at the Bullet shape owned by the component,
 * so that shape has to live as long as the body uses it.
 */
#include "Src/Diorel/Physics/RigidComponent.h"

#include <cmath>

#include <BulletDynamics/Dynamics/btRigidBody.h>

#include "Src/Common/Log.h"
#include "Src/Diorel/Physics/CollisionShapes.h"
#include "Src/Diorel/Physics/internal/BulletConversions.h"
#include "Src/Diorel/Core/ISceneServices.h"
#include "Src/Diorel/Core/Serialization/IDeserializationContext.h"
#include "Src/Diorel/Core/Serialization/ISerializationContext.h"
#include "Src/Diorel/Core/Time.h"
#include "Src/Diorel/Core/Transform.h"

namespace BV::Diorel::Components::Physics {

namespace {
// Frame times below this count as no time at all, which keeps the velocity division in
// updateFromSceneObject away from zero.
constexpr float EPSILON = 1.1920929e-7f;
constexpr Serialization::Key HAS_INFLUENCE("hasInfluenceOnOwnerMatrix");
constexpr Serialization::Key SHOULD_TELEPORTATE("shouldTeleportate");
constexpr Serialization::Key OVERRIDE_OWNERS_TRANSFORM("overrideOwnersTransform");
constexpr Serialization::Key CAN_SLEEP("canSleep");
constexpr Serialization::Key MASS("mass");
constexpr Serialization::Key FRICTION("friction");
constexpr Serialization::Key ROLLING_FRICTION("rollingFriction");
constexpr Serialization::Key RESTITUTION("restitution");
// Spelled so in scene files.
constexpr Serialization::Key LINEAR_SLEEPING_THRESHOLD("linearSleepinghreshold");
constexpr Serialization::Key ANGULAR_SLEEPING_THRESHOLD("angularSleepingThreshold");
constexpr Serialization::Key LINEAR_DAMPING("linearDamping");
constexpr Serialization::Key ANGULAR_DAMPING("angularDamping");
constexpr Serialization::Key LINEAR_VELOCITY("linearVelocity");
constexpr Serialization::Key ANGULAR_VELOCITY("angularVelocity");
constexpr Serialization::Key LINEAR_FACTOR("linearFactor");
constexpr Serialization::Key ANGULAR_FACTOR("angularFactor");
constexpr Serialization::Key USE_ADDITIONAL_DAMPING("useAdditionalDamping");
constexpr Serialization::Key COLLISION_GROUP("collisionGroup");
constexpr Serialization::Key FLAGS("flags");
constexpr Serialization::Key INITIAL_ROTATE("initialRotate");
constexpr Serialization::Key INITIAL_POSITION("initialPosition");
constexpr Serialization::Key SHAPE("shape");
constexpr Serialization::Key SHAPE_TYPE("shapeType");
// The additional damping values share the keys of four other fields.
const Serialization::Key* const ADDITIONAL_DAMPING_KEYS[4] = {&ROLLING_FRICTION, &RESTITUTION,
                                                              &LINEAR_SLEEPING_THRESHOLD, &ANGULAR_SLEEPING_THRESHOLD};
// In the order of ADDITIONAL_DAMPING_KEYS: a missing rollingFriction key gives 0.005 here,
// although the plain rollingFriction field falls back to 0.
constexpr float ADDITIONAL_DAMPING_DEFAULTS[4] = {0.005f, 0.1f, 0.1f, 0.1f};

// Bullet cannot step non-finite values: they read as the default.
float finiteOr(Serialization::IDeserializationContext* context, const Serialization::Key& key, float fallback) {
    float value = context->readFloat(key, fallback);
    if (std::isfinite(value))
        return value;
    BV_LOG_WARNING("Rigid component value \"%.*s\" is not finite: %g used", static_cast<int>(key.name().size()),
                   key.name().data(), fallback);
    return fallback;
}
glm::vec3 finiteOr(Serialization::IDeserializationContext* context, const Serialization::Key& key,
                   const glm::vec3& fallback) {
    glm::vec3 value = context->readVec3f(key, fallback);
    // One bad component discards the whole vector: (1, NaN, 2) becomes the fallback, not (1,
    // fallback, 2).
    if (allFinite(value))
        return value;
    BV_LOG_WARNING("Rigid component value \"%.*s\" is not finite: the default used",
                   static_cast<int>(key.name().size()), key.name().data());
    return fallback;
}
}  // namespace

// An empty body with no mass and no shape stands in until initRigidComponent runs, so isInWorld
// and the pose methods have an object to ask. Its null collision shape is what onEnabled uses to
// tell it from a built body.
RigidComponent::RigidComponent() : body_(std::make_unique<btRigidBody>(0.0f, nullptr, nullptr)) {}
RigidComponent::RigidComponent(const BV::uid& id)
    : PhysicsComponent(id), body_(std::make_unique<btRigidBody>(0.0f, nullptr, nullptr)) {}

RigidComponent::~RigidComponent() {
    // Removal goes by raw pointer because shared_from_this, and so self(), can't be used once
    // destruction has begun.
    if (auto* w = world())
        w->removeRigidComponent(this);
    // The body goes before the shape, since Bullet keeps only a plain pointer to the shape.
    body_.reset();
    shape_.reset();
}

bool RigidComponent::isOfType(const std::string& name) const { return name == TYPE_NAME || Component::isOfType(name); }

// Bullet sets the broadphase handle when a body is added to a world and clears it on removal, so
// no separate flag has to be kept in step.
bool RigidComponent::isInWorld() const { return body_ && body_->getBroadphaseHandle() != nullptr; }

void RigidComponent::setShape(std::unique_ptr<BaseShape> shape) { shape_ = std::move(shape); }

std::weak_ptr<RigidComponent> RigidComponent::self() {
    // The component must already be owned by a shared_ptr, otherwise shared_from_this throws.
    return std::static_pointer_cast<RigidComponent>(shared_from_this());
}

void RigidComponent::visit(IComponentVisitor* visitor) {
    visitAs(visitor, this, &IComponentVisitor::visitRigidComponent);
}

void RigidComponent::read(Serialization::IDeserializationContext* context) {
    Component::read(context);
    hasInfluenceOnOwnerMatrix = context->readBool(HAS_INFLUENCE);
    // The key matters only when the object drives the body. With influence on, shouldTeleportate
    // keeps whatever value it had before the read; write leaves the key out under the same
    // condition.
    if (!hasInfluenceOnOwnerMatrix)
        shouldTeleportate = context->readBool(SHOULD_TELEPORTATE, false);
    overrideOwnersTransform = context->readBool(OVERRIDE_OWNERS_TRANSFORM, false);
    canSleep = context->readBool(CAN_SLEEP, false);
    mass = finiteOr(context, MASS, RigidDefaults::MASS);
    // Zero mass makes a static body in Bullet, so a record with mass -3 yields a body that forces
    // don't move, while NaN has already become the default of 1.
    if (mass < 0.0f) {
        BV_LOG_WARNING("Rigid component mass %g is negative: 0 used", mass);
        mass = 0.0f;
    }
    friction = context->readFloat(FRICTION, RigidDefaults::FRICTION);
    rollingFriction = context->readFloat(ROLLING_FRICTION, 0.0f);
    restitution = context->readFloat(RESTITUTION, 0.0f);
    linearSleepingThreshold = context->readFloat(LINEAR_SLEEPING_THRESHOLD, RigidDefaults::LINEAR_SLEEPING_THRESHOLD);
    angularSleepingThreshold =
        context->readFloat(ANGULAR_SLEEPING_THRESHOLD, RigidDefaults::ANGULAR_SLEEPING_THRESHOLD);
    linearDamping = finiteOr(context, LINEAR_DAMPING, RigidDefaults::LINEAR_DAMPING);
    angularDamping = finiteOr(context, ANGULAR_DAMPING, RigidDefaults::READ_ANGULAR_DAMPING);
    linearVelocity = finiteOr(context, LINEAR_VELOCITY, glm::vec3(0.0f));
    angularVelocity = finiteOr(context, ANGULAR_VELOCITY, glm::vec3(0.0f));
    linearFactor = context->readVec3f(LINEAR_FACTOR, glm::vec3(1.0f));
    angularFactor = context->readVec3f(ANGULAR_FACTOR, glm::vec3(1.0f));
    useAdditionalDamping = context->readBool(USE_ADDITIONAL_DAMPING, false);
    // These keys were read above for the plain fields. A record with rollingFriction 0.3 therefore
    // sets both rollingFriction and additionalDamping[0] to 0.3.
    if (useAdditionalDamping)
        for (int i = 0; i < 4; ++i)
            additionalDamping[i] = context->readFloat(*ADDITIONAL_DAMPING_KEYS[i], ADDITIONAL_DAMPING_DEFAULTS[i]);
    collisionGroup = context->readUInt32(COLLISION_GROUP, 0);
    flags = context->readUInt32(FLAGS, RigidDefaults::READ_FLAGS);
    initialRotate = context->readQuaternion(INITIAL_ROTATE, glm::quat(1.0f, 0.0f, 0.0f, 0.0f));
    initialPosition = context->readVec3f(INITIAL_POSITION, glm::vec3(0.0f));

    context->begin(SHAPE);
    std::string type = context->readString(SHAPE_TYPE);
    auto* physicsWorld = context->getScene() ? servicesOf(context->getScene())->getPhysicsWorld() : nullptr;
    // With no physics world there is no factory to ask, so the present shape stays untouched; the
    // section is still opened and closed to leave the context at the right level.
    if (physicsWorld) {
        shape_.reset();
        shape_ = physicsWorld->getShapeFactory().create(type);
        shape_->read(context);
    }
    context->end();
}

void RigidComponent::write(Serialization::ISerializationContext* context) {
    Component::write(context);
    context->writeBool(HAS_INFLUENCE, hasInfluenceOnOwnerMatrix);
    if (!hasInfluenceOnOwnerMatrix)
        context->writeBool(SHOULD_TELEPORTATE, shouldTeleportate);
    context->writeBool(OVERRIDE_OWNERS_TRANSFORM, overrideOwnersTransform);
    context->writeBool(CAN_SLEEP, canSleep);
    context->writeFloat(MASS, mass);
    context->writeFloat(FRICTION, friction);
    context->writeFloat(ROLLING_FRICTION, rollingFriction);
    context->writeFloat(RESTITUTION, restitution);
    context->writeFloat(LINEAR_SLEEPING_THRESHOLD, linearSleepingThreshold);
    context->writeFloat(ANGULAR_SLEEPING_THRESHOLD, angularSleepingThreshold);
    context->writeFloat(LINEAR_DAMPING, linearDamping);
    context->writeFloat(ANGULAR_DAMPING, angularDamping);
    context->writeVec3f(LINEAR_VELOCITY, linearVelocity);
    context->writeVec3f(ANGULAR_VELOCITY, angularVelocity);
    context->writeVec3f(LINEAR_FACTOR, linearFactor);
    context->writeVec3f(ANGULAR_FACTOR, angularFactor);
    context->writeBool(USE_ADDITIONAL_DAMPING, useAdditionalDamping);
    if (useAdditionalDamping)
        for (int i = 0; i < 4; ++i)
            context->writeFloat(*ADDITIONAL_DAMPING_KEYS[i], additionalDamping[i]);
    context->writeUInt32(COLLISION_GROUP, collisionGroup);
    context->writeUInt32(FLAGS, flags);
    // These two fields hold the pose last exchanged with the scene object, not just the one read,
    // because both update methods overwrite them.
    context->writeQuaternion(INITIAL_ROTATE, initialRotate);
    context->writeVec3f(INITIAL_POSITION, initialPosition);
    context->begin(SHAPE);
    context->writeString(SHAPE_TYPE, shape_ ? shape_->getShapeTypeName() : std::string());
    if (shape_)
        shape_->write(context);
    context->end();
}

void RigidComponent::initRigidComponent() {
    IPhysicsWorld* w = world();
    btCollisionShape* shape = shape_ ? shape_->getInnerRepresentation() : nullptr;
    // The placeholder or earlier body is left as it is. warnedInert_ limits the message to one per
    // component, however often initialisation is tried again.
    if (!w || !shape) {
        if (!warnedInert_)
            BV_LOG_WARNING("Rigid component \"%s\" has no %s: it stays out of the simulation", getName().c_str(),
                           w ? "shape" : "physics world in its scene");
        warnedInert_ = true;
        return;
    }
    // The old body is destroyed when body_ is assigned below, so the world must let go of it
    // first.
    if (isInWorld())
        w->removeRigidComponent(this);
    btVector3 inertia(0, 0, 0);
    // The shape's inertia is scaled by the mass here, so doubling the mass doubles the inertia. A
    // massless body keeps the zero vector, which Bullet reads as no rotation from torques.
    if (mass != 0.0f)
        inertia = toBullet(shape_->calculateLocalInertia() * mass);
    body_ = std::make_unique<btRigidBody>(mass, nullptr, shape, inertia);
    body_->setCollisionShape(shape);
    body_->setMassProps(mass, inertia);
    body_->updateInertiaTensor();
    // The body starts where its object is: the first step must not begin at the origin.
    btTransform start = btTransform::getIdentity();
    if (Transform* transform = getTransform())
        start = btTransform(toBullet(transform->getWorldRotation()), toBullet(transform->getWorldPosition()));
    body_->setWorldTransform(start);
    // Bullet keeps a second transform for interpolation; setting both stops it from blending from
    // a stale pose.
    body_->setInterpolationWorldTransform(start);
    body_->setDamping(linearDamping, angularDamping);
    body_->setLinearFactor(toBullet(linearFactor));
    body_->setAngularFactor(toBullet(angularFactor));
    body_->setFriction(friction);
    body_->setRollingFriction(rollingFriction);
    body_->setFlags(static_cast<int>(flags));
    body_->setLinearVelocity(toBullet(linearVelocity));
    body_->setAngularVelocity(toBullet(angularVelocity));
    if (canSleep)
        body_->forceActivationState(0);
    else
        body_->setActivationState(DISABLE_DEACTIVATION);
    // Added last, so the world receives a body whose mass, pose and velocities are already set.
    w->addRigidComponent(self());
}

void RigidComponent::updateFromSceneObject(bool force) {
    if (!body_)
        throw Exception("N\\A");
    Transform* transform = getTransform();
    if (!transform)
        return;
    initialPosition = transform->getWorldPosition();
    initialRotate = transform->getWorldRotation();
    if (shouldTeleportate || force) {
        // Only the pose changes here: the velocities the body already had remain.
        body_->setWorldTransform(btTransform(toBullet(initialRotate), toBullet(initialPosition)));
        return;
    }
    // Without a scene the frame time is 0, and the body keeps its last velocities.
    float dt = getScene() ? servicesOf(getScene())->getTime()->delta() : 0.0f;
    if (dt < EPSILON)
        return;
    const btTransform& pose = body_->getWorldTransform();
    // With the body at x = 1, the object at x = 3 and a frame of 0.5 s, the velocity is (3 - 1) /
    // 0.5 = 4 along x.
    body_->setLinearVelocity((toBullet(initialPosition) - pose.getOrigin()) / dt);
    // The turn still missing, in world space: applying d after the body's present rotation gives
    // the object's rotation.
    btQuaternion d = toBullet(initialRotate) * pose.getRotation().inverse();
    btScalar yaw = 0, pitch = 0, roll = 0;
    btMatrix3x3(d).getEulerZYX(yaw, pitch, roll);
    // The angles come out as turns about z, y and x, hence the reversed order in the vector.
    // Taking them as a rotation vector is exact for a turn about one axis and close for small
    // turns: 0.1 rad about z in 0.5 s gives 0.2 rad/s on z.
    body_->setAngularVelocity(btVector3(roll, pitch, yaw) / dt);
}

void RigidComponent::updateToSceneObject() {
    const btTransform& pose = body_->getWorldTransform();
    initialPosition = fromBullet(pose.getOrigin());
    initialRotate = fromBullet(pose.getRotation());
    if (Transform* transform = getTransform()) {
        transform->setWorldPosition(initialPosition);
        transform->setWorldRotation(initialRotate);
    }
}

void RigidComponent::onAwake() { initRigidComponent(); }

void RigidComponent::onStart() {
    if (!isInWorld())
        return;
    // Either way both poses agree before stepping goes on. The forced update places the body, so a
    // move of the object since onAwake doesn't turn into a burst of velocity.
    if (overrideOwnersTransform)
        updateToSceneObject();
    else
        updateFromSceneObject(true);
}

void RigidComponent::onEnabled() {
    // A body taken out by onDisabled returns as it was, without a rebuild. The collision shape
    // test keeps the constructor's placeholder out of the world.
    if (!isInWorld() && shape_ && shape_->getInnerRepresentation() && body_->getCollisionShape())
        if (auto* w = world())
            w->addRigidComponent(self());
}

void RigidComponent::onDisabled() {
    if (isInWorld())
        if (auto* w = world())
            w->removeRigidComponent(this);
}

void RigidComponent::onDestroy() {
    // After onDisabled the body is already out, and the check makes this a no-op.
    if (isInWorld())
        if (auto* w = world())
            w->removeRigidComponent(this);
}

void RigidComponent::preStepUpdate(float) {
    // Runs before the step so that the velocities set here are the ones Bullet integrates. The
    // same flag, tested the other way in postStepUpdate, lets only one direction act per step.
    if (!hasInfluenceOnOwnerMatrix)
        updateFromSceneObject(false);
}

void RigidComponent::postStepUpdate(float) {
    if (hasInfluenceOnOwnerMatrix)
        updateToSceneObject();
}

}  // namespace BV::Diorel::Components::Physics
