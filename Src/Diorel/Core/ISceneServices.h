#pragma once
// What the scene's parts (components, assets, providers, systems, events) reach through
// their scene: the lens context, the clock, the registries, the systems by their type,
// the frame's pictures, the outputs and the measurements. The scene (Scene.h) is the one
// implementation; code that only uses these includes this header, so that a change to the
// scene's lifecycle, object graph or members does not rebuild it.

#include <cstdint>
#include <list>
#include <memory>
#include <string_view>
#include <vector>

#include "Src/Diorel/Core/SceneSystemMap.h"

namespace BV {
class ScriptManager;
class TextureWithTransform;
struct TrackingParameters;
}  // namespace BV

namespace BV::Diorel {
class ISceneSystem;
class AssetManager;
class Component;
class LensContext;
class Scene;
class Time;
namespace Primitives {
class Texture;
}
namespace Resources {
class ResourceManager;
class CameraTextureProvider;
}  // namespace Resources
namespace Events {
class EventManager;
}
namespace Profiling {
class SceneStatisticsProcessor;
}
namespace Rendering {
class IGraphics;
}
namespace Input {
class TouchDataProvider;
}
namespace Components::Physics {
class IPhysicsWorld;
class IPhysicsResolver;
}  // namespace Components::Physics
namespace Infrastructure {
// The systems the scene's named getters return; each library that defines one enters it in
// the scene's map (SceneSystemMap.h), so these declarations are all the core knows of them.
class AnalyticsSystem;
class AudioChainSystem;
class DeviceInfoSystem;
class HapticFeedbackSystem;
class LocalizationSystem;
class LocationSystem;
class MultiplayerSystem;
class PersistentStorageSystem;
class QuorpablesSystem;
class SceneIntelligenceSystem;
class TextInputSystem;
class UriSystem;
class UserContextSystem;
class UserInfoSystem;
class WeatherSystem;
class IDrawingSystem2D;
class CoreVersionChecks;
class SceneConfig;
class TypedEntityList;
}  // namespace Infrastructure

enum class LensLifecycleMode : int32_t { Legacy = 0, Fixed = 1, SceneSubtree = 2 };

class ISceneServices {
public:
    virtual const std::shared_ptr<LensContext>& getLensContext() const = 0;
    virtual Time* getTime() const = 0;
    virtual AssetManager* getAssetManager() const = 0;
    virtual Infrastructure::CoreVersionChecks* getCoreVersionChecks() const = 0;
    virtual const std::shared_ptr<Infrastructure::SceneConfig>& getSceneConfig() const = 0;
    virtual const std::shared_ptr<Infrastructure::TypedEntityList>& getEntityRegistry() const = 0;
    // The registry of the scene's resource providers.
    virtual const std::shared_ptr<Resources::ResourceManager>& getResourceManager() const = 0;
    virtual Events::EventManager* getEventManager() const = 0;
    virtual Input::TouchDataProvider* getTouchDataProvider() const = 0;
    virtual BV::ScriptManager* getScriptManager() const = 0;
    // Every registered component, in registration order.
    virtual const std::list<std::shared_ptr<Component>>& getComponents() const = 0;
    virtual const std::vector<std::shared_ptr<ISceneSystem>>& getSystems() const = 0;
    virtual bool canCreate(std::string_view typeName) const = 0;

    virtual int32_t getExporterCoreVersion() const = 0;
    virtual LensLifecycleMode getLensLifecycleMode() const = 0;
    virtual bool isDebugMode() const = 0;
    virtual float getJsExecutionTimeLimit() const = 0;

    // The frame's camera and background pictures; empty until the first frame.
    virtual const std::shared_ptr<TextureWithTransform>& getCameraTexture() const = 0;
    virtual const std::shared_ptr<TextureWithTransform>& getBackgroundTexture() const = 0;
    // The scene's own provider of the camera picture, made on first request.
    virtual const std::shared_ptr<Resources::CameraTextureProvider>& getCameraTextureProvider() = 0;
    virtual const std::shared_ptr<Primitives::Texture>& getRenderOutput() const = 0;
    virtual const std::shared_ptr<Primitives::Texture>& getPreviewOutput() const = 0;
    virtual const std::shared_ptr<Primitives::Texture>& getOverlayOutput() const = 0;

