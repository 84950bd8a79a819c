/*
 * Hands out a scene as its ISceneServices base and makes the scene's physics world. The world
 * comes from whichever entry of systems_ implements the resolver interface, so the systems must be
 * in place before a world is asked for.
 */
#include "Src/Diorel/Core/Scene.h"

#include <string>
#include <string_view>

#include "Src/Common/ExceptionBase.h"
#include "Src/Diorel/Core/IPhysicsWorld.h"
#include "Src/Diorel/Core/ISceneSystem.h"

namespace BV::Diorel {

ISceneServices* servicesOf(Scene* scene) { return scene; }
const ISceneServices* servicesOf(const Scene* scene) { return scene; }
ISceneServices& servicesOf(Scene& scene) { return scene; }
const ISceneServices& servicesOf(const Scene& scene) { return scene; }

// The first match in systems_ wins; null when no system casts to the resolver.
Components::Physics::IPhysicsResolver* Scene::getPhysicsResolver() const {
    for (const auto& system : systems_)
        if (auto* resolver = dynamic_cast<Components::Physics::IPhysicsResolver*>(system.get()))
            return resolver;
    return nullptr;
}

Components::Physics::IPhysicsWorld* Scene::createPhysicsWorld() {
    auto* resolver = getPhysicsResolver();
    if (!resolver) {
        // The resolver's stand-in names the library that plugs it in.
        std::string_view library = "the physics library";
        for (const auto& system : systems_)
            if (system->systemName() == "BulletPhysicsResolver" && !system->missingLibrary().empty())
                library = system->missingLibrary();
        throw Exception("A physics world needs " + std::string(library) +
                        ", which this program does not link or did not initialise");
    }
    // The old world stands until the new one is made, so a throw here keeps it; it is dropped
    // before init() runs.
    auto world = resolver->createWorld(this);
    physicsWorld_.reset();
    physicsWorld_ = std::move(world);
    physicsWorld_->init();
    return physicsWorld_.get();
}

}  // namespace BV::Diorel
