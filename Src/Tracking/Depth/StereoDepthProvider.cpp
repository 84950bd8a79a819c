/*
 * Turns the stereo image in the tracking data into depth, disparity and confidence images for one
 * camera slot. provideTrackingData makes an RGB copy, hands it to provideSync or provideAsync, and
 * publish then sends whatever depthFrameData_ holds. With background work a call starts a job,
 * collects one or finds it still running, so the published result can belong to an earlier frame.
 * The extractor is created on first use; in single-frame mode it is released once a result exists,
 * and later calls publish that result again.
 */
#include "Src/Tracking/Depth/StereoDepthProvider.h"

#include "Src/Common/Log.h"
#include "Src/Common/Threading/ThreadPool.h"
#include "Src/Image/BVImageBase.h"
#include "Src/Image/OpenCV/OpenCVUtils.h"
#include "Src/Tracking/TrackerImageRecords.h"
#include "Src/Tracking/TrackingData.h"
#include "src/PellinCV/Core/CoreSystem.h"

#include <opencv2/imgproc.hpp>

#include <chrono>

namespace BV::Tracking::Depth::Stereo {

namespace {
constexpr float STEREO_DEPTH_SCALE = 0.1f;

class CoreSystemExtractor final : public IDepthExtractor {
public:
    explicit CoreSystemExtractor(const Params& params)
        : core_(PellinCV::Core::InputDevice::Tarnwick,
                params.realTimeInput ? PellinCV::Core::InputType::Video : PellinCV::Core::InputType::Image,
                params.calibrationPath, params.skyModelPath, params.stereoDataPath, std::string(),
                PellinCV::ImuSensorFusion::ImuDataRaw(), {}, PellinCV::Depth::FactoryCalibrationData(), 0, 0.0f, false,
                0, 0) {}

