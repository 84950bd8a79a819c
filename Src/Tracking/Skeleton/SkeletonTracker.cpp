/*
 * Runs the keypoint detector on the frames given to track and puts one skeleton into the tracking
 * data, either at once or through a worker task. Each track call first gives updateParams a chance
 * to load the model, then inference picks the synchronous or the asynchronous path. The
 * asynchronous path holds at most one detection in pendingDetection, started by one frame and
 * collected by a later one. Queued tasks share the detector and watch a token that ends with the
 * tracker.
 */
#include "Src/Tracking/Skeleton/SkeletonTracker.h"

#include "Src/Common/Geometry/Size.h"
#include "Src/Common/Profiling/ProfilingFilter.h"
#include "Src/Common/Profiling/ProfilingMarkerScope.h"
#include "Src/Common/Threading/ThreadPool.h"
#include "Src/PlatformSpecific/ObjectiveC/BVImageObjC.h"
#include "Src/Tracking/Skeleton/SkeletonKeypointDetector.h"
#include "Src/Tracking/Skeleton/internal/TrackerInspection.h"
#include "Src/Tracking/TrackingData.h"

#include <chrono>
#include <future>

namespace BV::Tracking::Skeleton {

namespace {

// Set only by the tests' TrackerInspection::DetectionPool.
std::shared_ptr<Threading::ThreadPool> testDetectionPool;

// Asked at each asynchronous start, so a change of pool takes effect from the next detection.
Threading::ThreadPool& detectionPool() {
    return testDetectionPool ? *testDetectionPool
                             : *Threading::ThreadPool::sharedWorkerPool(Threading::ThreadPriority::Default);
}

}  // namespace

// Destroyed in reverse: the alive token first, so that queued tasks return without touching
// the detector, then the pending detection (not waited for), then the detector.
struct Tracker::Impl {
    // Shared with the queued task, so a detection already running keeps the detector alive after
    // the tracker is gone.
    std::shared_ptr<SkeletonKeypointDetector> detector;
    bool modelRegistered = false;
    // Valid from the start of a detection until its result is collected.
    std::future<OE::Skeleton::Skeleton> pendingDetection;
    std::shared_ptr<bool> aliveToken = std::make_shared<bool>(true);

    // An empty path or a failed load leaves modelRegistered false, which makes updateParams call
    // this again on the next frame.
    void startTracking(const TrackerParams& params) {
        if (params.modelPath.empty())
            return;
        detector = std::make_shared<SkeletonKeypointDetector>();
        modelRegistered = detector->registerModel(params.modelPath);
    }

    // Loads the model while none is registered; the camera and the frame size are not read.
    void updateParams(const TrackerParams& params, const CameraInfo&, Size<int>) {
        if (!modelRegistered)
            startTracking(params);
    }

    void inference(const ImageObjC& image, const std::shared_ptr<TextureBase>& texture, TrackingData& data,
                   const TrackingParameters& parameters) {
        if (!modelRegistered)
            return;
        if (parameters.skeletonParameters && parameters.skeletonParameters->async)
            inferAsync(image, texture, data, parameters);
        else
            inferSync(image, texture, data, parameters);
    }

    void inferSync(const ImageObjC& image, const std::shared_ptr<TextureBase>&, TrackingData& data,
                   const TrackingParameters&) {
        data.skeletons->clear();
        data.skeletons->push_back(detector->detect(image, data.cameraInfo));
    }

    // Starting and collecting take separate frames. If frame 1 starts a detection that is still
    // running at frames 2 and 3, frame 4 stores the joints of frame 1 and frame 5 starts the next
    // one.
    void inferAsync(const ImageObjC& image, const std::shared_ptr<TextureBase>&, TrackingData& data,
                    const TrackingParameters&) {
        if (pendingDetection.valid()) {
            // A frame that finds the detection still running leaves the list alone and starts nothing.
            if (pendingDetection.wait_for(std::chrono::seconds(0)) != std::future_status::ready)
                return;
            data.skeletons->clear();
            // get() leaves the future invalid, which lets the next frame start a detection. It
            // also rethrows whatever the task threw.
            data.skeletons->push_back(pendingDetection.get());
            return;
        }
        // The task can outlive this call, so it works on a clone of the image and its own copy of
        // the camera.
        std::shared_ptr<const ImageObjC> copy(image.clone(true));
        pendingDetection =
            detectionPool().runAsyncFuture([alive = std::weak_ptr<bool>(aliveToken), copy = std::move(copy),
                                            camera = data.cameraInfo, detector = detector] {
                // Checked once, before the detection; a task past this point runs to its end.
                if (!alive.lock())
                    return OE::Skeleton::Skeleton{};
                return detector->detect(*copy, camera);
            });
    }
};

// parameters.skeletonParameters must be set, here and in track.
Tracker::Tracker(const TrackingParameters& parameters) : impl_(std::make_unique<Impl>()) {
    impl_->startTracking(*parameters.skeletonParameters);
}

TrackerInspection::DetectionPool::DetectionPool(std::shared_ptr<Threading::ThreadPool> pool) {
    testDetectionPool = std::move(pool);
}

TrackerInspection::DetectionPool::~DetectionPool() { testDetectionPool.reset(); }

Tracker::~Tracker() = default;

const ColorSpaceSet& Tracker::getSupportedColorspaces(const TrackingParameters&) const {
    static const ColorSpaceSet COLORSPACES{BV::ColorSpace::RGBY};
    return COLORSPACES;
}

void Tracker::track(const ImageObjC* image, std::shared_ptr<TextureBase> texture, TrackingData* data,
                    const TrackingParameters& parameters) {
    static constexpr char MARKER[] =
        "virtual void BV::Tracking::Skeleton::Tracker::track(BV::Image *, BV::SharedTexture, BV::TrackingData *, "
        "const BV::TrackingParameters &)";
    ProfilingMarkerScope scope(ProfilingFilter::NativeCPU->isEnabled(), MARKER);
    scope.begin();
    const Size<int> frameSize = image ? Size<int>{image->width, image->height} : Size<int>{};
    impl_->updateParams(*parameters.skeletonParameters, data->cameraInfo, frameSize);
    // Checked after updateParams, so a call without a usable image can still load the model; the
    // skeleton list is left as it was.
    if (!image || image->width <= 0 || image->height <= 0)
        return;
    impl_->inference(*image, texture, *data, parameters);
}

}  // namespace BV::Tracking::Skeleton
