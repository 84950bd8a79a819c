#pragma once
// The lens engine's entry for a host. One instance serves one host OpenGL
// context: the host creates it with that context, hands it delegates, passes
// every camera frame to processFrameToTexture and gets the lens output back,
// and chooses lenses through it. All calls come from one thread; every call
// that touches OpenGL first makes the engine's context current.

#include "Src/Common/AudioInfo.h"
#include "Src/Common/Base/Callable.h"
#include "Src/Common/Geometry/Size.h"
#include "Src/Common/RectTransform.h"
#include "Src/Common/RemoteAssetsDelegate.h"
#include "Src/Common/Timestamp.h"
#include "Src/CoreManager/CoreManagerConfig.h"
#include "Src/Effects/ComplexEffectDescriptor.h"
#include "Src/Effects/EffectInput.h"
#include "Src/Effects/MultipleTextureOutput.h"
#include "Src/Effects/TouchRouting.h"
#include "Src/PlatformSpecific/OpenGLContext.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace BV::ScreenRegion {
class ScreenRegionManager;
}

namespace BV {

class AnalyticsManager;
class DiorelAudioDelegate;
class Avatoon3DDelegate;
class FilterWithAudioDelegate;
struct OverlayParams;
class CameraInfo;
class CompassTrackerDelegate;
class DebugDelegate;
class LocationTrackerDelegate;
class EffectsManager;
class ImageObjC;
class ImageProcessingConfig;
class TextureBase;
class TrackingData;
struct TrackingParameters;
struct TrackingRequestInfo;
namespace OpenGLHelpers {
class FrameLimiter;
}
namespace Tracking {
class DataProvider;
class ManagerController;
}  // namespace Tracking
namespace MetadataRecording {
class MetadataRecorder;
class MetadataPlayer;
class MetadataRecordingDelegate;
class MetadataPlaybackDelegate;
enum class MetadataRecordingType : std::int32_t;
}  // namespace MetadataRecording

class CoreManagerImpl;
class Category;
class CategoryManager;
struct ActivationInfo;

// Receives each frame's tracking data; while registered it may ask for
// trackers and adjust each frame's tracking parameters.
class TrackingDataConsumer {
public:
    virtual ~TrackingDataConsumer() = default;
    virtual std::uint32_t getTrackingRequirements() const { return 0; }
    virtual void updateTrackingParameters(TrackingParameters&) {}
    virtual void onTrackingData(TrackingData* data) = 0;
};

class CoreManager {
public:
    static constexpr std::int32_t CORE_VERSION = 134;

    // A null host context makes the engine create a context of its own.
    CoreManager(OpenGL::Context glContext, const CoreManagerConfig& config);
    CoreManager(OpenGL::Context glContext, std::uint32_t excludedTrackingRequirements,
                std::shared_ptr<Tracking::Face::FaceFeatureDetectorFactory> faceFeatureDetectorFactory,
                std::shared_ptr<Experiment::ExperimentProvider> experimentProvider, ResourcesInitMode mode);
    ~CoreManager();
    CoreManager(const CoreManager&) = delete;
    CoreManager& operator=(const CoreManager&) = delete;

    static std::int32_t getCoreVersion() { return CORE_VERSION; }

    struct FrameData {
        std::shared_ptr<TextureBase> texture;
        const ImageObjC* image = nullptr;
        Timestamp timestamp;
        std::shared_ptr<const ImageProcessingConfig> config;
    };
    struct RenderData {
        std::shared_ptr<TextureBase> texture;
        std::shared_ptr<const ImageProcessingConfig> config;
        Timestamp timestamp;
        bool usePredictedTrackingData = false;
        // Where the lens draws its first and second output, when the host gives textures.
        std::optional<Graphics::RenderTarget> renderTarget;
        std::optional<Graphics::RenderTarget> secondRenderTarget;
    };

    // One camera frame: a CPU image (RGBA or BGRA, lent for the call), a
    // texture, or both. A missing configuration throws BV::Exception.
    MultipleTextureOutput processFrameToTexture(const ImageObjC* image, std::shared_ptr<TextureBase> texture,
                                                const Timestamp& timestamp, bool useFrameTimestampForRendering,
                                                const std::shared_ptr<const ImageProcessingConfig>& config);
    MultipleTextureOutput processFrameToTexture(const ImageObjC* image, const Timestamp& timestamp,
                                                bool useFrameTimestampForRendering,
                                                const std::shared_ptr<const ImageProcessingConfig>& config);
    MultipleTextureOutput processFrameToTexture(std::shared_ptr<TextureBase> texture, const Timestamp& timestamp,
                                                bool useFrameTimestampForRendering,
                                                const std::shared_ptr<const ImageProcessingConfig>& config);
    std::shared_ptr<TextureBase> processFrame(const FrameData& frame);
    MultipleTextureOutput render(const RenderData& data);
    // Camera data in NV21 layout (a luma and a chroma texture) drawn into an RGBA texture
    // through `transform`; a 0x0 destination takes the luma texture's size, its sides
    // exchanged when the transform turns by an odd number of quarter turns.
    std::shared_ptr<TextureBase> convertTextureNv21ToRgba(const std::shared_ptr<TextureBase>& yTexture,
                                                          const std::shared_ptr<TextureBase>& uvTexture,
                                                          const RectTransform& transform, Size<int> destinationSize);
    void prepareNv21Convertor(Size<int> sourceSize, Size<int> destinationSize, const RectTransform& transform);

