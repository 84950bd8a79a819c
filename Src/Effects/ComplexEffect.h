#pragma once
// A loaded lens as the engine's lens-side code sees it: the host delegates it
// was given (held weakly; the host keeps them alive), its managers, its
// recording state and camera type, and its reproducible random generator.

#include "Src/Common/CameraInfo.h"
#include "Src/Diorel/Infrastructure/Guard.h"
#include "Src/Diorel/Scripting/Visibility.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <random>
#include <string>

namespace BV {

class AnalyticsManager;
class EffectsManagerDelegate;
class UriDelegate;
class CameraDelegate;
class SpeakerOutputFactory;
class AudioProcessorDelegate;
class AudioDelegate;
class AudioDelegateDeprecated;
class HapticFeedbackDelegate;
class PersistenceDelegate;
class CryptographyDelegate;
class DeviceMotionTrackerDelegate;
class QuorRecordingDelegate;
class LensDataDelegate;
class LocalizationDelegate;
class ClientInterfaceDelegate;
class RemoteAssetsDelegate;
class OfflineSixDofDataProvider;
class PlatformTrackingDelegate;
class VideoCodecFactory;
class GamesClientFactory;
class ScreenRegionSystem;
class ClientInterfaceManager;
class AvatoonManager;
class LensApiBinder;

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

class ComplexEffect {
public:
    // seed: the seed of the effect's initial data, when it has one.
    explicit ComplexEffect(EffectDelegates delegates = {}, std::shared_ptr<IEffectDelegateSource> source = nullptr,
                           std::optional<std::uint32_t> seed = std::nullopt);
    virtual ~ComplexEffect();

    std::weak_ptr<UriDelegate> uriDelegate() const { return delegates_.uri; }
    std::weak_ptr<CameraDelegate> cameraDelegate() const { return delegates_.camera; }
    std::weak_ptr<SpeakerOutputFactory> getSpeakerOutputFactory() const { return delegates_.speakerOutputFactory; }
    std::weak_ptr<AudioProcessorDelegate> getAudioProcessorDelegate() const { return delegates_.audioProcessor; }
    std::weak_ptr<AudioDelegate> audioDelegate() const { return delegates_.audio; }
    std::weak_ptr<AudioDelegateDeprecated> audioDelegateDeprecated() const { return delegates_.audioDeprecated; }
    std::weak_ptr<HapticFeedbackDelegate> hapticFeedbackDelegate() const { return delegates_.hapticFeedback; }
    std::weak_ptr<PersistenceDelegate> persistenceDelegate() const { return delegates_.persistence; }
    std::weak_ptr<CryptographyDelegate> cryptographyDelegate() const { return delegates_.cryptography; }
    std::weak_ptr<DeviceMotionTrackerDelegate> getDeviceMotionTrackerDelegate() const {
        return delegates_.deviceMotionTracker;
    }
    std::weak_ptr<QuorRecordingDelegate> quorRecordingDelegate() const { return delegates_.recording; }
    std::weak_ptr<LensDataDelegate> getLensDataDelegate() const { return delegates_.lensData; }
    std::weak_ptr<LocalizationDelegate> localizationDelegate() const { return delegates_.localization; }
    std::weak_ptr<ClientInterfaceDelegate> clientInterfaceDelegate() const { return delegates_.clientInterface; }
    std::weak_ptr<RemoteAssetsDelegate> remoteAssetsDelegate() const { return delegates_.remoteAssets; }
    std::weak_ptr<OfflineSixDofDataProvider> getOfflineSixDofDataProvider() const {
        return delegates_.offlineSixDofDataProvider;
    }
    std::weak_ptr<PlatformTrackingDelegate> platformTrackingDelegate() const { return delegates_.platformTracking; }
    const IEffectDelegateSource* delegateSource() const { return delegateSource_.get(); }

    AnalyticsManager* getAnalyticsManager() const { return analyticsManager_; }
    // Also points the manager at the effects manager, when both exist.
    void setAnalyticsManager(AnalyticsManager* manager);
    void setEffectsManagerDelegate(EffectsManagerDelegate* delegate) { effectsManagerDelegate_ = delegate; }

    bool isRecording() const { return recordingState_ == 1 || recordingState_ == 2; }
    std::uint8_t getRecordingState() const { return recordingState_; }
    void setRecordingState(std::uint8_t state) { recordingState_ = state; }
    CameraType getCameraType() const { return cameraType_; }
    void setCameraType(CameraType type) { cameraType_ = type; }
    virtual LensApiBinder* getLensApiBinder() const { return nullptr; }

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
