/*
 * Runs a single-channel guided filter in which only pixels under a mask contribute to the window
 * statistics. SetGuideImg must come first: it stores the window size, mask weights, guide means
 * and variance that Filter and windowMean read. Filter then derives a and b at the prepared size,
 * averages them under the same mask, brings them to the full guide's size and composes the output.
 */
#include "src/PellinCV/Depth/ORVGuidedFilterMsk.h"

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "src/PellinCV/Depth/ORVBufferPool.h"

namespace ORV_STEREO {

// The quotient may be the numerator itself, as in windowMean: create keeps a matrix of matching
// size and type, and each element is read before it is overwritten.
void divideOrZero(const cv::Mat& numerator, const cv::Mat& denominator, cv::Mat& quotient) {
    CV_Assert(numerator.type() == CV_32FC1 && denominator.type() == CV_32FC1 && numerator.size() == denominator.size());
    quotient.create(numerator.size(), CV_32FC1);
    for (int y = 0; y < numerator.rows; ++y) {
        const float* n = numerator.ptr<float>(y);
        const float* d = denominator.ptr<float>(y);
        float* q = quotient.ptr<float>(y);
        for (int x = 0; x < numerator.cols; ++x)
            q[x] = d[x] == 0.0f ? 0.0f : n[x] / d[x];
    }
}

void ORVGuidedFilterMsk::windowMean(const cv::Mat& source, cv::Mat& destination) const {
    // Normalisation is off, so this is a sum, and dividing by the summed mask weight gives the
    // mean over masked pixels. Four masked pixels of 10 in a 3 x 3 window give 40 / 4 = 10. The
    // source must already be zero outside the mask.
    cv::boxFilter(source, destination, CV_32F, cv::Size(m_winSize, m_winSize), cv::Point(-1, -1), false,
                  cv::BORDER_REFLECT);
    divideOrZero(destination, m_maskWeight, destination);
}

void ORVGuidedFilterMsk::SetGuideImg(const cv::Mat& guide, int radius, float epsilon, const cv::Mat& mask) {
    if (mask.size() != guide.size())
        CV_Error(cv::Error::StsUnmatchedSizes, "mask.size() == guide.size()");
    if (mask.type() != CV_8UC1 || guide.channels() != 1)
        CV_Error(cv::Error::StsUnsupportedFormat, "mask.type() == CV_8UC1 && guide.channels() == 1");
    m_winSize = 2 * radius + 1;
    m_guideSize = guide.size();
    mask.copyTo(m_mask);
    mask.convertTo(m_maskWeight, CV_32F, 1.0 / 255.0);
    cv::boxFilter(m_maskWeight, m_maskWeight, CV_32F, cv::Size(m_winSize, m_winSize), cv::Point(-1, -1), false,
                  cv::BORDER_REFLECT);
    cv::compare(m_maskWeight, 0.0, m_emptyWindow, cv::CMP_EQ);
    cv::subtract(cv::Scalar(255), m_mask, m_maskComplement);
    guide.convertTo(m_I, CV_32F);
    m_I.setTo(0, m_maskComplement);
    windowMean(m_I, m_meanI);
    PooledMat square;
    createPooledMatOfSize(square, *m_pool, m_guideSize, CV_32FC1);
    cv::multiply(m_I, m_I, square);
    windowMean(square, m_meanII);
    cv::multiply(m_meanI, m_meanI, square);
    cv::subtract(m_meanII, square, m_varIEps);
    // Epsilon is added under the mask only; elsewhere Filter makes the covariance zero, so a stays
    // zero there.
    cv::add(m_varIEps, cv::Scalar(epsilon), m_varIEps, mask);
}

void ORVGuidedFilterMsk::Filter(const cv::Mat& fullGuide, const cv::Mat& source, cv::Mat& destination, float fill,
                                const cv::Mat& outputMask) const {
    CV_Assert(source.channels() == 1 && fullGuide.channels() == 1 && source.size() == m_guideSize);
    CV_Assert(outputMask.empty() || (outputMask.type() == CV_8UC1 && outputMask.size() == fullGuide.size()));
    PooledMat pf, a, b, work;
    createPooledMatOfSize(pf, *m_pool, m_guideSize, CV_32FC1);
    createPooledMatOfSize(a, *m_pool, m_guideSize, CV_32FC1);
    createPooledMatOfSize(b, *m_pool, m_guideSize, CV_32FC1);
    createPooledMatOfSize(work, *m_pool, m_guideSize, CV_32FC1);
    source.convertTo(pf, CV_32F);
    pf.setTo(0, m_maskComplement);
    // b holds mean p, a mean Ip, until the coefficients replace them.
    windowMean(pf, b);
    // Clearing both means outside the mask leaves a and b zero there, as the later windowMean
    // calls require.
    b.setTo(0, m_maskComplement);
    cv::multiply(m_I, pf, work);
    windowMean(work, a);
    a.setTo(0, m_maskComplement);
    cv::multiply(m_meanI, b, work);
    cv::subtract(a, work, work);  // covariance
    divideOrZero(work, m_varIEps, a);
    cv::multiply(a, m_meanI, work);
    cv::subtract(b, work, b);

    const cv::Size full = fullGuide.size();
    PooledMat q, up;
    createPooledMatOfSize(q, *m_pool, full, CV_32FC1);
    createPooledMatOfSize(up, *m_pool, full, CV_32FC1);
    windowMean(a, work);
    if (full == m_guideSize)
        work.copyTo(up);
    else
        cv::resize(work, up, full, 0, 0, cv::INTER_LINEAR);
    fullGuide.convertTo(q, CV_32F);
    cv::multiply(q, up, q);
    windowMean(b, work);
    if (full == m_guideSize)
        work.copyTo(up);
    else
        cv::resize(work, up, full, 0, 0, cv::INTER_LINEAR);
    cv::add(q, up, q);
    // A window without mask pixels averages to zero coefficients, so fill replaces the result
    // there. The flags exist per prepared-guide pixel, hence the test on the areas.
    if (full.area() == m_guideSize.area())
        q.setTo(fill, m_emptyWindow.reshape(1, full.height));
    if (!outputMask.empty()) {
        // Starting from fill and copying q through the mask leaves fill wherever outputMask is
        // zero.
        up.setTo(fill);
        q.copyTo(up, outputMask);
        up.convertTo(destination, source.type());
    } else {
        q.convertTo(destination, source.type());
    }
}

}  // namespace ORV_STEREO
