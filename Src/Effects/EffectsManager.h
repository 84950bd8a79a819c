#pragma once
// The lenses in use and their application to every frame. New lenses wait in
// a pending pack until their resources are loaded, then take over together;
// every frame applies the active lenses in apply order, chain by chain, and
// the host delegates are handed to each lens through this manager.

#include "Src/Common/AnalyticsDelegate.h"
#include "Src/Common/CameraInfo.h"
#include "Src/Common/Geometry/Size.h"
#include "Src/Common/Timestamp.h"
#include "Src/Effects/ComplexEffectDescriptor.h"
#include "Src/Effects/EffectInput.h"
#include "Src/Effects/MultiEffectRenderStrategy.h"
#include "Src/Effects/MultipleTextureOutput.h"
#include "Src/Common/RecordingState.h"
#include "Src/Effects/TouchRouting.h"

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>

namespace BV {

class AnalyticsManager;
class AudioAnalysisManager;
class ComplexEffectPack;
class EffectsManagerImpl;
class TextureBase;
class TrackingData;
struct TrackingParameters;

struct OverlayParams {
    std::string path;
    std::int32_t stretch = -1;
    friend bool operator==(const OverlayParams&, const OverlayParams&) = default;
};

// The host delegates the manager keeps: type, getter, setter.
#define BV_EFFECTS_MANAGER_DELEGATES(X)                                                         \
    X(RemoteAssetsDelegate, remoteAssetsDelegate, setRemoteAssetsDelegate)                      \
    X(AvatoonDelegate, avatoonDelegate, setAvatoonDelegate)                                     \
    X(HintsDelegate, hintsDelegate, setHintsDelegate)                                           \
    X(HapticFeedbackDelegate, hapticFeedbackDelegate, setHapticFeedbackDelegate)                \
    X(ExpressionsDelegate, expressionsDelegate, setExpressionsDelegate)                         \
    X(FilterWithAudioDelegate, audioDelegate, setAudioDelegate)                                 \
    X(DiorelAudioDelegate, diorelAudioDelegate, setDiorelAudioDelegate)                         \
    X(ClientInterfaceDelegate, clientInterfaceDelegate, setClientInterfaceDelegate)             \
    X(PersistenceDelegate, persistenceDelegate, setPersistenceDelegate)                         \
    X(QuorcodeDelegate, quorcodeDelegate, setQuorcodeDelegate)                                  \
    X(UriDelegate, uriDelegate, setUriDelegate)                                                 \
    X(LocalizationDelegate, localizationDelegate, setLocalizationDelegate)                      \
    X(DeviceMotionTrackerDelegate, deviceMotionTrackerDelegate, setDeviceMotionTrackerDelegate) \
    X(Tracking::DataProvider, offlineSixDofDataProvider, setOfflineSixDofDataProvider)          \
    X(VideoCodecFactory, videoCodecFactory, setVideoCodecFactory)                               \
    X(Audio::ISpeakerOutputFactory, speakerOutputFactory, setSpeakerOutputFactory)              \
    X(GamesClientFactory, gamesClientFactory, setGamesClientFactory)                            \
    X(LensDataDelegate, lensDataDelegate, setLensDataDelegate)                                  \
    X(QuorRecordingDelegate, quorRecordingDelegate, setQuorRecordingDelegate)                   \
    X(PlatformTrackingDelegate, platformTrackingDelegate, setPlatformTrackingDelegate)          \
    X(CryptographyDelegate, cryptographyDelegate, setCryptographyDelegate)                      \
    X(EffectLifeCycleDelegate, effectLifeCycleDelegate, setEffectLifeCycleDelegate)             \
    X(AnalyticsDelegate, analyticsDelegate, setAnalyticsDelegate)                               \
    X(Audio::AudioProcessor, audioProcessorDelegate, setAudioProcessorDelegate)                 \
    X(LensApiBindingDelegate, lensApiBindingDelegate, setLensApiBindingDelegate)                \
    X(CameraDelegate, cameraDelegate, setCameraDelegate)

// What a delegate's setter takes: a constant reference, but the games client factory
// comes as an rvalue reference (and is copied all the same).
template <class Type>
struct DelegateSetterArgumentOf {
    using type = const std::weak_ptr<Type>&;
};
template <>
struct DelegateSetterArgumentOf<GamesClientFactory> {
    using type = std::weak_ptr<GamesClientFactory>&&;
};
template <class Type>
using DelegateSetterArgument = typename DelegateSetterArgumentOf<Type>::type;

class EffectsManager : public EffectsManagerDelegate {
public:
    using EffectPtr = std::shared_ptr<ComplexEffect>;
    static constexpr Rect<float> noCrop{0.0f, 0.0f, 1.0f, 1.0f};
    static constexpr std::size_t MAX_CHAINS = 8;

