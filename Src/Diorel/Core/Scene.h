#pragma once
// One running lens scene: its objects and components, the typed entity registry, the
// clock, the lifecycle strategy, its systems and its outputs.

#include <array>
#include <cstdint>
#include <list>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "Src/Common/Base/Guard.h"
#include "Src/Diorel/Core/ISceneServices.h"
#include "Src/Diorel/Core/Serialization/ISerializable.h"
#include "Src/Diorel/Core/TypedEntityList.h"
#include "Src/Diorel/Core/Uid.h"

namespace BV::Diorel {
class SceneObject;
class ScriptObject;
namespace Profiling {
struct SceneStatistics;
}
namespace Components {
class Camera;
}
namespace Serialization {
class IDeserializationContext;
class ISerializationSystem;
class SerializationSystem;
}  // namespace Serialization
namespace Scripting {
class Binder;
}
namespace Infrastructure {
class SceneLifecycleStrategy;
class SceneInfrastructure {};
}  // namespace Infrastructure

class Scene : public Serialization::ISerializable, public ISceneServices {
public:
    explicit Scene(std::shared_ptr<LensContext> lensContext);
    ~Scene() override;
    Scene(const Scene&) = delete;
    Scene& operator=(const Scene&) = delete;

    // Scene file: the reader the meta block chooses, and the scene's own content.
    std::unique_ptr<Serialization::IDeserializationContext> createDeserializationContext(const std::string& path);
    void read(Serialization::IDeserializationContext* context) override;
    void readRenderOutput(Serialization::IDeserializationContext* context);
    void write(Serialization::ISerializationContext* context) override;

    // Destroys every object and returns what a file read or the objects set to a new
    // scene's (outputs, physics world, core version, update order, naming counters,
    // lifecycle mode, file settings), so that the scene takes another file. The script
    // engine with its bindings, the systems and the host's inputs stay: for a scene that
    // has not run. Throws BV::Exception while a lifecycle step runs.
    void clear();
    void setExporterCoreVersion(int32_t version);
    int32_t getExporterCoreVersion() const override { return exporterCoreVersion_; }
    // A change asked for while the strategy runs takes effect once it is idle again.
    void setLensLifecycleMode(LensLifecycleMode mode);
    LensLifecycleMode getLensLifecycleMode() const override { return lensLifecycleMode_; }

    void turnOn();
    void timeStart();
    void turnOff();
    void processVideoRecording();
    void update();

    std::shared_ptr<SceneObject> addSceneObject(const BV::uid& id, const std::string& name);
    std::shared_ptr<SceneObject> addSceneObject(const std::string& name) { return addSceneObject(BV::uid(), name); }
    void initSceneObject(const std::shared_ptr<SceneObject>& object);
    Common::Detail::GuardPtr registerSceneObject(const std::shared_ptr<SceneObject>& object);
    Common::Detail::GuardPtr registerComponent(const std::shared_ptr<Component>& component);
    void beginDeferredComponentRelease();
    void endDeferredComponentRelease();
    std::shared_ptr<SceneObject> find(const std::string& name) const;
    std::vector<std::shared_ptr<SceneObject>> getSceneObjects() const;
    const std::list<std::shared_ptr<SceneObject>>& getAllSceneObjects() const { return sceneObjects_; }
    // Every registered camera in registration order. The camera class lives above the scene
    // core, so this is instantiated where it is complete; each camera must be held by a
    // shared pointer (std::bad_weak_ptr otherwise).
    template <typename CameraType = Components::Camera>
    std::vector<std::shared_ptr<CameraType>> getAllCameras() const {
        std::vector<std::shared_ptr<CameraType>> cameras;
        for (CameraType* camera : entityRegistry_->list<CameraType>())
            cameras.push_back(std::static_pointer_cast<CameraType>(camera->shared_from_this()));
        return cameras;
    }
    const std::list<std::shared_ptr<Component>>& getComponents() const override { return components_; }
    // Changes whenever a component is added or removed or one's update order
    // changes, so that walks may keep their sorted lists until then.
    uint64_t getComponentsRevision() const { return componentsRevision_; }
    void componentOrderChanged() { ++componentsRevision_; }

