/*
 * Classifies the scene in camera frames without making the caller wait for the network. Tracker
 * follows the model folder named by the parameters and owns one TrackerImpl per loaded folder;
 * TrackerImpl converts a frame on the calling thread, hands the picture to a pool task and
 * collects the labels in the same or a later call. One future links the two threads, and its
 * validity doubles as the "prediction running" flag. The last labels are kept between results, so
 * they can be published again on frames that start nothing.
 */
#include "Src/Tracking/SceneRecognition/SceneRecognitionTracker.h"
#include "Src/Tracking/SceneRecognition/internal/TrackerInspection.h"

#include "Src/Common/ExceptionBase.h"
#include "Src/Common/Profiling/ProfilingFilter.h"
#include "Src/Common/Profiling/ProfilingMarkerScope.h"
#include "Src/Common/Threading/ThreadPool.h"
#include "Src/Image/Conversion/ImageConvertor.h"
#include "Src/Image/OpenCV/OpenCVUtils.h"
#include "Src/PlatformSpecific/ObjectiveC/BVImageObjC.h"
#include "Src/Common/Geometry/Size.h"
#include "Src/Common/RectTransform.h"
#include "Src/Tracking/ProcessingImageSize.h"
#include "Src/Tracking/ResourceFiles/ResourceFile.h"
#include "Src/Tracking/TrackerRecords.h"
#include "Src/Tracking/TrackingData.h"
#include "src/OE/SceneRecognition/SceneRecognitionSystem.h"

#include <opencv2/imgproc.hpp>

#include <chrono>
#include <future>
#include <vector>

namespace BV::Tracking::SceneRecognition {

namespace {

using namespace SceneRecognitionConstants;

bool profiling() { return ProfilingFilter::NativeCPU->isEnabled(); }

// Built at program start.
const ColorSpaceSet SUPPORTED_COLORSPACES{BV::ColorSpace::RGBY};

// Set only by the tests' TrackerInspection::PredictionPool.
std::shared_ptr<Threading::ThreadPool> testPredictionPool;

// Looked up at each start, so a pool set by a test also serves trackers that already exist.
Threading::ThreadPool& predictionPool() {
    return testPredictionPool ? *testPredictionPool
                              : *Threading::ThreadPool::sharedWorkerPool(Threading::ThreadPriority::Default);
}

std::vector<OE::SceneRecognition::Label> classifyCentredSquare(OE::SceneRecognition::System& system,
                                                               const ImageBase& picture) {
    const int side = std::min(picture.width, picture.height);
    // Only the longer side is cut. A 296 x 224 picture gives side 224 and x = (296 - 224) / 2 =
    // 36, y = 0.
    const cv::Rect square(picture.width >= picture.height ? (picture.width - picture.height) / 2 : 0,
                          picture.width >= picture.height ? 0 : (picture.height - picture.width) / 2, side, side);
    // The cropped matrix shares pixels with its source, so `picture` has to live until the colour
    // conversion below has made `bgr`.
    const cv::Mat view = OpenCVUtils::OpenCVMatFromImage(&picture, false)(square);
    cv::Mat bgr;
    cv::cvtColor(view, bgr, cv::COLOR_RGBA2BGR);
    return system.getPredictions(bgr);
}

// The size a frame is converted to before its centred square is classified.
Size<int> predictionSize(int width, int height, bool warp, RectTransform transform) {
    // Both sides become 224, so the later centred crop keeps the whole picture, at the price of
    // its proportions.
    if (warp)
        return {INPUT_SHORT_SIDE, INPUT_SHORT_SIDE};
    // The short side becomes 224: 1280 x 720 gives 400 x 224, or 224 x 400 with a quarter turn.
    return processingImageSize(width, height, INPUT_SHORT_SIDE, transform);
}

}  // namespace

// Everything that belongs to one model folder. Dropping it also drops its labels and its claim on
// a running prediction.
class TrackerImpl {
public:
    TrackerImpl(const std::shared_ptr<OE::FileFactory>& files, const OE::SceneRecognition::Options& options)
        : system(std::make_shared<OE::SceneRecognition::System>(files, options)) {}

