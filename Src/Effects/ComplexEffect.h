#pragma once
// A loaded lens as the engine sees it: its identity, its per-lens services,
// its place in the apply order, its reproducible random generator and its
// lifecycle (initialize, turn on, apply per frame, turn off). Concrete lens
// kinds implement the did-hooks and applyInternal; host delegates are asked of
// the effects manager (its EffectsManagerDelegate) at every use.

#include "Src/Common/AnalyticsDelegate.h"
#include "Src/Common/Any.h"
#include "Src/Common/CameraInfo.h"
#include "Src/Common/ILensEffect.h"
#include "Src/Common/Geometry/RenderShape.h"
#include "Src/Common/Geometry/Size.h"
#include "Src/Common/Base/Guard.h"
#include "Src/Diorel/Scripting/Visibility.h"
#include "Src/Effects/DestructorAsyncEnd.h"
#include "Src/Effects/EffectInput.h"
#include "Src/Effects/MultipleTextureOutput.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace BV {

class AnalyticsManager;
class AudioAnalysisManager;
class ClientInterfaceManager;
class HapticFeedbackManager;
class AvatoonManager;
class IEffectResourceManager;
class LensApiBinder;
class PersistenceManager;
class PersistentStorageBase;
class IExternalImageManager;
class TouchManager;
class ResourceAccessor;
class TrackingData;
struct TrackingParameters;
namespace Diorel {
class Scene;
}
namespace Diorel::Infrastructure {
class LensInfo;
}

// The host delegates a lens effect takes when it is made without an effects manager.
struct EffectDelegates {
    std::weak_ptr<UriDelegate> uri;
    std::weak_ptr<CameraDelegate> camera;
    std::weak_ptr<Audio::ISpeakerOutputFactory> speakerOutputFactory;
    std::weak_ptr<Audio::AudioProcessor> audioProcessor;
    std::weak_ptr<DiorelAudioDelegate> audio;
    std::weak_ptr<FilterWithAudioDelegate> audioDeprecated;
    std::weak_ptr<HapticFeedbackDelegate> hapticFeedback;
    std::weak_ptr<PersistenceDelegate> persistence;
    std::weak_ptr<CryptographyDelegate> cryptography;
    std::weak_ptr<DeviceMotionTrackerDelegate> deviceMotionTracker;
    std::weak_ptr<QuorRecordingDelegate> recording;
    std::weak_ptr<LensDataDelegate> lensData;
    std::weak_ptr<LocalizationDelegate> localization;
    std::weak_ptr<ClientInterfaceDelegate> clientInterface;
    std::weak_ptr<RemoteAssetsDelegate> remoteAssets;
    std::weak_ptr<Tracking::DataProvider> offlineSixDofDataProvider;
    std::weak_ptr<PlatformTrackingDelegate> platformTracking;
    std::weak_ptr<AvatoonDelegate> avatoon;
};

// The effects manager as a lens effect's source of factories.
class IEffectDelegateSource {
public:
    virtual ~IEffectDelegateSource() = default;
    virtual std::weak_ptr<VideoCodecFactory> getVideoCodecFactory() const = 0;
    virtual std::weak_ptr<GamesClientFactory> getGamesClientFactory() const = 0;
};

// A lens's place in the apply order: compared first, then second; {-1, -1}
// asks for no particular place.
struct ApplyOrder {
    std::int32_t first = -1;
    std::int32_t second = -1;
    friend constexpr bool operator==(const ApplyOrder&, const ApplyOrder&) = default;
    friend constexpr auto operator<=>(const ApplyOrder&, const ApplyOrder&) = default;
    constexpr bool unset() const { return first == -1 && second == -1; }
};

// A lens's source shape (the part of its output it takes) and destination shape (the
// part of the frame it covers).
using RenderShape = Common::RenderShape;

struct ComplexEffectInitialData {
    EffectsManagerDelegate* effectsManagerDelegate = nullptr;  // not owned; outlives the effect
    std::string effectId;
    std::string configPath;  // resolved by getActualComplexEffectConfigPath
    std::string lensPath;
    Diorel::Infrastructure::Visibility visibility = Diorel::Infrastructure::VisibilityLevel::DEFAULT;
    bool contextFlag = false;  // the descriptor's blocking-load flag: the lens waits for its resources
    std::shared_ptr<ResourceAccessor> pathAccessor;  // keeps an archive open while the effect lives
    std::optional<std::uint32_t> seed;
    ApplyOrder applyOrder;
    // The host's launch message as read from its request; null for an ordinary start.
    std::shared_ptr<const velmo::lenses::LaunchData> launchData;
};

