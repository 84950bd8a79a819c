#pragma once
// The face tracker's work for one camera frame: it compiles or reuses the
// pipeline for the frame's needs, decides on a detection and turns its face
// rectangles into hints, runs the pipeline over the upright image within its
// time limit, extracts the followed faces into the face tracking data and
// carries the sessions on to the next frame.

#include "Src/BrevantTracking/Data/List.h"
#include "Src/BrevantTracking/Processing/Frame.h"
#include "Src/BrevantTracking/Processing/Shape2D.h"
#include "Src/Common/Geometry/Size.h"
#include "Src/Tracking/FaceTracking/FaceDetector/IFaceFeatureDetector.h"
#include "Src/Tracking/FaceTracking/FaceTrackerImpl/DetectionSchedule.h"
#include "Src/Tracking/FaceTracking/FaceTrackerImpl/TrackerCamera.h"
#include "Src/Tracking/Parameters/FaceTrackingParameters.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace BV {
class AnalyticsManager;
class FaceTrackingData;
class IDeviceOrientationAccessor;
class ImageObjC;
class TextureBase;
namespace Experiment {
class ExperimentProvider;
}
}  // namespace BV

namespace BV::Tracking::Face {

class FaceFeatureDetectorFactory;
class PipelineLoader;
class QualityProvider;

namespace TrackerLimits {
// Pipeline exceptions after which frames only detect, until the parameters change.
constexpr std::int32_t MAX_PIPELINE_FAILURES = 9;
// A classifier score above this counts as a face seen.
constexpr float FACE_SEEN_SCORE = 0.5f;
// Smaller faces are looked for with a larger picture in these cases.
constexpr float SMALL_FACE_RATIO = 1.5f;
}  // namespace TrackerLimits

namespace TrackerExperiments {
constexpr const char* PRECISE_ON_PHOTO = "VISTREL_PRECISE_TRACKING_ON_PHOTO";
}

class TrackerImpl {
public:
    using Clock = std::chrono::steady_clock;

    // One detection result.
    struct DetectedFaceData {
        List<Shape2D> shapes;            // initial shapes in upright-image pixels
        std::vector<Rect<float>> faces;  // normalised to the detection picture
        std::optional<float> classifierScore;
    };

    struct Seams {
        std::function<Clock::time_point()> now;
        // Replaces the hybrid detector.
        std::shared_ptr<IFaceFeatureDetector> detector;
    };

    TrackerImpl(std::shared_ptr<QualityProvider> qualityProvider, std::shared_ptr<FaceFeatureDetectorFactory> factory,
                bool useGlobalResourcesPath, Seams seams = {});
    ~TrackerImpl();
    TrackerImpl(const TrackerImpl&) = delete;
    TrackerImpl& operator=(const TrackerImpl&) = delete;

    // Exceptions of loading, compiling, the pipeline and a failed detection pass through.
    void track(const ImageObjC* image, const std::shared_ptr<TextureBase>& texture, FaceTrackingData& data,
               const Parameters& parameters, const Rect<float>& region);
    void updateCameraInfo(const CameraInfo& info);
    void updateImageResolution(Size<int> imageSize);

    bool setTrackingResourcesPath(const std::string& path);
    void setDeviceDependentResourceManager(std::shared_ptr<DeviceDependentResourceManager> manager);
    static void prefetchAssets(const std::shared_ptr<DeviceDependentResourceManager>& manager,
                               const std::shared_ptr<Experiment::ExperimentProvider>& experiments);
    void setAnalyticsManager(std::shared_ptr<AnalyticsManager> manager);
    void setOrientationAccessor(std::shared_ptr<IDeviceOrientationAccessor> accessor);
    void startTracking() { started_ = 1; }
    void endTracking() { started_ = 0; }
    bool isStarted() const { return started_ != 0; }
    // Carried out with the next detection result.
    void restartTracking(RestartFlags flags);
    void setExternalFaceData(const Parameters::ExternalFaceData& external);
    std::size_t getTrackedFacesCount() const;
    bool areResourcesReady();
    bool getFaceRectDetector(bool wait);
    void clearOpenGLResources();
    // The next use makes a new pipeline loader.
    void clearAllResources();

    TrackingMode getEffectiveTrackingMode(const Parameters& parameters) const;
    // The loading step of track on its own: true once a compiled pipeline exists; otherwise
    // the frame's sessions are reset and the loader's answer is returned.
    bool updatePipeline(FaceTrackingData& data, const Parameters& parameters);
    // The frame's sessions as the face tracking data of the frame (FaceDataExtraction.h).
    void extractTrackingData(Frame& frame, Size<int> imageSize, double scale, FaceTrackingData& data,
                             const Parameters& parameters) const;
    float getTrackingScaleCoef(const ImageObjC* image, const std::shared_ptr<TextureBase>& texture) const;
    // The upright, unmirrored picture the pipeline reads, with the camera's intrinsics.
    Polymorphic<ImageDecorator> getImageDecorator(const ImageBase& image) const;
    // The 3×3 box-blur sampler of the image's red channel (its only one when it has one).
    static BoxBlurInterpolationFactory getImageDecoratorFactory(const ImageBase& image);

