#pragma once
// The record of one object's registrations in its scene's typed entity registry.

#include <type_traits>
#include <typeindex>
#include <unordered_map>

#include "Src/Common/ExceptionBase.h"
#include "Src/Common/Log.h"
#include "Src/Diorel/Core/TypedEntityList.h"

namespace BV::Diorel {
class Scene;
}

namespace BV::Diorel::Rendering {
class IUseRendering;
}

namespace BV::Diorel::Infrastructure {

class IUseSceneEvents;
class IUseTracking;

class SceneEntity {
public:
    virtual ~SceneEntity() = default;

    template <typename T>
    void registerInScene(Scene* scene, T* self) {
        if (!self)
            throw Exception("self cannot be nullptr");
        std::type_index type(typeid(T));
        if (handles_.contains(type)) {
            if (BV_LOG_IS_ON(LogType::WARNING))
                BVLogF(true, LogType::WARNING, "Src/Diorel/Infrastructure/SceneEntity", __PRETTY_FUNCTION__, 40,
                       "You're trying to register twice with same key\n");
            return;
        }
        handles_.emplace(type, entityRegistryOf(scene).add<T>(self));
    }
    // The registrations the scene's tracking system and its renderer walk every frame.
    void registerInSceneAsUseTracking(Scene* scene, IUseTracking* self);
    // Entities whose update the scene runs once a frame until the record lets them go.
    void registerInSceneAsUseSceneEvents(Scene* scene, IUseSceneEvents* self);
    // A template only so that the renderer's interface (a layer above) need not be complete here.
    template <class UseRendering = Rendering::IUseRendering>
    void registerUseRendering(Scene* scene, std::type_identity_t<UseRendering>* self) {
        registerInScene<UseRendering>(scene, self);
    }
    // Unregisters the object from one type; nothing when it is not registered as one.
    template <typename T>
    void erase() {
        handles_.erase(std::type_index(typeid(T)));
    }
    template <typename T>
    bool isRegistered() const {
        return handles_.contains(std::type_index(typeid(T)));
    }
    // Unregisters the object from every type at once.
    void clear() { handles_.clear(); }
    bool empty() const { return handles_.empty(); }

private:
    // Out of line, so that the scene's header stays out of this one (every component reads it).
    static TypedEntityList& entityRegistryOf(Scene* scene);

    std::unordered_map<std::type_index, Common::Detail::GuardPtr> handles_;
};

}  // namespace BV::Diorel::Infrastructure