    // Lenses.
    void useComplexEffect(const ComplexEffectDescriptorPtr& descriptor);
    void useComplexEffects(CompositeComplexEffectDescriptor descriptors);
    void useComplexEffectsAsync(CompositeComplexEffectDescriptor descriptors);
    void useComplexEffectAsync(const ComplexEffectDescriptorPtr& descriptor);
    void addComplexEffectSync(const ComplexEffectDescriptorPtr& descriptor);
    void addComplexEffectAsync(const ComplexEffectDescriptorPtr& descriptor);
    void removeComplexEffect(const std::string& effectId);
    void setIsComplexEffectActive(const std::string& effectId, bool active);
    void clearComplexEffects();
    void deinitializeFilters();
    void deinitializeUnusedFilters();
    bool hasComplexEffect() const;

    // Host audio, forwarded to the engine's one audio processor: the stream
    // description, then each block of float samples, changed in place (the
    // second count is not used). True while some lens processes or needs audio.
    void setAudioParameters(AudioInfo info);
    template <typename Sample>
    void processAudio(Sample* samples, unsigned count, unsigned unused = 0);
    bool hasAudioRequirements() const;
    std::shared_ptr<ComplexEffect> getComplexEffectForId(const std::string& effectId);
    std::shared_ptr<ComplexEffect> getComplexEffect();
    void enumerateComplexEffects(const std::function<void(const std::shared_ptr<ComplexEffect>&)>& visit);
    std::size_t getComplexEffectsCount() const;
    void restartTracking(const TrackingRequestInfo& info);
    // Between a lens's load and its first frame, with the camera's latest picture (a CPU
    // image lent for the call) and the configuration of its frames: the trackers and tracking
    // parameters of the lens are set as that frame would set them, and a warm-up the lens was
    // asked for (ComplexEffect::requestDrawWarmUp) is drawn with that picture (the frames never
    // draw one). A missing configuration throws BV::Exception.
    void prepareFirstFrame(const ImageObjC& picture, const std::shared_ptr<const ImageProcessingConfig>& config);
    void setRecordingState(std::uint8_t state);
    void setRecordingStateAsync(std::uint8_t state);
    void setIsTranscodingToVideo(bool transcoding);
    void setIsInitializationEffectEnabled(bool enabled);
    void setInitializationEffect(const std::string& path, const std::string& configuration, const std::string& extra);
    std::shared_ptr<ComplexEffect> getInitializationEffect();
    void activateInitializationEffect();
    // Picks, from the coming frames' tracking data, the first fitting category and calls back with it.
    void detectActiveCategory(const std::vector<std::shared_ptr<Category>>& categories, const ActivationInfo& info,
                              Common::Callable<void(std::shared_ptr<Category>)>&& onActivated);
    void clearActiveCategory();
    CategoryManager& getCategoryManager();

    // Resources.
    void clearOpenGLResources();
    void clearAllResources();
    void eglContextMakeCurrent();

    // Touch input for the lenses (hosts may also talk to a lens's own touch manager).
    void processTouchEvent(const TouchEvent& event);
    void processGestureEvent(const GestureEvent& event);
    bool shouldBlockTouch(float x, float y, std::uint32_t type) const;

    // Where each lens reads from and draws to; the full rectangle for an unknown lens.
    void setRenderShapes(const std::string& effectId, const Rect<float>& source, const Rect<float>& destination);
    void setSrcRenderShape(const std::string& effectId, const RenderShape& shape);
    void setDstRenderShape(const std::string& effectId, const RenderShape& shape);
    RenderShape getSrcRenderShape(const std::string& effectId) const;
    RenderShape getDstRenderShape(const std::string& effectId) const;
    void setClearOutputTextureAlpha(bool clear);
    bool getClearOutputTextureAlpha() const;
    void enableOutputTexturesCaching(bool enabled);