    // Re-initialization, before and after the pipeline or once without one.
    void runReinitialization(const ImageObjC* image, const std::shared_ptr<TextureBase>& texture,
                             FaceTrackingData& data, const Parameters& parameters, const Rect<float>& region,
                             bool afterPipeline, bool noPipeline);
    // Every fourth detection looking for further faces turns a quarter.
    std::int32_t getFaceOrientationToDetect(std::uint64_t faceCount, std::uint8_t recordingState);
    // The same cycle, on the same index.
    std::int32_t getFaceOrientationToDetectLegacy(std::uint64_t faceCount, std::uint8_t recordingState);
    void fillDetectionScaleParams(const Parameters& parameters, Size<int> imageSize,
                                  FaceFeatureDetectorDetectionParams& params) const;
    bool runFaceDetectionClassifierOnly() const;
    void updateClassifierData(const DetectedFaceData& result);
    // Sets the asynchronous detection flag from the loader's mode and returns the mode.
    std::uint8_t updateInitializationAsync();

    // Initial shapes of rectangles scaled by (sx, sy) and turned by quarter turns.
    static List<Shape2D> initialShapes(const std::vector<Rect<float>>& faces, float sx, float sy,
                                       std::int32_t quarterTurns);
    // Flags 1 replace the sessions; flags 2 mark them to be overwritten.
    static void applyHints(Frame& frame, const List<Shape2D>& shapes, RestartFlags flags);

    const Frame& frame() const { return frame_; }
    Frame& frame() { return frame_; }
    const TrackerCamera& camera() const { return camera_; }
    const DetectionSchedule& detectionSchedule() const { return detectionSchedule_; }
    DetectionSchedule& detectionSchedule() { return detectionSchedule_; }
    std::int32_t missedDetections() const { return missedDetections_; }
    float lastClassifierScore() const { return lastClassifierScore_; }
    bool asyncDetection() const { return asyncDetection_; }
    bool hasPendingDetection() const { return pendingDetection_.valid(); }
    bool restartRequested() const { return restartRequested_; }
    RestartFlags restartFlags() const { return restartFlags_; }
    bool preciseTrackingOnPhoto() const { return preciseTrackingOnPhoto_; }
    std::int64_t classifierTimeoutMs() const { return classifierTimeoutMs_; }
    const std::shared_ptr<IFaceFeatureDetector>& detector() const { return detector_; }
    PipelineLoader& pipelineLoader();

private:
    void ensurePipelineLoaderAvailable();
    void launchDetection(const ImageObjC* image, const std::shared_ptr<TextureBase>& texture,
                         const Parameters& parameters, const Rect<float>& region, std::size_t sessions, bool useAsync,
                         bool waitForDetector);
    void takeDetection(FaceTrackingData& data, const Parameters& parameters);
    void runPipeline(const ImageObjC* image, const std::shared_ptr<TextureBase>& texture, FaceTrackingData& data,
                     const Parameters& parameters, const Rect<float>& region, TrackingMode mode);
    void advanceFrame();
    Clock::time_point now() const { return seams_.now ? seams_.now() : Clock::now(); }

    std::shared_ptr<QualityProvider> qualityProvider_;
    std::shared_ptr<DeviceDependentResourceManager> deviceDependentResourceManager_;
    std::shared_ptr<AnalyticsManager> analyticsManager_;
    std::string resourcesPath_;

    float lastClassifierScore_ = 1.0f;
    Clock::time_point lastClassifierTime_{};
    Clock::time_point lastFaceSeenTime_{};
    bool restartRequested_ = false;
    RestartFlags restartFlags_ = RestartFlag::NONE;
    bool asyncDetection_ = true;
    std::int32_t missedDetections_ = 0;
    std::int32_t orientationCycleIndex_ = 0;
    std::future<DetectedFaceData> pendingDetection_;
    Clock::time_point lastDetectionStart_{};
    DetectionSchedule detectionSchedule_;

    std::shared_ptr<IFaceFeatureDetector> detector_;
    Frame frame_;
    std::shared_ptr<IDeviceOrientationAccessor> orientationAccessor_;
    bool preciseTrackingOnPhoto_ = false;
    std::int64_t classifierTimeoutMs_ = 2000;
    std::shared_ptr<Experiment::ExperimentProvider> experimentProvider_;
    TrackerCamera camera_;
    std::shared_ptr<PipelineLoader> pipelineLoader_;
    std::int32_t started_ = 0;
    Seams seams_;
};

}  // namespace BV::Tracking::Face