class ComplexEffect : public DestructorAsyncEnd, public ILensEffect {
public:
    // A lens kind made by the effects manager.
    explicit ComplexEffect(const ComplexEffectInitialData& data);
    // An effect outside any effects manager, with its delegates given directly.
    explicit ComplexEffect(EffectDelegates delegates = {}, std::shared_ptr<IEffectDelegateSource> source = nullptr,
                           std::optional<std::uint32_t> seed = std::nullopt);
    ComplexEffect(const ComplexEffect&) = delete;
    ComplexEffect& operator=(const ComplexEffect&) = delete;
    ~ComplexEffect() override;

    // The scene lens for a configuration file named "scene.scn" (any letter case), else null.
    static std::shared_ptr<ComplexEffect> createComplexEffect(const ComplexEffectInitialData& data);
    // lensPath/configName when configName is given and exists, else lensPath/scene.scn; throws
    // "Lens is malformed or empty - no proper lens configuration found." when neither exists.
    static std::string getActualComplexEffectConfigPath(const std::string& lensPath, const std::string& configName);
    // The same lens id, resolved configuration path and launch data (isSameLaunchData).
    bool isSame(const std::string& effectId, const std::string& lensPath, const std::string& configName,
                const velmo::lenses::LaunchData* launchData) const;
    // The request's launch-data bytes are read first (parseLaunchData).
    bool isSame(const std::string& effectId, const std::string& lensPath, const std::string& configName,
                const std::vector<std::uint8_t>& launchDataBytes) const;

    // Lifecycle, each hook run with the lens's generator on the calling thread's stack.
    void initialize(const Size<std::uint32_t>& size);
    void initialize() { initialize(size_); }
    void turnOn(const Size<std::uint32_t>& size, const TrackingData* trackingData);
    void turnOn() { turnOn(size_, nullptr); }
    void turnOff();
    void restart();
    void onResourcesLoaded();
    MultipleTextureOutput apply(const EffectInput& input, TrackingData* trackingData);
    // Asks for one warm-up (warmUpDraws) ahead of the lens's first frame: a host asks for it
    // while something else hides that frame (a switch) and it has a picture to draw it on.
    // Frames never draw it.
    void requestDrawWarmUp() { drawWarmUpRequested_ = true; }
    bool isDrawWarmUpRequested() const { return drawWarmUpRequested_; }
    // The warm-up asked for, drawn now with `input`, once; a failed one is logged.
    void warmUpIfRequested(const EffectInput& input);
    // A frame with no input, for simple effects.
    void apply() { apply(EffectInput{}, nullptr); }

    // Queries and settings of every lens kind.
    virtual std::uint32_t getTrackingRequirment() const { return 0; }
    virtual void updateTrackingParameters(TrackingParameters&) const {}
    virtual bool hasAudioEffects() { return false; }
    virtual bool hasAudioInput() { return false; }
    virtual void setRecordingState(std::uint8_t state) { recordingState_ = state; }
    virtual void setDeviceClass(std::int32_t) {}
    virtual std::int32_t getDeviceClass() const { return 3; }
    // Initialised, with every resource of the local resource manager loaded.
    virtual bool checkIfResourcesLoaded();
    virtual Diorel::Scene* getDiorelScene() const { return nullptr; }
    // The host's answer to a lens data request; only scene lenses ask.
    virtual void setLensData(const std::unordered_map<std::string, Any>&) {}
    // The lens's graphics back end: 0 OpenGL, 1 the second back end.
    virtual std::int32_t getGraphicsApi() const { return 0; }
    virtual const Diorel::Infrastructure::LensInfo* getLensInfo() const { return nullptr; }
    // Bytes the lens scene's resources take, by its resource manager's estimate;
    // -1 without a scene.
    std::int32_t estimateMemoryUsage() const;
    LensApiBinder* getLensApiBinder() const override { return nullptr; }
    virtual bool isDirtyOnlyRenderingEnabled() const { return false; }
    // Draws everything the lens may draw once, into scratch targets, leaving what it shows
    // and its state as they are; nothing for a lens kind without a renderer.
    virtual void warmUpDraws(const EffectInput& input) { (void)input; }

    bool isRecording() const override { return recordingState_ == 1 || recordingState_ == 2; }
    std::uint8_t getRecordingState() const override { return recordingState_; }
    CameraType getCameraType() const override { return cameraType_; }
    void setCameraType(CameraType type) { cameraType_ = type; }
    AnalyticsManager* getAnalyticsManager() const override { return analyticsManager_; }
    // Also points the manager at this effect's delegate source.
    void setAnalyticsManager(AnalyticsManager* manager);
    void setEffectsManagerDelegate(EffectsManagerDelegate* delegate) { effectsManagerDelegate_ = delegate; }
    // The engine's audio analysis as the effects manager held it when it made this effect.
    void setAudioAnalysisManager(std::weak_ptr<AudioAnalysisManager> manager) {
        audioAnalysisManager_ = std::move(manager);
    }
    const std::weak_ptr<AudioAnalysisManager>& getAudioAnalysisManager() const { return audioAnalysisManager_; }
    // How a lens turning off stops the engine's keyword detection: the audio analysis lives
    // above the effects, so the engine's start-up registers the call (none: nothing to stop).
    using KeywordDetectionStop = void (*)(AudioAnalysisManager&);
    static void registerKeywordDetectionStop(KeywordDetectionStop stop);
    EffectsManagerDelegate* getEffectsManagerDelegate() const { return effectsManagerDelegate_; }

