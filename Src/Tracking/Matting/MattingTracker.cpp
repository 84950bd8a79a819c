#include "Src/Tracking/Matting/MattingTracker.h"

#include "Src/Common/Log.h"
#include "Src/Common/Threading/ThreadPool.h"
#include "Src/Tracking/TrackerImageRecords.h"
#include "Src/Tracking/TrackingData.h"
#include "src/PellinCV/Depth/DepthFilters/DepthFiltersSystem.h"

#include <chrono>
#include <future>
#include <string>

namespace BV::Tracking::Matting {

class Tracker::Impl : public std::enable_shared_from_this<Impl> {
public:
    // Starts, polls and collects the job on the depth frame of `cameraIndex` (0 left, 1 right).
    void extractMatting(const Depth::TrackerData& depth, bool singleFrameMode, std::size_t cameraIndex) {
        if (singleFrameMode && mattingMap.data && mattingMap.total() > 0)
            return;
        if (!pendingMatting.valid()) {
            const Depth::TrackerData::DepthFrame& frame = cameraIndex == 0 ? depth.leftDepth : depth.rightDepth;
            std::weak_ptr<Impl> weak = weak_from_this();
            pendingMatting = Threading::ThreadPool::sharedWorkerPool(Threading::ThreadPriority::Default)
                                 ->runAsyncFuture([weak, frame]() -> cv::Mat {
                                     // Holds the Impl, and its depth filters, until the job ends.
                                     const std::shared_ptr<Impl> self = weak.lock();
                                     if (!self)
                                         return {};
                                     return self->runFilter(frame);
                                 });
        }
        if (pendingMatting.wait_until(std::chrono::steady_clock::now()) != std::future_status::ready)
            return;
        auto finished = std::move(pendingMatting);
        pendingMatting = {};
        mattingMap = finished.get();
        // No texture of no pixels: a failed job clears the texture with the map.
        mattingTexture = mattingMap.empty() ? nullptr : Depth::createDepthTexture(mattingMap);
    }

    cv::Mat runFilter(const Depth::TrackerData::DepthFrame& frame) {
        cv::Mat matte;
        if (!depthFilters.setInput(PellinCV::DepthFilters::BokehHighQuality, false, frame.depthImage,
                                   frame.confidenceImage, frame.rgb, frame.rgbThumbnail, frame.cameraInfo.fx(),
                                   std::string(), matte)) {
            BV_LOG_ERROR("Failed to generate matting map");
            return {};
        }
        return matte;
    }

    std::future<cv::Mat> pendingMatting;
    // Only the one running job uses it, so never two threads at once.
    PellinCV::DepthFilters::System depthFilters;
    cv::Mat mattingMap;
    std::shared_ptr<TextureWithTransform> mattingTexture;
};

Tracker::Tracker(const TrackingParameters&) : impl_(std::make_shared<Impl>()) {}

// A running job keeps the Impl alive; its result is dropped.
Tracker::~Tracker() = default;

TrackingRequirements Tracker::getDependencies() const { return TrackingRequirement::DEPTH; }

void Tracker::track(const ImageObjC*, std::shared_ptr<TextureBase>, TrackingData* data,
                    const TrackingParameters& parameters) {
    if (!data->mattingData)
        data->mattingData = std::make_unique<MattingData>();
    if (!data->depthTrackerData)
        return;
    // An index past the right camera names no depth frame.
    const std::size_t index = data->imageProcessingConfig ? data->imageProcessingConfig->frameIndex : 0;
    const Depth::TrackerData::DepthFrame* frame = data->depthTrackerData->frame(index);
    if (!frame || !frame->hasDepth())
        return;
    impl_->extractMatting(*data->depthTrackerData, parameters.isSingleFrameMode(), index);
    MattingData& record = *data->mattingData;
    const cv::Mat& mattingMap = impl_->mattingMap;
    if (mattingMap.empty())
        record.matte = cv::Mat(0, 0, CV_32FC1);
    else if (mattingMap.type() == CV_32FC1)
        record.matte = mattingMap;
    else
        mattingMap.convertTo(record.matte, CV_32F);
    record.texture = impl_->mattingTexture;
}

}  // namespace BV::Tracking::Matting
