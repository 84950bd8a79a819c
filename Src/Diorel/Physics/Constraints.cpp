/*
 * Implements the fixed and point-to-point joints between two rigid components. A constructor first
 * makes a placeholder joint on Bullet's shared fixed body, so there is an inner joint before the
 * real bodies are known. read() collects the body references and local frames, and init() later
 * swaps the placeholder for a joint on the real bodies. Bodies are held weakly, so a constraint
 * does not keep its components alive, and init() fails if either is gone.
 */
#include "Src/Diorel/Physics/Constraints.h"

#include <BulletDynamics/ConstraintSolver/btFixedConstraint.h>
#include <BulletDynamics/ConstraintSolver/btPoint2PointConstraint.h>
#include <BulletDynamics/Dynamics/btRigidBody.h>

#include "Src/Diorel/Physics/RigidComponent.h"
#include "Src/Diorel/Physics/internal/BulletConversions.h"
#include "Src/Diorel/Core/Serialization/IDeserializationContext.h"
#include "Src/Diorel/Core/Serialization/ISerializationContext.h"

namespace BV::Diorel::Components::Physics {

namespace {
constexpr const char* BODY_TYPE = "RigidComponent";
constexpr float P2P_TAU = 0.3f;
constexpr float P2P_DAMPING = 1.0f;
// Bullet limits the impulse only when the clamp is above zero, so zero means no limit.
constexpr float P2P_IMPULSE_CLAMP = 0.0f;

// The callback writes through a reference into the constraint, so the constraint must still exist
// when the context runs it. An object of another type fails the cast and leaves the body empty,
// which init() then reports as missing.
void readBody(Serialization::IDeserializationContext* context, const char* key, std::weak_ptr<RigidComponent>& body) {
    context->readGenericReference(key, [&body](std::shared_ptr<Serialization::SerializableWithUID> object) {
        body = std::dynamic_pointer_cast<RigidComponent>(object);
    });
}

// Both bodies, when both components live and have bodies.
bool bodiesOf(const BaseConstraint& constraint, btRigidBody*& a, btRigidBody*& b) {
    // The locked pointers keep the components alive only inside this function; the raw bodies
    // handed out rely on other owners. A body without a collision shape counts as missing.
    auto first = constraint.bodyA.lock();
    auto second = constraint.bodyB.lock();
    a = first ? first->getBody() : nullptr;
    b = second ? second->getBody() : nullptr;
    return a && b && a->getCollisionShape() && b->getCollisionShape();
}

btTransform frame(const glm::quat& rotation, const glm::vec3& origin) {
    return btTransform(toBullet(rotation), toBullet(origin));
}
}  // namespace

BaseConstraint::BaseConstraint(Scene* scene) : scene_(scene) {}
BaseConstraint::~BaseConstraint() = default;

// Bodies are only referenced here, not used: they may have no Bullet body yet, so the joint waits
// for init().
void BaseConstraint::read(Serialization::IDeserializationContext* context) {
    constraintName = context->readString("constraintName");
    readBody(context, "bodyA", bodyA);
    readBody(context, "bodyB", bodyB);
    disableCollisions = context->readBool("disableCollisions", true);
}

void BaseConstraint::write(Serialization::ISerializationContext* context) {
    context->writeString("constraintName", constraintName);
    // A body that has gone locks to null, and the reference is written from that null pointer.
    context->writeReferenceGeneric("bodyA", std::shared_ptr<Serialization::SerializableWithUID>(bodyA.lock()),
                                   BODY_TYPE);
    context->writeReferenceGeneric("bodyB", std::shared_ptr<Serialization::SerializableWithUID>(bodyB.lock()),
                                   BODY_TYPE);
    context->writeBool("disableCollisions", disableCollisions);
}

// Kept in a field as well as on the joint, so that replaceConstraint() can pass it on to the joint
// that init() builds.
void BaseConstraint::setUserPointer(void* pointer) {
    userPointer_ = pointer;
    if (constraint_)
        constraint_->setUserConstraintPtr(pointer);
}

// Needs a non-null joint, and the old one must be out of the world, because it is freed here. The
// new joint takes over the stored user pointer but not other state, such as whether the old one
// was enabled.
void BaseConstraint::replaceConstraint(std::unique_ptr<btTypedConstraint> constraint) {
    constraint_ = std::move(constraint);
    constraint_->setUserConstraintPtr(userPointer_);
}

FixedConstraint::FixedConstraint(Scene* scene) : BaseConstraint(scene) {
    btRigidBody& fixed = btTypedConstraint::getFixedBody();
    replaceConstraint(
        std::make_unique<btFixedConstraint>(fixed, fixed, btTransform::getIdentity(), btTransform::getIdentity()));
}

void FixedConstraint::read(Serialization::IDeserializationContext* context) {
    BaseConstraint::read(context);
    localPointA = context->readVec3f("localPointA");
    localPointB = context->readVec3f("localPointB");
    // glm takes w first, so this default is the identity rotation.
    rotationA = context->readQuaternion("rotationA", glm::quat(1.0f, 0.0f, 0.0f, 0.0f));
    rotationB = context->readQuaternion("rotationB", glm::quat(1.0f, 0.0f, 0.0f, 0.0f));
}

void FixedConstraint::write(Serialization::ISerializationContext* context) {
    BaseConstraint::write(context);
    context->writeVec3f("localPointA", localPointA);
    context->writeVec3f("localPointB", localPointB);
    context->writeQuaternion("rotationA", rotationA);
    context->writeQuaternion("rotationB", rotationB);
}

bool FixedConstraint::init() {
    btRigidBody* a = nullptr;
    btRigidBody* b = nullptr;
    // A joint already in the world is left alone and reported as success, since replacing it would
    // free what Bullet is stepping. When it is not in the world and a body is missing, the same
    // return gives false and the placeholder stays.
    if (isAddedToWorld() || !bodiesOf(*this, a, b))
        return isAddedToWorld();
    // Bullet joints hold their bodies by reference: a joint is built for them.
    auto joint =
        std::make_unique<btFixedConstraint>(*a, *b, frame(rotationA, localPointA), frame(rotationB, localPointB));
    joint->setFrames(frame(rotationA, localPointA), frame(rotationB, localPointB));
    replaceConstraint(std::move(joint));
    return true;
}

Point2PointConstraint::Point2PointConstraint(Scene* scene) : BaseConstraint(scene) {
    btRigidBody& fixed = btTypedConstraint::getFixedBody();
    replaceConstraint(std::make_unique<btPoint2PointConstraint>(fixed, fixed, btVector3(0, 0, 0), btVector3(0, 0, 0)));
}

void Point2PointConstraint::read(Serialization::IDeserializationContext* context) {
    BaseConstraint::read(context);
    localPointA = context->readVec3f("localPointA");
    localPointB = context->readVec3f("localPointB");
}

void Point2PointConstraint::write(Serialization::ISerializationContext* context) {
    BaseConstraint::write(context);
    context->writeVec3f("localPointA", localPointA);
    context->writeVec3f("localPointB", localPointB);
}

// Holds one point of each body together and leaves rotation free. With localPointA (1, 0, 0) and
// localPointB (-1, 0, 0), two unrotated bodies settle with their centres 2 apart along x.
bool Point2PointConstraint::init() {
    btRigidBody* a = nullptr;
    btRigidBody* b = nullptr;
    if (isAddedToWorld() || !bodiesOf(*this, a, b))
        return isAddedToWorld();
    auto joint = std::make_unique<btPoint2PointConstraint>(*a, *b, toBullet(localPointA), toBullet(localPointB));
    joint->setPivotA(toBullet(localPointA));
    joint->setPivotB(toBullet(localPointB));
    // These settings belong to the Bullet joint and not to this object, so each newly built joint
    // needs them again.
    joint->m_setting.m_tau = P2P_TAU;
    joint->m_setting.m_damping = P2P_DAMPING;
    joint->m_setting.m_impulseClamp = P2P_IMPULSE_CLAMP;
    replaceConstraint(std::move(joint));
    return true;
}

ConstraintFactory::ConstraintFactory(Scene* scene) : FactoryTemplate<BaseConstraint>(scene) { initImpl(); }

// The names must stay equal to the stored "constraintType" values, by which
// ConstraintComponent::read() asks for a joint.
void ConstraintFactory::initImpl() {
    addCreator<Point2PointConstraint>(Point2PointConstraint::typeNameString);
    addCreator<FixedConstraint>(FixedConstraint::typeNameString);
}

}  // namespace BV::Diorel::Components::Physics
