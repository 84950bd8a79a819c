#pragma once
// A loaded lens as the engine's lens-side code sees it: the host delegates it
// was given (held weakly; the host keeps them alive), its managers, its
// recording state and camera type, and its reproducible random generator.

#include "Src/Common/CameraInfo.h"
#include "Src/Common/ILensEffect.h"
#include "Src/Diorel/Infrastructure/Guard.h"
#include "Src/Diorel/Scripting/Visibility.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <random>
#include <string>

namespace BV {

class EffectsManagerDelegate;

// The host delegates a lens effect takes from its effects manager.
struct EffectDelegates {
    std::weak_ptr<UriDelegate> uri;
    std::weak_ptr<CameraDelegate> camera;
    std::weak_ptr<SpeakerOutputFactory> speakerOutputFactory;
    std::weak_ptr<AudioProcessorDelegate> audioProcessor;
    std::weak_ptr<AudioDelegate> audio;
    std::weak_ptr<AudioDelegateDeprecated> audioDeprecated;
    std::weak_ptr<HapticFeedbackDelegate> hapticFeedback;
    std::weak_ptr<PersistenceDelegate> persistence;
    std::weak_ptr<CryptographyDelegate> cryptography;
    std::weak_ptr<DeviceMotionTrackerDelegate> deviceMotionTracker;
    std::weak_ptr<QuorRecordingDelegate> recording;
    std::weak_ptr<LensDataDelegate> lensData;
    std::weak_ptr<LocalizationDelegate> localization;
    std::weak_ptr<ClientInterfaceDelegate> clientInterface;
    std::weak_ptr<RemoteAssetsDelegate> remoteAssets;
    std::weak_ptr<OfflineSixDofDataProvider> offlineSixDofDataProvider;
    std::weak_ptr<PlatformTrackingDelegate> platformTracking;
};

// The effects manager as a lens effect's source of factories.
class IEffectDelegateSource {
public:
    virtual ~IEffectDelegateSource() = default;
    virtual std::weak_ptr<VideoCodecFactory> getVideoCodecFactory() const = 0;
    virtual std::weak_ptr<GamesClientFactory> getGamesClientFactory() const = 0;
};

class ComplexEffect : public ILensEffect {
public:
    // seed: the seed of the effect's initial data, when it has one.
    explicit ComplexEffect(EffectDelegates delegates = {}, std::shared_ptr<IEffectDelegateSource> source = nullptr,
                           std::optional<std::uint32_t> seed = std::nullopt);
    ~ComplexEffect() override;

