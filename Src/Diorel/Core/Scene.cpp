/*
 * Builds, runs, empties and tears down a scene with its systems, objects, components, script
 * engine and outputs. Construction ends in initSystems, which makes the systems from the installed
 * table and enters them in a type map. Lifecycle calls such as turnOn, update and turnOff go
 * through runStrategy, which holds back a change of strategy while a step runs. Objects and
 * components are linked into the scene's lists by guards that unlink them again. The destructor
 * releases systems and members in a set order, while clear keeps the systems and empties the scene
 * around them.
 */
#include "Src/Diorel/Core/Scene.h"

#include <algorithm>
#include <exception>
#include <initializer_list>
#include <string_view>

#include "Src/Common/Environment.h"
#include "Src/Common/ExceptionBase.h"
#include "Src/OpenGL/EngineTexture/TextureWithTransform.h"
#include "Src/Diorel/Core/Component.h"
#include "Src/Diorel/Core/CoreVersionChecks.h"
#include "Src/Diorel/Core/DiorelContext.h"
#include "Src/Diorel/Core/Events/EventManager.h"
#include "Src/Diorel/Core/IPhysicsWorld.h"
#include "Src/Diorel/Core/ISessionSystem.h"
#include "Src/Diorel/Core/Input/TouchDataProvider.h"
#include "Src/Diorel/Core/LensContext.h"
#include "Src/Diorel/Core/PluggedTypes.h"
#include "Src/Diorel/Core/Profiling/SceneStatistics.h"
#include "Src/Diorel/Core/SceneConfig.h"
#include "Src/Diorel/Core/Infrastructure/SceneEntity.h"
#include "Src/Diorel/Core/ISceneRuntime.h"
#include "Src/Diorel/Core/SceneLifecycleStrategy.h"
#include "Src/Diorel/Core/SceneObject.h"
#include "Src/Diorel/Scripting/Binder.h"
#include "Src/Diorel/Scripting/Duk/JavaScriptEngine.h"
#include "Src/Diorel/Scripting/ScriptManager.h"
#include "Src/Diorel/Core/Serialization/SerializationSystem.h"
#include "Src/Diorel/Scripting/Visibility.h"
#include "Src/Diorel/Core/Serialization/Factory.h"
#include "Src/Diorel/Core/Time.h"
#include "Src/Diorel/Core/TypedEntityList.h"
#include "Src/Diorel/Core/internal/AssetManager.h"
#include "Src/Diorel/Core/ScriptScene.h"

