/*
 * Runs preprocessing and semi-global matching on one image pair and scores the resulting
 * disparities against ground truth. Both modules work on the shared m_data, so run fills it and
 * preprocesses before match reads it. The two scoring functions differ just in how they decode a
 * stored value and share one counting loop.
 */
#include "src/PellinCV/Depth/ORV_SGBM/StereoMatchPass.h"

#include <opencv2/core.hpp>

#include <cmath>

#include "src/PellinCV/Depth/StereoParams.h"

namespace ORV_STEREO {

StereoMatchPass::StereoMatchPass(int numStrips)
    : m_pre(std::make_unique<ORVStereoPreProcessModule>(
          "Preprocessor", ORVStereoPreProcessModule::LevelFlags{true, false, false},
          ORVStereoPreProcessModule::LevelFlags{true, false, false},
          ORVStereoPreProcessModule::LevelFlags{true, false, false}, false, false)),
      m_sgbm(std::make_unique<ORV_SGBM_Module>("SGBM_quarter", 0, 0, MatchPass::MAX_DISPARITY)) {
    const double rescale = MatchPass::RESCALE;
    m_pre->SetParam(StereoParams::InputImgRescale, &rescale);
    // SetParam takes an untyped pointer, so the count is first converted to a double and passed by
    // address.
    const double strips = numStrips;
    m_sgbm->SetParam(StereoParams::SGBMNumStrips, &strips);
}

void StereoMatchPass::run(const cv::Mat& left, const cv::Mat& right) {
    m_data.m_bKeyFrame = true;
    m_data.m_bRectificationEnabled = false;
    // Assigning a cv::Mat shares its pixels, so the caller's images must not be altered while the
    // pass still uses them.
    m_data.m_leftSource = left;
    m_data.m_rightSource = right;
    m_pre->ProcessFrame(&m_data);
    match();
}

// Called alone, this matches again on whatever m_data holds, without preprocessing.
void StereoMatchPass::match() { m_sgbm->ProcessFrame(&m_data); }

namespace {

template <typename Value>
DisparityScores score(const cv::Mat& truth, const cv::Mat& considered, const Value& valueAt) {
    DisparityScores s;
    int bad1 = 0, bad2 = 0, valid = 0, both = 0;
    double errorSum = 0.0;
    for (int y = 0; y < truth.rows; ++y) {
        for (int x = 0; x < truth.cols; ++x) {
            const float t = truth.at<float>(y, x);
            // Written as a negated test so that NaN truth is skipped along with zero and negative
            // values. An empty mask admits every pixel.
            if (!(t > 0.0f) || (!considered.empty() && considered.at<std::uint8_t>(y, x) == 0))
                continue;
            ++s.known;
            float d = 0.0f;
            // A known pixel without a value counts as bad at both thresholds but stays out of the
            // mean error. Four known pixels, one missing and the others off by 0.5, 1.5 and 2.5,
            // give bad1 0.75, bad2 0.5, density 0.75 and mean error 1.5.
            if (!valueAt(y, x, d)) {
                ++bad1;
                ++bad2;
                continue;
            }
            ++valid;
            const double e = std::fabs(static_cast<double>(d) - t);
            bad1 += e > 1.0 ? 1 : 0;
            bad2 += e > 2.0 ? 1 : 0;
            errorSum += e;
            ++both;
        }
    }
    if (s.known > 0) {
        s.bad1 = static_cast<double>(bad1) / s.known;
        s.bad2 = static_cast<double>(bad2) / s.known;
        s.density = static_cast<double>(valid) / s.known;
    }
    s.meanError = both > 0 ? errorSum / both : 0.0;
    return s;
}

}  // namespace

DisparityScores scoreLeftDisparity(const cv::Mat& leftMap, const cv::Mat& truth, const cv::Mat& considered) {
    return score(truth, considered, [&](int y, int x, float& d) {
        // Left disparities are stored negated: -12.5 scores as 12.5, zero is a valid match and a
        // positive value means none.
        const float v = leftMap.at<float>(y, x);
        if (v > 0.0f)
            return false;
        d = -v;
        return true;
    });
}

DisparityScores scoreFixedPointDisparity(const cv::Mat& disparity16, const cv::Mat& truth, const cv::Mat& considered) {
    return score(truth, considered, [&](int y, int x, float& d) {
        // Values are in sixteenths, so 40 reads as 2.5; a negative one, such as the matcher's
        // invalid -16 at minimum disparity 0, means no match.
        const int v = disparity16.at<std::int16_t>(y, x);
        if (v < 0)
            return false;
        d = static_cast<float>(v) / 16.0f;
        return true;
    });
}

}  // namespace ORV_STEREO
