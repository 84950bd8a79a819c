#pragma once
// One sampling pattern per patch size, and the signatures of a picture for
// all of them at once (one parallel task per pattern).

#include <opencv2/core/mat.hpp>
#include <opencv2/core/matx.hpp>
#include <opencv2/core/utility.hpp>

#include <vector>

#include "src/PellinCV/Depth/ORVImgHash.h"
#include "src/PellinCV/Depth/ORVPatchParams.h"

namespace ORV_STEREO {

namespace FeatureExtractorDefaults {
constexpr int EDGE_DIRECTION = PATCH_EDGE_NONE;
constexpr float MINIMUM_RADIUS = 5.0f;
}  // namespace FeatureExtractorDefaults

// Task i runs pattern i's ProcessFrame on hash i of the list; the picture,
// homography and patterns are only read.
class ExtractFeaturesParallel : public cv::ParallelLoopBody {
public:
    ExtractFeaturesParallel(int count, const cv::Mat& image, ORVImgHashVec& hashes,
                            const cv::Matx<float, 3, 3>& homography, bool keepCopy,
                            const std::vector<ORVPatchParams>& patterns);
    void operator()(const cv::Range& range) const override;

private:
    int m_count;
    const cv::Mat& m_image;
    ORVImgHashVec& m_hashes;
    const cv::Matx<float, 3, 3>& m_homography;
    const std::vector<ORVPatchParams>& m_patterns;
    bool m_keepCopy;
};

class ORVFeatureExtractor {
public:
    // Pattern i from (patchSizes[i], thresholdSpreads[i], channels). Throws
    // std::invalid_argument when the spreads are fewer than the sizes or
    // channels is outside 1..256.
    ORVFeatureExtractor(const std::vector<int>& patchSizes, const std::vector<int>& thresholdSpreads, int channels);

    // Resizes `hashes` to one per pattern (kept ones first) and runs each
    // pattern's ProcessFrame on it.
    void ExtractFeatures(const cv::Mat& image, ORVImgHashVec& hashes, const cv::Matx<float, 3, 3>& homography,
                         bool keepCopy) const;

    std::vector<ORVPatchParams> m_patchParams;
};

}  // namespace ORV_STEREO
