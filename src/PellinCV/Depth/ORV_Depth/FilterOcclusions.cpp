// The filter module's operations that compare the two views row by row.

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "src/PellinCV/Depth/ORV_Depth/ORV_Filter_Module.h"

namespace ORV_STEREO {

namespace {

struct Sample {
    float disparity;
    float confidence;
};

// The other view at p (0 <= p <= n - 1): linear disparity, larger confidence.
Sample sampleAt(const float* disp, const float* conf, float p, int n) {
    const int i0 = static_cast<int>(std::floor(p));
    const int i1 = std::min(static_cast<int>(std::ceil(p)), n - 1);
    const float f = p - static_cast<float>(i0);
    return {f * disp[i1] + (1.0f - f) * disp[i0], std::max(conf[i1], conf[i0])};
}

void checkPair(const cv::Mat& left, const cv::Mat& right) {
    CV_Assert(left.type() == CV_32FC1 && right.type() == CV_32FC1 && left.size() == right.size());
}

// Shared scan of HandleOcclusions and DetectOccluding; `apply` decides per
// pixel from its own disparity and confidence and the sampled match.
template <typename LeftRule, typename RightRule>
void scanOcclusions(cv::Mat& leftDisp, cv::Mat& rightDisp, cv::Mat& leftConf, cv::Mat& rightConf, LeftRule leftRule,
                    RightRule rightRule) {
    checkPair(leftDisp, rightDisp);
    checkPair(leftConf, rightConf);
    CV_Assert(leftConf.size() == leftDisp.size());
    const int n = leftDisp.cols;
    for (int y = 0; y < leftDisp.rows; ++y) {
        float* dl = leftDisp.ptr<float>(y);
        float* dr = rightDisp.ptr<float>(y);
        float* cl = leftConf.ptr<float>(y);
        float* cr = rightConf.ptr<float>(y);
        for (int x = 0; x < n; ++x) {
            const float d = dl[x], c = cl[x];
            const float p = static_cast<float>(x) + d;
            if (!(d <= 0.0f) || c > FilterModule::LOW_CONFIDENCE || !(p >= 0.0f))
                continue;
            leftRule(dl[x], cl[x], sampleAt(dr, cr, p, n));
        }
        for (int x = n - 1; x >= 0; --x) {
            const float d = dr[x], c = cr[x];
            const float p = static_cast<float>(x) + d;
            if (!(d >= 0.0f) || c > FilterModule::LOW_CONFIDENCE || !(p < static_cast<float>(n - 2)))
                continue;
            rightRule(dr[x], cr[x], sampleAt(dl, cl, p, n));
        }
    }
}

// The column of the buffer that stands for target t, or -1 outside it.
int bufferIndex(int x, float target, int offset, int size) {
    const float index = static_cast<float>(x) + target + static_cast<float>(offset);
    if (!(index >= 0.0f) || index >= static_cast<float>(size))
        return -1;
    return static_cast<int>(index);
}

void occlusionMask(const cv::Mat& disp, const cv::Mat* conf, cv::Mat& occ) {
    CV_Assert(disp.type() == CV_32FC1);
    if (conf != nullptr)
        CV_Assert(conf->type() == CV_32FC1 && conf->size() == disp.size());
    occ.create(disp.size(), CV_8UC1);
    occ.setTo(255);
    // Targets from -cols - range to 2 cols + range: every target a finite
    // disparity up to a row and a search range wide can reach.
    const int cols = disp.cols;
    const int offset = 2 * cols + 1;
    const int size = 2 * offset + cols;
    std::vector<float> nearest(static_cast<std::size_t>(size));
    for (int y = 0; y < disp.rows; ++y) {
        const float* d = disp.ptr<float>(y);
        const float* c = conf != nullptr ? conf->ptr<float>(y) : nullptr;
        std::uint8_t* o = occ.ptr<std::uint8_t>(y);
        std::fill(nearest.begin(), nearest.end(), 0.0f);
        for (int x = 0; x < cols; ++x) {
            if (c != nullptr && !(c[x] >= 0.25f))
                continue;
            const float a = std::abs(d[x]);
            for (const float t : {std::floor(d[x]), std::ceil(d[x])}) {
                const int i = bufferIndex(x, t, offset, size);
                if (i >= 0)
                    nearest[static_cast<std::size_t>(i)] = std::max(nearest[static_cast<std::size_t>(i)], a);
            }
        }
        for (int x = 0; x < cols; ++x) {
            const float a = std::abs(d[x]);
            const int i0 = bufferIndex(x, std::floor(d[x]), offset, size);
            const int i1 = bufferIndex(x, std::ceil(d[x]), offset, size);
            if ((i0 >= 0 && a >= nearest[static_cast<std::size_t>(i0)] - 1.0f) ||
                (i1 >= 0 && a >= nearest[static_cast<std::size_t>(i1)] - 1.0f))
                o[x] = 0;
        }
    }
}

// Rounds half away from zero; -1 (no partner) for targets outside the row.
int partnerColumn(int x, float d, int cols) {
    const float p = static_cast<float>(x) + std::round(d);
    if (!(p >= 0.0f) || p > static_cast<float>(cols - 1))
        return -1;
    return static_cast<int>(p);
}

}  // namespace

void ORV_Filter_Module::HandleOcclusions(cv::Mat& leftDisp, cv::Mat& rightDisp, cv::Mat& leftConf, cv::Mat& rightConf) {
    scanOcclusions(
        leftDisp, rightDisp, leftConf, rightConf,
        [](float& d, float& c, const Sample& s) {
            if (s.confidence > c && d + s.disparity < -3.0f) {
                d = -s.disparity;
                c = s.confidence;
            }
        },
        [](float& d, float& c, const Sample& s) {
            if (s.confidence > c && d + s.disparity > 3.0f) {
                d = -s.disparity;
                c = s.confidence;
            }
        });
}

void ORV_Filter_Module::DetectOccluding(cv::Mat& leftDisp, cv::Mat& rightDisp, cv::Mat& leftConf, cv::Mat& rightConf) {
    scanOcclusions(
        leftDisp, rightDisp, leftConf, rightConf,
        [](float& d, float& c, const Sample& s) { c = d + s.disparity < -1.0f ? -1.0f : 0.5f; },
        [](float& d, float& c, const Sample& s) { c = d + s.disparity > 1.0f ? -1.0f : 0.5f; });
}

void ORV_Filter_Module::ComputeOcclusion(const cv::Mat& disp, cv::Mat& occ) { occlusionMask(disp, nullptr, occ); }

void ORV_Filter_Module::ComputeOcclusionWithConf(const cv::Mat& disp, const cv::Mat& conf, cv::Mat& occ) {
    occlusionMask(disp, &conf, occ);
}

void ORV_Filter_Module::MarkJointInvalids(const cv::Mat& leftDisp, const cv::Mat& rightDisp, cv::Mat& leftMask,
                                          cv::Mat& rightMask, float threshold) {
    checkPair(leftDisp, rightDisp);
    CV_Assert(leftMask.type() == CV_8UC1 && rightMask.type() == CV_8UC1);
    CV_Assert(leftMask.size() == leftDisp.size() && rightMask.size() == leftDisp.size());
    const int cols = leftDisp.cols;
    for (int y = 0; y < leftDisp.rows; ++y) {
        const float* l = leftDisp.ptr<float>(y);
        const float* r = rightDisp.ptr<float>(y);
        std::uint8_t* lm = leftMask.ptr<std::uint8_t>(y);
        std::uint8_t* rm = rightMask.ptr<std::uint8_t>(y);
        for (int x = 0; x < cols; ++x) {
            const int pl = partnerColumn(x, l[x], cols);
            const bool leftBad = pl < 0 || !(std::abs(l[x] + r[pl]) <= threshold);
            lm[x] = lm[x] == 255 || leftBad ? 255 : 0;
            const int pr = partnerColumn(x, r[x], cols);
            const bool rightBad = pr < 0 || !(std::abs(r[x] + l[pr]) <= threshold);
            rm[x] = rm[x] == 255 || rightBad ? 255 : 0;
        }
    }
}

void ORV_Filter_Module::ValidateDisparityLeft32F(cv::Mat& disp) {
    CV_Assert(disp.type() == CV_32FC1);
    disp.setTo(0.0f, disp > 0.0f);
}

void ORV_Filter_Module::ValidateDisparityRight32F(cv::Mat& disp) {
    CV_Assert(disp.type() == CV_32FC1);
    disp.setTo(0.0f, disp < 0.0f);
}

void ORV_Filter_Module::RemoveIntermmediate(cv::Mat& left, cv::Mat& right, float threshold) {
    checkPair(left, right);
    if (left.cols < 3)
        return;
    for (int y = 0; y < left.rows; ++y) {
        float* l = left.ptr<float>(y);
        float* r = right.ptr<float>(y);
        for (int x = 1; x <= left.cols - 2; ++x) {
            {
                const float a = l[x - 1], e = l[x], b = l[x + 1];
                if (b - e > threshold && e - a > threshold)
                    l[x] = a;
                else if (b - e < -threshold && e - a < -threshold)
                    l[x] = b;
            }
            {
                const float a = r[x - 1], e = r[x], b = r[x + 1];
                if (b - e > threshold && e - a > threshold)
                    r[x] = b;
                else if (b - e < -threshold && e - a < -threshold)
                    r[x] = a;
            }
        }
    }
}

void ORV_Filter_Module::ComputeWeights(const cv::Mat& src, const cv::Mat& /*unusedA*/, const cv::Mat& /*unusedB*/,
                                       bool useDilation, cv::Mat& weights) {
    const cv::Mat element = cv::getStructuringElement(cv::MORPH_RECT, cv::Size(3, 3));
    cv::Mat morph;
    if (useDilation) {
        cv::dilate(src, morph, element, cv::Point(-1, -1), 1, cv::BORDER_CONSTANT, cv::morphologyDefaultBorderValue());
        cv::subtract(morph, src, weights);
    } else {
        cv::erode(src, morph, element, cv::Point(-1, -1), 1, cv::BORDER_CONSTANT, cv::morphologyDefaultBorderValue());
        cv::subtract(src, morph, weights);
    }
    weights.convertTo(weights, CV_32F, -1.0);
    cv::exp(weights, weights);
    cv::boxFilter(weights, weights, CV_32F, cv::Size(7, 7), cv::Point(-1, -1), true, cv::BORDER_REPLICATE);
}

}  // namespace ORV_STEREO
