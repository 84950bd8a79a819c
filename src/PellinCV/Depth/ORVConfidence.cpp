#include "src/PellinCV/Depth/ORVConfidence.h"

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>

#include "src/PellinCV/Depth/ORVBufferPool.h"
#include "src/PellinCV/Depth/ORVMultiThreadingManager.h"

namespace ORV_STEREO {

float expFast(float x) {
    float v = std::max(x, Confidence::EXP_FLOOR_INPUT) / 1024.0f + 1.0f;
    for (int i = 0; i < 10; ++i)
        v *= v;
    return std::max(v, 0.0f);
}

namespace {

enum class Member { Full, XGrad, GradientOnly, WithoutGrads };

// The matched column of x, or -1 when the match is invalid. Values far
// outside the row are refused before rounding so the integer never overflows.
int leftMatch(float d, int x) {
    if (!(d <= 0.0f) || d < -static_cast<float>(x) - 1.0f)
        return -1;
    const int m = x + static_cast<int>(std::lrint(d));
    return m >= 0 ? m : -1;
}

int rightMatch(float d, int x, int cols) {
    if (!(d >= 0.0f) || d > static_cast<float>(cols))
        return -1;
    const int m = x + static_cast<int>(std::lrint(d));
    return m <= cols - 2 ? m : -1;
}

class ConfidenceParallel : public cv::ParallelLoopBody {
public:
    ConfidenceParallel(Member member, const cv::Mat& left, const cv::Mat& right, const cv::Mat& gradLeft,
                       const cv::Mat& gradRight, cv::Mat& leftConf, cv::Mat& rightConf, float gradientDivisor,
                       float disparityDivisor)
        : m_member(member),
          m_left(left),
          m_right(right),
          m_gradLeft(gradLeft),
          m_gradRight(gradRight),
          m_leftConf(leftConf),
          m_rightConf(rightConf),
          m_gradientDivisor(gradientDivisor),
          m_disparityDivisor(disparityDivisor),
          m_stripes(left.rows, ORVMultiThreadingManager::m_numThreads) {}

    void operator()(const cv::Range& range) const override {
        for (int task = range.start; task < range.end; ++task) {
            const cv::Range rows = m_stripes.rowsOf(task);
            for (int y = rows.start; y < rows.end; ++y)
                row(y);
        }
    }

    int stripes() const { return m_stripes.stripes; }

private:
    float error(float d, float otherD, float ownGrad, float otherGrad) const {
        switch (m_member) {
            case Member::GradientOnly: return (ownGrad + otherGrad) / m_gradientDivisor;
            case Member::WithoutGrads: return std::abs(d + otherD) / m_disparityDivisor;
            case Member::Full:
            case Member::XGrad: break;
        }
        float e = std::abs(d + otherD) / m_disparityDivisor + (ownGrad + otherGrad) / m_gradientDivisor;
        if (m_member == Member::XGrad && std::abs(d) > Confidence::XGRAD_DISCOUNT_DISPARITY)
            e *= 0.5f;
        return e;
    }

    void side(const float* own, const float* other, const float* ownGrad, const float* otherGrad, float* conf,
              bool isLeft) const {
        const int cols = m_left.cols;
        const bool usesGradients = m_member != Member::WithoutGrads;
        for (int x = 0; x < cols; ++x) {
            const float d = own[x];
            int m = isLeft ? leftMatch(d, x) : rightMatch(d, x, cols);
            if (m < 0) {
                if (m_member != Member::GradientOnly) {
                    conf[x] = 0.0f;
                    continue;
                }
                m = x;
            }
            const float e = error(d, other[m], usesGradients ? ownGrad[x] : 0.0f, usesGradients ? otherGrad[m] : 0.0f);
            conf[x] = expFast(-0.5f * e);
        }
    }

