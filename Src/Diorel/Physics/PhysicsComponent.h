#pragma once
// Base of the rigid and constraint components: the two calls the world makes around
// every step, and the handle through which a component reaches its world for as long
// as that world lives.

#include <memory>

#include "Src/Diorel/Core/Component.h"
#include "Src/Diorel/Core/IPhysicsWorld.h"

namespace BV::Diorel::Components::Physics {

class PhysicsComponent : public Component {
public:
    using Component::Component;
    virtual void preStepUpdate(float dt) = 0;
    virtual void postStepUpdate(float dt) = 0;

protected:
    // The scene's world, remembered on first use; null once that world is gone (a
    // component can be held past its scene) or when the scene has none.
    IPhysicsWorld* world();

private:
    std::weak_ptr<IPhysicsWorld* const> world_;
    bool worldLooked_ = false;
};

}  // namespace BV::Diorel::Components::Physics
