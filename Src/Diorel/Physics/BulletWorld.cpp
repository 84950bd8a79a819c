/*
 * Owns a Bullet simulation, steps it, and keeps track of the components that take part. `read`
 * stores the settings and calls `init`, which builds the Bullet objects; before that, adding,
 * removing and updating do nothing. Components are registered by uid as weak pointers and are
 * called before and after each step. A second table lists the constraint components on each body,
 * so that removing a body first takes out its joints.
 */
#include "Src/Diorel/Physics/BulletWorld.h"

#include <algorithm>
#include <cmath>

#include <BulletCollision/BroadphaseCollision/btDbvtBroadphase.h>
#include <BulletCollision/CollisionDispatch/btCollisionDispatcher.h>
#include <BulletCollision/CollisionDispatch/btDefaultCollisionConfiguration.h>
#include <BulletCollision/Gimpact/btGImpactCollisionAlgorithm.h>
#include <BulletDynamics/ConstraintSolver/btSequentialImpulseConstraintSolver.h>
#include <BulletDynamics/ConstraintSolver/btTypedConstraint.h>
#include <BulletDynamics/Dynamics/btDiscreteDynamicsWorld.h>
#include <BulletDynamics/Dynamics/btRigidBody.h>

#include "Src/Common/Log.h"
#include "Src/Diorel/Physics/BulletDebugRender.h"
#include "Src/Diorel/Physics/CollisionShapes.h"
#include "Src/Diorel/Physics/ConstraintComponent.h"
#include "Src/Diorel/Physics/Constraints.h"
#include "Src/Diorel/Physics/RigidComponent.h"
#include "Src/Diorel/Physics/internal/BulletConversions.h"
#include "Src/Diorel/Core/Serialization/IDeserializationContext.h"
#include "Src/Diorel/Core/Serialization/ISerializationContext.h"