    void setRenderOutput(const std::shared_ptr<Primitives::Texture>& texture);
    void setPreviewOutput(const std::shared_ptr<Primitives::Texture>& texture);
    void setOverlayOutput(const std::shared_ptr<Primitives::Texture>& texture);
    const std::shared_ptr<Primitives::Texture>& getRenderOutput() const override { return renderOutput_; }
    const std::shared_ptr<Primitives::Texture>& getPreviewOutput() const override { return previewOutput_; }
    const std::shared_ptr<Primitives::Texture>& getOverlayOutput() const override { return overlayOutput_; }

    const std::shared_ptr<LensContext>& getLensContext() const override { return lensContext_; }
    // The frame's camera and background pictures, replaced by the host before each update;
    // empty until the first frame.
    void updateCameraAndBackgroundTexture(std::shared_ptr<TextureWithTransform> camera,
                                          std::shared_ptr<TextureWithTransform> background);
    const std::shared_ptr<TextureWithTransform>& getCameraTexture() const override { return cameraTexture_; }
    const std::shared_ptr<TextureWithTransform>& getBackgroundTexture() const override { return backgroundTexture_; }
    // The scene's own provider of the camera picture, made on first request.
    const std::shared_ptr<Resources::CameraTextureProvider>& getCameraTextureProvider() override;
    Time* getTime() const override { return clock_.get(); }
    AssetManager* getAssetManager() const override { return assetManager_.get(); }
    Infrastructure::CoreVersionChecks* getCoreVersionChecks() const override { return coreVersionChecks_.get(); }
    const std::shared_ptr<Infrastructure::SceneConfig>& getSceneConfig() const override { return sceneConfig_; }
    const std::shared_ptr<Infrastructure::TypedEntityList>& getEntityRegistry() const override {
        return entityRegistry_;
    }
    Infrastructure::SceneLifecycleStrategy* getLifecycleStrategy() const { return lifecycleStrategy_.get(); }
    // The registry of the scene's resource providers.
    const std::shared_ptr<Resources::ResourceManager>& getResourceManager() const override { return resourceManager_; }
    Events::EventManager* getEventManager() const override { return eventManager_; }
    Input::TouchDataProvider* getTouchDataProvider() const override { return touchDataProvider_; }
    // The host's way to hand the lens data to deserialize and to hear of its changes.
    std::shared_ptr<Serialization::ISerializationSystem> getSerializationSystem() const;
    BV::ScriptManager* getScriptManager() const override { return scriptManager_.get(); }
    // The back end's graphics service for this scene (copies and read-backs of
    // textures), made with the scene by the shared resources current then; null when
    // those have no back end or it has no such service.
    Rendering::IGraphics* getGraphics() override;
    // The scene's physics world: made while a file declaring "worldPhysics" is read, or
    // on request; none otherwise.
    Components::Physics::IPhysicsWorld* getPhysicsWorld() const override { return physicsWorld_.get(); }
    // A new world from the scene's resolver, initialised, in place of any earlier one.
    Components::Physics::IPhysicsWorld* createPhysicsWorld();
    Components::Physics::IPhysicsResolver* getPhysicsResolver() const override;
    Infrastructure::SceneInfrastructure* getSceneInfrastructure();
    const std::vector<std::shared_ptr<ISceneSystem>>& getSystems() const override { return systems_; }
    bool canCreate(std::string_view typeName) const override;
    float getJsExecutionTimeLimit() const override;
    void setJsExecutionTimeLimit(float seconds);
    uint32_t getTrackingRequirements() const override;
    // The events' wishes first, then the tracking system's.
    void updateTrackingParameters(TrackingParameters& parameters) const override;

    // The scene's loading, update and shader measurements; `refresh` first takes the
    // memory and shadow figures afresh.
    Profiling::SceneStatisticsProcessor& getStatisticsProcessor() const override { return *statisticsProcessor_; }
    const Profiling::SceneStatistics& getStatistics(bool refresh);

    bool isDebugMode() const override { return (flags_ & FLAG_DEBUG) != 0; }
    void setDebugMode(bool on) { flags_ = on ? (flags_ | FLAG_DEBUG) : (flags_ & ~FLAG_DEBUG); }
    uint32_t getInSceneUpdateOrder() const { return inSceneUpdateOrder_; }
    uint32_t nextInScenePriority() { return ++inSceneUpdateOrder_; }
    uint32_t nextComponentNameNumber() { return componentNameCounter_++; }

private:
    static constexpr uint8_t FLAG_DEBUG = 1;
    static constexpr uint8_t FLAG_DEFERRED_RELEASE = 4;

