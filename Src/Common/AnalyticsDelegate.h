#pragma once
// The host's analytics interface and the effects manager's side of it. The
// engine holds the delegate weakly and calls it only while it is alive.

#include "Src/Common/AudioDelegateTypes.h"
#include <memory>
#include <string>

namespace BV::Diorel::Infrastructure {
class ScreenRegionSystem;
}

namespace BV {

class AnalyticsManager;

class AnalyticsDelegate {
public:
    virtual ~AnalyticsDelegate() = default;
    // The built-in events, when the effects manager clears or switches its lenses.
    virtual void reportAnalytics(AnalyticsManager& manager) = 0;
    // A lens effect's custom events, when it is turned off.
    virtual void reportLensAnalytics(AnalyticsManager& manager, const std::string& lensIdentifier) = 0;
    // One "CONTENT" custom value, at once.
    virtual void reportContentEvent(const std::string& value) = 0;
    // The trackers' events, when the tracking manager submits them.
    virtual void reportTrackingEvents(AnalyticsManager& manager) = 0;
};

class RemoteAssetsDelegate;
class AvatoonDelegate;
class HintsDelegate;
class HapticFeedbackDelegate;
class ExpressionsDelegate;
class DiorelAudioDelegate;
class ClientInterfaceDelegate;
class PersistenceDelegate;
class QuorcodeDelegate;
class UriDelegate;
class LocalizationDelegate;
class DeviceMotionTrackerDelegate;
namespace Tracking {
class DataProvider;
}
class VideoCodecFactory;
class GamesClientFactory;
class LensDataDelegate;
class QuorRecordingDelegate;
class PlatformTrackingDelegate;
class CryptographyDelegate;
class EffectLifeCycleDelegate;
class MetricsDelegate;
class LensApiBindingDelegate;
class CameraDelegate;

// A shared empty reference for getters that have nothing to hand out.
template <class T>
const std::weak_ptr<T>& defaultRef() {
    static const std::weak_ptr<T> empty;
    return empty;
}

// Where a lens effect finds the host's delegates: the effects manager, or a
// proxy in front of it. Each getter hands out a weak reference; a delegate the
// host never set is an empty one.
class EffectsManagerDelegate {
public:
    virtual ~EffectsManagerDelegate() = default;
    virtual const std::weak_ptr<RemoteAssetsDelegate>& remoteAssetsDelegate() const {
        return defaultRef<RemoteAssetsDelegate>();
    }
    virtual const std::weak_ptr<AvatoonDelegate>& avatoonDelegate() const { return defaultRef<AvatoonDelegate>(); }
    virtual const std::weak_ptr<HintsDelegate>& hintsDelegate() const { return defaultRef<HintsDelegate>(); }
    virtual const std::weak_ptr<HapticFeedbackDelegate>& hapticFeedbackDelegate() const {
        return defaultRef<HapticFeedbackDelegate>();
    }
    virtual const std::weak_ptr<ExpressionsDelegate>& expressionsDelegate() const {
        return defaultRef<ExpressionsDelegate>();
    }
    virtual const std::weak_ptr<FilterWithAudioDelegate>& audioDelegate() const {
        return defaultRef<FilterWithAudioDelegate>();
    }
    virtual const std::weak_ptr<DiorelAudioDelegate>& diorelAudioDelegate() const {
        return defaultRef<DiorelAudioDelegate>();
    }
    virtual const std::weak_ptr<ClientInterfaceDelegate>& clientInterfaceDelegate() const {
        return defaultRef<ClientInterfaceDelegate>();
    }
    virtual const std::weak_ptr<PersistenceDelegate>& persistenceDelegate() const {
        return defaultRef<PersistenceDelegate>();
    }
    virtual const std::weak_ptr<QuorcodeDelegate>& quorcodeDelegate() const { return defaultRef<QuorcodeDelegate>(); }
    virtual const std::weak_ptr<UriDelegate>& uriDelegate() const { return defaultRef<UriDelegate>(); }
    virtual const std::weak_ptr<LocalizationDelegate>& localizationDelegate() const {
        return defaultRef<LocalizationDelegate>();
    }
    virtual std::shared_ptr<Diorel::Infrastructure::ScreenRegionSystem> getScreenRegionSystem() const {
        return nullptr;
    }
    virtual const std::weak_ptr<DeviceMotionTrackerDelegate>& deviceMotionTrackerDelegate() const {
        return defaultRef<DeviceMotionTrackerDelegate>();
    }
    virtual const std::weak_ptr<Tracking::DataProvider>& offlineSixDofDataProvider() const {
        return defaultRef<Tracking::DataProvider>();
    }
    virtual const std::weak_ptr<VideoCodecFactory>& videoCodecFactory() const {
        return defaultRef<VideoCodecFactory>();
    }
    virtual const std::weak_ptr<Audio::ISpeakerOutputFactory>& speakerOutputFactory() const {
        return defaultRef<Audio::ISpeakerOutputFactory>();
    }
    virtual const std::weak_ptr<GamesClientFactory>& gamesClientFactory() const {
        return defaultRef<GamesClientFactory>();
    }
    virtual const std::weak_ptr<LensDataDelegate>& lensDataDelegate() const { return defaultRef<LensDataDelegate>(); }
    virtual const std::weak_ptr<QuorRecordingDelegate>& quorRecordingDelegate() const {
        return defaultRef<QuorRecordingDelegate>();
    }
    virtual const std::weak_ptr<PlatformTrackingDelegate>& platformTrackingDelegate() const {
        return defaultRef<PlatformTrackingDelegate>();
    }
    virtual const std::weak_ptr<CryptographyDelegate>& cryptographyDelegate() const {
        return defaultRef<CryptographyDelegate>();
    }
    virtual const std::weak_ptr<EffectLifeCycleDelegate>& effectLifeCycleDelegate() const {
        return defaultRef<EffectLifeCycleDelegate>();
    }
    virtual const std::weak_ptr<AnalyticsDelegate>& analyticsDelegate() const = 0;
    virtual const std::weak_ptr<MetricsDelegate>& metricsDelegate() const { return defaultRef<MetricsDelegate>(); }
    virtual const std::weak_ptr<Audio::AudioProcessor>& audioProcessorDelegate() const {
        return defaultRef<Audio::AudioProcessor>();
    }
    virtual const std::weak_ptr<LensApiBindingDelegate>& lensApiBindingDelegate() const {
        return defaultRef<LensApiBindingDelegate>();
    }
    virtual const std::weak_ptr<CameraDelegate>& cameraDelegate() const { return defaultRef<CameraDelegate>(); }
};

}  // namespace BV
