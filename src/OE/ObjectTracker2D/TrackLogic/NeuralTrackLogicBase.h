#pragma once
// The configurable neural track logic: a detector finds objects now and then
// (on the logic's one worker thread when asynchronous), a tracker follows
// each on a crop around it, per-track filters smooth it, an optional lifter
// adds 3D landmarks, and object filters and a comparer decide which
// detections become tracks. Must be owned by a shared_ptr.

#include <cstdint>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <opencv2/core/mat.hpp>
#include <vector>

#include "src/OE/ObjectTracker2D/Core/ITrackLogic.h"
#include "src/OE/ObjectTracker2D/Filtering/IFilter.h"
#include "src/OE/ObjectTracker2D/TrackLogic/Config/NeuralBasedTrackLogicConfig.h"
#include "src/OE/ObjectTracker2D/TrackLogic/TrackObject.h"

namespace OE {
namespace PlatformSpecific::iOS {
class ThreadPool;
}
namespace Utility {
class ZavaVidModelConverter;
}
}  // namespace OE

namespace OE::ObjectTracker2D {

class IDetector;
class ITracker;
class ILifter;
class IObjectComparer;
class ObjectFilteringProvider;

// Steady-clock nanoseconds; replaceable so that run periods can be tested.
using SteadyClock = std::function<std::int64_t()>;
std::int64_t SteadyNowNanoseconds();

class NeuralTrackLogicBase : public ITrackLogic, public std::enable_shared_from_this<NeuralTrackLogicBase> {
public:
    explicit NeuralTrackLogicBase(SteadyClock clock = SteadyNowNanoseconds);
    // Never waits for a running detection.
    ~NeuralTrackLogicBase() override;

    bool Setup(const std::shared_ptr<FileFactory>& files, std::shared_ptr<SystemConfig> systemConfig,
               TargetDeviceClass deviceClass, const std::string& cachePath) override;
    void SetFrameData(const FrameData& frame) override;
    void Update(const std::shared_ptr<IUpdateParameters>& parameters) override;
    std::vector<std::shared_ptr<Object>> GetObjects() override;

    virtual bool SetupTracker(const std::shared_ptr<FileFactory>& files, TargetDeviceClass deviceClass);
    virtual bool SetupDetector(const std::shared_ptr<FileFactory>& files,
                               const std::shared_ptr<SystemConfig>& systemConfig, TargetDeviceClass deviceClass);
    virtual bool SetupLifter(const std::shared_ptr<FileFactory>& files, TargetDeviceClass deviceClass);
    virtual void ApplyDetectionResult(const std::vector<std::shared_ptr<Object>>& found, std::uint64_t frameStamp,
                                      int maxObjects);
    virtual cv::Mat PreprocessTrack(const cv::Mat& frameRGBA, cv::Rect_<float> box, cv::Point3_<float> direction,
                                    const std::shared_ptr<Object>& object);
    virtual void PostprocessTrack(const std::shared_ptr<Object>& object);
    virtual void TrackFrame(const cv::Mat& frameRGBA, std::uint64_t frameStamp);
    virtual void HandleTrackedObject(TrackObject& track, std::shared_ptr<Object>& result, std::uint64_t frameStamp,
                                     const IFilter::StateParams& params, const cv::Point3_<float>& direction);
    virtual void CleanTrackObjects();

    // Blocks until a background detection, if one is pending, has finished
    // (it is applied by the next Update as usual).
    void WaitForPendingDetection() const;

    const std::vector<TrackObject>& TrackObjects() const { return trackObjects; }
    const cv::Mat& Frame() const { return frame; }
    const NeuralBasedTrackLogicConfig* Config() const { return config.get(); }
    const cv::Rect_<float>& CropRegion() const { return cropRegion; }
    std::uint8_t CropRotation() const { return cropRotation; }
    const std::shared_ptr<ITracker>& Tracker() const { return tracker; }
    const std::shared_ptr<IDetector>& Detector() const { return detector; }
    bool HasModelConverter() const { return modelConverter != nullptr; }
    const IObjectComparer* Comparer() const { return comparer.get(); }
    bool HasLifter() const { return lifter != nullptr; }

protected:
    // What a detection hands back: the filtered objects and their frame.
    struct DetectionOutcome {
        std::vector<std::shared_ptr<Object>> objects;
        std::uint64_t frameStamp = 0;
    };
    // Shared with the detection jobs, so that a job never owns the logic.
    struct DetectionTiming {
        std::mutex timingMutex;
        std::int64_t lastDetectionStart = 0;
    };

    std::uint64_t CurrentStamp() const;
    void StartDetection(int maxObjects);
    void ApplyFinishedDetection(int maxObjects);

    int frameCounter = 0;
    cv::Mat frame;
    std::uint8_t cropRotation = 0;
    cv::Rect_<float> cropRegion;
    std::unique_ptr<PlatformSpecific::iOS::ThreadPool> workerPool;
    std::shared_ptr<DetectionTiming> timing = std::make_shared<DetectionTiming>();
    std::future<DetectionOutcome> detectionFuture;
    std::unique_ptr<NeuralBasedTrackLogicConfig> config;
    std::unique_ptr<ILifter> lifter;
    std::shared_ptr<ITracker> tracker;
    std::shared_ptr<IDetector> detector;
    std::shared_ptr<ObjectFilteringProvider> objectFilteringProvider;
    std::unique_ptr<IObjectComparer> comparer;
    std::shared_ptr<Utility::ZavaVidModelConverter> modelConverter;
    std::vector<TrackObject> trackObjects;
    std::vector<std::shared_ptr<Object>> detections;
    std::uint64_t detectionFrameCounter = 0;
    std::int64_t lastTrackingTime = 0;
    SteadyClock clock;
};

}  // namespace OE::ObjectTracker2D