    const SceneSystemMap& systemMap() const override { return systemMap_; }
    void initSystems();
    // The scene's own members made among its systems, after the system of that name.
    void makeMembersAfter(std::string_view systemName, ISceneSystem* made);
    void makeSerializationSystem();
    // Offers the system to the bindings of its phase (SceneSystemMap.h).
    void enterSystem(const std::shared_ptr<ISceneSystem>& system, bool whileMaking);
    // ScriptObject, the scene's functions, the common and maths bindings, then every
    // class of the binding table.
    void bindScript(Scripting::Binder& binder);
    // Publishes the systems as global script objects.
    void registerSystems(Scripting::Binder& binder);
    void installStrategy(LensLifecycleMode mode);
    // Runs one strategy entry point; a mode change asked for meanwhile waits for its end.
    template <typename F>
    void runStrategy(F&& step);
    void applyPendingStrategy();
    void replaceOutputFromReference(std::shared_ptr<Primitives::Texture>& output,
                                    const std::shared_ptr<Serialization::SerializableWithUID>& object);

    std::string sceneFilePath_;
    std::unique_ptr<Components::Physics::IPhysicsWorld> physicsWorld_;
    // Lists, so a registration handle removes exactly its own entry in constant time.
    std::list<std::shared_ptr<SceneObject>> sceneObjects_;
    std::list<std::shared_ptr<Component>> components_;
    std::vector<std::shared_ptr<Component>> deferredReleases_;
    std::unique_ptr<Time> clock_;
    std::unique_ptr<AssetManager> assetManager_;
    std::vector<std::shared_ptr<ISceneSystem>> systems_;
    std::shared_ptr<Resources::ResourceManager> resourceManager_;
    Events::EventManager* eventManager_ = nullptr;
    // The system named "ScriptSystem": it reads and writes the scene file's script record.
    Serialization::ISerializable* scriptSystem_ = nullptr;
    Input::TouchDataProvider* touchDataProvider_ = nullptr;
    SceneSystemMap systemMap_;
    std::unique_ptr<BV::ScriptManager> scriptManager_;
    std::shared_ptr<Infrastructure::SceneConfig> sceneConfig_;
    std::shared_ptr<Infrastructure::CoreVersionChecks> coreVersionChecks_;
    // The global script object `scene` (a ScriptScene).
    std::shared_ptr<ScriptObject> scriptScene_;
    // The global script object `launchParams`: the persistent storage's, taken when it is made.
    std::shared_ptr<ScriptObject> launchParams_;
    // The global script object `serializationSystem`; the host reaches it too.
    std::shared_ptr<Serialization::SerializationSystem> serializationSystem_;
    std::unique_ptr<Infrastructure::SceneLifecycleStrategy> lifecycleStrategy_;
    std::unique_ptr<Infrastructure::SceneLifecycleStrategy> retiredStrategy_;
    bool strategyChangePending_ = false;
    int strategyDepth_ = 0;
    std::unique_ptr<Infrastructure::SceneInfrastructure> sceneInfrastructure_;
    std::shared_ptr<Primitives::Texture> renderOutput_;
    std::shared_ptr<TextureWithTransform> cameraTexture_;
    std::shared_ptr<TextureWithTransform> backgroundTexture_;
    std::shared_ptr<Resources::CameraTextureProvider> cameraTextureProvider_;
    std::shared_ptr<Primitives::Texture> previewOutput_;
    std::shared_ptr<Primitives::Texture> overlayOutput_;
    uint32_t sceneObjectNameCounter_ = 0;
    uint32_t componentNameCounter_ = 0;
    uint32_t inSceneUpdateOrder_ = 0;
    uint64_t componentsRevision_ = 0;
    int32_t exporterCoreVersion_ = 0;
    LensLifecycleMode lensLifecycleMode_ = LensLifecycleMode::Legacy;
    uint8_t flags_ = 0;
    bool fileReadStarted_ = false;
    std::shared_ptr<LensContext> lensContext_;
    std::shared_ptr<Infrastructure::TypedEntityList> entityRegistry_;
    std::unique_ptr<Profiling::SceneStatistics> statistics_;
    std::unique_ptr<Profiling::SceneStatisticsProcessor> statisticsProcessor_;
    // Last, so it goes first: it is registered in the entity registry.
    std::shared_ptr<Rendering::IGraphics> graphics_;
};

}  // namespace BV::Diorel
