/*
 * Carries a joint through the life of its scene component. read() has the world's
 * ConstraintFactory make the joint by type name, onAwake() ties it to this component, and
 * onStart() builds it for the real bodies and adds it to the world. The world must release the
 * joint before it is freed, which onDestroy() and the destructor both see to. Without a physics
 * world no joint is made on reading, and the other methods pass over the null pointer.
 */
#include "Src/Diorel/Physics/ConstraintComponent.h"

#include <BulletDynamics/ConstraintSolver/btTypedConstraint.h>

#include "Src/Common/ExceptionBase.h"
#include "Src/Common/Log.h"
#include "Src/Diorel/Physics/Constraints.h"
#include "Src/Diorel/Core/ISceneServices.h"
#include "Src/Diorel/Core/Serialization/IDeserializationContext.h"
#include "Src/Diorel/Core/Serialization/ISerializationContext.h"

namespace BV::Diorel::Components::Physics {

namespace {
constexpr Serialization::Key CONSTRAINT_TYPE("constraintType");
}

ConstraintComponent::ConstraintComponent() = default;
ConstraintComponent::ConstraintComponent(const BV::uid& id) : PhysicsComponent(id) {}

ConstraintComponent::~ConstraintComponent() {
    // The world is told first, while the joint still exists, because Bullet keeps raw pointers to
    // the joints it steps.
    if (constraint_ && constraint_->isAddedToWorld())
        if (auto* w = world())
            w->removeConstraint(this);
    constraint_.reset();
}

bool ConstraintComponent::isOfType(std::string_view name) const {
    return name == typeNameString || Component::isOfType(name);
}

// Frees the previous joint without telling the world, so call it only while that joint is not in
// the world. The user pointer is set in onAwake(), not here.
void ConstraintComponent::setConstraint(std::unique_ptr<BaseConstraint> constraint) {
    constraint_ = std::move(constraint);
}

void ConstraintComponent::read(Serialization::IDeserializationContext* context) {
    Component::read(context);
    std::string type = context->readString(CONSTRAINT_TYPE);
    auto* physicsWorld = context->getScene() ? servicesOf(context->getScene())->getPhysicsWorld() : nullptr;
    if (!physicsWorld) {
        BV_LOG_WARNING("Constraint component \"%s\" is in a scene without physics: it joins nothing",
                       getName().c_str());
        return;
    }
    constraint_.reset();
    constraint_ = physicsWorld->getConstraintFactory().create(type);
    constraint_->read(context);
}

void ConstraintComponent::write(Serialization::ISerializationContext* context) {
    Component::write(context);
    context->writeString(CONSTRAINT_TYPE, constraint_ ? constraint_->getConstraintTypeName() : std::string());
    if (constraint_)
        constraint_->write(context);
}

void ConstraintComponent::onAwake() {
    if (constraint_)
        constraint_->setUserPointer(this);
}

void ConstraintComponent::onStart() {
    if (!constraint_)
        return;
    // init() returns false when a body is missing and true when the joint is ready or already in
    // the world, so the check below is still needed to avoid adding it twice.
    if (!constraint_->init()) {
        BV_LOG_WARNING("Constraint \"%s\" is missing a body: it is not added", constraint_->constraintName.c_str());
        return;
    }
    if (!constraint_->isAddedToWorld())
        if (auto* w = world())
            w->addConstraint(std::static_pointer_cast<ConstraintComponent>(shared_from_this()));
}

void ConstraintComponent::onDestroy() {
    if (constraint_ && constraint_->isAddedToWorld())
        if (auto* w = world())
            w->removeConstraint(this);
}

void ConstraintComponent::onEnabled() {
    // The inner joint exists even before onStart(), since both joint kinds construct one in their
    // constructors.
    if (constraint_)
        constraint_->getInnerConstraint()->setEnabled(true);
}

// The joint stays in the world; Bullet's solver passes over joints that are not enabled.
void ConstraintComponent::onDisabled() {
    if (constraint_)
        constraint_->getInnerConstraint()->setEnabled(false);
}

}  // namespace BV::Diorel::Components::Physics
