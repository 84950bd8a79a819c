#pragma once
// The geometry of a detection: the size of the detection picture, the
// transform that makes it upright, and the way raw rectangles go back into
// the caller's frame.

#include <optional>
#include <vector>

#include "Src/Tracking/FaceTracking/FaceDetector/IFaceFeatureDetector.h"

namespace BV::Experiment {
class ExperimentProvider;
}

namespace BV::Tracking::Face::FaceDetectionHelpers {

// The input's size times min(1, U / w, U / h) with an upper bound U, else
// times params.scale; each side truncated, then rounded up to a multiple of 4.
Size<int> getTargetSizeForDetector(const FaceFeatureDetectorInput& input,
                                   const FaceFeatureDetectorDetectionParams& params,
                                   const Experiment::ExperimentProvider* experimentProvider,
                                   std::optional<int> upperBound);

// The code the detection picture is produced with: the opposite rotation, the
// mirror flags exchanged when the rotation is odd.
RectTransform inverseTransform(RectTransform orientation);

// The same picture transform in the form the converters take, CPU and GPU
// alike: both mirrors together become a half turn (the CPU mirror takes one
// axis at a time).
RectTransform converterTransform(RectTransform transform);

// Raw rectangles (pixels of the detection picture, origin at the bottom left;
// params.targetSize is that picture's size) to the delivered list: largest
// first, back into the caller's frame, normalised with the origin at the top
// left, relative to params.region unless skipRegionMapping, without faces
// below minFaceSize squared or centred inside a larger one, capped at maxFaces.
std::vector<Rect<float>> mapFaceRectangles(std::vector<Rect<float>> rects,
                                           const FaceFeatureDetectorDetectionParams& params, bool rectsInInputFrame,
                                           bool skipRegionMapping);

}  // namespace BV::Tracking::Face::FaceDetectionHelpers
