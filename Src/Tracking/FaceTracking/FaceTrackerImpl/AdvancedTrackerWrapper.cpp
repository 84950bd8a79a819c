/*
 * Owns a TrackerImpl and one Parameters object that is passed to it with each image. The setters
 * only edit that object, so a change takes effect at the next trackImage call. The matrix overload
 * wraps the pixels and ends in the ImageObjC overload, which first gives the tracker a camera
 * built from the image size and then tracks.
 */
#include "Src/Tracking/FaceTracking/FaceTrackerImpl/AdvancedTrackerWrapper.h"

#include <algorithm>

#include <opencv2/core/mat.hpp>

#include "Src/Common/CameraInfo.h"
#include "Src/Common/ExceptionBase.h"
#include "Src/FaceModel/FaceTrackingData.h"
#include "Src/Image/BVImageBase.h"
#include "Src/Image/OpenCV/OpenCVUtils.h"
#include "Src/PlatformSpecific/ObjectiveC/BVImageObjC.h"
#include "Src/Tracking/FaceTracking/FaceDetector/QualityProvider.h"
#include "Src/Tracking/FaceTracking/FaceTrackerImpl/TrackerImpl.h"

namespace BV::Tracking::Face {

AdvancedTrackerWrapper::AdvancedTrackerWrapper(TrackingMode mode,
                                               std::shared_ptr<FaceFeatureDetectorFactory> detectorFactory,
                                               std::shared_ptr<IFaceFeatureDetector> detector)
    : qualityProvider_(std::make_shared<QualityProvider>(mode)), detectorFactory_(std::move(detectorFactory)) {
    // The setter for the face count can only raise this value, so it stays at least 1.
    parameters_.numberOfFaces = std::max<std::uint64_t>(parameters_.numberOfFaces, 1);
    parameters_.trackerOptions.asyncDetectionMode = 0;
    parameters_.trackerOptions.loadingMode = 0;
    // The smaller enumerator wins: the requested mode can lower the parameters' default but not
    // raise it.
    parameters_.trackerOptions.trackingMode = std::min(parameters_.trackerOptions.trackingMode, mode);
    parameters_.trackerOptions.preciseDetection = false;
    TrackerImpl::Seams seams;
    seams.detector = std::move(detector);
    // Must read the member, because the detectorFactory argument was moved from in the initializer
    // list and is null by now.
    tracker_ = std::make_unique<TrackerImpl>(qualityProvider_, detectorFactory_, false, std::move(seams));
}

// Defaulted here, where TrackerImpl is a complete type; the header only declares it, and
// unique_ptr could not delete it there.
AdvancedTrackerWrapper::~AdvancedTrackerWrapper() = default;

bool AdvancedTrackerWrapper::setTrackingResourcesPath(const std::string& path) {
    return tracker_->setTrackingResourcesPath(path);
}

void AdvancedTrackerWrapper::setNumberOfFacesToTrack(std::int32_t count) {
    // Tested before the cast: -1 would turn into the largest 64-bit value, and std::max would pick
    // it.
    if (count < 0)
        return;
    parameters_.numberOfFaces = std::max(parameters_.numberOfFaces, static_cast<std::uint64_t>(count));
}

void AdvancedTrackerWrapper::setMinFacePixelHeight(std::int32_t pixels) {
    if (pixels < 0)
        return;
    // Stored as a fraction of the reference height: 128 pixels give 0.1, and a later 256 (0.2)
    // changes nothing.
    parameters_.minFaceHeight =
        std::min(parameters_.minFaceHeight, static_cast<float>(pixels) / StillImageCamera::REFERENCE_HEIGHT_PIXELS);
}

void AdvancedTrackerWrapper::addTrackingRequirement(Parameters::RequirementMask bits) {
    parameters_.requirementMask |= bits;
}

void AdvancedTrackerWrapper::restartTracking() { tracker_->restartTracking(RestartFlag::REPLACE_SESSIONS); }

FaceTrackingData AdvancedTrackerWrapper::trackImage(const ImageObjC& image) {
    FaceTrackingData result;
    CameraInfo camera;
    camera.setType(CameraType::Front);
    camera.setSize({image.width, image.height});
    camera.setFieldsOfView(StillImageCamera::HORIZONTAL_FIELD_OF_VIEW_DEGREES, CameraConstants::UNKNOWN);
    camera.calculateMissingValues();
    tracker_->updateCameraInfo(camera);
    tracker_->track(&image, nullptr, result, parameters_, {0, 0, 1, 1});
    return result;
}

FaceTrackingData AdvancedTrackerWrapper::trackImage(const cv::Mat& image) {
    // The engine image shares the matrix's pixels; the tracker reads them through a wrapper
    // that borrows them for the call.
    const std::unique_ptr<ImageBase> shared =
        OpenCVUtils::ImageFromOpenCVMat(image, false, ::BV::ColorSpace::Undefined);
    // The deallocator does nothing because the pixels belong to the matrix. The borrowed image is
    // declared after the shared one and so is destroyed before it.
    ImageObjC borrowed(shared->data, shared->width, shared->height, shared->bytesPerRow, shared->colorSpace,
                       &ImageBase::doNothingDeallocator);
    return trackImage(borrowed);
}

}  // namespace BV::Tracking::Face
