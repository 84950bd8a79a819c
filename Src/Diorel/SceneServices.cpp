/*
 * Looks up a scene's services by type in the one list `systems_`, and builds the scene's physics
 * world from the resolver found there. The getters keep no cache: each call walks the list again,
 * so a result reflects what the list holds at that moment. A missing system gives null, which
 * callers have to check.
 */
#include "Src/Diorel/Scene.h"

#include "Src/Diorel/Infrastructure/AnalyticsSystem.h"
#include "Src/Diorel/Infrastructure/DeviceInfoSystem.h"
#include "Src/Diorel/Primitives/FileSystem.h"
#include "Src/Diorel/Infrastructure/DrawingSystem2D.h"
#include "Src/Diorel/Infrastructure/EmojiSystem.h"
#include "Src/Diorel/Infrastructure/HintsSystem.h"
#include "Src/Diorel/Infrastructure/LensDataSystem.h"
#include "Src/Diorel/Infrastructure/LocalizationSystem.h"
#include "Src/Diorel/Infrastructure/UriSystem.h"
#include "Src/Diorel/Infrastructure/UserContextSystem.h"
#include "Src/Diorel/Infrastructure/InternalFramesSystem.h"
#include "Src/Diorel/IPhysicsWorld.h"

namespace BV::Diorel {

namespace {
// The first entry that casts to T wins, so list order decides when two systems match; a null entry
// fails the cast and is passed over. The pointer is borrowed: the list keeps ownership.
template <typename T>
T* findSystem(const std::vector<std::shared_ptr<Infrastructure::ISceneSystem>>& systems) {
    for (const auto& system : systems)
        if (auto* typed = dynamic_cast<T*>(system.get()))
            return typed;
    return nullptr;
}
}  // namespace

Infrastructure::FileSystem* Scene::getFileSystem() const { return findSystem<Infrastructure::FileSystem>(systems_); }

Components::Physics::IPhysicsResolver* Scene::getPhysicsResolver() const {
    return findSystem<Components::Physics::IPhysicsResolver>(systems_);
}

// Without a resolver this returns null and leaves the current world in place. Otherwise the scene
// owns the new world, and pointers from earlier calls must be dropped.
Components::Physics::IPhysicsWorld* Scene::createPhysicsWorld() {
    auto* resolver = getPhysicsResolver();
    if (!resolver)
        return nullptr;
    auto world = resolver->createWorld(this);
    // Released first, so the member is null, not the new world, while the old one goes.
    physicsWorld_.reset();
    physicsWorld_ = std::move(world);
    physicsWorld_->init();
    return physicsWorld_.get();
}

Infrastructure::InternalFramesSystem* Scene::getInternalFramesSystem() const {
    return findSystem<Infrastructure::InternalFramesSystem>(systems_);
}

Infrastructure::DeviceInfoSystem* Scene::getDeviceInfoSystem() const {
    return findSystem<Infrastructure::DeviceInfoSystem>(systems_);
}

Infrastructure::UriSystem* Scene::getUriSystem() const { return findSystem<Infrastructure::UriSystem>(systems_); }

Infrastructure::LocalizationSystem* Scene::getLocalizationSystem() const {
    return findSystem<Infrastructure::LocalizationSystem>(systems_);
}

Infrastructure::UserContextSystem* Scene::getUserContextSystem() const {
    return findSystem<Infrastructure::UserContextSystem>(systems_);
}

Infrastructure::AnalyticsSystem* Scene::getAnalyticsSystem() const {
    return findSystem<Infrastructure::AnalyticsSystem>(systems_);
}

Infrastructure::HintsSystem* Scene::getHintsSystem() const { return findSystem<Infrastructure::HintsSystem>(systems_); }

Infrastructure::LensDataSystem* Scene::getLensDataSystem() const {
    return findSystem<Infrastructure::LensDataSystem>(systems_);
}

Infrastructure::EmojiSystem* Scene::getEmojiSystem() const { return findSystem<Infrastructure::EmojiSystem>(systems_); }

// Shares ownership, unlike the raw-pointer getters, so the caller can keep the system alive.
std::shared_ptr<Infrastructure::IDrawingSystem2D> Scene::getDrawingSystem() const {
    for (const auto& system : systems_)
        if (auto drawing = std::dynamic_pointer_cast<Infrastructure::DrawingSystem2D>(system))
            return drawing;
    return nullptr;
}

}  // namespace BV::Diorel
