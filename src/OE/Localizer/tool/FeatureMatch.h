#pragma once
// The feature-match tool's work: ORB features of two images, brute-force
// Hamming matches, orientation voting, and the agreement with a ground-truth
// homography.

#include <opencv2/core.hpp>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "src/OE/Localizer/ORB.h"
#include "src/OE/Localizer/OrientationVoting.h"

namespace OE::Localizer::Tool {

struct FeatureMatchOptions {
    std::string image1;
    std::string image2;
    bool sharp = false;
    int features = 1500;
    std::string homography;  // empty: no ground truth
};

struct FeatureMatchResult {
    std::size_t keypoints1 = 0;
    std::size_t keypoints2 = 0;
    std::size_t matches = 0;
    std::size_t voted = 0;
    std::optional<double> matchesWithin3px;
    std::optional<double> votedWithin3px;
};

// Parses the command line; nullopt (after a usage line on `errors`) when it is wrong.
std::optional<FeatureMatchOptions> ParseFeatureMatchArguments(const std::vector<std::string>& arguments,
                                                              std::ostream& errors);

// Throws std::runtime_error for unreadable images or homography files.
FeatureMatchResult RunFeatureMatch(const FeatureMatchOptions& options);
void PrintFeatureMatch(const FeatureMatchResult& result, std::ostream& out);

// Candidate lists per keypoint of the second image (the frame), one best
// model match each, with the quantised rotation between them.
std::vector<std::vector<Match>> MatchCandidates(const ORBFeatures& model, const ORBFeatures& frame);
// Share of (model, frame) pairs that `h` maps to within 3 px of each other.
double ShareWithin3px(const std::vector<cv::KeyPoint>& model, const std::vector<cv::KeyPoint>& frame,
                      const std::vector<std::pair<int, int>>& pairs, const cv::Mat& h);

}  // namespace OE::Localizer::Tool
