#include "Src/Tracking/Light/LightTracker.h"

#include <algorithm>

#include <opencv2/imgproc.hpp>

#include "Src/Common/ExceptionBase.h"
#include "Src/Image/OpenCV/OpenCVUtils.h"
#include "Src/Image/Conversion/ImageConvertor.h"
#include "Src/PlatformSpecific/ObjectiveC/BVImageObjC.h"
#include "Src/Tracking/HostDelegates.h"
#include "Src/Tracking/ResourceFiles/ResourceFile.h"
#include "Src/Tracking/TrackingRequirements.h"
#include "Src/Tracking/TrackingData.h"
#include "Src/Tracking/Parameters/TrackingParameters.h"
#include "src/OE/Light/LightSystem.h"

namespace BV::Tracking::Light {

namespace {
// Every post-processing step on: given at construction and again once the model is in.
constexpr OE::Light::System::GlobalParams GLOBAL_PARAMS{true, true, true, true, true, true};
}  // namespace

struct Tracker::Impl {
    std::shared_ptr<ImageConvertorBase> convertor;
    // Made once, by the first frame with a model folder; a model that fails to load
    // leaves it without one, and its updates then do nothing.
    std::unique_ptr<OE::Light::System> system;
    OE::Light::System::GlobalParams globalParams = GLOBAL_PARAMS;
    int convertorColorspace = -1;
};

Tracker::Tracker(const TrackingParameters&) : impl_(std::make_unique<Impl>()) {}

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
    if (auto delegate = platformDelegate(); delegate && delegate->isTrackingSupported(TrackingRequirement::LIGHT)) {
        delegate->track(data, image, parameters, true, TrackingRequirement::LIGHT);
        return;
    }
    // The own estimate reads the picture and writes the frame's data.
    if (!image || !data)
        return;
    estimate(*image, *data, parameters);
}

void Tracker::estimate(const ImageObjC& image, TrackingData& data, const TrackingParameters& parameters) {
    const std::string& modelFolder = parameters.lightParameters->modelPath;
    Impl& impl = *impl_;
    if (modelFolder.empty())
        return;
    // The frame is converted before the system is made: a frame no converter takes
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
    if (!impl.system) {
        impl.system = std::make_unique<OE::Light::System>(impl.globalParams);
        // The engine's files, so that a model inside a lens archive ("lns://") is found.
        impl.system->init(std::make_shared<ResourceFileFactory>(modelFolder), LightTrackerConstants::MODEL_FILE_NAME);
        impl.system->setGlobalParams(impl.globalParams);
    }
    impl.system->update(bgr);

    const std::vector<cv::Vec3f> coefficients = impl.system->getDiffuseSHCoefficients();
    if (coefficients.empty())
        return;
    LightEstimationData& light = data.lightEstimationData;
    light.sphericalHarmonicsAvailable = true;
    const std::size_t count = std::min(coefficients.size(), light.sphericalHarmonics.size());
    for (std::size_t i = 0; i < count; ++i)
        light.sphericalHarmonics[i] = {coefficients[i][0], coefficients[i][1], coefficients[i][2]};
    light.directionalAvailable = true;
    const cv::Vec3f direction = impl.system->getLightPrimaryDirection();
    light.direction = {direction[0], direction[1], direction[2]};
}

}  // namespace BV::Tracking::Light
