#include "Src/Tracking/Skeleton/SkeletonTracker.h"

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

struct Tracker::Impl {
    std::shared_ptr<SkeletonKeypointDetector> detector;
    bool modelRegistered = false;
    std::shared_ptr<bool> aliveToken = std::make_shared<bool>(true);
    std::future<OE::Skeleton::Skeleton> pendingDetection;
    std::shared_ptr<Threading::ThreadPool> pool;

    ~Impl() {
        aliveToken.reset();  // queued tasks now return without touching the detector
    }

    void startTracking(const TrackerParams& params) {
        if (params.modelPath.empty())
            return;
        detector = std::make_shared<SkeletonKeypointDetector>();
        modelRegistered = detector->registerModel(params.modelPath);
    }

    // Loads the model while none is registered.
    void updateParams(const TrackerParams& params) {
        if (!modelRegistered)
            startTracking(params);
    }

    void inference(const ImageObjC& image, TrackingData& data, const TrackerParams& params) {
        if (!modelRegistered)
            return;
        if (params.async)
            inferAsync(image, data);
        else
            inferSync(image, data);
    }

    void inferSync(const ImageObjC& image, TrackingData& data) {
        data.skeletons->clear();
        data.skeletons->push_back(detector->detect(image, data.cameraInfo));
    }

    void inferAsync(const ImageObjC& image, TrackingData& data) {
        if (pendingDetection.valid()) {
            // A frame that finds the detection still running leaves the list alone and starts nothing.
            if (pendingDetection.wait_for(std::chrono::seconds(0)) != std::future_status::ready)
                return;
            data.skeletons->clear();
            data.skeletons->push_back(pendingDetection.get());
            return;
        }
        std::shared_ptr<const ImageObjC> copy(image.clone(true));
        pendingDetection = pool->runAsyncFuture([alive = std::weak_ptr<bool>(aliveToken), copy = std::move(copy),
                                                 camera = data.cameraInfo, detector = detector] {
            if (!alive.lock())
                return OE::Skeleton::Skeleton{};
            return detector->detect(*copy, camera);
        });
    }
};

Tracker::Tracker(const TrackingParameters& parameters)
    : Tracker(parameters, Threading::ThreadPool::sharedWorkerPool(Threading::ThreadPriority::Default)) {}

Tracker::Tracker(const TrackingParameters& parameters, std::shared_ptr<Threading::ThreadPool> pool)
    : impl_(std::make_unique<Impl>()) {
    impl_->pool = std::move(pool);
    impl_->startTracking(*parameters.skeletonParameters);
}

std::unique_ptr<Tracker> TrackerInspection::withPool(const TrackingParameters& parameters,
                                                     std::shared_ptr<Threading::ThreadPool> pool) {
    return std::unique_ptr<Tracker>(new Tracker(parameters, std::move(pool)));
}

Tracker::~Tracker() = default;

const ColorSpaceSet& Tracker::getSupportedColorspaces(const TrackingParameters&) const {
    static const ColorSpaceSet COLORSPACES{BV::ColorSpace::RGBY};
    return COLORSPACES;
}

void Tracker::track(const ImageObjC* image, std::shared_ptr<TextureBase>, TrackingData* data,
                    const TrackingParameters& parameters) {
    static constexpr char MARKER[] =
        "virtual void BV::Tracking::Skeleton::Tracker::track(BV::Image *, BV::SharedTexture, BV::TrackingData *, "
        "const BV::TrackingParameters &)";
    ProfilingMarkerScope scope(ProfilingFilter::NativeCPU->isEnabled(), MARKER);
    scope.begin();
    impl_->updateParams(*parameters.skeletonParameters);
    if (!image || !data || image->width <= 0 || image->height <= 0)
        return;
    impl_->inference(*image, *data, *parameters.skeletonParameters);
}

}  // namespace BV::Tracking::Skeleton
