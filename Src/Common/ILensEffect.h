#pragma once
// A loaded lens effect as the layers below the effects (the foundation's
// delegate set, the scene's lens context) read it: the host delegates it holds
// weakly, its managers, its recording state and camera type, and the settings
// a scene's lens context takes over. Src/Effects/ComplexEffect implements it.

#include "Src/Common/AudioDelegateTypes.h"
#include "Src/Common/CameraInfo.h"
#include "Src/Common/Base/Guard.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace BV::Diorel::Infrastructure {
class ScreenRegionSystem;
}

namespace velmo::lenses {
class LaunchData;
}

namespace BV {

class AnalyticsManager;
class UriDelegate;
class CameraDelegate;
class DiorelAudioDelegate;
class HapticFeedbackDelegate;
class PersistenceDelegate;
class CryptographyDelegate;
class DeviceMotionTrackerDelegate;
class QuorRecordingDelegate;
class LensDataDelegate;
class LocalizationDelegate;
class ClientInterfaceDelegate;
class RemoteAssetsDelegate;
namespace Tracking {
class DataProvider;
}
class PlatformTrackingDelegate;
class VideoCodecFactory;
class GamesClientFactory;
class ClientInterfaceManager;
class AvatoonManager;
class LensApiBinder;

class ILensEffect {
public:
    virtual ~ILensEffect() = default;

    virtual std::weak_ptr<UriDelegate> uriDelegate() const = 0;
    virtual std::weak_ptr<CameraDelegate> cameraDelegate() const = 0;
    virtual std::weak_ptr<Audio::ISpeakerOutputFactory> getSpeakerOutputFactory() const = 0;
    virtual std::weak_ptr<Audio::AudioProcessor> getAudioProcessorDelegate() const = 0;
    virtual std::weak_ptr<DiorelAudioDelegate> audioDelegate() const = 0;
    virtual std::weak_ptr<FilterWithAudioDelegate> audioDelegateDeprecated() const = 0;
    virtual std::weak_ptr<HapticFeedbackDelegate> hapticFeedbackDelegate() const = 0;
    virtual std::weak_ptr<PersistenceDelegate> persistenceDelegate() const = 0;
    virtual std::weak_ptr<CryptographyDelegate> cryptographyDelegate() const = 0;
    virtual std::weak_ptr<DeviceMotionTrackerDelegate> getDeviceMotionTrackerDelegate() const = 0;
    virtual std::weak_ptr<QuorRecordingDelegate> quorRecordingDelegate() const = 0;
    virtual std::weak_ptr<LensDataDelegate> getLensDataDelegate() const = 0;
    virtual std::weak_ptr<LocalizationDelegate> localizationDelegate() const = 0;
    virtual std::weak_ptr<ClientInterfaceDelegate> clientInterfaceDelegate() const = 0;
    virtual std::weak_ptr<RemoteAssetsDelegate> remoteAssetsDelegate() const = 0;
    virtual std::weak_ptr<Tracking::DataProvider> getOfflineSixDofDataProvider() const = 0;
    virtual std::weak_ptr<PlatformTrackingDelegate> platformTrackingDelegate() const = 0;
    // Through the effects manager; expired when the effect has none.
    virtual std::weak_ptr<VideoCodecFactory> getVideoCodecFactory() const = 0;
    virtual std::weak_ptr<GamesClientFactory> getGamesClientFactory() const = 0;

    virtual Diorel::Infrastructure::ScreenRegionSystem* getScreenRegionSystem() const = 0;
    virtual ClientInterfaceManager* getClientInterfaceManager() const = 0;
    virtual AvatoonManager* getAvatoonManager() const = 0;
    virtual AnalyticsManager* getAnalyticsManager() const = 0;
    virtual LensApiBinder* getLensApiBinder() const = 0;
    virtual bool isRecording() const = 0;
    virtual std::uint8_t getRecordingState() const = 0;
    virtual bool isTranscodingToVideo() const = 0;
    virtual CameraType getCameraType() const = 0;

    // What a scene's lens context takes over.
    virtual const std::string& getLensId() const = 0;
    virtual bool getWaitForResources() const = 0;
    virtual std::int32_t getVisibilityLevel() const = 0;
    virtual const std::function<Common::Detail::GuardPtr()>& getExecutionContextSetter() const = 0;
    // What the host handed the lens when it started it; null for an ordinary start.
    virtual std::shared_ptr<const velmo::lenses::LaunchData> getLaunchMetadata() const = 0;
    // Whether the lens's information file declares the second render back end.
    virtual bool getMetalSupported() const = 0;
};

}  // namespace BV
