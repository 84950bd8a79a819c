#pragma once
// What the scene knows of physics: a resolver that makes worlds and the world itself.
// The Bullet implementation is Src/Diorel/Physics (BulletWorld.h), which plugs its
// resolver into the scene's systems; nothing here includes Bullet.

#include <memory>

#include "Src/Diorel/Core/Serialization/ISerializable.h"

namespace BV::Diorel {
class Scene;
}

namespace BV::Diorel::Components::Physics {

class RigidComponent;
class ConstraintComponent;
class ShapeFactory;
class ConstraintFactory;
class BulletDebugRender;

class IPhysicsWorld : public Serialization::ISerializable {
public:
    ~IPhysicsWorld() override = default;
    // Reads the settings, then initialises.
    void read(Serialization::IDeserializationContext* context) override = 0;
    void write(Serialization::ISerializationContext* context) override = 0;
    // Builds the simulation objects from the current settings.
    virtual void init() = 0;
    // One frame of dt seconds: pre-step pass, fixed substeps, post-step pass.
    virtual void update(float dt) = 0;
    virtual void addRigidComponent(const std::weak_ptr<RigidComponent>& component) = 0;
    // Also removes every constraint that links the component's body.
    virtual void removeRigidComponent(RigidComponent* component) = 0;
    virtual void addConstraint(const std::weak_ptr<ConstraintComponent>& component) = 0;
    virtual void removeConstraint(ConstraintComponent* component) = 0;
    virtual void afterLoad() = 0;
    virtual ShapeFactory& getShapeFactory() = 0;
    virtual ConstraintFactory& getConstraintFactory() = 0;
    virtual BulletDebugRender* getDebugRender() = 0;

    // Expires with the world: components that outlive it stop reaching it.
    std::weak_ptr<IPhysicsWorld* const> getHandle() const { return handle_; }

private:
    std::shared_ptr<IPhysicsWorld* const> handle_ = std::make_shared<IPhysicsWorld* const>(this);
};

class IPhysicsResolver {
public:
    // A new world for the scene, owned by the caller.
    virtual std::unique_ptr<IPhysicsWorld> createWorld(Scene* scene) = 0;
    virtual ~IPhysicsResolver() = default;
};

}  // namespace BV::Diorel::Components::Physics
