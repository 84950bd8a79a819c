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

struct Tracker::Impl {
    std::shared_ptr<ImageConvertorBase> convertor;
    // The vision system behind the installed estimator interface; it holds its own switches.
    std::unique_ptr<ILightEstimator> system;
    int convertorColorspace = -1;
    EstimatorCreator creator;
    bool modelLoaded = false;

    // Made once: a model that fails to load is not tried again on later frames.
    bool ensureSystem(const std::string& modelFolder) {
        if (system)
            return modelLoaded;
        if (!creator)
            return false;
        system = creator();
        if (!system)
            return false;
        system->init(modelFolder + "/" + LightTrackerConstants::MODEL_FILE_NAME);
        modelLoaded = true;
        return true;
    }
};

Tracker::Tracker(const TrackingParameters&, EstimatorCreator creator) : impl_(std::make_unique<Impl>()) {
    impl_->creator = std::move(creator);
}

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
    estimate(*image, *data, parameters);
}

void Tracker::estimate(const ImageObjC& image, TrackingData& data, const TrackingParameters& parameters) {
    const std::string& modelFolder = parameters.lightParameters->modelPath;
    Impl& impl = *impl_;
    if (modelFolder.empty())
        return;
    // Without an installed estimator nothing will ever use the frame.
    if (!impl.system && !impl.creator)
        return;
    // The frame is converted before the estimator is made: a frame no converter takes
    // fails without loading the model.
    if (static_cast<int>(image.colorSpace) != impl.convertorColorspace || !impl.convertor) {
        impl.convertorColorspace = static_cast<int>(image.colorSpace);
        impl.convertor = ImageConvertorBase::createImageConvertorForColorspaces(image.colorSpace, BV::ColorSpace::RGBA);
        if (!impl.convertor)
            throw Exception("[LightTracker] No converter from the frame's colour space to RGBA");
    }
    // Upright, at the frame's own size.
    auto rgba =
        impl.convertor->convertImage(image, data.cameraInfo.inputTransform(), ImageSize{image.width, image.height});
    cv::Mat bgr;
    cv::cvtColor(OpenCVUtils::OpenCVMatFromImage(rgba.get(), false), bgr, cv::COLOR_RGBA2BGR);
    if (!impl.ensureSystem(modelFolder))
        return;
    impl.system->update(bgr);

    const std::vector<glm::vec3> coefficients = impl.system->getDiffuseSHCoefficients();
    if (coefficients.empty())
        return;
    LightEstimationData& light = data.lightEstimationData;
    light.sphericalHarmonicsAvailable = true;
    std::copy_n(coefficients.begin(), std::min(coefficients.size(), light.sphericalHarmonics.size()),
                light.sphericalHarmonics.begin());
    light.directionalAvailable = true;
    light.direction = impl.system->getLightPrimaryDirection();
}

}  // namespace BV::Tracking::Light