    // The back end's graphics service for this scene (copies and read-backs of
    // textures), made on first request; null when the back end has none.
    virtual Rendering::IGraphics* getGraphics() = 0;
    // The scene's physics world, if a file or a request made one.
    virtual Components::Physics::IPhysicsWorld* getPhysicsWorld() const = 0;
    virtual Components::Physics::IPhysicsResolver* getPhysicsResolver() const = 0;
    // The scene's loading, update and shader measurements.
    virtual Profiling::SceneStatisticsProcessor& getStatisticsProcessor() const = 0;
    virtual uint32_t getTrackingRequirements() const = 0;
    // The events' wishes first, then the tracking system's.
    virtual void updateTrackingParameters(TrackingParameters& parameters) const = 0;
    // The scene's system published as `T` (SceneSystemMap.h): null while none is or it is gone.
    template <typename T>
    T* getSystem() const {
        return systemMap().find<T>();
    }
    // The same, sharing the scene's ownership of it.
    template <typename T>
    std::shared_ptr<T> getSharedSystem() const {
        return systemMap().findShared<T>();
    }

    // The scene's named systems, looked up by type like any other.
    Infrastructure::AnalyticsSystem* getAnalyticsSystem() const { return getSystem<Infrastructure::AnalyticsSystem>(); }
    Infrastructure::AudioChainSystem* getAudioChainSystem() const {
        return getSystem<Infrastructure::AudioChainSystem>();
    }
    Infrastructure::DeviceInfoSystem* getDeviceInfoSystem() const {
        return getSystem<Infrastructure::DeviceInfoSystem>();
    }
    Infrastructure::HapticFeedbackSystem* getHapticFeedbackSystem() const {
        return getSystem<Infrastructure::HapticFeedbackSystem>();
    }
    Infrastructure::LocalizationSystem* getLocalizationSystem() const {
        return getSystem<Infrastructure::LocalizationSystem>();
    }
    Infrastructure::LocationSystem* getLocationSystem() const { return getSystem<Infrastructure::LocationSystem>(); }
    Infrastructure::MultiplayerSystem* getMultiplayerSystem() const {
        return getSystem<Infrastructure::MultiplayerSystem>();
    }
    Infrastructure::PersistentStorageSystem* getPersistentStorageSystem() const {
        return getSystem<Infrastructure::PersistentStorageSystem>();
    }
    Infrastructure::QuorpablesSystem* getQuorpablesSystem() const {
        return getSystem<Infrastructure::QuorpablesSystem>();
    }
    Infrastructure::SceneIntelligenceSystem* getSceneIntelligenceSystem() const {
        return getSystem<Infrastructure::SceneIntelligenceSystem>();
    }
    Infrastructure::TextInputSystem* getTextInputSystem() const { return getSystem<Infrastructure::TextInputSystem>(); }
    Infrastructure::UriSystem* getUriSystem() const { return getSystem<Infrastructure::UriSystem>(); }
    Infrastructure::UserContextSystem* getUserContextSystem() const {
        return getSystem<Infrastructure::UserContextSystem>();
    }
    Infrastructure::UserInfoSystem* getUserInfoSystem() const { return getSystem<Infrastructure::UserInfoSystem>(); }
    Infrastructure::WeatherSystem* getWeatherSystem() const { return getSystem<Infrastructure::WeatherSystem>(); }
    std::shared_ptr<Infrastructure::IDrawingSystem2D> getDrawingSystem() const {
        return getSharedSystem<Infrastructure::IDrawingSystem2D>();
    }

protected:
    ~ISceneServices() = default;
    virtual const SceneSystemMap& systemMap() const = 0;
};

// The services of `scene`, for code that does not include Scene.h; null for no scene.
ISceneServices* servicesOf(Scene* scene);
const ISceneServices* servicesOf(const Scene* scene);
ISceneServices& servicesOf(Scene& scene);
const ISceneServices& servicesOf(const Scene& scene);

}  // namespace BV::Diorel