    EffectsManager();
    ~EffectsManager() override;
    EffectsManager(const EffectsManager&) = delete;
    EffectsManager& operator=(const EffectsManager&) = delete;

    // Lens list. Failures to make a lens throw FilterException.
    void useComplexEffect(const ComplexEffectDescriptorPtr& descriptor);
    void useComplexEffects(CompositeComplexEffectDescriptor descriptors);
    void addComplexEffect(const ComplexEffectDescriptorPtr& descriptor);
    void removeComplexEffect(const std::string& id);
    void clearComplexEffects();
    void deinitializeFilters();
    void deinitializeUnusedFilters() {}
    void clearOpenGlResources();
    // One lens effect with the manager's settings pushed in. None when the lens has no
    // configuration; FilterException when no lens kind reads the configuration it has.
    EffectPtr createComplexEffect(const std::string& id, const std::string& path, const std::string& configName,
                                  std::shared_ptr<const velmo::lenses::LaunchData> launchData,
                                  EffectsManagerDelegate* delegate, bool blockingLoad,
                                  Diorel::Infrastructure::Visibility visibility,
                                  std::optional<std::uint32_t> randomSeed, std::int32_t layer, std::int32_t chain);
    // A scene lens as the only active effect; the lenses before it are turned off. It is
    // turned on by the first frame in which its resources are loaded.
    EffectPtr createDiorelComplexEffect(const std::string& path, const std::string& id, bool blockingLoad,
                                        Diorel::Infrastructure::Visibility visibility,
                                        std::shared_ptr<const velmo::lenses::LaunchData> launchData);
    void tryActivateNewComplexEffect(TrackingData* trackingData);
    void updateComplexEffect(ComplexEffect& effect);
    void setIsComplexEffectActive(const std::string& id, bool active);

    bool hasComplexEffect() const;
    bool isEffectActive() const;
    EffectPtr getComplexEffect() const;
    std::size_t getComplexEffectsCount() const;
    EffectPtr getComplexEffectForId(const std::string& id) const;
    void enumerateComplexEffects(const std::function<void(const EffectPtr&)>& visit) const;
    void reverseEnumerateComplexEffects(const std::function<void(const EffectPtr&)>& visit) const;
    bool hasAudioInput() const;
    const ComplexEffectPack& activeEffects() const;
    const ComplexEffectPack& pendingEffects() const;
    const CompositeComplexEffectDescriptor& lastDescriptors() const;

    // Special effects.
    void setOverlay(const OverlayParams& params);
    void clearOverlayEffect();
    void setIsInitializationEffectEnabled(bool enabled);
    void setInitializationEffect(const std::string&, const std::string&) {}
    EffectPtr getInitializationEffect() const;
    void clearInitializationEffect();
    void activateInitializationEffect();
    // Stands in for the lens categories' initialization effect until they choose one.
    void setInitializationEffectForTesting(EffectPtr effect);

    // Settings pushed into every lens.
    void setRecordingState(RecordingState state);
    RecordingState getRecordingState() const;
    void setIsTranscodingToVideo(bool transcoding);
    void setCameraInfo(CameraInfo info);
    const CameraInfo& getCameraInfo() const;
    void setDeviceClass(std::int32_t deviceClass);
    void setAnalyticsManager(AnalyticsManager* manager);
    void setAudioAnalysisManager(const std::weak_ptr<AudioAnalysisManager>& manager);
    std::uint32_t getActiveEffectTrackingRequirements() const;
    void getActiveEffectTrackingParemeters(TrackingParameters& parameters) const;

    // Profiling of lens use, written only while regression monitoring or production CPU
    // profiling is on; a missing effect is skipped. Ending a use also makes this manager the
    // listener of the engine's metrics reader, profiling on or not.
    void profileCreateEffect(const EffectPtr& effect);
    void profileBeginEffectUsage(const EffectPtr& effect);
    void profileEndEffectUsage(const EffectPtr& effect);
    void profileBeginEffectsUsage(const ComplexEffectPack& pack);
    void profileEndEffectsUsage(const ComplexEffectPack& pack);
    void profileNotifyRecordingState();

