#pragma once
// The guided filter (local linear model q = a I + b per window) with the
// guide's statistics prepared once and reused by every Filter call. The
// prepared guide may be smaller than the output: the coefficient maps are
// brought up to the size of the full guide given to Filter (8-bit images at
// twice the size take a fused pass). Every temporary is a pooled matrix.
//
// Dispatch of Filter by channels of (full guide, source): (1, 1), (1, 3) and
// (3, 1), (3, 3); other counts leave the destination as it was. Only the
// colour guide honours a region; with a three-channel source a region is
// refused with std::runtime_error.

#include <opencv2/core/mat.hpp>

namespace ORV_STEREO {

class ORVBufferPool;

namespace GuidedFilterConstants {
// Below this |det| of the regularised colour covariance the cofactors are
// used undivided.
constexpr float MIN_DETERMINANT = 1e-5f;
}  // namespace GuidedFilterConstants

class ORVGuidedFilter {
public:
    explicit ORVGuidedFilter(ORVBufferPool* pool) : m_pool(pool) {}
    ~ORVGuidedFilter() { releaseBuffers(); }
    ORVGuidedFilter(const ORVGuidedFilter&) = delete;
    ORVGuidedFilter& operator=(const ORVGuidedFilter&) = delete;

    // A guide of 1 or 3 channels, any depth; window 2 radius + 1; epsilon in
    // the guide's units squared. Other channel counts change nothing.
    void SetGuideImg(const cv::Mat& guide, int radius, float epsilon);
    // `region` (may be null) is clipped in place to the destination's size on
    // entry. A source of another size than the prepared guide, or a full guide
    // of other channels or smaller, is refused (cv::Error::StsUnmatchedSizes).
    void Filter(const cv::Mat& fullGuide, const cv::Mat& source, cv::Mat& destination, cv::Rect* region);
    // Prepare, filter and forget, over pooled statistics.
    void FullFilter(const cv::Mat& guide, int radius, float epsilon, const cv::Mat& fullGuide, const cv::Mat& source,
                    cv::Mat& destination, cv::Rect* region);
    void releaseBuffers();

    // The prepared statistics, for inspection.
    const cv::Mat& invSigma(int row) const { return row == 0 ? m_invSigma0 : row == 1 ? m_invSigma1 : m_invSigma2; }
    const cv::Mat& varianceWithEpsilon() const { return m_varIEps; }

    static void clipRegion(cv::Rect& region, const cv::Size& destination);

private:
    void SetGuideImg_1ch(const cv::Mat& guide, int radius, float epsilon);
    void SetGuideImg_3ch(const cv::Mat& guide, int radius, float epsilon);
    void FilterSingleCh_1chGuide(const cv::Mat& fullGuide, const cv::Mat& source, cv::Mat& destination);
    void FilterRGB_1chGuide(const cv::Mat& fullGuide, const cv::Mat& source, cv::Mat& destination);
    void FilterSingleCh_3chGuide(const cv::Mat& fullGuide, const cv::Mat& source, cv::Mat& destination,
                                 const cv::Rect* region);
    void FilterRGB_3chGuide(const cv::Mat& fullGuide, const cv::Mat& source, cv::Mat& destination,
                            const cv::Rect* region);
    void boxMean(const cv::Mat& source, cv::Mat& destination) const;

    ORVBufferPool* m_pool;
    int m_winSize = 0;
    cv::Size m_guideSize;
    cv::Mat m_I;
    cv::Mat m_meanI;
    cv::Mat m_meanII;
    cv::Mat m_varIEps;
    cv::Mat m_invSigma0;
    cv::Mat m_invSigma1;
    cv::Mat m_invSigma2;
};

// The fused 2x composition: destination (8-bit, 2W x 2H) from the coefficient
// maps (float, W x H) and the full guide (8-bit, 2W x 2H).
void guidedDoublingPass(const cv::Mat& fullGuide, const cv::Mat& meanA, const cv::Mat& meanB, cv::Mat& destination);

}  // namespace ORV_STEREO
