#include "Src/Diorel/Core/Scene.h"

#include "Src/Diorel/Core/IPhysicsWorld.h"
#include "Src/Diorel/Core/ISceneSystem.h"

namespace BV::Diorel {

ISceneServices* servicesOf(Scene* scene) { return scene; }
const ISceneServices* servicesOf(const Scene* scene) { return scene; }
ISceneServices& servicesOf(Scene& scene) { return scene; }
const ISceneServices& servicesOf(const Scene& scene) { return scene; }

Components::Physics::IPhysicsResolver* Scene::getPhysicsResolver() const {
    for (const auto& system : systems_)
        if (auto* resolver = dynamic_cast<Components::Physics::IPhysicsResolver*>(system.get()))
            return resolver;
    return nullptr;
}

Components::Physics::IPhysicsWorld* Scene::createPhysicsWorld() {
    auto* resolver = getPhysicsResolver();
    if (!resolver)
        return nullptr;
    auto world = resolver->createWorld(this);
    physicsWorld_.reset();
    physicsWorld_ = std::move(world);
    physicsWorld_->init();
    return physicsWorld_.get();
}

}  // namespace BV::Diorel