    bool isInitialized() const { return initialized_; }
    bool isTurnedOn() const { return turnedOn_; }
    const std::string& getEffectId() const { return lensId; }
    // "applyEffect::" and the lens id: the name of the lens's apply markers, made once rather
    // than on every frame.
    const std::string& getApplyMarkerName() const {
        if (applyMarkerName_.size() != APPLY_MARKER_PREFIX.size() + lensId.size() ||
            !applyMarkerName_.ends_with(lensId))
            applyMarkerName_ = std::string(APPLY_MARKER_PREFIX) + lensId;
        return applyMarkerName_;
    }
    const std::string& getConfigPath() const { return configPath_; }
    const std::string& getLensPath() const { return lensPath_; }
    std::uint32_t getFacesFoundOnPrev() const { return facesFoundOnPrev_; }
    std::int32_t getFramesApplied() const { return framesApplied_; }
    std::int64_t getStatsId() const { return statsId_; }
    // The lens's persistent storage: a PersistenceManager, or the scene's storage system
    // for a scene lens.
    PersistentStorageBase* persistenceManager() const { return persistenceManager_.get(); }
    HapticFeedbackManager* getHapticFeedbackManager() const { return hapticFeedbackManager_.get(); }
    const std::shared_ptr<TouchManager>& getTouchManager() const { return touchManager_; }
    const std::shared_ptr<std::mt19937>& reproducibleGenerator() const { return generator_; }
    // Pushes the lens's generator; the guard pops it.
    Common::Detail::GuardPtr enterRandomContext() const;

    // Host delegates: asked of the effects manager at each call, else the ones given directly.
    std::weak_ptr<UriDelegate> uriDelegate() const override;
    std::weak_ptr<CameraDelegate> cameraDelegate() const override;
    std::weak_ptr<Audio::ISpeakerOutputFactory> getSpeakerOutputFactory() const override;
    std::weak_ptr<Audio::AudioProcessor> getAudioProcessorDelegate() const override;
    std::weak_ptr<DiorelAudioDelegate> audioDelegate() const override;
    std::weak_ptr<FilterWithAudioDelegate> audioDelegateDeprecated() const override;
    std::weak_ptr<HapticFeedbackDelegate> hapticFeedbackDelegate() const override;
    std::weak_ptr<PersistenceDelegate> persistenceDelegate() const override;
    std::weak_ptr<CryptographyDelegate> cryptographyDelegate() const override;
    std::weak_ptr<DeviceMotionTrackerDelegate> getDeviceMotionTrackerDelegate() const override;
    std::weak_ptr<QuorRecordingDelegate> quorRecordingDelegate() const override;
    std::weak_ptr<LensDataDelegate> getLensDataDelegate() const override;
    std::weak_ptr<LocalizationDelegate> localizationDelegate() const override;
    std::weak_ptr<ClientInterfaceDelegate> clientInterfaceDelegate() const override;
    std::weak_ptr<RemoteAssetsDelegate> remoteAssetsDelegate() const override;
    std::weak_ptr<Tracking::DataProvider> getOfflineSixDofDataProvider() const override;
    std::weak_ptr<PlatformTrackingDelegate> platformTrackingDelegate() const override;
    std::weak_ptr<VideoCodecFactory> getVideoCodecFactory() const override;
    std::weak_ptr<GamesClientFactory> getGamesClientFactory() const override;
    std::weak_ptr<HintsDelegate> hintsDelegate() const;
    std::weak_ptr<ExpressionsDelegate> expressionsDelegate() const;
    std::weak_ptr<EffectLifeCycleDelegate> effectLifeCycleDelegate() const;
    std::weak_ptr<AnalyticsDelegate> analyticsDelegate() const;
    std::weak_ptr<LensApiBindingDelegate> lensApiBindingDelegate() const;
    const IEffectDelegateSource* delegateSource() const { return delegateSource_.get(); }

