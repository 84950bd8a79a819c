#pragma once
// A one-channel guided filter whose window statistics count only the pixels
// inside a mask (255 inside): every window mean is divided by the window's
// mask weight, and pixels with no weight in their window, or outside an
// optional output mask, take a fill value. Divisions by a zero weight give 0.

#include <opencv2/core/mat.hpp>

namespace ORV_STEREO {

class ORVBufferPool;

class ORVGuidedFilterMsk {
public:
    explicit ORVGuidedFilterMsk(ORVBufferPool* pool) : m_pool(pool) {}

    // One-channel guide; the mask 8-bit one-channel of the guide's size (else
    // cv::Error::StsUnmatchedSizes / StsUnsupportedFormat, nothing prepared).
    void SetGuideImg(const cv::Mat& guide, int radius, float epsilon, const cv::Mat& mask);
    // The destination gets the full guide's size and the source's type. The
    // output mask is empty or 8-bit one-channel of the full guide's size.
    void Filter(const cv::Mat& fullGuide, const cv::Mat& source, cv::Mat& destination, float fill,
                const cv::Mat& outputMask) const;

    const cv::Mat& maskWeight() const { return m_maskWeight; }

private:
    void windowMean(const cv::Mat& source, cv::Mat& destination) const;

    ORVBufferPool* m_pool;
    int m_winSize = 0;
    cv::Size m_guideSize;
    cv::Mat m_I;
    cv::Mat m_meanI;
    cv::Mat m_meanII;
    cv::Mat m_varIEps;
    cv::Mat m_maskWeight;
    cv::Mat m_maskComplement;
    cv::Mat m_mask;
    cv::Mat m_emptyWindow;
};

// numerator / denominator element by element, 0 where the denominator is 0.
void divideOrZero(const cv::Mat& numerator, const cv::Mat& denominator, cv::Mat& quotient);

}  // namespace ORV_STEREO
