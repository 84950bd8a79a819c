#include "Src/Diorel/Physics/PhysicsComponent.h"

#include "Src/Diorel/Core/ISceneServices.h"

namespace BV::Diorel::Components::Physics {

IPhysicsWorld* PhysicsComponent::world() {
    // A destroyed component may outlive its scene: it only keeps the handle it had.
    if (!worldLooked_ && getScene() && !isDestroyed()) {
        if (auto* found = servicesOf(getScene())->getPhysicsWorld()) {
            world_ = found->getHandle();
            worldLooked_ = true;
        }
    }
    auto handle = world_.lock();
    return handle ? *handle : nullptr;
}

}  // namespace BV::Diorel::Components::Physics
