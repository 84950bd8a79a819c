#include "Src/Tracking/Light/LightTracker.h"

#include <algorithm>
#include <mutex>

#include <opencv2/imgproc.hpp>

#include "Src/Common/ExceptionBase.h"
#include "Src/Image/OpenCV/OpenCVUtils.h"
#include "Src/Image/Conversion/ImageConvertor.h"
#include "Src/PlatformSpecific/ObjectiveC/BVImageObjC.h"
#include "Src/Tracking/HostDelegates.h"
#include "Src/Tracking/TrackingRequirements.h"
#include "Src/Tracking/TrackingData.h"
#include "Src/Tracking/Parameters/TrackingParameters.h"

namespace BV::Tracking::Light {

namespace {
std::mutex& creatorMutex() {
    static std::mutex mutex;
    return mutex;
}
EstimatorCreator& installedCreator() {
    static EstimatorCreator creator;
    return creator;
}
}  // namespace

void setEstimatorCreator(EstimatorCreator creator) {
    std::lock_guard lock(creatorMutex());
    installedCreator() = std::move(creator);
}

EstimatorCreator installedEstimatorCreator() {
    std::lock_guard lock(creatorMutex());
    return installedCreator();
}

Tracker::Tracker(const TrackingParameters&, EstimatorCreator creator) : creator_(std::move(creator)) {}

Tracker::~Tracker() {
    if (auto delegate = platformDelegate())
        delegate->endTracking(TrackingRequirement::LIGHT);
}

std::shared_ptr<PlatformTrackingDelegate> Tracker::platformDelegate() const { return platformDelegate_.lock(); }

void Tracker::setPlatformTrackingDelegate(std::weak_ptr<PlatformTrackingDelegate> delegate) {
    platformDelegate_ = std::move(delegate);
}

void Tracker::startTracking() {
    if (auto delegate = platformDelegate())
        delegate->startTracking(TrackingRequirement::LIGHT, TrackingParameters{});
}

void Tracker::endTracking() {
    if (auto delegate = platformDelegate())
        delegate->endTracking(TrackingRequirement::LIGHT);
}

void Tracker::track(const ImageObjC* image, std::shared_ptr<TextureBase>, TrackingData* data,
                    const TrackingParameters& parameters) {
    if (!image || !data)
        return;
    if (auto delegate = platformDelegate(); delegate && delegate->isTrackingSupported(TrackingRequirement::LIGHT)) {
        delegate->track(data, image, parameters, true, TrackingRequirement::LIGHT);
        return;
    }
    estimate(*image, *data, parameters.lightParameters->modelPath);
}

bool Tracker::ensureEstimator(const std::string& modelFolder) {
    if (estimator_)
        return modelLoaded_;
    if (!creator_)
        return false;
    // Made once: a model that fails to load is not tried again on later frames.
    estimator_ = creator_();
    if (!estimator_)
        return false;
    estimator_->init(modelFolder + "/" + LightTrackerConstants::MODEL_FILE_NAME);
    modelLoaded_ = true;
    return true;
}

void Tracker::estimate(const ImageObjC& image, TrackingData& data, const std::string& modelFolder) {
    if (modelFolder.empty())
        return;
    // Without an installed estimator nothing will ever use the frame.
    if (!estimator_ && !creator_)
        return;
    // The frame is converted before the estimator is made: a frame no converter takes
    // fails without loading the model.
    if (static_cast<int>(image.colorSpace) != convertorColorspace_ || !convertor_) {
        convertorColorspace_ = static_cast<int>(image.colorSpace);
        convertor_ = ImageConvertorBase::createImageConvertorForColorspaces(image.colorSpace, BV::ColorSpace::RGBA);
        if (!convertor_)
            throw Exception("[LightTracker] No converter from the frame's colour space to RGBA");
    }
    // Upright, at the frame's own size.
    auto rgba = convertor_->convertImage(image, data.cameraInfo.inputTransform(), ImageSize{image.width, image.height});
    cv::Mat bgr;
    cv::cvtColor(OpenCVUtils::OpenCVMatFromImage(rgba.get(), false), bgr, cv::COLOR_RGBA2BGR);
    if (!ensureEstimator(modelFolder))
        return;
    estimator_->update(bgr);

    const std::vector<glm::vec3> coefficients = estimator_->getDiffuseSHCoefficients();
    if (coefficients.empty())
        return;
    LightEstimationData& light = data.lightEstimationData;
    light.sphericalHarmonicsAvailable = true;
    std::copy_n(coefficients.begin(), std::min(coefficients.size(), light.sphericalHarmonics.size()),
                light.sphericalHarmonics.begin());
    light.directionalAvailable = true;
    light.direction = estimator_->getLightPrimaryDirection();
}

}  // namespace BV::Tracking::Light
