#include "Src/Tracking/FaceTracking/FaceDetector/FaceFeatureDetectorBase.h"

#include "Src/PlatformSpecific/ObjectiveC/BVImageObjC.h"

namespace BV::Tracking::Face {

const std::shared_ptr<ImageObjC>& FaceFeatureDetectorInternalData::detectionImage() {
    if (!image && imageProducer)
        image = imageProducer();
    return image;
}

FaceFeatureDetectorBase::FaceFeatureDetectorBase(DetectionQuality quality, void* openGLContext,
                                                 std::shared_ptr<Experiment::ExperimentProvider> experimentProvider)
    : quality_(quality), openGLContext_(openGLContext), experimentProvider_(std::move(experimentProvider)) {}

FaceFeatureDetectorBase::~FaceFeatureDetectorBase() = default;

std::optional<FaceDetectorResult> FaceFeatureDetectorBase::detect(FaceFeatureDetectorInternalData& data) {
    if (!prepareForAsyncDetection(data))
        return std::nullopt;
    FaceDetectorResult result = detectFeaturesOnImageOrTexture(data, false);
    adjustFaceRectangles(result.faces);
    return result;
}

}  // namespace BV::Tracking::Face
