#pragma once
// One landmark found (or not) in one image: the landmark, the key point it
// was found at, whether it counts (set for a found one; the pose solve clears
// it for outliers) and the squared reprojection error of the last pose solve.
// Copies share the key point's descriptor data; the landmark is not owned.
//
// Field names elsewhere in the map code: a key point's level `position` is
// also called levelPosition, `positionLevel0` position, `scaleFactor`
// levelScaleFactor and `invScale` inverseScale; a measurement's `inlier` is
// also called found.

#include <Eigen/StdVector>
#include <vector>

#include "src/OE/Image/Keypoint.h"

namespace OE {

struct Landmark;

struct Measurement {
    // Not found: zero key point with orientation -1 and unit scales.
    explicit Measurement(Landmark* landmark);
    Measurement(Landmark* landmark, const Keypoint& keypoint);

    bool inlier = false;
    Landmark* landmark = nullptr;
    Keypoint keypoint;
    // Meaningful only once a pose solve wrote it.
    double squaredError = 0.0;
};

using Measurements = std::vector<Measurement, Eigen::aligned_allocator<Measurement>>;

}  // namespace OE