    // The texture is not read.
    void track(const ImageObjC& image, const std::shared_ptr<TextureBase>& texture, TrackingData& data,
               const TrackingParameters& parameters);
    // A new prediction starts only when none is running and the last one began over 0.2 s ago.
    bool shouldRunDnn(double seconds) const {
        return !pendingPrediction.valid() && seconds - lastRunTimestamp > PREDICTION_PERIOD_SECONDS;
    }
    // Takes the running prediction's result once it is ready.
    void updatePredictionsIfApplicable();

private:
    std::shared_ptr<ImageConvertorBase> convertor;
    std::shared_ptr<OE::SceneRecognition::System> system;
    std::future<std::vector<OE::SceneRecognition::Label>> pendingPrediction;
    std::vector<OE::SceneRecognition::Label> predictions;
    // The colour space last asked for, even when no converter was found for it; -1 before the
    // first request.
    int convertorColorspace = -1;
    double lastRunTimestamp = 0.0;
};

void TrackerImpl::updatePredictionsIfApplicable() {
    // A zero wait only polls, so the frame is never held up. valid() comes first because waiting
    // on an empty future is undefined.
    if (!pendingPrediction.valid() || pendingPrediction.wait_for(std::chrono::seconds(0)) != std::future_status::ready)
        return;
    // get() empties the slot before a stored exception leaves: the next frame may start again.
    predictions = pendingPrediction.get();
}

void TrackerImpl::track(const ImageObjC& image, const std::shared_ptr<TextureBase>&, TrackingData& data,
                        const TrackingParameters& parameters) {
    // Collecting first empties the slot, so this same frame may start the next prediction.
    updatePredictionsIfApplicable();
    const double seconds = data.timestamp.seconds;
    if (shouldRunDnn(seconds)) {
        const RectTransform transform = data.cameraInfo.inputTransform();
        const Size<int> size = predictionSize(image.width, image.height,
                                              parameters.sceneRecognitionParameters->shouldWarpImage, transform);
        if (static_cast<int>(image.colorSpace) != convertorColorspace) {
            convertorColorspace = static_cast<int>(image.colorSpace);
            convertor = ImageConvertorBase::createImageConvertorForColorspaces(image.colorSpace, BV::ColorSpace::RGBA);
        }
        // Tested outside the branch above: a second frame of the same unsupported colour space
        // skips the creation and must still be refused.
        if (!convertor)
            throw Exception("[SceneRecognition] No converter from the frame's colour space to RGBA");
        std::shared_ptr<const ImageBase> picture =
            convertor->convertImage(image, transform, ImageSize{size.width, size.height});
        // The task holds its own references to the classifier and the converted picture, not to
        // this object, so it can finish after the tracker is gone.
        pendingPrediction = predictionPool().runAsyncFuture(
            [system = system, picture = std::move(picture)] { return classifyCentredSquare(*system, *picture); });
        // Set only once the task is started; a throw above leaves the time unchanged, and the next
        // frame may try at once.
        lastRunTimestamp = seconds;
    }
    // A pool that runs its task immediately has the result published with this very frame.
    updatePredictionsIfApplicable();
    data.sceneRecognitionTrackerData->predictions = predictions;
}

std::shared_ptr<BaseTracker> Tracker::createTracker(const TrackingParameters&) { return std::make_shared<Tracker>(); }

Tracker::Tracker() = default;

Tracker::Tracker(const TrackingParameters&) {}

Tracker::~Tracker() = default;

const ColorSpaceSet& Tracker::getSupportedColorspaces(const TrackingParameters&) const { return SUPPORTED_COLORSPACES; }

void Tracker::track(const ImageObjC* image, std::shared_ptr<TextureBase> texture, TrackingData* data,
                    const TrackingParameters& parameters) {
    static constexpr char MARKER[] =
        "virtual void BV::Tracking::SceneRecognition::Tracker::track(BV::Image *, BV::SharedTexture, "
        "BV::TrackingData *, const BV::TrackingParameters &)";
    ProfilingMarkerScope scope(profiling(), MARKER);
    scope.begin();
    const auto& settings = *parameters.sceneRecognitionParameters;
    // Handled before the picture is checked, so a frame without one, or an emptied path, still
    // unloads the old model.
    if (settings.modelDataPath != modelDataPath_) {
        impl_.reset();
        modelDataPath_ = settings.modelDataPath;
    }
    if (modelDataPath_.empty() || !image || image->width <= 0 || image->height <= 0)
        return;
    if (!impl_) {
        if (modelDataPath_ == failedModelPath_)
            return;
        // Read only when a model is loaded; changing these settings alone does not reach a system
        // already made.
        const OE::SceneRecognition::Options options{settings.pastWeight, settings.numFramesInWindow,
                                                    settings.minFramesInWindow, settings.enableCatalystSgemmTuning};
        try {
            impl_ = std::make_unique<TrackerImpl>(std::make_shared<ResourceFileFactory>(modelDataPath_), options);
        } catch (...) {
            // impl_ is still null here, so without this note each following frame would load the
            // same folder again and throw again.
            failedModelPath_ = modelDataPath_;
            throw;
        }
        // A successful load forgets the failure: going from a broken folder to a good one and back
        // tries the broken one once more.
        failedModelPath_.clear();
    }
    impl_->track(*image, texture, *data, parameters);
}

Size<int> TrackerInspection::predictionSize(int width, int height, bool warp, RectTransform transform) {
    return SceneRecognition::predictionSize(width, height, warp, transform);
}

TrackerInspection::PredictionPool::PredictionPool(std::shared_ptr<Threading::ThreadPool> pool) {
    testPredictionPool = std::move(pool);
}

TrackerInspection::PredictionPool::~PredictionPool() { testPredictionPool.reset(); }

}  // namespace BV::Tracking::SceneRecognition
