#pragma once
// The natural-feature detector (InitDetection and Detect of Trackers.h) and
// the steps tests reach: the frame's extraction settings, the reprojection
// threshold and the matching of frame features against the database.

#include <opencv2/core.hpp>
#include <vector>

#include "src/OE/Localizer/Matcher/Matcher.h"
#include "src/OE/Localizer/OrientationVoting.h"
#include "src/OE/Localizer/ORB.h"
#include "src/OE/NFT/Detection/DetectorState.h"

namespace OE::NFT {

Localizer::DetectParams extractionSettings(const DetectParameters& parameters, int width, int height);
// max(3, 0.0025 x the larger side) pixels.
float reprojectionThreshold(int width, int height);

// Per frame feature at most k matches per keyframe within distance 70 (and
// the gravity check when `gravity`), then rotation voting per keyframe.
template <class Descriptor>
std::vector<Localizer::Match> matchFeatures(const Localizer::Matcher<Descriptor>& matcher,
                                            const std::vector<cv::KeyPoint>& keypoints, const cv::Mat& descriptors,
                                            bool gravity, int k, float gravityAngle);

}  // namespace OE::NFT
