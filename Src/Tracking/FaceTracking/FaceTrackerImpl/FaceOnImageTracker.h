#pragma once
// The face tracker's core run on one still image inside a face rectangle the caller
// gives: no detection runs, the rectangle seeds the pipeline, and every image starts
// afresh. It backs BV::FaceLandmarksDetectorOnImage (the engine core installs it).

#include <memory>

#include "Src/Common/CameraInfo.h"
#include "Src/FaceModel/FaceLandmarksDetectorOnImage.h"
#include "Src/Tracking/FaceTracking/FaceTrackerImpl/TrackerImpl.h"

namespace BV {
class RemoteAssetsDelegate;
}

namespace BV::Tracking::Face {

namespace FaceOnImageDefaults {
// The field of view assumed on the image's shorter side.
constexpr float SHORT_SIDE_FIELD_OF_VIEW_DEGREES = 40.0f;
}  // namespace FaceOnImageDefaults

// What one image asks of the tracker: the request's needs, one face at its rectangle, precise
// tracking with blocking loads and synchronous detection.
Parameters faceOnImageParameters(const FaceOnImageRequest& request);
// A back camera of the image's size and transform with the field of view on its shorter side.
CameraInfo faceOnImageCamera(Size<int> imageSize, std::int32_t imageTransform);

class FaceOnImageTracker final : public IFaceOnImageTracker {
public:
    // The quality from the experiments when there are some, else from the fast mode; the
    // pipeline from the process-wide tracking resources.
    FaceOnImageTracker(std::shared_ptr<Experiment::ExperimentProvider> experiments,
                       std::weak_ptr<RemoteAssetsDelegate> remoteAssets, TrackerImpl::Seams seams = {});

    // Exceptions of the tracker pass through.
    FaceOnImageResult track(const ImageObjC& image, const FaceOnImageRequest& request) override;
    bool areResourcesReady() const override { return tracker_->areResourcesReady(); }

    const TrackerImpl& tracker() const { return *tracker_; }

private:
    std::shared_ptr<TrackerImpl> tracker_;
};

// Makes every face landmarks detector made from now on own a FaceOnImageTracker.
void registerFaceOnImageTracker();

}  // namespace BV::Tracking::Face
