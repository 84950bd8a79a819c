/*
 * Runs a depth model on a small RGB copy of the camera frame and stores the latest depth in the
 * tracking data. The first call of track creates the model, a changed model path loads it again,
 * and each call then feeds the model and asks for its depth map. A buffer other than the one kept
 * in frame_ counts as a new result; otherwise frame_ is copied out as it was. The kept frame, the
 * converter and the loaded path are therefore state carried between calls.
 */
#include "Src/Tracking/Depth/ModelDepthProvider.h"

#include "Src/Common/ExceptionBase.h"
#include "Src/Common/Utils.h"
#include "Src/Image/Conversion/ImageConvertor.h"
#include "Src/Image/OpenCV/OpenCVUtils.h"
#include "Src/PlatformSpecific/ObjectiveC/BVImageObjC.h"
#include "Src/Tracking/ResourceFiles/ResourceFile.h"
#include "Src/Tracking/TrackingData.h"
#include "src/OE/Depth/DepthSystem.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>

namespace BV::Tracking::Depth {

namespace {
constexpr float NETWORK_SHORT_SIDE = 144.0f;

class VisionDepthModel final : public IDepthModel {
public:
    explicit VisionDepthModel(bool asynchronous) : system_({asynchronous, 0, Utils::getCachePath()}) {}
    void init(const std::shared_ptr<OE::FileFactory>& files) override { system_.Init(files, std::string()); }
    void update(const cv::Mat& rgb, double timestamp) override { system_.Update(rgb, timestamp); }
    cv::Mat depthMap() const override { return system_.GetDepthMap(); }

private:
    OE::Depth::System system_;
};

std::size_t cameraSlotOf(const TrackingData& data) {
    return data.imageProcessingConfig ? ImageProcessingConfig::trackingCameraSlot(*data.imageProcessingConfig) : 0;
}
}  // namespace

DepthModelCreator visionDepthModelCreator() {
    return [](bool asynchronous) -> std::unique_ptr<IDepthModel> {
        return std::make_unique<VisionDepthModel>(asynchronous);
    };
}

ModelProvider::ModelProvider(DepthModelCreator creator) : creator_(std::move(creator)) {}

ModelProvider::~ModelProvider() = default;

Size<int> ModelProvider::networkInputSize(int width, int height, bool quarterTurned) {
    const int longSide = std::max(width, height);
    // A zero side counts as 1, which keeps the division defined.
    const int shortSide = std::max(1, std::min(width, height));
    const float ratio = static_cast<float>(longSide) / static_cast<float>(shortSide) * NETWORK_SHORT_SIDE;
    int n = static_cast<int>(std::trunc(static_cast<double>(ratio) + 0.5));
    // Rounds to a multiple of 16, where a remainder of 8 still goes down: 1000 x 700 gives 206 and
    // then 208, while 200 would become 192.
    n = (n + 7) & ~15;
    const int shortPixels = static_cast<int>(NETWORK_SHORT_SIDE);
    Size<int> size = width > height ? Size<int>{n, shortPixels} : Size<int>{shortPixels, n};
    // The size so far is that of the image before turning: 1280 x 720 gives 256 x 144, and a
    // quarter turn makes it 144 x 256.
    if (quarterTurned)
        std::swap(size.width, size.height);
    return size;
}

cv::Mat ModelProvider::getFrameForProcessing(const ImageObjC& image, const TrackingData& data) {
    const RectTransform transform = data.cameraInfo.inputTransform();
    const Size<int> size = networkInputSize(image.width, image.height, transform.swapsAxes());
    // A converter serves one source colour space. The null test also makes the next frame try
    // again after a failed creation.
    if (static_cast<int>(image.colorSpace) != lastColorSpace_ || !imageConvertor_) {
        lastColorSpace_ = static_cast<int>(image.colorSpace);
        imageConvertor_ =
            ImageConvertorBase::createImageConvertorForColorspaces(image.colorSpace, BV::ColorSpace::RGBA);
        if (!imageConvertor_)
            throw Exception("[Depth] No converter from the frame's colour space to RGBA");
    }
    converted_ = imageConvertor_->convertImage(image, transform, ImageSize{size.width, size.height});
    const cv::Mat rgba = OpenCVUtils::OpenCVMatFromImage(converted_.get(), false);
    cv::Mat rgb;
    // rgb starts empty, so the conversion allocates its own pixels and the returned image does not
    // depend on converted_.
    cv::cvtColor(rgba, rgb, cv::COLOR_RGBA2RGB);
    return rgb;
}

void ModelProvider::track(const ImageObjC* frame, std::shared_ptr<TextureBase>, TrackingData* frameData,
                          const TrackingParameters& parameters) {
    if (!frame || !frameData)
        return;
    const ImageObjC& image = *frame;
    TrackingData& data = *frameData;
    const TrackerParams& params = *parameters.depthParameters;
    // The asynchronous setting is read only at creation; a later change does not reach an existing
    // model.
    if (!depthSystem_)
        depthSystem_ = creator_(params.asyncProcessing);
    if (params.modelPath != currentModelPath_) {
        currentModelPath_ = params.modelPath;
        depthSystem_->init(std::make_shared<ResourceFileFactory>(currentModelPath_));
    }
    depthSystem_->update(getFrameForProcessing(image, data), data.timestamp.seconds);
    const cv::Mat depth = depthSystem_->depthMap();
    // An unchanged data pointer means no new result. Camera info and texture are replaced only
    // together with the depth, so the three stay in step while a result is republished.
    if (depth.data != nullptr && depth.total() > 0 && depth.data != frame_.depthImage.data) {
        frame_.depthImage = depth;
        frame_.cameraInfo = data.cameraInfo;
        frame_.depthTexture = params.depthTextureRequired ? createDepthTexture(depth) : nullptr;
    }
    if (!data.depthTrackerData)
        data.depthTrackerData = std::make_unique<TrackerData>();
    if (TrackerData::DepthFrame* slot = data.depthTrackerData->frame(cameraSlotOf(data)))
        *slot = frame_;
    // Before the first result the slot receives an empty frame and the flag is left alone.
    if (frame_.hasDepth())
        data.depthTrackerData->isDataAvailable = true;
}

}  // namespace BV::Tracking::Depth
