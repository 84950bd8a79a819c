/*
 * Prepares one sampling pattern per patch size and computes a picture's signatures for all
 * patterns in parallel. The constructor fixes the patterns; ExtractFeatures sizes the hash list
 * and starts the tasks, each of which writes only the hash at its own index.
 */
#include "src/PellinCV/Depth/ORVFeatureExtractor.h"

#include <stdexcept>

namespace ORV_STEREO {

ORVFeatureExtractor::ORVFeatureExtractor(const std::vector<int>& patchSizes, const std::vector<int>& thresholdSpreads,
                                         int channels) {
    // Surplus spreads are ignored; too few would make the loop below read past the end.
    if (thresholdSpreads.size() < patchSizes.size())
        throw std::invalid_argument("feature extractor: one threshold spread per patch size expected");
    m_patchParams.resize(patchSizes.size());
    for (std::size_t i = 0; i < patchSizes.size(); ++i)
        m_patchParams[i].Initialize(patchSizes[i], thresholdSpreads[i], channels,
                                    static_cast<PatchEdgeDirection>(FeatureExtractorDefaults::EDGE_DIRECTION),
                                    FeatureExtractorDefaults::MINIMUM_RADIUS);
}

// Apart from the count and the flag, only references are stored, so the arguments must outlive the
// body. ExtractFeatures ensures this because parallel_for_ returns after the tasks finish.
ExtractFeaturesParallel::ExtractFeaturesParallel(int count, const cv::Mat& image, ORVImgHashVec& hashes,
                                                 const cv::Matx<float, 3, 3>& homography, bool keepCopy,
                                                 const std::vector<ORVPatchParams>& patterns)
    : m_count(count),
      m_image(image),
      m_hashes(hashes),
      m_homography(homography),
      m_patterns(patterns),
      m_keepCopy(keepCopy) {}

void ExtractFeaturesParallel::operator()(const cv::Range& range) const {
    for (int i = range.start; i < range.end && i < m_count; ++i)
        m_hashes.hashes[static_cast<std::size_t>(i)].ProcessFrame(m_image, m_patterns[static_cast<std::size_t>(i)],
                                                                  m_homography, m_keepCopy);
}

void ORVFeatureExtractor::ExtractFeatures(const cv::Mat& image, ORVImgHashVec& hashes,
                                          const cv::Matx<float, 3, 3>& homography, bool keepCopy) const {
    const int n = static_cast<int>(m_patchParams.size());
    // Must come before the tasks start, since they index the vector concurrently and a resize
    // could move its elements.
    hashes.hashes.resize(static_cast<std::size_t>(n));
    cv::parallel_for_(cv::Range(0, n), ExtractFeaturesParallel(n, image, hashes, homography, keepCopy, m_patchParams));
}

}  // namespace ORV_STEREO
