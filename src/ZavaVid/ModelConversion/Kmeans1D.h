#pragma once
// One-dimensional k-means with k-means++ or random seeding on OpenCV's
// per-thread generator, reset to state 1 at every call so equal inputs give
// equal results.

#include <opencv2/core/types.hpp>

#include <vector>

namespace ZavaVid::ModelConversion::Utils {

namespace KmeansFlags {
inline constexpr int USE_INITIAL_LABELS = 1;
inline constexpr int PP_CENTERS = 2;
}  // namespace KmeansFlags

// Returns the compactness (sum of squared distances) of the best attempt.
double Kmeans1D(const std::vector<float>& data, int k, std::vector<int>& labels, cv::TermCriteria criteria,
                int attempts, int flags, std::vector<float>& centers);

}  // namespace ZavaVid::ModelConversion::Utils