    // Small operations.
    EffectsManager& getEffectsManager();
    // Where the host reports its screen zones (capture, preview, button, keyboard...).
    ScreenRegion::ScreenRegionManager* getScreenRegionManager();
    Tracking::ManagerController* getTrackingManagerController();
    const OpenGLHelpers::FrameLimiter& getFrameLimiter() const;
    CameraInfo getCameraInfo() const;
    Size<int> getLastImageSize() const;
    // The effects manager's lenses, then the process-wide target device class.
    void setDeviceClass(std::int32_t deviceClass);
    void setOverlay(const OverlayParams& params);
    std::shared_ptr<AnalyticsManager> getAnalyticsManager() const;
    void setCropRectangle(Rect<float> rectangle);
    // A frame whose timestamp the current tracking data was made for is not tracked again.
    void setTrackingDataCachingByTimestampEnabled(bool enabled);
    void addTrackingDataConsumer(const std::weak_ptr<TrackingDataConsumer>& consumer);
    void removeTrackingDataConsumer(const std::weak_ptr<TrackingDataConsumer>& consumer);
    void clearTrackingDataConsumers();

    // Tracking switches. Turning tracking on again restarts the trackers; off, frames
    // reach the lenses without tracking.
    void setIsTrackingEnabled(bool enabled);
    // Between tracking on its own thread and on the caller's; only for a tracking
    // controller made asynchronous (the first core manager of the process decides).
    void setAsyncTrackingMode(bool asynchronous);
    void setIsTrackingPostCapture(bool postCapture);
    // The trackers to run from now on (less those the engine excludes).
    void registerTrackingRequirementsWithManager(std::uint32_t requirements, const Timestamp& timestamp);
    // The current frame's tracking data, held by the tracking controller.
    TrackingData* getTrackingData();
    // The face tracker's resources; throws FileNotFoundException when it refuses the path.
    void setFaceTrackingResourcesPath(const std::string& path);
    // Drops the texture read-back and the cached tracking data.
    void clearReadInputTextures();
    // What the active lenses, the categories and the live consumers ask of
    // tracking, less what this engine excludes.
    std::uint32_t getActiveTrackingRequirements(const ImageProcessingConfig& config);
    // What the live consumers, then the active lenses (or, without one, the
    // categories) ask of the trackers for a frame, with the crop rectangle.
    TrackingParameters getTrackingParameters(const ImageProcessingConfig& config);
    // Per frame, before tracking: the trackers the requirements need and the
    // parameters they run with reach the tracking manager. Nothing while
    // tracking is disabled.
    void updateTrackingSettings(const ImageProcessingConfig& config, const Timestamp& timestamp);
    // The frame's tracking parameters to the tracking manager (waited for), and
    // its request to refresh the image parameters (queued).
    void updateTrackingParameters(const ImageProcessingConfig& config);
    void updateImageParameters();
    std::uint32_t getPreviousTrackingRequirements() const;
    // Releases the single-image tracking context's resources (later, on the
    // tracking thread, when tracking runs asynchronously).
    void clearImageFrameProcessingResources();
    // The remote assets the trackers would ask for that `knownAssets` (asset
    // key to local path) lacks, in the order they were asked for.
    static std::vector<RemoteAssetsDelegate::AssetDescriptor> prefetchAssets(
        std::unordered_map<std::string, std::string> knownAssets,
        std::shared_ptr<Experiment::ExperimentProvider> experiments);
    void setMetadataRecordingType(MetadataRecording::MetadataRecordingType type);
    // A new player of the type, given the stored playback delegate; it reads the
    // recording at the next lens change. Nothing when unchanged.
    void setMetadataPlaybackType(MetadataRecording::MetadataRecordingType type);
    MetadataRecording::MetadataRecorder& getMetadataRecorder();
    bool isSyncLoadingEnabled() const { return syncLoadingEnabled_; }
    // The engine's own OpenGL context (the host's, retained).
    OpenGL::Context getOpenGLContext() const;

    // The RGBA loader: an upload texture of the image's size and an upright
    // texture (with its frame buffer) of the turned size, remade on size changes.
    void prepareRgbaLoader(int width, int height, const CameraInfo& camera);