namespace BV::Diorel {

Scene::Scene(std::shared_ptr<LensContext> lensContext) : lensContext_(std::move(lensContext)) {
    // Without the composition root's runtime a scene has no system bindings, render targets
    // or graphics: it fails here, naming what is missing, rather than half-working later.
    const ISceneRuntime& runtime = DiorelContext::runtime();
    // Made before the graphics and the systems, since entityRegistryOf dereferences it without a
    // check.
    entityRegistry_ = std::make_shared<Infrastructure::TypedEntityList>();
    // Until another version is set, the scene counts as exported by the running core.
    setExporterCoreVersion(Environment::coreVersion());
    sceneConfig_ = std::make_shared<Infrastructure::SceneConfig>();
    // Of the back end whose shared resources are current now: the host makes its scene in
    // its lens's session.
    graphics_ = runtime.makeGraphics(*this);
    // The processor keeps a reference to this record, so the record is made first and must not be
    // replaced on its own.
    statistics_ = std::make_unique<Profiling::SceneStatistics>();
    statisticsProcessor_ = std::make_unique<Profiling::SceneStatisticsProcessor>(this, *statistics_);
    lensLifecycleMode_ = LensLifecycleMode::Legacy;
    lifecycleStrategy_ = Infrastructure::SceneLifecycleStrategy::createLegacy(this);
    // Comes last because the system makers receive this scene and may use the members set above.
    initSystems();
}

void Scene::initSystems() {
    // A lens without a setter of its own has none, rather than one that fails when called.
    BV::ScriptManager::ExecutionContextFactory executionContextSetter;
    if (lensContext_ && lensContext_->executionContextSetter)
        executionContextSetter = lensContext_->executionContextSetter;
    scriptManager_ = std::make_unique<BV::ScriptManager>(this, std::move(executionContextSetter));
    // The level is set before bindScript and registerSystems use the binder, as what they add
    // carries visibility levels.
    scriptManager_->getBinder().setLevel(lensContext_ ? lensContext_->visibility
                                                      : Infrastructure::VisibilityLevel::DEFAULT);
    bindScript(scriptManager_->getBinder());
    clock_ = std::make_unique<Time>();
    for (const auto& entry : builtInTables().sceneSystems()) {
        const auto* plugged = pluggedSceneSystem(entry.name);
        // A maker may return null. The null stays in the list, which is why loops over systems_
        // test their entries.
        systems_.push_back(plugged ? (*plugged)(*this) : entry.make(*this));
        const auto& made = systems_.back();
        // Bindings marked whileMaking are entered at once, so that makers further down the table
        // can already find this system in the map.
        if (made)
            enterSystem(made, true);
        // Called for a null system too: some members depend on the position in the table, not on
        // the system itself.
        makeMembersAfter(entry.name, made.get());
    }
    // A table without those entries: the members come after its systems.
    if (!assetManager_)
        assetManager_ = std::make_unique<AssetManager>();
    if (!serializationSystem_)
        makeSerializationSystem();
    // The second pass runs once all systems exist. It enters the remaining bindings and picks out
    // the systems the scene addresses directly; if several match, the last one in the table wins.
    for (const auto& system : systems_) {
        if (!system)
            continue;
        enterSystem(system, false);
        // A borrowed pointer: the system belongs to systems_, so the destructor has to null this
        // when the system goes.
        if (auto* events = dynamic_cast<Events::EventManager*>(system.get()))
            eventManager_ = events;
        if (auto* touch = dynamic_cast<Input::TouchDataProvider*>(system.get()))
            touchDataProvider_ = touch;
        if (system->systemName() == "ScriptSystem")
            scriptSystem_ = dynamic_cast<Serialization::ISerializable*>(system.get());
        if (auto script = std::dynamic_pointer_cast<ScriptScene>(system))
            scriptScene_ = script;
    }
    // Looked up after both passes, since the binding that enters the resource manager may belong
    // to either.
    resourceManager_ = systemMap_.findShared<Resources::ResourceManager>();
    registerSystems(scriptManager_->getBinder());
}

// Ties members to places in the system table: a member is made right after the named system, ready
// for the makers that follow. Moving or renaming one of these entries therefore changes when its
// member appears. The launch parameters are read from the made system, so they are skipped when it
// is null.
void Scene::makeMembersAfter(std::string_view systemName, ISceneSystem* made) {
    if (systemName == "DebugRender")
        assetManager_ = std::make_unique<AssetManager>();
    else if (systemName == "PersistentStorageSystem" && made)
        launchParams_ = DiorelContext::runtime().launchParams(*made);
    else if (systemName == "EmojiSystem")
        makeSerializationSystem();
}

void Scene::makeSerializationSystem() {
    // A host call into the lens's deserialize callback runs with the scene's engine current.
    serializationSystem_ =
        std::make_shared<Serialization::SerializationSystem>([this] { return scriptManager_->setExecutionContext(); });
}

// Called twice per system, with true right after it is made and with false once all are made. Each
// binding names one of the two phases, so it is entered once per system. The runtime's bindings
// come before the plugged ones.
void Scene::enterSystem(const std::shared_ptr<ISceneSystem>& system, bool whileMaking) {
    const auto enter = [&](const SceneSystemBinding& binding) {
        if (binding.whileMaking == whileMaking)
            binding.enter(systemMap_, system);
    };
    for (const auto& binding : DiorelContext::runtime().systemBindings())
        enter(binding);
    // Systems whose classes live above the composition root.
    for (const auto& binding : pluggedSceneSystemBindings())
        enter(binding);
}

Scene::~Scene() {
    DiorelContext::runtime().releaseRenderTargetInputs(*this);
    // Callbacks are dropped while the scene objects still exist, before the destruction below
    // begins.
    if (eventManager_)
        eventManager_->clearCallbacks();
    while (!sceneObjects_.empty()) {
        // A copy of the pointer, not a reference: destroy unlinks the list entry, and the object
        // has to stay alive until the comparison below.
        auto first = sceneObjects_.front();
        first->destroy();
        // Every destroy unlinks its object; stop rather than spin if one ever does not.
        if (!sceneObjects_.empty() && sceneObjects_.front() == first)
            break;
    }
    // The named systems and members go in a fixed order; a session system ends its
    // sessions with peers outside the lens first. A type's entry empties once its system
    // is gone; one a script still holds stays reachable until the script engine lets it go.
    const auto release = [this](std::initializer_list<std::string_view> names) {
        for (std::string_view name : names) {
            auto found = std::find_if(systems_.begin(), systems_.end(),
                                      [name](const auto& system) { return system && system->systemName() == name; });
            if (found == systems_.end())
                continue;
            // Moved out and erased before it is released, so the system's own teardown finds
            // systems_ without it. Names that are not in the list are skipped.
            std::shared_ptr<ISceneSystem> system = std::move(*found);
            systems_.erase(found);
            if (auto* sessions = dynamic_cast<ISessionSystem*>(system.get()))
                sessions->leaveAll();
        }
    };
    release({"InternalFramesSystem", "FreezeFrameSystem", "TextInputSystem", "EmojiSystem", "FriendSystem",
             "AvatoonSystem", "ParticlesSystem", "MultiplayerSystem", "UriSystem", "SceneIntelligenceSystem",
             "AssetSystem", "PersistentStorageSystem"});
    // Obtained from PersistentStorageSystem in makeMembersAfter, and dropped right after that
    // system is released.
    launchParams_.reset();
    release({"DeviceInfoSystem", "QuorpablesSystem"});
    lifecycleStrategy_.reset();
    retiredStrategy_.reset();
    release({"HapticFeedbackSystem", "LensDataSystem", "LocationSystem", "WeatherSystem"});
    graphics_.reset();
    physicsWorld_.reset();
    release({"BulletPhysicsResolver"});
    clock_.reset();
    release({"DebugRender", "LocalizationSystem", "DrawingSystem2D", "ObjectTrackingSystem"});
    // The host may hold the serialization system past the scene: it no longer reaches the lens.
    if (serializationSystem_)
        serializationSystem_->detach();
    serializationSystem_.reset();
    release({"UserContextSystem", "EventManager"});
    eventManager_ = nullptr;
    // The script manager goes after the event manager and before ScriptSystem; the steps above can
    // still count on it.
    scriptManager_.reset();
    release({"ScriptSystem"});
    scriptSystem_ = nullptr;
    renderOutput_.reset();
    previewOutput_.reset();
    overlayOutput_.reset();
    sceneConfig_.reset();
    assetManager_.reset();
    statisticsProcessor_.reset();
    // The other systems in reverse order of creation, then the members in reverse order.
    touchDataProvider_ = nullptr;
    // Popped one by one from the back because a vector does not promise an order when it destroys
    // its elements itself.
    while (!systems_.empty())
        systems_.pop_back();
}

void Scene::clear() {
    // A running step is still inside the strategy, which would be replaced below, and may be
    // walking the objects about to be destroyed.
    if (strategyDepth_ > 0)
        throw Exception("A scene cannot be cleared while a lifecycle step runs");
    if (eventManager_)
        eventManager_->clearCallbacks();
    while (!sceneObjects_.empty()) {
        auto first = sceneObjects_.front();
        first->destroy();
        // Stricter than the destructor, which breaks off here: a scene meant for reuse must not go
        // on with an object left in it.
        if (!sceneObjects_.empty() && sceneObjects_.front() == first)
            throw Exception("A scene object outlived its destruction");
    }
    // The systems themselves stay; those with sessions just leave them.
    for (const auto& system : systems_)
        if (auto* sessions = dynamic_cast<ISessionSystem*>(system.get()))
            sessions->leaveAll();
    // The flag goes first, so that components unlinked while the list empties are not added to the
    // list being cleared.
    flags_ &= static_cast<uint8_t>(~FLAG_DEFERRED_RELEASE);
    deferredReleases_.clear();
    physicsWorld_.reset();
    renderOutput_.reset();
    previewOutput_.reset();
    overlayOutput_.reset();
    sceneConfig_->resetFileSettings();
    setExporterCoreVersion(Environment::coreVersion());
    inSceneUpdateOrder_ = 0;
    sceneObjectNameCounter_ = 0;
    componentNameCounter_ = 0;
    // Raised rather than set to zero, so a revision remembered from before the clear does not
    // match the emptied scene.
    ++componentsRevision_;
    // Any waiting change is dropped; as no step is running, the call below installs the Legacy
    // strategy at once.
    strategyChangePending_ = false;
    retiredStrategy_.reset();
    setLensLifecycleMode(LensLifecycleMode::Legacy);
    sceneFilePath_.clear();
    fileReadStarted_ = false;
}

void Scene::setExporterCoreVersion(int32_t version) {
    // Made once and then updated in place, so whoever shares the object sees the new version.
    if (!coreVersionChecks_)
        coreVersionChecks_ = std::make_shared<Infrastructure::CoreVersionChecks>();
    coreVersionChecks_->coreVersion = version;
    exporterCoreVersion_ = version;
}

void Scene::installStrategy(LensLifecycleMode mode) {
    switch (mode) {
        case LensLifecycleMode::Legacy:
            lifecycleStrategy_ = Infrastructure::SceneLifecycleStrategy::createLegacy(this);
            break;
        case LensLifecycleMode::Fixed:
            lifecycleStrategy_ = Infrastructure::SceneLifecycleStrategy::createFixed(this);
            break;
        case LensLifecycleMode::SceneSubtree:
            lifecycleStrategy_ = Infrastructure::SceneLifecycleStrategy::createSceneSubtree(this);
            break;
        // An unknown mode leaves the present strategy installed.
        default: break;
    }
}

void Scene::setLensLifecycleMode(LensLifecycleMode mode) {
    // The mode is recorded at once even when the strategy has to wait. If a step sets Fixed and
    // then SceneSubtree, only SceneSubtree is installed when it ends.
    lensLifecycleMode_ = mode;
    if (strategyDepth_ > 0) {
        // Replacing the strategy now would destroy it under its own walk.
        strategyChangePending_ = true;
        return;
    }
    installStrategy(mode);
}

void Scene::applyPendingStrategy() {
    if (!strategyChangePending_ || strategyDepth_ > 0)
        return;
    strategyChangePending_ = false;
    installStrategy(lensLifecycleMode_);
}

// Runs one lifecycle step on the current strategy and counts how deeply steps are nested. If an
// outer step at depth 1 starts another at depth 2, a change requested inside stays pending when
// the inner one returns to 1 and is installed when the outer one returns to 0.
template <typename F>
void Scene::runStrategy(F&& step) {
    applyPendingStrategy();
    // Counts down in a destructor so that a throwing step also lowers the depth; otherwise clear
    // would refuse and strategy changes would wait from then on.
    struct Depth {
        Scene* scene;
        ~Depth() {
            --scene->strategyDepth_;
            scene->applyPendingStrategy();
        }
    } depth{this};
    ++strategyDepth_;
    step(*lifecycleStrategy_);
}

void Scene::turnOn() {
    // Done before the strategy runs, as the step may call into scripts.
    if (scriptManager_)
        scriptManager_->setCurrentStorage();
    runStrategy([](Infrastructure::SceneLifecycleStrategy& s) { s.turnOn(); });
}

void Scene::timeStart() {
    if (scriptManager_)
        scriptManager_->setCurrentStorage();
    runStrategy([](Infrastructure::SceneLifecycleStrategy& s) { s.timeStart(); });
}

void Scene::turnOff() {
    if (scriptManager_)
        scriptManager_->setCurrentStorage();
    // A failing turn-off callback of the freeze frame still lets the components turn off;
    // its error follows.
    std::exception_ptr freezeFrameError;
    for (const auto& system : systems_) {
        try {
            if (system)
                system->sceneTurningOff();
        } catch (...) {
            // The first error is kept and the remaining systems are still told. If the strategy's
            // own turnOff throws, that error leaves instead of this one.
            if (!freezeFrameError)
                freezeFrameError = std::current_exception();
        }
    }
    runStrategy([](Infrastructure::SceneLifecycleStrategy& s) { s.turnOff(); });
    if (freezeFrameError)
        std::rethrow_exception(freezeFrameError);
}

void Scene::processVideoRecording() {
    runStrategy([](Infrastructure::SceneLifecycleStrategy& s) { s.processVideoRecording(); });
}

// With refresh the resource figures are measured again first; without it they are as old as the
// last measurement. The reference is to the live record, which later updates change.
const Profiling::SceneStatistics& Scene::getStatistics(bool refresh) {
    if (refresh)
        statisticsProcessor_->updateResourcesInfo();
    return *statistics_;
}

void Scene::update() {
    // The clock advances before the strategy runs, so the whole update sees the new frame's time.
    clock_->nextUpdateFrame();
    if (scriptManager_)
        scriptManager_->setCurrentStorage();
    statisticsProcessor_->beginSceneUpdate();
    struct End {
        Profiling::SceneStatisticsProcessor& processor;
        // Closes the measurement even when the step throws; otherwise the next beginSceneUpdate
        // would find the last update still open.
        ~End() { processor.endSceneUpdate(); }
    } end{*statisticsProcessor_};
    runStrategy([](Infrastructure::SceneLifecycleStrategy& s) { s.update(); });
}

std::shared_ptr<SceneObject> Scene::addSceneObject(const BV::uid& id, const std::string& name) {
    auto object = std::make_shared<SceneObject>(id);
    initSceneObject(object);
    // The counter moves on for unnamed objects alone: the first is sceneObject_0, the next
    // sceneObject_1, whatever named ones come between. Uniqueness is not checked.
    if (name.empty())
        object->setName("sceneObject_" + std::to_string(sceneObjectNameCounter_++));
    else
        object->setName(name);
    return object;
}

void Scene::initSceneObject(const std::shared_ptr<SceneObject>& object) {
    // The object has to be linked first, because it is given the guard that later unlinks it.
    auto handle = registerSceneObject(object);
    object->init(this, std::move(handle));
}

Common::Detail::GuardPtr Scene::registerSceneObject(const std::shared_ptr<SceneObject>& object) {
    // The guard keeps this position, so the container must leave iterators valid while other
    // entries come and go, as a linked list does. The guard also holds the scene's pointer and
    // must not run after the scene is gone.
    auto entry = sceneObjects_.insert(sceneObjects_.end(), object);
    return Common::Detail::makeGuard([this, entry] {
        // Unlink first, release after: the object may be deleted with this reference.
        auto released = std::move(*entry);
        sceneObjects_.erase(entry);
    });
}

Common::Detail::GuardPtr Scene::registerComponent(const std::shared_ptr<Component>& component) {
    auto entry = components_.insert(components_.end(), component);
    ++componentsRevision_;
    return Common::Detail::makeGuard([this, entry] {
        auto released = std::move(*entry);
        components_.erase(entry);
        // Raised on adding and on removing, so code that remembers the number can tell that the
        // list has changed.
        ++componentsRevision_;
        // While releases are deferred the component is unlinked at once but kept alive here;
        // otherwise this reference is dropped when the guard's function ends.
        if (flags_ & FLAG_DEFERRED_RELEASE)
            deferredReleases_.push_back(std::move(released));
    });
}

// A flag, not a counter: the first end call finishes the deferral, however many begin calls came
// before.
void Scene::beginDeferredComponentRelease() { flags_ |= FLAG_DEFERRED_RELEASE; }

void Scene::endDeferredComponentRelease() {
    // Each component is taken off the list before it is released, and the flag stays set, so
    // whatever its release unlinks is appended and handled too. With A and B waiting, releasing B
    // may add C; then C goes, then A.
    while (!deferredReleases_.empty()) {
        auto last = std::move(deferredReleases_.back());
        deferredReleases_.pop_back();
    }
    flags_ &= static_cast<uint8_t>(~FLAG_DEFERRED_RELEASE);
}

// Searches in order of registration, children included; of several objects with one name the first
// is returned, and null when there is none.
std::shared_ptr<SceneObject> Scene::find(const std::string& name) const {
    for (const auto& object : sceneObjects_)
        if (object->getName() == name)
            return object;
    return nullptr;
}

// Returns the roots only, as a new list in order of registration; objects with a parent are left
// out.
std::vector<std::shared_ptr<SceneObject>> Scene::getSceneObjects() const {
    std::vector<std::shared_ptr<SceneObject>> roots;
    for (const auto& object : sceneObjects_)
        if (!object->hasParent())
            roots.push_back(object);
    return roots;
}

namespace {
bool fromRenderTarget(const std::shared_ptr<Primitives::Texture>& texture) {
    return texture && DiorelContext::runtime().isRenderTargetTexture(*texture);
}
}  // namespace

void Scene::setRenderOutput(const std::shared_ptr<Primitives::Texture>& texture) {
    // Unlike the preview and overlay outputs, this one cannot be cleared by passing null. The
    // checks come before the assignment, so a refused texture leaves the former output in place.
    if (!texture)
        throw Exception("RenderOutput cannot be null.");
    if (!fromRenderTarget(texture))
        throw Exception("RenderOutput can be only texture from camera.");
    renderOutput_ = texture;
}

void Scene::setPreviewOutput(const std::shared_ptr<Primitives::Texture>& texture) {
    if (texture && !fromRenderTarget(texture))
        throw Exception("LiveTarget can be only texture from camera or null.");
    previewOutput_ = texture;
}

void Scene::setOverlayOutput(const std::shared_ptr<Primitives::Texture>& texture) {
    if (texture && !fromRenderTarget(texture))
        throw Exception("Overlay can be only texture from camera or null.");
    overlayOutput_ = texture;
}

Infrastructure::SceneInfrastructure* Scene::getSceneInfrastructure() {
    // Made on first request and kept by the scene; the caller gets a borrowed pointer.
    if (!sceneInfrastructure_)
        sceneInfrastructure_ = std::make_unique<Infrastructure::SceneInfrastructure>();
    return sceneInfrastructure_.get();
}

bool Scene::canCreate(std::string_view typeName) const {
    auto* context = DiorelContext::current();
    int32_t level = lensContext_ ? lensContext_->visibility : Infrastructure::VisibilityLevel::DEFAULT;
    // False without a current context. Otherwise the answer depends on the lens's visibility
    // level, so two lenses may differ on the same type.
    return context && context->getFactory().hasActivator(typeName, level);
}

// The limit lives in the script engine's interrupt context, which enforces it.
float Scene::getJsExecutionTimeLimit() const {
    const JavaScriptEngine* engine = scriptManager_ ? scriptManager_->getEngine().get() : nullptr;
    return engine ? engine->getInterruptContext().timeLimit : dukglue::ScriptBudget::TIME_LIMIT;
}

void Scene::setJsExecutionTimeLimit(float seconds) {
    // Without an engine the value is dropped, and the getter goes on returning the default limit.
    if (JavaScriptEngine* engine = scriptManager_ ? scriptManager_->getEngine().get() : nullptr)
        engine->getInterruptContext().timeLimit = seconds;
}

void Scene::updateCameraAndBackgroundTexture(std::shared_ptr<TextureWithTransform> camera,
                                             std::shared_ptr<TextureWithTransform> background) {
    cameraTexture_ = std::move(camera);
    backgroundTexture_ = std::move(background);
}

const std::shared_ptr<Resources::CameraTextureProvider>& Scene::getCameraTextureProvider() {
    // Made on first use, so scenes that never ask for it do not have one.
    if (!cameraTextureProvider_)
        cameraTextureProvider_ = DiorelContext::runtime().makeCameraTextureProvider(*this);
    return cameraTextureProvider_;
}

uint32_t Scene::getTrackingRequirements() const {
    // The event manager's (one of the systems) included.
    uint32_t requirements = 0u;
    for (const auto& system : systems_)
        if (system)
            requirements |= system->sceneTrackingRequirements();
    return requirements;
}

void Scene::updateTrackingParameters(TrackingParameters& parameters) const {
    // The event manager's events first: it comes before the tracking system in the table.
    for (const auto& system : systems_)
        if (system)
            system->updateSceneTrackingParameters(parameters);
}

std::shared_ptr<Serialization::ISerializationSystem> Scene::getSerializationSystem() const {
    return serializationSystem_;
}

Rendering::IGraphics* Scene::getGraphics() { return graphics_.get(); }

}  // namespace BV::Diorel

namespace BV::Diorel::Infrastructure {
// The scene must not be null and must already have its registry, which the constructor makes
// early.
TypedEntityList& SceneEntity::entityRegistryOf(Scene* scene) { return *scene->getEntityRegistry(); }
}  // namespace BV::Diorel::Infrastructure
