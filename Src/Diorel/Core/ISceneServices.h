#pragma once
// What the scene's parts (components, assets, providers, systems, events) reach through
// their scene: the lens context, the clock, the registries, the systems in their slots,
// the frame's pictures, the outputs and the measurements. The scene (Scene.h) is the one
// implementation; code that only uses these includes this header, so that a change to the
// scene's lifecycle, object graph or members does not rebuild it.

#include <cstdint>
#include <list>
#include <memory>
#include <string_view>
#include <vector>

#include "Src/Diorel/Core/SceneSystemSlot.h"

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
class CoreVersionChecks;
class SceneConfig;
class TypedEntityList;
class TrackingSystem;
class PersistentStorageSystem;
class TextInputSystem;
class QuorpablesSystem;
class AssetSystem;
class ClientInterfaceSystem;
class FreezeFrameSystem;
class ParticlesSystem;
class ExternalEventSystem;
class FileSystem;
class InternalFramesSystem;
class UriSystem;
class LocalizationSystem;
class UserContextSystem;
class AnalyticsSystem;
class DeviceInfoSystem;
class AudioChainSystem;
class AudioSystem;
class AudioSystemDeprecated;
class DebugRenderSystem;
class HintsSystem;
class IDrawingSystem2D;
class EmojiSystem;
class LensDataSystem;
class UserInfoSystem;
class SceneIntelligenceSystem;
class MultiplayerSystem;
class HapticFeedbackSystem;
class LocationSystem;
class WeatherSystem;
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
    // The host's way into the lens's drawing script.
    virtual std::shared_ptr<Infrastructure::IDrawingSystem2D> getDrawingSystem() const = 0;

    // The systems in their slots (ISceneRuntime.h): null while a slot is empty or its system gone.
    Infrastructure::TrackingSystem* getTrackingSystem() const {
        return inSlot<Infrastructure::TrackingSystem>(SceneSystemSlot::Tracking);
    }
    Infrastructure::PersistentStorageSystem* getPersistentStorageSystem() const {
        return inSlot<Infrastructure::PersistentStorageSystem>(SceneSystemSlot::PersistentStorage);
    }
    Infrastructure::TextInputSystem* getTextInputSystem() const {
        return inSlot<Infrastructure::TextInputSystem>(SceneSystemSlot::TextInput);
    }
    Infrastructure::QuorpablesSystem* getQuorpablesSystem() const {
        return inSlot<Infrastructure::QuorpablesSystem>(SceneSystemSlot::Quorpables);
    }
    Infrastructure::AssetSystem* getAssetSystem() const {
        return inSlot<Infrastructure::AssetSystem>(SceneSystemSlot::Asset);
    }
    Infrastructure::ClientInterfaceSystem* getClientInterfaceSystem() const {
        return inSlot<Infrastructure::ClientInterfaceSystem>(SceneSystemSlot::ClientInterface);
    }
    Infrastructure::ParticlesSystem* getParticlesSystem() const {
        return inSlot<Infrastructure::ParticlesSystem>(SceneSystemSlot::Particles);
    }
    Infrastructure::ExternalEventSystem* getExternalEventSystem() const {
        return inSlot<Infrastructure::ExternalEventSystem>(SceneSystemSlot::ExternalEvent);
    }
    // The lens services: each is bound as it is made, so systems made after it find it.
    Infrastructure::FileSystem* getFileSystem() const {
        return inSlot<Infrastructure::FileSystem>(SceneSystemSlot::File);
    }
    Infrastructure::InternalFramesSystem* getInternalFramesSystem() const {
        return inSlot<Infrastructure::InternalFramesSystem>(SceneSystemSlot::InternalFrames);
    }
    Infrastructure::UriSystem* getUriSystem() const { return inSlot<Infrastructure::UriSystem>(SceneSystemSlot::Uri); }
    Infrastructure::LocalizationSystem* getLocalizationSystem() const {
        return inSlot<Infrastructure::LocalizationSystem>(SceneSystemSlot::Localization);
    }
    Infrastructure::UserContextSystem* getUserContextSystem() const {
        return inSlot<Infrastructure::UserContextSystem>(SceneSystemSlot::UserContext);
    }
    Infrastructure::AnalyticsSystem* getAnalyticsSystem() const {
        return inSlot<Infrastructure::AnalyticsSystem>(SceneSystemSlot::Analytics);
    }
    Infrastructure::HintsSystem* getHintsSystem() const {
        return inSlot<Infrastructure::HintsSystem>(SceneSystemSlot::Hints);
    }
    Infrastructure::EmojiSystem* getEmojiSystem() const {
        return inSlot<Infrastructure::EmojiSystem>(SceneSystemSlot::Emoji);
    }
    Infrastructure::FreezeFrameSystem* getFreezeFrameSystem() const {
        return inSlot<Infrastructure::FreezeFrameSystem>(SceneSystemSlot::FreezeFrame);
    }
    Infrastructure::LensDataSystem* getLensDataSystem() const {
        return inSlot<Infrastructure::LensDataSystem>(SceneSystemSlot::LensData);
    }
    Infrastructure::DeviceInfoSystem* getDeviceInfoSystem() const {
        return inSlot<Infrastructure::DeviceInfoSystem>(SceneSystemSlot::DeviceInfo);
    }
    Infrastructure::AudioChainSystem* getAudioChainSystem() const {
        return inSlot<Infrastructure::AudioChainSystem>(SceneSystemSlot::AudioChain);
    }
    Infrastructure::AudioSystem* getAudioSystem() const {
        return inSlot<Infrastructure::AudioSystem>(SceneSystemSlot::Audio);
    }
    Infrastructure::AudioSystemDeprecated* getAudioSystemDeprecated() const {
        return inSlot<Infrastructure::AudioSystemDeprecated>(SceneSystemSlot::AudioDeprecated);
    }
    Infrastructure::UserInfoSystem* getUserInfoSystem() const {
        return inSlot<Infrastructure::UserInfoSystem>(SceneSystemSlot::UserInfo);
    }
    Infrastructure::SceneIntelligenceSystem* getSceneIntelligenceSystem() const {
        return inSlot<Infrastructure::SceneIntelligenceSystem>(SceneSystemSlot::SceneIntelligence);
    }
    Infrastructure::MultiplayerSystem* getMultiplayerSystem() const {
        return inSlot<Infrastructure::MultiplayerSystem>(SceneSystemSlot::Multiplayer);
    }
    Infrastructure::HapticFeedbackSystem* getHapticFeedbackSystem() const {
        return inSlot<Infrastructure::HapticFeedbackSystem>(SceneSystemSlot::HapticFeedback);
    }
    Infrastructure::LocationSystem* getLocationSystem() const {
        return inSlot<Infrastructure::LocationSystem>(SceneSystemSlot::Location);
    }
    Infrastructure::WeatherSystem* getWeatherSystem() const {
        return inSlot<Infrastructure::WeatherSystem>(SceneSystemSlot::Weather);
    }
    // Holds the scene's world-space debug renderer.
    Infrastructure::DebugRenderSystem* getDebugRenderSystem() const {
        return inSlot<Infrastructure::DebugRenderSystem>(SceneSystemSlot::DebugRender);
    }

protected:
    ~ISceneServices() = default;
    // The system the slot holds, as the class the slot names; null when none.
    virtual void* systemInSlot(SceneSystemSlot slot) const = 0;

private:
    template <typename T>
    T* inSlot(SceneSystemSlot slot) const {
        return static_cast<T*>(systemInSlot(slot));
    }
};

// The services of `scene`, for code that does not include Scene.h; null for no scene.
ISceneServices* servicesOf(Scene* scene);
const ISceneServices* servicesOf(const Scene* scene);
ISceneServices& servicesOf(Scene& scene);
const ISceneServices& servicesOf(const Scene& scene);

}  // namespace BV::Diorel