    // Host delegates, held weakly (see EffectsManager for each kind). Those the trackers
    // use reach the tracking manager too: the compass, location, device-motion, depth,
    // offline six-degrees-of-freedom, 3D avatar and debug ones before the setter returns,
    // the analytics, remote-assets, platform-tracking and camera ones queued to the
    // tracking thread when tracking runs there.
    void setHintsDelegate(const std::weak_ptr<HintsDelegate>& delegate);
    void setEffectLifeCycleDelegate(const std::weak_ptr<EffectLifeCycleDelegate>& delegate);
    void setExpressionsDelegate(const std::weak_ptr<ExpressionsDelegate>& delegate);
    void setAnalyticsDelegate(const std::weak_ptr<AnalyticsDelegate>& delegate);
    void setMetricsDelegate(const std::weak_ptr<MetricsDelegate>& delegate);
    void setPersistenceDelegate(const std::weak_ptr<PersistenceDelegate>& delegate);
    void setClientInterfaceDelegate(const std::weak_ptr<ClientInterfaceDelegate>& delegate);
    void setRemoteAssetsDelegate(const std::weak_ptr<RemoteAssetsDelegate>& delegate);
    void setUriDelegate(const std::weak_ptr<UriDelegate>& delegate);
    const std::weak_ptr<UriDelegate>& getUriDelegate() const;
    void setLocalizationDelegate(const std::weak_ptr<LocalizationDelegate>& delegate);
    void setQuorcodeDelegate(const std::weak_ptr<QuorcodeDelegate>& delegate);
    void setVideoCodecFactory(const std::weak_ptr<VideoCodecFactory>& factory);
    void setCompassTrackerDelegate(const std::weak_ptr<CompassTrackerDelegate>& delegate);
    void setLocationTrackerDelegate(const std::weak_ptr<LocationTrackerDelegate>& delegate);
    void setDeviceMotionTrackerDelegate(const std::weak_ptr<DeviceMotionTrackerDelegate>& delegate);
    void setMetadataRecordingDelegate(const std::weak_ptr<MetadataRecording::MetadataRecordingDelegate>& delegate);
    void setMetadataPlaybackDelegate(const std::weak_ptr<MetadataRecording::MetadataPlaybackDelegate>& delegate);
    void setAvatoonDelegate(const std::weak_ptr<AvatoonDelegate>& delegate);
    void setLensDataDelegate(const std::weak_ptr<LensDataDelegate>& delegate);
    void setHapticFeedbackDelegate(const std::weak_ptr<HapticFeedbackDelegate>& delegate);
    void setAudioDelegate(const std::weak_ptr<FilterWithAudioDelegate>& delegate);
    void setDiorelAudioDelegate(const std::weak_ptr<DiorelAudioDelegate>& delegate);
    void setSpeakerOutputFactory(const std::weak_ptr<Audio::ISpeakerOutputFactory>& factory);
    void setGamesClientFactory(std::weak_ptr<GamesClientFactory>&& factory);
    void setQuorRecordingDelegate(const std::weak_ptr<QuorRecordingDelegate>& delegate);
    void setPlatformTrackingDelegate(const std::weak_ptr<PlatformTrackingDelegate>& delegate);
    void setCameraDelegate(const std::weak_ptr<CameraDelegate>& delegate);
    // Kept by the engine's own cryptography delegate; lenses still get system random bytes.
    void setCryptographyDelegate(const std::weak_ptr<CryptographyDelegate>& delegate);
    void setLensApiBindingDelegate(const std::weak_ptr<LensApiBindingDelegate>& delegate);
    void setOfflineSixDofDataProvider(const std::weak_ptr<Tracking::DataProvider>& provider);
    // Depth from the host (a depth camera, say): consulted like a tracker from the next frame on.
    void setDepthDataProvider(const std::weak_ptr<Tracking::DataProvider>& provider);
    // Reach the trackers through the tracking manager; set once the tracking thread has them.
    void setAvatoon3DDelegate(const std::weak_ptr<Avatoon3DDelegate>& delegate);
    void setDebugDelegate(const std::weak_ptr<DebugDelegate>& delegate);

private:
    void warmUpDrawsAhead(const ImageObjC& picture, const std::shared_ptr<const ImageProcessingConfig>& config);
    void fillTrackingParameters(const ImageProcessingConfig& config, TrackingParameters& parameters);
    void useComplexEffectsInternal(CompositeComplexEffectDescriptor descriptors, bool synchronous);
    void useComplexEffectInternal(const ComplexEffectDescriptorPtr& descriptor, bool synchronous);
    void addComplexEffectInternal(const ComplexEffectDescriptorPtr& descriptor, bool synchronous);
    void setRecordingStateInternal(std::uint8_t state, bool applyNow);
    std::pair<std::shared_ptr<TextureBase>, const ImageObjC*> buildPreprocessedTexture(
        const ImageObjC* image, std::shared_ptr<TextureBase> texture, const ImageProcessingConfig& config);

    bool syncLoadingEnabled_ = false;
    std::unique_ptr<CoreManagerImpl> impl_;
};

// Float samples are the only ones the engine processes.
template <>
void CoreManager::processAudio<float>(float* samples, unsigned count, unsigned unused);

}  // namespace BV
