/*
 * Holds the one generator whose state all stereoRNG() callers share.
 */
#include "src/PellinCV/Depth/StereoRandom.h"

namespace ORV_STEREO {

cv::RNG& stereoRNG() {
    static cv::RNG rng;
    return rng;
}

}  // namespace ORV_STEREO
