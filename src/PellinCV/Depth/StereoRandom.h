#pragma once
// The stereo SDK's own random generator: the facade reseeds it at every
// initialisation, so the SDK's draws repeat without reseeding cv::theRNG,
// which every other OpenCV user on the thread shares. Drawn from on the
// processing thread only.

#include <opencv2/core.hpp>

namespace ORV_STEREO {

cv::RNG& stereoRNG();

}  // namespace ORV_STEREO
