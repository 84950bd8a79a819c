/*
 * Turns a still image and its request into the two inputs a TrackerImpl needs, a parameter set and
 * a made-up camera, and runs them through the TrackerImpl it owns. Each call sets the camera,
 * restarts, tracks into an empty data object and hands back the first face found.
 */
#include "Src/Tracking/FaceTracking/FaceTrackerImpl/FaceOnImageTracker.h"

#include "Src/FaceModel/FaceTrackingData.h"
#include "Src/PlatformSpecific/ObjectiveC/BVImageObjC.h"
#include "Src/Tracking/FaceTracking/FaceDetector/QualityProvider.h"
#include "Src/Tracking/ResourceManager/DeviceDependentResourceManager.h"

namespace BV::Tracking::Face {

Parameters faceOnImageParameters(const FaceOnImageRequest& request) {
    Parameters parameters;
    parameters.requirementMask = request.requirementMask;
    parameters.inactiveRequirementMask = 0;
    parameters.faceMeshVersion = request.faceMeshVersion;
    parameters.numberOfFaces = 1;
    parameters.minFaceHeight = FaceParametersDefaults::MIN_FACE_HEIGHT;
    // PipelineLoader returns early only in loading modes 1 and 2. Mode 0 waits for the pipeline
    // description, which a single image needs as no later frame could pick up the result.
    parameters.trackerOptions.asyncDetectionMode = 0;
    parameters.trackerOptions.loadingMode = 0;
    parameters.trackerOptions.trackingMode = TrackingModes::PRECISE;
    parameters.trackerOptions.recordingState = TrackerOptionsDefaults::NO_RECORDING_STATE;
    parameters.trackerOptions.preciseDetection = false;
    parameters.externalFaceData =
        Parameters::ExternalFaceData{{request.facePixels}, request.faceRotation, RestartFlag::REPLACE_SESSIONS};
    return parameters;
}

CameraInfo faceOnImageCamera(Size<int> imageSize, std::int32_t imageTransform) {
    CameraInfo info;
    info.setType(CameraType::Back);
    info.setSize({imageSize.width, imageSize.height});
    info.setInputTransform(RectTransform(static_cast<std::uint32_t>(imageTransform)));
    constexpr float FOV = FaceOnImageDefaults::SHORT_SIDE_FIELD_OF_VIEW_DEGREES;
    // A 1080x1920 image gets 40 degrees as the first field and leaves the second unknown;
    // 1920x1080 does the reverse, and a square takes the second branch. The size is compared as
    // passed in, without the transform.
    if (imageSize.width < imageSize.height)
        info.setFieldsOfView(FOV, CameraConstants::UNKNOWN);
    else
        info.setFieldsOfView(CameraConstants::UNKNOWN, FOV);
    // Has to come last: it fills in the field of view left unknown above.
    info.calculateMissingValues();
    return info;
}

namespace {
std::shared_ptr<QualityProvider> qualityFor(std::shared_ptr<Experiment::ExperimentProvider> experiments) {
    if (experiments)
        return std::make_shared<QualityProvider>(std::move(experiments));
    return std::make_shared<QualityProvider>(TrackingModes::FAST);
}
}  // namespace

// TrackerImpl gets no detector factory, since the face comes with the request.
FaceOnImageTracker::FaceOnImageTracker(std::shared_ptr<Experiment::ExperimentProvider> experiments,
                                       std::weak_ptr<RemoteAssetsDelegate> remoteAssets, TrackerImpl::Seams seams)
    : tracker_(std::make_shared<TrackerImpl>(qualityFor(std::move(experiments)), nullptr, true, std::move(seams))) {
    auto resources = std::make_shared<DeviceDependentResourceManager>();
    resources->setRemoteAssetsDelegate(remoteAssets);
    tracker_->setDeviceDependentResourceManager(std::move(resources));
}

FaceOnImageResult FaceOnImageTracker::track(const ImageObjC& image, const FaceOnImageRequest& request) {
    tracker_->updateCameraInfo(faceOnImageCamera({image.width, image.height}, request.imageTransform));
    tracker_->restartTracking(RestartFlag::REPLACE_SESSIONS);
    FaceTrackingData data;
    tracker_->track(&image, nullptr, data, faceOnImageParameters(request), {0, 0, 1, 1});
    FaceOnImageResult result;
    // With no face found the vectors may be empty, where front() would be undefined; the result
    // then keeps its default. Landmarks and face data are tested separately.
    if (!data.faceLandmarks.empty())
        result.landmarks = data.faceLandmarks.front();
    if (!data.faces.empty())
        result.faceData = data.faces.front();
    result.baseFaceMesh = data.baseFaceMesh;
    return result;
}

void registerFaceOnImageTracker() {
    // The lambda captures nothing, so each call makes a tracker with its own TrackerImpl and
    // default seams.
    FaceLandmarksDetectorOnImage::registerTrackerFactory(
        [](std::shared_ptr<Experiment::ExperimentProvider> experiments, std::weak_ptr<RemoteAssetsDelegate> assets) {
            return std::make_shared<FaceOnImageTracker>(std::move(experiments), std::move(assets));
        });
}

}  // namespace BV::Tracking::Face