    // One frame.
    MultipleTextureOutput apply(const EffectInput& input, TrackingData* trackingData, const Timestamp& timestamp);
    // The lenses of one frame, chain by chain, with the watermark and overlay on top.
    MultipleTextureOutput applyActiveFilters(MultiEffectRenderStrategy&& strategy, const Timestamp& timestamp);
    // The cropped part of the input, upright; the texture itself without a crop.
    TextureWithTransformPtr buildInitialTexture(const TextureWithTransformPtr& texture);
    // Draws the source shape of `source` into the destination shape of `target`.
    void renderFromRectToRect(const TextureWithTransformPtr& source, const RenderShape& from,
                              const TextureWithTransformPtr& target, const RenderShape& to);
    // Draws the result into the input inside the crop and returns the input; the result
    // itself when there is nothing to draw.
    TextureWithTransformPtr renderResultBackToInput(const TextureWithTransformPtr& input,
                                                    const TextureWithTransformPtr& result);
    // An RGBA copy of the texture, upright.
    TextureWithTransformPtr copyTexture(const std::shared_ptr<TextureBase>& texture);
    void setCropRectangle(Rect<float> rectangle);
    const Rect<float>& getCropRectangle() const;
    Size<unsigned> getInputImageSize() const;
    // A new input size gets a new input frame buffer and empties the texture pool; the
    // same size keeps both.
    void updateInputImageSize(Size<unsigned> size);
    void setAllowedOutputTexturesCaching(bool allowed);
    void clearCache();
    void setClearOutputTextureAlpha(bool clear);
    bool getClearOutputTextureAlpha() const;
    void setRenderShapes(const std::string& id, const Rect<float>& src, const Rect<float>& dst);
    void setSrcRenderShape(const std::string& id, const RenderShape& shape);
    void setDstRenderShape(const std::string& id, const RenderShape& shape);
    // The shape of the full rectangle for an id neither pack holds.
    RenderShape getSrcRenderShape(const std::string& id) const;
    RenderShape getDstRenderShape(const std::string& id) const;
    std::int32_t getOomHitCount() const;

    // Touch input, offered to the lenses from the topmost down.
    void processTouchEvent(const TouchEvent& event);
    void processGestureEvent(const GestureEvent& event);
    // Any thread: whether a lens's zone claims the point for this kind of input.
    bool shouldBlockTouch(float x, float y, std::uint32_t type) const;

    // Host delegates (EffectsManagerDelegate) and their setters.
#define BV_DECLARE_DELEGATE(Type, getter, setter)       \
    const std::weak_ptr<Type>& getter() const override; \
    void setter(DelegateSetterArgument<Type> delegate);
    BV_EFFECTS_MANAGER_DELEGATES(BV_DECLARE_DELEGATE)
#undef BV_DECLARE_DELEGATE
    // Read on the profiling thread too: answered under a lock, as a copy.
    const std::weak_ptr<MetricsDelegate>& metricsDelegate() const override;
    void setMetricsDelegate(const std::weak_ptr<MetricsDelegate>& delegate);
    std::weak_ptr<MetricsDelegate> lockedMetricsDelegate() const;
    std::shared_ptr<Diorel::Infrastructure::ScreenRegionSystem> getScreenRegionSystem() const override;
    // The same system, as the host reaches it.
    Diorel::Infrastructure::ScreenRegionSystem* getScreenRegionManager() const;
    // The delegate source of the overlay and watermark effects: hides the life-cycle delegate.
    EffectsManagerDelegate& proxyDelegate();

private:
    std::unique_ptr<EffectsManagerImpl> impl_;
};

// Forwards to an effects manager; an unset target, and the life-cycle delegate
// when hidden, give empty references.
class ProxyEffectsManagerDelegate : public EffectsManagerDelegate {
public:
    ProxyEffectsManagerDelegate(EffectsManager* target, bool hideLifeCycleDelegate)
        : target_(target), hideLifeCycleDelegate_(hideLifeCycleDelegate) {}

#define BV_FORWARD_DELEGATE(Type, getter, setter)                      \
    const std::weak_ptr<Type>& getter() const override {               \
        if constexpr (std::is_same_v<Type, EffectLifeCycleDelegate>) { \
            if (hideLifeCycleDelegate_)                                \
                return defaultRef<Type>();                             \
        }                                                              \
        return target_ ? target_->getter() : defaultRef<Type>();       \
    }
    BV_EFFECTS_MANAGER_DELEGATES(BV_FORWARD_DELEGATE)
#undef BV_FORWARD_DELEGATE
    const std::weak_ptr<MetricsDelegate>& metricsDelegate() const override {
        return target_ ? target_->metricsDelegate() : defaultRef<MetricsDelegate>();
    }
    std::shared_ptr<Diorel::Infrastructure::ScreenRegionSystem> getScreenRegionSystem() const override {
        return target_ ? target_->getScreenRegionSystem() : nullptr;
    }

private:
    EffectsManager* target_;
    bool hideLifeCycleDelegate_;
};

}  // namespace BV
