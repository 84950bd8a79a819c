/*
 * Carries a lens from construction through initialize, turnOn and apply to turnOff, and leaves the
 * lens-specific work to virtual hooks. The flags initialized_ and turnedOn_ make repeated calls
 * harmless: a second initialize can only resize, and turnOn and turnOff return when there is
 * nothing to change. Initialization, turning on and off and drawing a frame run inside
 * inRandomContext, so random numbers drawn there come from the lens's own generator. The delegate
 * getters ask the effects manager when the effect has one; otherwise they answer from what the
 * constructor was given, or with an empty pointer.
 */
#include "Src/Effects/ComplexEffect.h"

#include "Src/Common/AnalyticsManager.h"
#include "Src/Common/BrevantCoreContext.h"
#include "Src/Common/ExceptionBase.h"
#include "Src/Common/FileUtils.h"
#include "Src/Common/Log.h"
#include "Src/Common/Profiling/ProfilingEngine.h"
#include "Src/Common/Profiling/ProfilingFilter.h"
#include "Src/Common/Profiling/ProfilingMarkerScope.h"
#include "Src/Common/Randomizer.h"
#include "Src/Common/TimeMachine.h"
#include "Src/Common/Utils.h"
#include "Src/Diorel/Core/Scene.h"
#include "Src/Diorel/Primitives/ResourceManager.h"
#include "Src/Avatoon/AvatoonManager.h"
#include "Src/Effects/HapticFeedbackManager.h"
#include "Src/Common/ClientInterfaceManager.h"
#include "Src/Effects/LaunchData.h"
#include "Src/Effects/HostDelegates.h"
#include "Src/Effects/PersistenceManager.h"
#include "Src/OpenGL/Textures/ResourceManager.h"
#include "Src/Tracking/TrackingData.h"

#include <algorithm>
#include <atomic>
#include <limits>

