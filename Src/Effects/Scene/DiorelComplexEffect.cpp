/*
 * Runs a scene-file lens by passing the engine's calls on to a host that owns the scene. The
 * constructor builds the lens context and the host, then connects hints, touch, storage and the
 * lens API to the scene. The scene file itself is loaded later, in didInitialize. For each frame
 * applyInternal initializes the effect, checks that it is on and lets the host draw. Access to the
 * scene goes through getDiorelScene, whose null result the callers here check for.
 */
#include "Src/Effects/Scene/DiorelComplexEffect.h"

#include "Src/Common/IO/FileInfo.h"
#include "Src/Diorel/Infrastructure/LensInfo.h"
#include "Src/Diorel/Infrastructure/AudioChainSystem.h"

#include "Src/Common/Exceptions.h"
#include "Src/Common/LensApiBinding.h"
#include "Src/Common/Environment.h"
#include "Src/Common/Log.h"
#include "Src/Diorel/Core/SceneConfig.h"
#include "Src/Diorel/Infrastructure/ClientInterfaceSystem.h"
#include "Src/Diorel/Core/LensContext.h"
#include "Src/Diorel/Core/Scene.h"
#include "Src/Diorel/Infrastructure/HintsSystem.h"
#include "Src/Diorel/Infrastructure/LensDataSystem.h"
#include "Src/Diorel/Infrastructure/PersistentStorageSystem.h"
#include "Src/Diorel/Scripting/ScriptManager.h"
#include "Src/Effects/HapticFeedbackManager.h"
#include "Src/Effects/HintsManager.h"
#include "Src/Diorel/Infrastructure/SceneSystems.h"
#include "Src/Diorel/Infrastructure/TouchSystem.h"
#include "Src/Diorel/Core/Input/TouchDataProvider.h"
#include "Src/Effects/HostDelegates.h"
#include "Src/Common/RecordingState.h"
#include "Src/Effects/Scene/DiorelHost.h"
#include "Src/Effects/Scene/LensExecutionScope.h"
#include "Src/Effects/TouchRouting.h"

#include <cctype>

