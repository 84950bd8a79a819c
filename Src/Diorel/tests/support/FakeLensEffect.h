/*
 * Answers the lens effect interface from public fields that a test fills in, and gives empty or
 * fixed answers for the rest. The getters read the fields at the time of the call, so a change
 * made after a scene has been built is seen by later calls only. Apart from the audio processor
 * and the launch data, the objects handed out through pointers are not kept alive here, so the
 * test must own them for as long as the scene may use them.
 */
#pragma once
// A lens effect without host delegates, for scenes whose lens context needs a delegate
// set: each test sets what it hands out (the screen region system, world tracking, the
// client interface, remote assets).

#include <functional>
#include <memory>
#include <string>

#include "Src/Common/ILensEffect.h"
#include "Src/Diorel/tests/support/TestAudioProcessor.h"

namespace BV::Diorel::Testing {

class FakeLensEffect final : public ILensEffect {
public:
    // A plain pointer without ownership: the test keeps the system alive, and null stands for a
    // lens effect that has none.
    Infrastructure::ScreenRegionSystem* screenRegionSystem = nullptr;
    std::string lensId = "fake-lens";
    // This and the other weak fields need an owner in the test. Assigning a freshly made shared
    // pointer that nobody else holds leaves an expired one, which locks to null just as an unset
    // field does.
    std::weak_ptr<Tracking::DataProvider> offlineSixDofDataProvider;
    std::weak_ptr<PlatformTrackingDelegate> platformTracking;
    std::weak_ptr<VideoCodecFactory> videoCodecFactory;
    std::weak_ptr<ClientInterfaceDelegate> clientInterface;
    std::weak_ptr<RemoteAssetsDelegate> remoteAssets;
    std::int32_t visibility = 0;
    // Shared ownership, copied out by the getter, so a caller may keep the data after the test
    // replaces this field.
    std::shared_ptr<const velmo::lenses::LaunchData> launchData;
    // Not owned either; it has to outlive its users.
    LensApiBinder* binder = nullptr;
    // Every lens effect hands its scenes an audio processor; reset it to see a scene refuse.
    std::shared_ptr<Audio::AudioProcessor> audioProcessor = testAudioProcessor();

    std::weak_ptr<UriDelegate> uriDelegate() const override { return {}; }
    std::weak_ptr<CameraDelegate> cameraDelegate() const override { return {}; }
    std::weak_ptr<Audio::ISpeakerOutputFactory> getSpeakerOutputFactory() const override { return {}; }
    // Converts the owning field to a weak pointer, so this effect's share keeps the processor
    // alive between calls. After a reset the result is empty, and pointers handed out earlier
    // expire too unless someone else holds the processor.
    std::weak_ptr<Audio::AudioProcessor> getAudioProcessorDelegate() const override { return audioProcessor; }
    std::weak_ptr<DiorelAudioDelegate> audioDelegate() const override { return {}; }
    std::weak_ptr<FilterWithAudioDelegate> audioDelegateDeprecated() const override { return {}; }
    std::weak_ptr<HapticFeedbackDelegate> hapticFeedbackDelegate() const override { return {}; }
    std::weak_ptr<PersistenceDelegate> persistenceDelegate() const override { return {}; }
    std::weak_ptr<CryptographyDelegate> cryptographyDelegate() const override { return {}; }
    std::weak_ptr<DeviceMotionTrackerDelegate> getDeviceMotionTrackerDelegate() const override { return {}; }
    std::weak_ptr<QuorRecordingDelegate> quorRecordingDelegate() const override { return {}; }
    std::weak_ptr<LensDataDelegate> getLensDataDelegate() const override { return {}; }
    std::weak_ptr<LocalizationDelegate> localizationDelegate() const override { return {}; }
    std::weak_ptr<ClientInterfaceDelegate> clientInterfaceDelegate() const override { return clientInterface; }
    std::weak_ptr<RemoteAssetsDelegate> remoteAssetsDelegate() const override { return remoteAssets; }
    std::weak_ptr<Tracking::DataProvider> getOfflineSixDofDataProvider() const override {
        return offlineSixDofDataProvider;
    }
    std::weak_ptr<PlatformTrackingDelegate> platformTrackingDelegate() const override { return platformTracking; }
    std::weak_ptr<VideoCodecFactory> getVideoCodecFactory() const override { return videoCodecFactory; }
    std::weak_ptr<GamesClientFactory> getGamesClientFactory() const override { return {}; }
    Infrastructure::ScreenRegionSystem* getScreenRegionSystem() const override { return screenRegionSystem; }
    ClientInterfaceManager* getClientInterfaceManager() const override { return nullptr; }
    AvatoonManager* getAvatoonManager() const override { return nullptr; }
    AnalyticsManager* getAnalyticsManager() const override { return nullptr; }
    LensApiBinder* getLensApiBinder() const override { return binder; }
    bool isRecording() const override { return false; }
    std::uint8_t getRecordingState() const override { return 0; }
    bool isTranscodingToVideo() const override { return false; }
    CameraType getCameraType() const override { return CameraType::Front; }
    // Returns a reference to the field, so a caller that keeps it sees later changes to the id and
    // must not outlive this effect.
    const std::string& getLensId() const override { return lensId; }
    bool getWaitForResources() const override { return false; }
    std::int32_t getVisibilityLevel() const override { return visibility; }
    // Hands out an empty function: calling it unchecked throws std::bad_function_call, so a user
    // has to test it first.
    const std::function<Common::Detail::GuardPtr()>& getExecutionContextSetter() const override { return setter_; }
    std::shared_ptr<const velmo::lenses::LaunchData> getLaunchMetadata() const override { return launchData; }
    bool getMetalSupported() const override { return false; }

private:
    // Never assigned; it exists because the getter returns a reference and needs an object that
    // lives as long as the effect.
    std::function<Common::Detail::GuardPtr()> setter_;
};

}  // namespace BV::Diorel::Testing
