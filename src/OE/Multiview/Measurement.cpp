/*
 * Builds the two starting forms of a measurement: a miss without a key point and a hit with one.
 */
#include "src/OE/Multiview/Measurement.h"

namespace OE {

Measurement::Measurement(Landmark* l) : landmark(l) {
    keypoint.orientation = -1.0;
    keypoint.scaleFactor = 1.0;
    keypoint.scale = 1.0;
    keypoint.invScale = 1.0;
}

Measurement::Measurement(Landmark* l, const Keypoint& k) : inlier(true), landmark(l), keypoint(k) {}

}  // namespace OE
