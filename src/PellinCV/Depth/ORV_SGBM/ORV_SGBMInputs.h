#pragma once
// What the semi-global matcher matches on: per side an edgeness image (the
// weight of its smoothness term, high on flat texture) and a log-Sobel image,
// and the pixel cost line of one row pair: Hamming distance of signatures,
// sampling-insensitive differences of the log-Sobel values, clamps, and with
// priors a pull towards zero disparity (sky), towards the previous frame's
// disparity, a scaling by 16 and a small bias towards small disparities.

#include <opencv2/core/mat.hpp>

#include <array>
#include <cstdint>

#include "src/PellinCV/Depth/ORVLogSobel.h"
#include "src/PellinCV/Depth/ORV_SGBM/ORV_StereoSGBMParams.h"

namespace ORV_STEREO {

class ORVBufferPool;

namespace PixelCost {
constexpr int SIGNATURE_CAP = 25;
constexpr int COST_CAP = 30;
constexpr int ROBUST_MARGIN = 30;
constexpr int EDGENESS_ENTRIES = 3061;
constexpr int EDGENESS_FLOOR = 25;
constexpr int BIAS_CAP = 16;
}  // namespace PixelCost

class ORV_precomputeSGBMInputs {
public:
    ORV_precomputeSGBMInputs();

    // Inputs 8-bit three channels of one size; outputs allocated by the
    // caller at that size (log-Sobel 8UC3, edgeness 8UC1). One-channel
    // inputs: std::runtime_error.
    void precomputeSGBMinputs(ORVBufferPool& pool, int logThreshold, const cv::Mat& left, const cv::Mat& right,
                              cv::Mat& leftLogSobel, cv::Mat& rightLogSobel, cv::Mat& leftEdgeness,
                              cv::Mat& rightEdgeness);

    const std::array<std::uint8_t, PixelCost::EDGENESS_ENTRIES>& edgenessLUT() const { return m_edgenessLUT; }

private:
    std::array<std::uint8_t, PixelCost::EDGENESS_ENTRIES> m_edgenessLUT{};
    ORVLogSobel m_logSobel;
};

// The images one cost line reads.
struct PixelCostInputs {
    const cv::Mat& left;
    const cv::Mat& right;
    const cv::Mat& leftLogSobel;
    const cv::Mat& rightLogSobel;
    const cv::Mat& priorMap;
    const cv::Mat& prevDisparity;
    bool applyPriors;
};

// The cost line (width1 x D entries) of left row yL against right row yR.
// `scratch` holds at least 16 W channels bytes.
void calcPixelCost(const PixelCostInputs& in, int yL, int yR, int minDisparity, int maxD, std::int16_t* cost,
                   std::uint8_t* scratch, const ORV_StereoSGBMParams& params);
// The same by plain loops, for checking the lane path.
void calcPixelCostScalar(const PixelCostInputs& in, int yL, int yR, int minDisparity, int maxD, std::int16_t* cost,
                         std::uint8_t* scratch, const ORV_StereoSGBMParams& params);
// As calcPixelCost with yL = yR = y; with overcomeRectificationErr also the
// minimum against the right rows above and below plus a margin of 30.
void getRobustPixelCost(const PixelCostInputs& in, int y, int minDisparity, int maxD, std::int16_t* cost,
                        std::int16_t* neighbourCost, std::uint8_t* scratch, const ORV_StereoSGBMParams& params);

cv::Rect getValidDisparityROI(cv::Rect roi1, cv::Rect roi2, int minDisparity, int numberOfDisparities, int blockSize);

}  // namespace ORV_STEREO
