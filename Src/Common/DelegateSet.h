/*
 * The getters forward to the effect given at construction and cache nothing, so a caller gets what
 * the effect reports at that moment. Delegates and factories come back as weak pointers, the
 * managers, the screen region system and the API binder as raw pointers, and the recording state
 * and camera type as plain values.
 */
#pragma once
// The host's delegates as one lens effect sees them: a non-owning view of the
// effect that hands on its weak delegate pointers and managers.

#include "Src/Common/ILensEffect.h"

namespace BV {

// A copy duplicates only the pointer, so it serves the same effect and is cheap to pass by value.
class DelegateSet {
public:
    // Fails (BV::Exception) for a null effect.
    explicit DelegateSet(const ILensEffect* complexEffect);

    // As with the other weak pointers here, lock the result, test it for null and hold the shared
    // pointer for as long as the delegate is in use.
    std::weak_ptr<UriDelegate> getUriDelegate() const { return effect_->uriDelegate(); }
    std::weak_ptr<CameraDelegate> getCameraDelegate() const { return effect_->cameraDelegate(); }
    std::weak_ptr<Audio::ISpeakerOutputFactory> getSpeakerOutputFactory() const {
        return effect_->getSpeakerOutputFactory();
    }
    std::weak_ptr<Audio::AudioProcessor> getAudioProcessorDelegate() const {
        return effect_->getAudioProcessorDelegate();
    }
    std::weak_ptr<DiorelAudioDelegate> getAudioDelegate() const { return effect_->audioDelegate(); }
    // Has a different type from getAudioDelegate, so code written for one cannot take the other.
    std::weak_ptr<FilterWithAudioDelegate> getAudioDelegateDeprecated() const {
        return effect_->audioDelegateDeprecated();
    }
    std::weak_ptr<HapticFeedbackDelegate> getHapticFeedbackDelegate() const {
        return effect_->hapticFeedbackDelegate();
    }
    std::weak_ptr<PersistenceDelegate> getPersistenceDelegate() const { return effect_->persistenceDelegate(); }
    std::weak_ptr<CryptographyDelegate> getCryptographyDelegate() const { return effect_->cryptographyDelegate(); }
    std::weak_ptr<DeviceMotionTrackerDelegate> getDeviceMotionTrackerDelegate() const {
        return effect_->getDeviceMotionTrackerDelegate();
    }
    std::weak_ptr<QuorRecordingDelegate> getQuorRecordingDelegate() const { return effect_->quorRecordingDelegate(); }
    std::weak_ptr<LensDataDelegate> getLensDataDelegate() const { return effect_->getLensDataDelegate(); }
    std::weak_ptr<LocalizationDelegate> getLocalizationDelegate() const { return effect_->localizationDelegate(); }
    std::weak_ptr<ClientInterfaceDelegate> getClientInterfaceDelegate() const {
        return effect_->clientInterfaceDelegate();
    }
    std::weak_ptr<RemoteAssetsDelegate> getRemoteAssetsDelegate() const { return effect_->remoteAssetsDelegate(); }
    std::weak_ptr<VideoCodecFactory> getVideoCodecFactory() const { return effect_->getVideoCodecFactory(); }
    std::weak_ptr<GamesClientFactory> getGamesClientFactory() const { return effect_->getGamesClientFactory(); }
    std::weak_ptr<Tracking::DataProvider> getOfflineSixDofDataProvider() const {
        return effect_->getOfflineSixDofDataProvider();
    }
    std::weak_ptr<PlatformTrackingDelegate> getPlatformTrackingDelegate() const {
        return effect_->platformTrackingDelegate();
    }
    // Unlike the weak pointers above, a raw pointer cannot tell whether its object still exists,
    // so fetch it when needed instead of storing it.
    Diorel::Infrastructure::ScreenRegionSystem* getScreenRegionSystem() const {
        return effect_->getScreenRegionSystem();
    }
    ClientInterfaceManager* getClientInterfaceManager() const { return effect_->getClientInterfaceManager(); }
    AvatoonManager* getAvatoonManager() const { return effect_->getAvatoonManager(); }
    AnalyticsManager* getAnalyticsManager() const { return effect_->getAnalyticsManager(); }
    LensApiBinder* getLensApiBinder() const { return effect_->getLensApiBinder(); }
    // The effect is asked on every call; code that needs one consistent answer should read it once
    // and keep it.
    bool isRecording() const { return effect_->isRecording(); }
    std::uint8_t getRecordingState() const { return effect_->getRecordingState(); }
    bool isTranscodingToVideo() const { return effect_->isTranscodingToVideo(); }
    CameraType getCameraType() const { return effect_->getCameraType(); }

private:
    // Not owned, and non-null once the constructor has succeeded. The effect must outlive this
    // object and its copies.
    const ILensEffect* effect_;
};

}  // namespace BV