    // What the layers below read (ILensEffect).
    Diorel::Infrastructure::ScreenRegionSystem* getScreenRegionSystem() const override { return screenRegionSystem; }
    ClientInterfaceManager* getClientInterfaceManager() const override { return clientInterfaceManager; }
    AvatoonManager* getAvatoonManager() const override { return avatoonManager; }
    const std::shared_ptr<IEffectResourceManager>& getLocalResourceManager() const { return localResourceManager_; }
    // Throws "N\A" once the effect is initialized.
    void setLocalResourceManager(std::shared_ptr<IEffectResourceManager> manager);
    bool isTranscodingToVideo() const override { return transcodingToVideo; }
    const std::string& getLensId() const override { return lensId; }
    bool getWaitForResources() const override { return waitForResources; }
    std::int32_t getVisibilityLevel() const override { return visibility; }
    const std::function<Common::Detail::GuardPtr()>& getExecutionContextSetter() const override {
        return executionContextSetter;
    }
    std::shared_ptr<const velmo::lenses::LaunchData> getLaunchMetadata() const override { return launchMetadata; }
    // Only scene lenses read a lens-information file.
    bool getMetalSupported() const override { return false; }

    // Kept by the pack and the effects manager.
    ApplyOrder applyOrder;
    RenderShape srcRenderShape;
    RenderShape dstRenderShape;
    bool requiresWatermark = false;
    std::int64_t usageScopeId = 0;

    // What a scene lens's context takes over from its effect. A level nobody set is the
    // least privileged one, so a lens never sees internal API by omission.
    std::string lensId;
    Diorel::Infrastructure::Visibility visibility = Diorel::Infrastructure::VisibilityLevel::DEFAULT;
    bool waitForResources = false;
    std::function<Common::Detail::GuardPtr()> executionContextSetter;
    // Shared with the request it was read from and with the scene's lens context.
    std::shared_ptr<const velmo::lenses::LaunchData> launchMetadata;

    Diorel::Infrastructure::ScreenRegionSystem* screenRegionSystem = nullptr;
    ClientInterfaceManager* clientInterfaceManager = nullptr;
    // Empty but for a scene lens, which sets its scene's client interface system.
    std::shared_ptr<IExternalImageManager> clientInterfaceSystem;
    // The lens's side of the images the host hands over; none but for a scene lens.
    IExternalImageManager* getExternalImageManager() const { return clientInterfaceSystem.get(); }
    AvatoonManager* avatoonManager = nullptr;
    bool transcodingToVideo = false;

protected:
    // Engine-facing hooks; the defaults run the simple on-hooks below.
    virtual void didInitialize() { onInitialize(); }
    virtual void didResize(const Size<std::uint32_t>&) {}
    virtual void didTurnOn(const Size<std::uint32_t>&, const TrackingData*) { onTurnOn(); }
    // Overrides call this base form.
    virtual void didTurnOff();
    virtual MultipleTextureOutput applyInternal(const EffectInput& input, TrackingData* trackingData);

    // Hooks of simple effects that need no sizes or frames.
    virtual void onInitialize() {}
    virtual void onTurnOn() {}
    virtual void onTurnOff() {}
    virtual void onApply() {}

    void replacePersistenceManager(std::shared_ptr<PersistentStorageBase> manager);
    void setHapticFeedbackManager(std::unique_ptr<HapticFeedbackManager> manager);
    void setTouchManager(std::shared_ptr<TouchManager> manager) { touchManager_ = std::move(manager); }
    const Size<std::uint32_t>& getSize() const { return size_; }

private:
    static constexpr std::string_view APPLY_MARKER_PREFIX = "applyEffect::";
    mutable std::string applyMarkerName_;
    void setUpServices();
    template <class F>
    auto inRandomContext(F&& step);

    EffectDelegates delegates_;
    std::shared_ptr<IEffectDelegateSource> delegateSource_;
    EffectsManagerDelegate* effectsManagerDelegate_ = nullptr;
    AnalyticsManager* analyticsManager_ = nullptr;
    std::weak_ptr<AudioAnalysisManager> audioAnalysisManager_;
    std::unique_ptr<HapticFeedbackManager> hapticFeedbackManager_;
    std::unique_ptr<AvatoonManager> ownAvatoonManager_;
    std::unique_ptr<ClientInterfaceManager> ownClientInterfaceManager_;
    std::shared_ptr<IEffectResourceManager> localResourceManager_;
    std::shared_ptr<PersistentStorageBase> persistenceManager_;
    std::shared_ptr<TouchManager> touchManager_;
    std::shared_ptr<ResourceAccessor> pathAccessor_;
    std::string configPath_;
    std::string lensPath_;
    Size<std::uint32_t> size_;
    std::uint8_t recordingState_ = 0;
    CameraType cameraType_ = CameraType::Front;
    bool initialized_ = false;
    bool turnedOn_ = false;
    bool resourcesLoadedReported_ = false;
    bool drawWarmUpRequested_ = false;
    std::uint32_t facesFoundOnPrev_ = 0;
    std::int32_t framesApplied_ = 0;
    std::int64_t statsId_ = 0;
    double createdAt_ = 0.0;
    std::shared_ptr<std::mt19937> generator_;
};

}  // namespace BV