namespace BV {

namespace {
// Keeps a lens's generator on the thread's stack while it lives.
class RandomContextGuard final : public Common::Detail::GuardBase {
public:
    // The generator stays pushed for as long as scope_ lives, so destroying the guard is what pops
    // it.
    explicit RandomContextGuard(Randomizer::ReproducibleGeneratorScope scope) : scope_(std::move(scope)) {}

private:
    Randomizer::ReproducibleGeneratorScope scope_;
};

}  // namespace

ComplexEffect::ComplexEffect(const ComplexEffectInitialData& data)
    : applyOrder(data.applyOrder),
      lensId(data.effectId),
      visibility(data.visibility),
      waitForResources(data.contextFlag),
      launchMetadata(data.launchData),
      effectsManagerDelegate_(data.effectsManagerDelegate),
      pathAccessor_(data.pathAccessor),
      configPath_(data.configPath),
      lensPath_(data.lensPath),
      generator_(Randomizer::makeReproducibleGenerator(data.seed)) {
    setUpServices();
    if (effectsManagerDelegate_) {
        // Only a bare pointer is kept, so the effect has no share in the lifetime of the region
        // system.
        auto regions = effectsManagerDelegate_->getScreenRegionSystem();
        screenRegionSystem = regions.get();
    }
}

ComplexEffect::ComplexEffect(EffectDelegates delegates, std::shared_ptr<IEffectDelegateSource> source,
                             std::optional<std::uint32_t> seed)
    : delegates_(std::move(delegates)),
      delegateSource_(std::move(source)),
      generator_(Randomizer::makeReproducibleGenerator(seed)) {
    setUpServices();
}

// Defined here, where the managers held by unique_ptr are complete types; the header only
// forward-declares them and could not destroy them.
ComplexEffect::~ComplexEffect() = default;

// Both constructors call this last, because the services take lensId and the delegates, which must
// be set by then.
void ComplexEffect::setUpServices() {
    hapticFeedbackManager_ = std::make_unique<HapticFeedbackManager>(lensId);
    // The avatar delegate is taken once, now: one the host sets later reaches only newer lenses.
    auto avatoonDelegate = effectsManagerDelegate_ ? effectsManagerDelegate_->avatoonDelegate() : delegates_.avatoon;
    // The resource manager is handed over as a function because localResourceManager_ is still
    // empty at this point. Reading the member at each call also picks up a manager set later
    // through setLocalResourceManager.
    ownAvatoonManager_ = std::make_unique<AvatoonManager>([this] { return localResourceManager_; }, avatoonDelegate);
    avatoonManager = ownAvatoonManager_.get();
    ownClientInterfaceManager_ = std::make_unique<ClientInterfaceManager>(lensId);
    clientInterfaceManager = ownClientInterfaceManager_.get();
    persistenceManager_ = std::make_shared<PersistenceManager>(lensId);
    localResourceManager_ = std::make_shared<EffectResourceManager>();
    // From the profiler's own id counter: never 0 (no session) and never a scope's id.
    statsId_ = ProfilingEngine::getGlobal().drawAsyncId();
    createdAt_ = TimeMachine::_getAbsoluteTime();
    // The function captures the shared generator and not this effect, so a copy of it keeps
    // working after the effect is destroyed.
    executionContextSetter = [generator = generator_]() -> Common::Detail::GuardPtr {
        return std::make_unique<RandomContextGuard>(Randomizer::setReproducibleGeneratorInternal(generator));
    };
}

// The previous manager is destroyed here, so pointers obtained earlier from
// getHapticFeedbackManager no longer hold.
void ComplexEffect::setHapticFeedbackManager(std::unique_ptr<HapticFeedbackManager> manager) {
    hapticFeedbackManager_ = std::move(manager);
}

void ComplexEffect::setLocalResourceManager(std::shared_ptr<IEffectResourceManager> manager) {
    // initialized_ becomes true only after didInitialize returns, so a lens kind may still swap
    // the manager from inside that hook.
    if (initialized_)
        throw Exception("N\\A");
    localResourceManager_ = std::move(manager);
}

Common::Detail::GuardPtr ComplexEffect::enterRandomContext() const { return executionContextSetter(); }

// The scope outlives the call to step and is also released when step throws, so the generator
// never stays on the thread's stack. It uses generator_ directly: replacing the public
// executionContextSetter changes enterRandomContext but not the lifecycle hooks.
template <class F>
auto ComplexEffect::inRandomContext(F&& step) {
    auto scope = Randomizer::setReproducibleGeneratorInternal(generator_);
    return step();
}

std::string ComplexEffect::getActualComplexEffectConfigPath(const std::string& lensPath,
                                                            const std::string& configName) {
    if (!configName.empty()) {
        std::string named = lensPath + "/" + configName;
        if (FileUtils::checkFileExist(named))
            return named;
    }
    std::string scene = lensPath + "/scene.scn";
    if (FileUtils::checkFileExist(scene))
        return scene;
    throw Exception("Lens is malformed or empty - no proper lens configuration found.");
}

bool ComplexEffect::isSame(const std::string& effectId, const std::string& lensPath, const std::string& configName,
                           const velmo::lenses::LaunchData* launch) const {
    // The accessor is held, not read: it has to live until the return, while the paths are being
    // checked. A folder with no configuration makes this method throw instead of answering false.
    auto accessor = FileUtils::getPathAccessor(lensPath);
    return getActualComplexEffectConfigPath(lensPath, configName) == configPath_ && effectId == lensId &&
           isSameLaunchData(launchMetadata.get(), launch);
}

bool ComplexEffect::isSame(const std::string& effectId, const std::string& lensPath, const std::string& configName,
                           const std::vector<std::uint8_t>& launchDataBytes) const {
    const auto launch = parseLaunchData(launchDataBytes);
    return isSame(effectId, lensPath, configName, launch.get());
}

// The size is stored before the hook runs, so getSize is already right inside didInitialize. If
// the hook throws, initialized_ stays false and the next call tries again. Later calls reach
// didResize only when the width or height differs.
void ComplexEffect::initialize(const Size<std::uint32_t>& size) {
    if (!initialized_) {
        size_ = size;
        ProfilingMarkerScope scope(ProfilingFilter::NativeCPU->isEnabled(), "ComplexEffect::initialize");
        scope.begin();
        inRandomContext([this] { didInitialize(); });
        initialized_ = true;
        return;
    }
    if (size.width != size_.width || size.height != size_.height) {
        size_ = size;
        didResize(size);
    }
}

void ComplexEffect::turnOn(const Size<std::uint32_t>& size, const TrackingData* trackingData) {
    if (turnedOn_)
        return;
    // Set before the hook, so a nested turnOn returns at once and a turnOff after a throwing hook
    // still does its work. The counters restart with each turn-on, while createdAt_ does not:
    // times logged after a later turn-on still count from construction.
    turnedOn_ = true;
    facesFoundOnPrev_ = 0;
    framesApplied_ = 0;
    inRandomContext([&] { didTurnOn(size, trackingData); });
}

void ComplexEffect::turnOff() {
    if (!turnedOn_)
        return;
    beginTurnOffScope(statsId_);
    // turnedOn_ is cleared by the base didTurnOff, not here. An override that leaves out the base
    // call would keep the lens marked as on, and the next turnOn would do nothing.
    inRandomContext([this] { didTurnOff(); });
}

void ComplexEffect::restart() {
    if (!initialized_)
        return;
    turnOff();
    turnOn();
}

namespace {
// One stop function serves all effects in the process; the atomic lets it be registered on one
// thread and read on another.
std::atomic<ComplexEffect::KeywordDetectionStop> keywordDetectionStop{nullptr};
}  // namespace

void ComplexEffect::registerKeywordDetectionStop(KeywordDetectionStop stop) { keywordDetectionStop.store(stop); }

void ComplexEffect::didTurnOff() {
    onTurnOff();
    if (auto manager = audioAnalysisManager_.lock())
        if (KeywordDetectionStop stop = keywordDetectionStop.load())
            stop(*manager);
    // Pictures handed to the lens (stickers) are the lens's: they go with it. Without a
    // resource manager there are none, and none is made for this.
    if (auto* context = BrevantCoreContext::getContext(false); context && context->resourceManagerSlot())
        context->resourceManagerSlot()->clearMappedImages();
    // The events are cleared only after they have been reported, so the next turn-off does not
    // send them twice. Without a delegate they stay in the manager.
    if (auto delegate = analyticsDelegate().lock(); delegate && analyticsManager_) {
        delegate->reportLensAnalytics(*analyticsManager_, lensId);
        analyticsManager_->cleanCustomEventsMap();
    }
    turnedOn_ = false;
}

void ComplexEffect::onResourcesLoaded() {
    // Reported once in the effect's life, not once per turn-on. The flag is set only when a
    // delegate was there to hear it, so a call made without one can be repeated later.
    if (resourcesLoadedReported_)
        return;
    if (auto delegate = effectLifeCycleDelegate().lock()) {
        delegate->onEffectResourcesLoaded(*this);
        resourcesLoadedReported_ = true;
    }
}

MultipleTextureOutput ComplexEffect::applyInternal(const EffectInput& input, TrackingData*) {
    onApply();
    MultipleTextureOutput output;
    output.firstTexture = input.backgroundTexture;
    return output;
}

void ComplexEffect::warmUpIfRequested(const EffectInput& input) {
    if (!drawWarmUpRequested_)
        return;
    // Cleared before the attempt, so a warm-up that throws is not tried again until someone
    // requests another.
    drawWarmUpRequested_ = false;
    // Only a head start: the lens's frames draw whatever the warm-up did.
    try {
        warmUpDraws(input);
    } catch (const std::exception& error) {
        BV_LOG_WARNING("The lens %s was not warmed up: %s\n", lensId.c_str(), error.what());
    }
}

MultipleTextureOutput ComplexEffect::apply(const EffectInput& input, TrackingData* trackingData) {
    // Counted before the hook, so the lens reads 1 from getFramesApplied during its first frame.
    ++framesApplied_;
    MultipleTextureOutput result = inRandomContext([&] { return applyInternal(input, trackingData); });
    auto faces =
        trackingData ? static_cast<std::uint32_t>(trackingData->faceTrackingData.detectedFaceRects.size()) : 0u;
    // Only changes are reported: face counts of 0, 1, 1, 2 after turn-on give two calls, with 1
    // and with 2. The count is remembered even when there is no delegate, so one that appears
    // later hears of the next change, not of the current number.
    if (auto delegate = expressionsDelegate().lock(); delegate && faces != facesFoundOnPrev_)
        delegate->onFacesFoundChanged(faces);
    facesFoundOnPrev_ = faces;
    if (framesApplied_ == 1 || framesApplied_ == 30) {
        double elapsed = TimeMachine::_getAbsoluteTime() - createdAt_;
        const std::string type = Utils::demangle(typeid(*this).name());
        if (framesApplied_ == 1)
            BV_LOG_INFO("%s LensID: %s, load + turnOn + 1 frame: %f\n", type.c_str(), lensId.c_str(), elapsed);
        else
            BV_LOG_INFO("%s LensID: %s, load + turnOn + 30 frames: %f\n", type.c_str(), lensId.c_str(), elapsed);
    }
    return result;
}

std::weak_ptr<VideoCodecFactory> ComplexEffect::getVideoCodecFactory() const {
    // The manager's answer is final: if it is empty, delegateSource_ is not tried.
    if (effectsManagerDelegate_)
        return effectsManagerDelegate_->videoCodecFactory();
    return delegateSource_ ? delegateSource_->getVideoCodecFactory() : std::weak_ptr<VideoCodecFactory>();
}

std::weak_ptr<GamesClientFactory> ComplexEffect::getGamesClientFactory() const {
    if (effectsManagerDelegate_)
        return effectsManagerDelegate_->gamesClientFactory();
    return delegateSource_ ? delegateSource_->getGamesClientFactory() : std::weak_ptr<GamesClientFactory>();
}

void ComplexEffect::setAnalyticsManager(AnalyticsManager* manager) {
    // The manager is not owned, and null detaches it. It gets the delegate as it is now; a later
    // setEffectsManagerDelegate does not reach it.
    analyticsManager_ = manager;
    if (manager)
        manager->effectsManagerDelegate = effectsManagerDelegate_;
}

void ComplexEffect::replacePersistenceManager(std::shared_ptr<PersistentStorageBase> manager) {
    persistenceManager_ = std::move(manager);
}

// Defines one getter per host delegate. With an effects manager its answer is returned even when
// empty, and the member serves only effects made without a manager.
#define BV_EFFECT_DELEGATE(Type, getter, managerGetter, member) \
    std::weak_ptr<Type> ComplexEffect::getter() const {         \
        if (effectsManagerDelegate_)                            \
            return effectsManagerDelegate_->managerGetter();    \
        return member;                                          \
    }
// Two audio names cross over in this list: audioDelegate asks the manager for diorelAudioDelegate,
// while audioDelegateDeprecated asks for the manager's audioDelegate.
BV_EFFECT_DELEGATE(UriDelegate, uriDelegate, uriDelegate, delegates_.uri)
BV_EFFECT_DELEGATE(CameraDelegate, cameraDelegate, cameraDelegate, delegates_.camera)
BV_EFFECT_DELEGATE(Audio::ISpeakerOutputFactory, getSpeakerOutputFactory, speakerOutputFactory,
                   delegates_.speakerOutputFactory)
BV_EFFECT_DELEGATE(Audio::AudioProcessor, getAudioProcessorDelegate, audioProcessorDelegate, delegates_.audioProcessor)
BV_EFFECT_DELEGATE(DiorelAudioDelegate, audioDelegate, diorelAudioDelegate, delegates_.audio)
BV_EFFECT_DELEGATE(FilterWithAudioDelegate, audioDelegateDeprecated, audioDelegate, delegates_.audioDeprecated)
BV_EFFECT_DELEGATE(HapticFeedbackDelegate, hapticFeedbackDelegate, hapticFeedbackDelegate, delegates_.hapticFeedback)
BV_EFFECT_DELEGATE(PersistenceDelegate, persistenceDelegate, persistenceDelegate, delegates_.persistence)
BV_EFFECT_DELEGATE(CryptographyDelegate, cryptographyDelegate, cryptographyDelegate, delegates_.cryptography)
BV_EFFECT_DELEGATE(DeviceMotionTrackerDelegate, getDeviceMotionTrackerDelegate, deviceMotionTrackerDelegate,
                   delegates_.deviceMotionTracker)
BV_EFFECT_DELEGATE(QuorRecordingDelegate, quorRecordingDelegate, quorRecordingDelegate, delegates_.recording)
BV_EFFECT_DELEGATE(LensDataDelegate, getLensDataDelegate, lensDataDelegate, delegates_.lensData)
BV_EFFECT_DELEGATE(LocalizationDelegate, localizationDelegate, localizationDelegate, delegates_.localization)
BV_EFFECT_DELEGATE(ClientInterfaceDelegate, clientInterfaceDelegate, clientInterfaceDelegate,
                   delegates_.clientInterface)
BV_EFFECT_DELEGATE(RemoteAssetsDelegate, remoteAssetsDelegate, remoteAssetsDelegate, delegates_.remoteAssets)
BV_EFFECT_DELEGATE(Tracking::DataProvider, getOfflineSixDofDataProvider, offlineSixDofDataProvider,
                   delegates_.offlineSixDofDataProvider)
BV_EFFECT_DELEGATE(PlatformTrackingDelegate, platformTrackingDelegate, platformTrackingDelegate,
                   delegates_.platformTracking)
#undef BV_EFFECT_DELEGATE

#define BV_MANAGER_ONLY_DELEGATE(Type, getter)                                                      \
    std::weak_ptr<Type> ComplexEffect::getter() const {                                             \
        return effectsManagerDelegate_ ? effectsManagerDelegate_->getter() : std::weak_ptr<Type>(); \
    }
BV_MANAGER_ONLY_DELEGATE(HintsDelegate, hintsDelegate)
BV_MANAGER_ONLY_DELEGATE(ExpressionsDelegate, expressionsDelegate)
BV_MANAGER_ONLY_DELEGATE(EffectLifeCycleDelegate, effectLifeCycleDelegate)
BV_MANAGER_ONLY_DELEGATE(AnalyticsDelegate, analyticsDelegate)
BV_MANAGER_ONLY_DELEGATE(LensApiBindingDelegate, lensApiBindingDelegate)
#undef BV_MANAGER_ONLY_DELEGATE

bool ComplexEffect::checkIfResourcesLoaded() {
    // A null local resource manager counts as loaded, since there is nothing to wait for.
    return initialized_ && (!localResourceManager_ || localResourceManager_->areAllResourcesLoaded());
}

std::int32_t ComplexEffect::estimateMemoryUsage() const {
    Diorel::Scene* scene = getDiorelScene();
    // A scene without a resource manager also answers -1.
    if (!scene || !scene->getResourceManager())
        return -1;
    // An estimate of 3 GiB, 3221225472 bytes, is answered as 2147483647. A plain cast would turn
    // it negative, and callers could take it for the answer that means no scene.
    const std::uint64_t bytes =
        scene->getResourceManager()->estimateMemoryUsage(Common::Resources::ResourceType::Untyped);
    // Past the 32-bit answer the caller can only learn that it is a great deal.
    return static_cast<std::int32_t>(std::min<std::uint64_t>(bytes, std::numeric_limits<std::int32_t>::max()));
}

}  // namespace BV