    void row(int y) const {
        const bool usesGradients = m_member != Member::WithoutGrads;
        const float* gl = usesGradients ? m_gradLeft.ptr<float>(y) : nullptr;
        const float* gr = usesGradients ? m_gradRight.ptr<float>(y) : nullptr;
        side(m_left.ptr<float>(y), m_right.ptr<float>(y), gl, gr, m_leftConf.ptr<float>(y), true);
        side(m_right.ptr<float>(y), m_left.ptr<float>(y), gr, gl, m_rightConf.ptr<float>(y), false);
    }

    Member m_member;
    const cv::Mat& m_left;
    const cv::Mat& m_right;
    const cv::Mat& m_gradLeft;
    const cv::Mat& m_gradRight;
    cv::Mat& m_leftConf;
    cv::Mat& m_rightConf;
    float m_gradientDivisor;
    float m_disparityDivisor;
    RowStripes m_stripes;
};

void checkPair(const cv::Mat& left, const cv::Mat& right, const cv::Mat& leftConf, const cv::Mat& rightConf) {
    CV_Assert(left.type() == CV_32FC1 && right.type() == CV_32FC1 && left.size() == right.size());
    CV_Assert(leftConf.type() == CV_32FC1 && rightConf.type() == CV_32FC1);
    CV_Assert(leftConf.size() == left.size() && rightConf.size() == left.size());
}

void runMember(Member member, ORVBufferPool& pool, const cv::Mat& element, cv::Mat& left, cv::Mat& right,
               cv::Mat& leftConf, cv::Mat& rightConf, float gradientDivisor, float disparityDivisor) {
    checkPair(left, right, leftConf, rightConf);
    PooledMat gradLeft, gradRight;
    if (member != Member::WithoutGrads) {
        createPooledMatOfSize(gradLeft, pool, left.size(), CV_32FC1);
        createPooledMatOfSize(gradRight, pool, left.size(), CV_32FC1);
        cv::morphologyEx(left, gradLeft, cv::MORPH_GRADIENT, element, cv::Point(-1, -1), 1, cv::BORDER_CONSTANT,
                         cv::morphologyDefaultBorderValue());
        cv::morphologyEx(right, gradRight, cv::MORPH_GRADIENT, element, cv::Point(-1, -1), 1, cv::BORDER_CONSTANT,
                         cv::morphologyDefaultBorderValue());
    }
    const ConfidenceParallel body(member, left, right, gradLeft, gradRight, leftConf, rightConf, gradientDivisor,
                                  disparityDivisor);
    cv::parallel_for_(cv::Range(0, body.stripes()), body);
    releasePooledMat(gradLeft);
    releasePooledMat(gradRight);
}

class UpdateConfidenceParallel : public cv::ParallelLoopBody {
public:
    UpdateConfidenceParallel(const cv::Mat& a, const cv::Mat& b, const cv::Mat& mask, cv::Mat& conf)
        : m_a(a), m_b(b), m_mask(mask), m_conf(conf), m_stripes(conf.rows, ORVMultiThreadingManager::m_numThreads) {}
    void operator()(const cv::Range& range) const override {
        for (int task = range.start; task < range.end; ++task) {
            const cv::Range rows = m_stripes.rowsOf(task);
            for (int y = rows.start; y < rows.end; ++y) {
                const float* a = m_a.ptr<float>(y);
                const float* b = m_b.ptr<float>(y);
                const std::uint8_t* mask = m_mask.ptr<std::uint8_t>(y);
                float* conf = m_conf.ptr<float>(y);
                for (int x = 0; x < m_conf.cols; ++x)
                    conf[x] = mask[x] != 0 ? 0.0f : conf[x] * expFast(-2.0f * std::abs(a[x] - b[x]));
            }
        }
    }
    int stripes() const { return m_stripes.stripes; }

private:
    const cv::Mat& m_a;
    const cv::Mat& m_b;
    const cv::Mat& m_mask;
    cv::Mat& m_conf;
    RowStripes m_stripes;
};

class FillLowConfidenceParallel : public cv::ParallelLoopBody {
public:
    FillLowConfidenceParallel(const cv::Mat& conf, cv::Mat& disparity, const cv::Mat& filler)
        : m_conf(conf),
          m_disparity(disparity),
          m_filler(filler),
          m_stripes(disparity.rows, ORVMultiThreadingManager::m_numThreads) {}
    void operator()(const cv::Range& range) const override {
        const int groups = m_disparity.cols / 4 * 4;
        for (int task = range.start; task < range.end; ++task) {
            const cv::Range rows = m_stripes.rowsOf(task);
            for (int y = rows.start; y < rows.end; ++y) {
                const float* conf = m_conf.ptr<float>(y);
                const float* filler = m_filler.ptr<float>(y);
                float* d = m_disparity.ptr<float>(y);
                for (int x = 0; x < groups; ++x)
                    d[x] += expFast(-10.0f * conf[x]) * (filler[x] - d[x]);
            }
        }
    }
    int stripes() const { return m_stripes.stripes; }

private:
    const cv::Mat& m_conf;
    cv::Mat& m_disparity;
    const cv::Mat& m_filler;
    RowStripes m_stripes;
};

}  // namespace

void ComputeConfidence(ORVBufferPool& pool, cv::Mat& left, cv::Mat& right, cv::Mat& leftConf, cv::Mat& rightConf) {
    runMember(Member::Full, pool, cv::Mat(), left, right, leftConf, rightConf, 1.0f, 1.0f);
}

void ComputeConfidenceGradientOnly(ORVBufferPool& pool, cv::Mat& left, cv::Mat& right, cv::Mat& leftConf,
                                   cv::Mat& rightConf, float divisor) {
    static const cv::Mat element = [] {
        cv::Mat e = cv::getStructuringElement(cv::MORPH_CROSS, cv::Size(5, 3));
        e(cv::Rect(1, 0, 3, 3)).setTo(1);
        return e;
    }();
    runMember(Member::GradientOnly, pool, element, left, right, leftConf, rightConf, divisor, 1.0f);
}

void ComputeConfidenceWithoutGrads(ORVBufferPool& pool, cv::Mat& left, cv::Mat& right, cv::Mat& leftConf,
                                   cv::Mat& rightConf, float divisor) {
    runMember(Member::WithoutGrads, pool, cv::Mat(), left, right, leftConf, rightConf, 1.0f, divisor);
}

void ComputeConfidenceWithXGrad(ORVBufferPool& pool, cv::Mat& left, cv::Mat& right, cv::Mat& leftConf,
                                cv::Mat& rightConf) {
    static const cv::Mat element = cv::getStructuringElement(cv::MORPH_RECT, cv::Size(3, 1));
    runMember(Member::XGrad, pool, element, left, right, leftConf, rightConf, 1.0f, 1.0f);
}

void UpdateConfidenceBasedOnDiff(const cv::Mat& a, const cv::Mat& b, const cv::Mat& mask, cv::Mat& conf) {
    CV_Assert(conf.type() == CV_32FC1 && a.type() == CV_32FC1 && b.type() == CV_32FC1 && mask.type() == CV_8UC1);
    CV_Assert(a.size() == conf.size() && b.size() == conf.size() && mask.size() == conf.size());
    const UpdateConfidenceParallel body(a, b, mask, conf);
    cv::parallel_for_(cv::Range(0, body.stripes()), body);
}

void FillLowConfidenceWithFiller(const cv::Mat& conf, cv::Mat& disparity, const cv::Mat& filler) {
    CV_Assert(conf.type() == CV_32FC1 && disparity.type() == CV_32FC1 && filler.type() == CV_32FC1);
    CV_Assert(conf.size() == disparity.size() && filler.size() == disparity.size());
    const FillLowConfidenceParallel body(conf, disparity, filler);
    cv::parallel_for_(cv::Range(0, body.stripes()), body);
}

}  // namespace ORV_STEREO