    std::weak_ptr<UriDelegate> uriDelegate() const override { return delegates_.uri; }
    std::weak_ptr<CameraDelegate> cameraDelegate() const override { return delegates_.camera; }
    std::weak_ptr<SpeakerOutputFactory> getSpeakerOutputFactory() const override { return delegates_.speakerOutputFactory; }
    std::weak_ptr<AudioProcessorDelegate> getAudioProcessorDelegate() const override { return delegates_.audioProcessor; }
    std::weak_ptr<AudioDelegate> audioDelegate() const override { return delegates_.audio; }
    std::weak_ptr<AudioDelegateDeprecated> audioDelegateDeprecated() const override { return delegates_.audioDeprecated; }
    std::weak_ptr<HapticFeedbackDelegate> hapticFeedbackDelegate() const override { return delegates_.hapticFeedback; }
    std::weak_ptr<PersistenceDelegate> persistenceDelegate() const override { return delegates_.persistence; }
    std::weak_ptr<CryptographyDelegate> cryptographyDelegate() const override { return delegates_.cryptography; }
    std::weak_ptr<DeviceMotionTrackerDelegate> getDeviceMotionTrackerDelegate() const override {
        return delegates_.deviceMotionTracker;
    }
    std::weak_ptr<QuorRecordingDelegate> quorRecordingDelegate() const override { return delegates_.recording; }
    std::weak_ptr<LensDataDelegate> getLensDataDelegate() const override { return delegates_.lensData; }
    std::weak_ptr<LocalizationDelegate> localizationDelegate() const override { return delegates_.localization; }
    std::weak_ptr<ClientInterfaceDelegate> clientInterfaceDelegate() const override { return delegates_.clientInterface; }
    std::weak_ptr<RemoteAssetsDelegate> remoteAssetsDelegate() const override { return delegates_.remoteAssets; }
    std::weak_ptr<OfflineSixDofDataProvider> getOfflineSixDofDataProvider() const override {
        return delegates_.offlineSixDofDataProvider;
    }
    std::weak_ptr<PlatformTrackingDelegate> platformTrackingDelegate() const override { return delegates_.platformTracking; }
    const IEffectDelegateSource* delegateSource() const { return delegateSource_.get(); }
    std::weak_ptr<VideoCodecFactory> getVideoCodecFactory() const override;
    std::weak_ptr<GamesClientFactory> getGamesClientFactory() const override;
    ScreenRegionSystem* getScreenRegionSystem() const override { return screenRegionSystem; }
    ClientInterfaceManager* getClientInterfaceManager() const override { return clientInterfaceManager; }
    AvatoonManager* getAvatoonManager() const override { return avatoonManager; }
    bool isTranscodingToVideo() const override { return transcodingToVideo; }
    const std::string& getLensId() const override { return lensId; }
    bool getWaitForResources() const override { return waitForResources; }
    std::int32_t getVisibilityLevel() const override { return visibility; }
    const std::function<Common::Detail::GuardPtr()>& getExecutionContextSetter() const override {
        return executionContextSetter;
    }

    AnalyticsManager* getAnalyticsManager() const override { return analyticsManager_; }
    // Also points the manager at the effects manager, when both exist.
    void setAnalyticsManager(AnalyticsManager* manager);
    void setEffectsManagerDelegate(EffectsManagerDelegate* delegate) { effectsManagerDelegate_ = delegate; }

    bool isRecording() const override { return recordingState_ == 1 || recordingState_ == 2; }
    std::uint8_t getRecordingState() const override { return recordingState_; }
    void setRecordingState(std::uint8_t state) { recordingState_ = state; }
    CameraType getCameraType() const override { return cameraType_; }
    void setCameraType(CameraType type) { cameraType_ = type; }
    LensApiBinder* getLensApiBinder() const override { return nullptr; }

    const std::shared_ptr<std::mt19937>& reproducibleGenerator() const { return generator_; }

    // The lens's lifecycle steps. Each runs its hook with the effect's
    // generator on top of the calling thread's reproducible-generator stack,
    // so the lens's randomness repeats for the same seed.
    void initialize();
    void turnOn();
    void turnOff();
    void apply();

protected:
    virtual void onInitialize() {}
    virtual void onTurnOn() {}
    virtual void onTurnOff() {}
    virtual void onApply() {}

public:
    // What a scene lens's context takes over from its effect. A level nobody set is the
    // least privileged one, so a lens never sees internal API by omission.
    std::string lensId;
    Diorel::Infrastructure::Visibility visibility = Diorel::Infrastructure::VisibilityLevel::DEFAULT;
    bool waitForResources = false;
    std::function<Common::Detail::GuardPtr()> executionContextSetter;

    ScreenRegionSystem* screenRegionSystem = nullptr;
    ClientInterfaceManager* clientInterfaceManager = nullptr;
    AvatoonManager* avatoonManager = nullptr;
    bool transcodingToVideo = false;

private:
    void runStep(void (ComplexEffect::*hook)());

    EffectDelegates delegates_;
    std::shared_ptr<IEffectDelegateSource> delegateSource_;
    AnalyticsManager* analyticsManager_ = nullptr;
    EffectsManagerDelegate* effectsManagerDelegate_ = nullptr;
    std::uint8_t recordingState_ = 0;
    CameraType cameraType_ = CameraType::Front;
    std::shared_ptr<std::mt19937> generator_;
};

}  // namespace BV