namespace BV::Diorel::Components::Physics {

namespace {
constexpr Serialization::Key MAX_SUB_STEPS("maxSubSteps");
constexpr Serialization::Key FIXED_TIME_STEP("fixedTimeStep");
constexpr Serialization::Key USE_DEBUG_RENDER("useDebugRender");
constexpr Serialization::Key GRAVITY("gravity");
constexpr int BULLET_WIREFRAME_MODE = 1;

void forget(std::vector<ConstraintComponent*>& list, ConstraintComponent* component) {
    // Drops every occurrence, and does nothing if the component is not in the list.
    list.erase(std::remove(list.begin(), list.end(), component), list.end());
}
}  // namespace

BulletWorld::BulletWorld(Scene* scene)
    : scene_(scene),
      shapeFactory_(std::make_unique<ShapeFactory>(scene)),
      constraintFactory_(std::make_unique<ConstraintFactory>(scene)) {}

BulletWorld::~BulletWorld() {
    // Joints and bodies leave the world while it still exists. The world then goes before the
    // solver, broadphase and dispatcher it points to, and the dispatcher before the configuration
    // whose pools it uses.
    releaseSimulation();
    registry_.clear();
    shapeFactory_.reset();
    constraintFactory_.reset();
    dynamicsWorld_.reset();
    solver_.reset();
    broadphase_.reset();
    dispatcher_.reset();
    configuration_.reset();
    debugRender_.reset();
}

void BulletWorld::read(Serialization::IDeserializationContext* context) {
    maxSubSteps = context->readInt32(MAX_SUB_STEPS, WorldDefaults::MAX_SUB_STEPS);
    if (maxSubSteps > WorldDefaults::MAX_SUB_STEPS_LIMIT) {
        // Logged before the assignment, so the message shows the value that was read.
        BV_LOG_WARNING("Physics \"maxSubSteps\" %d is above %d: %d used", maxSubSteps,
                       WorldDefaults::MAX_SUB_STEPS_LIMIT, WorldDefaults::MAX_SUB_STEPS_LIMIT);
        maxSubSteps = WorldDefaults::MAX_SUB_STEPS_LIMIT;
    }
    fixedTimeStep = context->readFloat(FIXED_TIME_STEP, WorldDefaults::FIXED_TIME_STEP);
    // isfinite catches NaN and infinity, the comparison zero and negative values. Bullet divides
    // the elapsed time by this step.
    if (!std::isfinite(fixedTimeStep) || fixedTimeStep <= 0.0f) {
        BV_LOG_WARNING("Physics \"fixedTimeStep\" %g is not finite and positive: %g used", fixedTimeStep,
                       WorldDefaults::FIXED_TIME_STEP);
        fixedTimeStep = WorldDefaults::FIXED_TIME_STEP;
    }
    useDebugRender = context->readBool(USE_DEBUG_RENDER, false);
    gravity = context->readVec3f(GRAVITY, glm::vec3(0.0f));
    // Reading builds a new simulation, so components added earlier are no longer registered and
    // have to be added again.
    init();
}

void BulletWorld::write(Serialization::ISerializationContext* context) {
    // Saves the values in use: a setting corrected by `read` is written back corrected.
    context->writeInt32(MAX_SUB_STEPS, maxSubSteps);
    context->writeFloat(FIXED_TIME_STEP, fixedTimeStep);
    context->writeBool(USE_DEBUG_RENDER, useDebugRender);
    context->writeVec3f(GRAVITY, gravity);
}

void BulletWorld::releaseSimulation() {
    if (!dynamicsWorld_)
        return;
    // A joint between two bodies is listed under both. Clearing the flag at the first visit makes
    // the second one skip it.
    for (auto& [body, joints] : jointsByBody_)
        for (ConstraintComponent* component : joints)
            if (BaseConstraint* constraint = component->getConstraint(); constraint && constraint->isAddedToWorld()) {
                dynamicsWorld_->removeConstraint(constraint->getInnerConstraint());
                constraint->setAddedToWorld(false);
            }
    jointsByBody_.clear();
    // Takes out constraints the table did not know. All of them go before the bodies, because a
    // Bullet constraint refers to its bodies.
    while (dynamicsWorld_->getNumConstraints() > 0)
        dynamicsWorld_->removeConstraint(dynamicsWorld_->getConstraint(dynamicsWorld_->getNumConstraints() - 1));
    auto& objects = dynamicsWorld_->getCollisionObjectArray();
    // Works from the end and reads the size again, since each removal shrinks this same array.
    while (objects.size() > 0) {
        btCollisionObject* object = objects[objects.size() - 1];
        // upcast gives null for objects that are not rigid bodies; those need the general removal
        // call.
        if (btRigidBody* body = btRigidBody::upcast(object))
            dynamicsWorld_->removeRigidBody(body);
        else
            dynamicsWorld_->removeCollisionObject(object);
    }
    registry_.clear();
}

void BulletWorld::init() {
    // The old set goes first, the dynamics world before what it refers to.
    releaseSimulation();
    dynamicsWorld_.reset();
    solver_.reset();
    broadphase_.reset();
    dispatcher_.reset();
    configuration_.reset();
    debugRender_ = std::make_unique<BulletDebugRender>();
    configuration_ = std::make_unique<btDefaultCollisionConfiguration>();
    dispatcher_ = std::make_unique<btCollisionDispatcher>(configuration_.get());
    broadphase_ = std::make_unique<btDbvtBroadphase>();
    solver_ = std::make_unique<btSequentialImpulseConstraintSolver>();
    dynamicsWorld_ = std::make_unique<btDiscreteDynamicsWorld>(dispatcher_.get(), broadphase_.get(), solver_.get(),
                                                               configuration_.get());
    // Bullet's default configuration does not handle GImpact shapes, so each new dispatcher needs
    // this registration for them to collide.
    btGImpactCollisionAlgorithm::registerAlgorithm(dispatcher_.get());
    dynamicsWorld_->setGravity(toBullet(gravity));
    if (useDebugRender) {
        dynamicsWorld_->setDebugDrawer(debugRender_.get());
        debugRender_->setDebugMode(BULLET_WIREFRAME_MODE);
    }
}

void BulletWorld::update(float dt) {
    if (!dynamicsWorld_)
        return;
    // Works on a copy of the registry, so a component hook may add or remove components without
    // upsetting the loops. One added meanwhile waits for the next update, and one destroyed
    // meanwhile fails to lock and is passed over.
    pass_.clear();
    for (const auto& [id, component] : registry_)
        pass_.push_back(component);
    for (const auto& entry : pass_)
        if (auto component = entry.lock())
            component->preStepUpdate(dt);
    // Bullet runs whole fixed steps and carries the remainder over. With dt 0.11, a fixed step of
    // 0.02 and maxSubSteps 3, five steps are due: three run, 0.01 is carried over and the time of
    // the other two is lost.
    dynamicsWorld_->stepSimulation(dt, maxSubSteps, fixedTimeStep);
    for (const auto& entry : pass_)
        if (auto component = entry.lock())
            component->postStepUpdate(dt);
    if (useDebugRender)
        dynamicsWorld_->debugDrawWorld();
    pass_.clear();
}

void BulletWorld::addRigidComponent(const std::weak_ptr<RigidComponent>& component) {
    auto locked = component.lock();
    if (!locked || !dynamicsWorld_ || !locked->getBody())
        return;
    // Adding a component again just refreshes its entry; the check below keeps its body from
    // entering the world twice.
    registry_[locked->getUid()] = std::weak_ptr<PhysicsComponent>(locked);
    if (!locked->isInWorld())
        dynamicsWorld_->addRigidBody(locked->getBody());
}

void BulletWorld::removeRigidComponent(RigidComponent* component) {
    if (!component || !dynamicsWorld_)
        return;
    btRigidBody* body = component->getBody();
    if (auto joints = jointsByBody_.find(body); joints != jointsByBody_.end()) {
        // A copy, because dropConstraint edits this list and may erase its table entry. The joints
        // go in reverse order of adding, and each also leaves the registry, so it gets no more
        // step calls until it is added again.
        std::vector<ConstraintComponent*> linked = joints->second;
        for (auto it = linked.rbegin(); it != linked.rend(); ++it)
            dropConstraint(*it);
        // Erased by key, since the iterator may already be invalid; a missing key is no error.
        jointsByBody_.erase(body);
    }
    registry_.erase(component->getUid());
    // Bullet sets the broadphase handle while a body is in a world, so a body that was not added
    // is skipped.
    if (body && body->getBroadphaseHandle())
        dynamicsWorld_->removeRigidBody(body);
}

void BulletWorld::addConstraint(const std::weak_ptr<ConstraintComponent>& component) {
    auto locked = component.lock();
    if (!locked || !dynamicsWorld_)
        return;
    BaseConstraint* constraint = locked->getConstraint();
    if (!constraint)
        return;
    registry_[locked->getUid()] = std::weak_ptr<PhysicsComponent>(locked);
    if (constraint->isAddedToWorld())
        return;
    btTypedConstraint* joint = constraint->getInnerConstraint();
    // The second argument turns off collisions between the two linked bodies.
    dynamicsWorld_->addConstraint(joint, constraint->disableCollisions);
    constraint->setAddedToWorld(true);
    jointsByBody_[&joint->getRigidBodyA()].push_back(locked.get());
    // A joint with the same body on both sides is listed once.
    if (&joint->getRigidBodyB() != &joint->getRigidBodyA())
        jointsByBody_[&joint->getRigidBodyB()].push_back(locked.get());
}

void BulletWorld::removeConstraint(ConstraintComponent* component) {
    if (component && dynamicsWorld_)
        dropConstraint(component);
}

void BulletWorld::dropConstraint(ConstraintComponent* component) {
    // Comes before the early return, so a component whose constraint is missing or already out of
    // the world is still unregistered.
    registry_.erase(component->getUid());
    BaseConstraint* constraint = component->getConstraint();
    if (!constraint || !constraint->isAddedToWorld())
        return;
    btTypedConstraint* joint = constraint->getInnerConstraint();
    dynamicsWorld_->removeConstraint(joint);
    constraint->setAddedToWorld(false);
    for (const btRigidBody* body : {&joint->getRigidBodyA(), &joint->getRigidBodyB()})
        if (auto found = jointsByBody_.find(body); found != jointsByBody_.end()) {
            forget(found->second, component);
            // Empty lists are erased so that the table keeps no key for a body without joints. The
            // keys are plain addresses and do not keep a body alive.
            if (found->second.empty())
                jointsByBody_.erase(found);
        }
}

std::unique_ptr<IPhysicsWorld> BulletPhysicsResolver::createWorld(Scene* scene) {
    // The new world has no simulation yet; `init`, called by `read`, creates it.
    return std::make_unique<BulletWorld>(scene);
}

}  // namespace BV::Diorel::Components::Physics
