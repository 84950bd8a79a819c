#pragma once
// Pre-processing and matching of one rectified pair, as the depth chains run
// them: the pre-processor ("Preprocessor") and the matching module
// ("SGBM_quarter", level 0, largest range 128) over one frame record. For
// tools, benchmarks and tests that need left and right level-0 maps of a pair.

#include <opencv2/core/mat.hpp>

#include <memory>

#include "src/PellinCV/Depth/ORVCommonStereoData.h"
#include "src/PellinCV/Depth/ORVStereoPreProcessModule.h"
#include "src/PellinCV/Depth/ORV_SGBM/ORV_SGBM_Module.h"

namespace ORV_STEREO {

namespace MatchPass {
constexpr int MAX_DISPARITY = 128;
constexpr double RESCALE = 4.0;
}  // namespace MatchPass

class StereoMatchPass {
public:
    // `numStrips` goes to the matcher before its first frame.
    explicit StereoMatchPass(int numStrips = 4);

    // Full-resolution 8-bit BGR pair, rectified, rows and columns multiples
    // of 4. The results stay in record().
    void run(const cv::Mat& left, const cv::Mat& right);
    // Only the matching module, on the record as the last run left it.
    void match();

    ORVCommonStereoData& record() { return m_data; }
    ORV_SGBM_Module& matcher() { return *m_sgbm; }

private:
    ORVCommonStereoData m_data;
    std::unique_ptr<ORVStereoPreProcessModule> m_pre;
    std::unique_ptr<ORV_SGBM_Module> m_sgbm;
};

// Scores of a level-0 left map (values <= 0, +1 invalid) against ground
// truth in level-0 pixels (> 0 where known): the share of known pixels that
// are invalid or off by more than 1 and 2 pixels, the mean error over pixels
// valid in both, and the share of known pixels with a valid disparity.
struct DisparityScores {
    double bad1 = 0.0, bad2 = 0.0, meanError = 0.0, density = 0.0;
    int known = 0;
};
// `considered` (8-bit, may be empty) limits the pixels scored.
DisparityScores scoreLeftDisparity(const cv::Mat& leftMap, const cv::Mat& truth, const cv::Mat& considered);
// The same for a matcher's 16-bit map (sixteenths, invalid below 0).
DisparityScores scoreFixedPointDisparity(const cv::Mat& disparity16, const cv::Mat& truth, const cv::Mat& considered);

}  // namespace ORV_STEREO
