#include "Src/FaceModel/FaceLandmarksDetectorOnImage.h"

#include <mutex>
#include <utility>

#include "Src/Common/Exceptions.h"
#include "Src/PlatformSpecific/ObjectiveC/BVImageObjC.h"

namespace BV {

namespace {
std::mutex factoryMutex;
FaceLandmarksDetectorOnImage::TrackerFactory& trackerFactory() {
    static FaceLandmarksDetectorOnImage::TrackerFactory factory;
    return factory;
}
}  // namespace

void FaceLandmarksDetectorOnImage::setTrackerFactory(TrackerFactory factory) {
    std::lock_guard lock(factoryMutex);
    trackerFactory() = std::move(factory);
}

FaceLandmarksDetectorOnImage::FaceLandmarksDetectorOnImage(std::shared_ptr<Experiment::ExperimentProvider>,
                                                           std::weak_ptr<RemoteAssetsDelegate>) {
    std::lock_guard lock(factoryMutex);
    if (trackerFactory())
        tracker_ = trackerFactory()();
}

FaceOnImageResult FaceLandmarksDetectorOnImage::detectOnImage(const ImageObjC* image, const Rect<float>& rect,
                                                              std::int32_t faceRotation, std::int32_t imageTransform,
                                                              bool withFaceMesh) {
    if (!image)
        throw Exception("FaceLandmarksDetectorOnImage: no image");
    const bool turned = (imageTransform & 1) != 0;
    const auto width = static_cast<float>(turned ? image->height : image->width);
    const auto height = static_cast<float>(turned ? image->width : image->height);
    FaceOnImageRequest request;
    request.facePixels = {rect.x * width, rect.y * height, rect.width * width, rect.height * height};
    request.faceRotation = faceRotation;
    request.imageTransform = imageTransform;
    request.requirementMask = withFaceMesh ? FACE_MESH_REQUIREMENTS : LANDMARKS_REQUIREMENTS;
    request.faceMeshVersion = withFaceMesh ? FACE_MESH_VERSION : -1;
    if (!tracker_)
        return {};
    return tracker_->track(*image, request);
}

bool FaceLandmarksDetectorOnImage::areResourcesReady() const { return !tracker_ || tracker_->areResourcesReady(); }

}  // namespace BV