    bool extractDepth(bool secondCamera, const cv::Mat& rgb, PellinCV::DepthFrameData& out) override {
        return core_.extractDepth(
            secondCamera ? PellinCV::Core::PrimaryCamera::Right : PellinCV::Core::PrimaryCamera::Left, rgb, out,
            PellinCV::Core::ColorSpace::Rgb);
    }

private:
    PellinCV::CoreSystem core_;
};

// Covers both forms of "no result": the null pointer a failed background job leaves and the empty
// object made at construction or after a failed synchronous run.
bool hasDepthMap(const std::shared_ptr<PellinCV::DepthFrameData>& data) {
    return data && data->depth.data != nullptr && data->depth.total() > 0;
}

std::size_t cameraSlotOf(const TrackingData& data) {
    return data.imageProcessingConfig ? ImageProcessingConfig::trackingCameraSlot(*data.imageProcessingConfig) : 0;
}
}  // namespace

ExtractorCreator coreSystemCreator() {
    return [](const Params& params) -> std::shared_ptr<IDepthExtractor> {
        return std::make_shared<CoreSystemExtractor>(params);
    };
}

StereoDepthProvider::StereoDepthProvider(ExtractorCreator creator)
    : creator_(std::move(creator)),
      depthFrameData_(std::make_shared<PellinCV::DepthFrameData>()),
      alive_(std::make_shared<bool>(true)) {}

// A job still running finds the flag gone and touches nothing of ours.
StereoDepthProvider::~StereoDepthProvider() { alive_.reset(); }

TrackingRequirements StereoDepthProvider::getDependencies() const { return TrackingRequirement::IMAGE; }

TrackingRequirements StereoDepthProvider::getSupportedTrackingTypes(const Timestamp&, const TrackingParameters*) {
    return TrackingRequirement::DEPTH;
}

bool StereoDepthProvider::isExtractedDepthAvailable(const Params&) const { return hasDepthMap(depthFrameData_); }

void StereoDepthProvider::provideTrackingData(const ImageObjC*, std::shared_ptr<TextureBase>, TrackingData* data,
                                              const TrackingParameters& parameters) {
    if (!data || !data->imageTrackingData.stereoImage || !parameters.depthParameters->stereo)
        return;
    const Params& params = *parameters.depthParameters->stereo;
    const bool single = parameters.isSingleFrameMode();
    // In single-frame mode a kept result skips extraction altogether, so the released extractor is
    // not created again.
    if (!(single && hasDepthMap(depthFrameData_))) {
        if (!coreSystem_)
            tryInitializeDepthSystem(params);
        if (!coreSystem_)
            return;
        const cv::Mat stereo = OpenCVUtils::OpenCVMatFromImage(data->imageTrackingData.stereoImage.get(), false);
        cv::Mat rgb;
        if (stereo.channels() == 4) {
            cv::cvtColor(stereo, rgb, cv::COLOR_RGBA2RGB);
        } else if (stereo.channels() == 3) {
            // The clone owns its pixels, which matters for a background job that may read them
            // after this call has returned.
            rgb = stereo.clone();
        } else {
            // Returning here also skips publish, so an unsupported image does not bring an earlier
            // result out again.
            BV_LOG_ERROR("[Tracking][Depth] The stereo image has %d channels, not RGBA\n", stereo.channels());
            return;
        }
        if (parameters.depthParameters->asyncProcessing)
            provideAsync(params, rgb);
        else
            provideSync(params, rgb);
    }
    publish(*data, parameters, single);
}

void StereoDepthProvider::tryInitializeDepthSystem(const Params& params) { coreSystem_ = creator_(params); }

void StereoDepthProvider::provideSync(const Params& params, const cv::Mat& rgb) {
    if (!depthFrameData_)  // a failed background job left none
        depthFrameData_ = std::make_shared<PellinCV::DepthFrameData>();
    if (!coreSystem_->extractDepth(params.primaryCamera != 0, rgb, *depthFrameData_)) {
        BV_LOG_ERROR("Failed to extract depth data in sync mode\n");
        // Whatever the failed run left behind is no result.
        depthFrameData_ = std::make_shared<PellinCV::DepthFrameData>();
    }
}

void StereoDepthProvider::provideAsync(const Params& params, const cv::Mat& rgb) {
    if (pendingResult_.valid()) {
        // A wait until the present moment only polls. While the job runs, the caller goes on to
        // publish the earlier result, if there is one.
        if (pendingResult_.wait_until(std::chrono::steady_clock::now()) != std::future_status::ready)
            return;
        // The future is moved out before get, so the member is already empty if get throws and a
        // later call can start a new job.
        auto pending = std::move(pendingResult_);
        pendingResult_ = {};
        // A job that failed without throwing returns null, which replaces the earlier result;
        // publish then sends nothing.
        depthFrameData_ = pending.get();  // rethrows what the job threw
        // The collecting call starts no job and its own image is not extracted: a job started on
        // frame 1 and ready by frame 2 is collected there, and the next one starts on frame 3.
        return;
    }
    // The job captures copies and its own reference to the extractor, not the provider. It can
    // therefore finish after coreSystem_ has been reset or the provider destroyed.
    std::weak_ptr<bool> alive = alive_;
    pendingResult_ =
        Threading::ThreadPool::sharedWorkerPool(Threading::ThreadPriority::Default)
            ->runAsyncFuture([alive, params, rgb, core = coreSystem_]() -> std::shared_ptr<PellinCV::DepthFrameData> {
                if (alive.expired())
                    return nullptr;
                // The job fills an object of its own, so depthFrameData_ changes only in the call
                // that collects the result.
                auto result = std::make_shared<PellinCV::DepthFrameData>();
                if (!core->extractDepth(params.primaryCamera != 0, rgb, *result))
                    return nullptr;
                return result;
            });
}

void StereoDepthProvider::publish(TrackingData& data, const TrackingParameters& parameters, bool single) {
    if (!hasDepthMap(depthFrameData_))
        return;
    if (single && coreSystem_) {
        // The copy has to come before the reset, so that the kept result does not rely on buffers
        // belonging to the extractor. With coreSystem_ gone, later calls do not clone again.
        depthFrameData_ = std::make_shared<PellinCV::DepthFrameData>(depthFrameData_->clone());
        coreSystem_.reset();
    }
    const PellinCV::DepthFrameData& source = *depthFrameData_;
    TrackerData::DepthFrame frame;
    frame.disparityImage = source.disparity;
    frame.confidenceImage = source.confidence;
    frame.rgb = source.colorImage;
    // The front end gives no thumbnail; the depth filters want the colour at the depth's size.
    if (thumbnailOf_ != source.colorImage.data) {
        thumbnailOf_ = source.colorImage.data;
        // Dropping the old Mat first makes resize allocate a new buffer, so frames published
        // earlier keep their thumbnail. Without a colour image it stays empty.
        thumbnail_ = cv::Mat();
        if (!source.colorImage.empty() && !source.depth.empty())
            cv::resize(source.colorImage, thumbnail_, source.depth.size(), 0, 0, cv::INTER_AREA);
    }
    frame.rgbThumbnail = thumbnail_;
    const PellinCV::Core::CameraData& camera = source.depthCameraData;
    // A camera record without a width or height takes that side from the depth map.
    const CameraSize size{camera.width > 0 ? camera.width : source.depth.cols,
                          camera.height > 0 ? camera.height : source.depth.rows};
    frame.cameraInfo = CameraInfo(CameraType::Back, static_cast<float>(camera.focalLength), size, RectTransform{});
    // Both branches stand for the same depth: a float value of 25 goes out either as 2.5 or as 25
    // with a depthScale of 0.1.
    if (parameters.depthParameters->scaleDepthValues) {
        // Into a new buffer: the kept result is published again on later frames.
        source.depth.convertTo(frame.depthImage, source.depth.type(), STEREO_DEPTH_SCALE);
    } else {
        frame.depthImage = source.depth;
        frame.depthScale = STEREO_DEPTH_SCALE;
    }
    frame.baseline = camera.rightCameraExtrinsics[3];
    if (!data.depthTrackerData)
        data.depthTrackerData = std::make_unique<TrackerData>();
    if (TrackerData::DepthFrame* slot = data.depthTrackerData->frame(cameraSlotOf(data)))
        *slot = frame;
    data.depthTrackerData->isDataAvailable = true;
}

}  // namespace BV::Tracking::Depth::Stereo