namespace BV::Diorel::Infrastructure {

namespace {
// Gives the lower-case text after the last dot of the file name: "a/Scene.SCN" gives "scn". A dot
// before the last slash belongs to a folder, so "a.b/scene" gives an empty text.
std::string lowerExtension(const std::string& path) {
    auto slash = path.find_last_of("/\\");
    auto dot = path.find_last_of('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
        return {};
    std::string extension = path.substr(dot + 1);
    // std::tolower is undefined for negative values other than EOF, so each char goes through
    // unsigned char.
    for (char& c : extension)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return extension;
}

// Either bit is enough, as hasAudioInput tests for any overlap with this mask.
constexpr std::uint32_t AUDIO_REQUIREMENTS = 0x80 | 0x400000;
// The recording state whose recording takes the lens's sound.
constexpr auto AUDIO_RECORDING_STATE = static_cast<std::uint8_t>(RecordingState::Video);
}  // namespace

DiorelComplexEffect::DiorelComplexEffect(const ComplexEffectInitialData& data)
    : ComplexEffect(data), rootPath_(data.lensPath), scenePath_(data.configPath) {
    // The lens context takes its back end from the lens information, so it is read first.
    lensInfo_ = std::make_unique<LensInfo>(IO::FileInfo::constructFromPath(rootPath_, 2));
    // Has to be set before configureScene, which hands it to the scene's touch system.
    setTouchManager(std::make_shared<TouchManager>());
    // host_ stays null until the host is fully built, so getDiorelScene returns null during this
    // call.
    host_ = std::make_unique<DiorelHost>(getLensContext());
    configureScene(getDiorelScene());
    installSceneServices();
    bindLensApi();
    BV_LOG_INFO("[Diorel] DiorelComplexEffect started loading lens with id %s\n", lensId.c_str());
}

// The members go in reverse order of declaration: the paths, the binding, the lens
// information, the lens context, then the host with its scene.
DiorelComplexEffect::~DiorelComplexEffect() = default;

void DiorelComplexEffect::installSceneServices() {
    Scene* scene = getDiorelScene();
    if (!scene)
        return;
    // The scene's storage keeps the lens's data between runs in place of the default manager.
    if (auto storage = scene->getSharedSystem<Infrastructure::PersistentStorageSystem>())
        replacePersistenceManager(std::move(storage));
    clientInterfaceSystem = scene->getSharedSystem<Infrastructure::ClientInterfaceSystem>();
}

// The execution scope covers only the scene's construction and has ended when configureScene runs.
// The scene uses the same lens context as the host's, but the host is not told of it and the
// caller holds the result.
std::shared_ptr<Scene> DiorelComplexEffect::createScene() {
    const auto& lensContext = getLensContext();
    std::shared_ptr<Scene> scene;
    {
        LensExecutionScope scope(*lensContext);
        scene = std::make_shared<Scene>(lensContext);
    }
    configureScene(scene.get());
    return scene;
}

// Without a delegate, a factory or a scene the binding stays null. A scene without a script
// manager still gets one, with a null engine.
void DiorelComplexEffect::bindLensApi() {
    auto delegate = lensApiBindingDelegate().lock();
    auto factory = delegate ? delegate->getFactory() : nullptr;
    Scene* scene = getDiorelScene();
    if (!factory || !scene)
        return;
    auto* scripts = scene->getScriptManager();
    lensApiBinding_ = factory->createBinding(lensId, *scene, scripts ? scripts->getEngine().get() : nullptr);
}

// The constructor calls this to build the host, so the context comes to exist before host_ does.
// The haptic manager is installed once, together with the context.
const std::shared_ptr<LensContext>& DiorelComplexEffect::getLensContext() {
    if (!lensContext_) {
        lensContext_ = LensContext::create(this, rootPath_);
        setHapticFeedbackManager(std::make_unique<HapticFeedbackManager>(lensId));
        lensContext_->visibility = visibility;
    }
    return lensContext_;
}

std::uint32_t DiorelComplexEffect::getTrackingRequirment() const { return host_->getTrackingRequirement(); }

void DiorelComplexEffect::updateTrackingParameters(TrackingParameters& parameters) const {
    host_->updateTrackingParameters(parameters);
}

bool DiorelComplexEffect::hasAudioInput() { return (host_->getTrackingRequirement() & AUDIO_REQUIREMENTS) != 0; }

// A chain without effects does not count by itself; the answer then rests on the tracking
// requirement.
bool DiorelComplexEffect::hasAudioEffects() {
    Scene* scene = getDiorelScene();
    auto* chain = scene ? scene->getSystem<Infrastructure::AudioChainSystem>() : nullptr;
    return (chain && !chain->empty()) || hasAudioInput();
}

// Only a change into or out of the audio recording state reaches the audio chain. Setting that
// state twice, or moving between two other states, just updates the base class.
void DiorelComplexEffect::setRecordingState(std::uint8_t state) {
    // Read before the base class call below takes the new state, or the change could not be seen.
    const bool wasRecording = getRecordingState() == AUDIO_RECORDING_STATE;
    ComplexEffect::setRecordingState(state);
    const bool recording = state == AUDIO_RECORDING_STATE;
    if (wasRecording == recording)
        return;
    if (recording)
        onRecordingStarted();
    else
        onRecordingStopped();
}

void DiorelComplexEffect::onRecordingStarted() {
    Scene* scene = getDiorelScene();
    if (auto* chain = scene ? scene->getSystem<Infrastructure::AudioChainSystem>() : nullptr)
        chain->onRecordingStarted();
}

void DiorelComplexEffect::onRecordingStopped() {
    Scene* scene = getDiorelScene();
    if (auto* chain = scene ? scene->getSystem<Infrastructure::AudioChainSystem>() : nullptr)
        chain->onRecordingStopped();
}

Rendering::IRenderer* DiorelComplexEffect::getRenderer() const { return host_ ? host_->getRenderer() : nullptr; }

Scene* DiorelComplexEffect::getDiorelScene() const { return host_ ? host_->getScene().get() : nullptr; }

std::int32_t DiorelComplexEffect::getDeviceClass() const {
    return static_cast<std::int32_t>(Environment::deviceClass());
}

bool DiorelComplexEffect::isDirtyOnlyRenderingEnabled() const {
    Scene* scene = getDiorelScene();
    // The conditional yields a temporary, which the const reference keeps alive to the end of the
    // method.
    const auto& config = scene ? scene->getSceneConfig() : nullptr;
    return config && config->getEnableDirtyOnlyRendering();
}

bool DiorelComplexEffect::getMetalSupported() const { return lensInfo_ && lensInfo_->metalSupported; }

std::int32_t DiorelComplexEffect::getGraphicsApi() const {
    // A host implies a lens context, since the constructor makes the one from the other, so
    // lensContext_ needs no check of its own.
    if (!host_)
        fail("host should not be null");
    return lensContext_->graphicsApi;
}

// Both path checks come before the host loads anything. The extension is compared in lower case,
// so "Scene.SCN" is accepted.
void DiorelComplexEffect::didInitialize() {
    if (scenePath_.empty())
        fail("DiorelComplexEffect::scriptName cannot be empty!");
    if (lowerExtension(scenePath_) != "scn")
        // The exception adds the "[Diorel] " prefix itself.
        throw LensSideException("Unknown scene file type.");
    host_->loadFile(scenePath_);
}

void DiorelComplexEffect::configureScene(Scene* scene) {
    if (!scene)
        return;
    // Each configured scene gets a new manager, and hintsManager_ then refers to the latest one.
    hintsManager_ = std::make_shared<HintsManager>(hintsDelegate());
    if (auto* hints = scene->getSystem<Infrastructure::HintsSystem>())
        hints->setHintsManager(hintsManager_);
    if (TouchSystem* touch = findTouchSystem(*scene))
        touch->setTouchManager(getTouchManager());
}

// The data is dropped when there is no scene or the scene has no lens data system.
void DiorelComplexEffect::setLensData(const std::unordered_map<std::string, Any>& data) {
    if (Scene* scene = getDiorelScene(); scene && scene->getSystem<Infrastructure::LensDataSystem>())
        scene->getSystem<Infrastructure::LensDataSystem>()->setLensData(data);
}

// Asks the host until it first says yes, then remembers that: nothing here resets
// resourcesLoaded_, so later calls return at once. Before initialization the answer is no without
// asking the host.
bool DiorelComplexEffect::checkIfResourcesLoaded() {
    if (resourcesLoaded_)
        return true;
    if (!isInitialized() || !host_->checkIfResourcesLoaded()) {
        BV_LOG_INFO("[Diorel] DiorelComplexEffect skipping frame as not all textures are loaded yet.\n");
        return false;
    }
    resourcesLoaded_ = true;
    return true;
}

void DiorelComplexEffect::didTurnOn(const Size<std::uint32_t>& size, const TrackingData* trackingData) {
    // Starting from zero makes applyInternal report the loaded resources again after each turning
    // on.
    appliedFrames_ = 0;
    host_->turnOn(size, trackingData);
    if (auto delegate = effectLifeCycleDelegate().lock())
        delegate->onEffectTurnedOn(*this);
}

// The delegate is told last, once the host and the base class have finished turning off.
void DiorelComplexEffect::didTurnOff() {
    host_->turnOff();
    ComplexEffect::didTurnOff();
    if (auto delegate = effectLifeCycleDelegate().lock())
        delegate->onEffectTurnedOff(*this);
}

void DiorelComplexEffect::warmUpDraws(const EffectInput& input) {
    if (host_ && isTurnedOn())
        host_->warmUpDraws(input);
}

MultipleTextureOutput DiorelComplexEffect::applyInternal(const EffectInput& input, TrackingData* trackingData) {
    Size<int> resolution = input.getInputResolution();
    // Comes before the assertion, which needs the effect to be on by then.
    initialize({static_cast<std::uint32_t>(resolution.width), static_cast<std::uint32_t>(resolution.height)});
    mAssert(isTurnedOn(), "");
    // True on the second frame after turning on: the first frame sees 0 and raises it to 1, the
    // second sees 1 and makes the call, the third sees 2.
    if (appliedFrames_ == 1)
        onResourcesLoaded();
    MultipleTextureOutput output = host_->apply(input, trackingData);
    // Counted only after the host has returned, so a frame that throws does not count.
    ++appliedFrames_;
    return output;
}

}  // namespace BV::Diorel::Infrastructure
