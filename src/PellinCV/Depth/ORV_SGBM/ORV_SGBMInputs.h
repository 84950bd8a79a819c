#pragma once
// What the semi-global matcher matches on: per side an edgeness image (the
// weight of its smoothness term, high on flat texture) and a log-Sobel image,
// and the pixel cost line of one row pair: Hamming distance of signatures,
// sampling-insensitive differences of the log-Sobel values, clamps, and with
// priors a pull towards zero disparity (sky), towards the previous frame's
// disparity, a scaling by 16 and a small bias towards small disparities.

#include <opencv2/core/mat.hpp>
#include <opencv2/core/utility.hpp>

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

    // Entry s: the edgeness of a pixel whose three absolute derivatives sum to s.
    std::array<std::uint8_t, PixelCost::EDGENESS_ENTRIES> edgenessLUT{};
    ORVLogSobel logSobel;
};

// Edgeness of strips of a 16-bit three-channel derivative image: each
// destination pixel is the table entry of its derivatives' absolute sum.
// Call s of a run over 0 .. strips covers the rows s h .. (s + 1) h - 1,
// h = ceil(rows / strips).
class ComputeEdgenessParallel : public cv::ParallelLoopBody {
public:
    ComputeEdgenessParallel(int strips, cv::Mat& source, cv::Mat& destination, const unsigned char* table);
    void operator()(const cv::Range& range) const override;

private:
    int m_strips;
    int m_height;
    cv::Mat& m_source;
    cv::Mat& m_destination;
    const unsigned char* m_table;
};

// Adds one channel's Birchfield-Tomasi term of every (column, disparity)
// pair to the cost line: the planes are that channel of a left and a right
// row of `width` pixels, the cost columns minX1 .. minX1 + width1 - 1, the
// disparities minDisparity .. minDisparity + D - 1. `rightMin` and
// `rightMax` (width bytes each, scratch) receive the right row's bounds.
void addBTCost(const std::uint8_t* leftPlane, const std::uint8_t* rightPlane, int width, int minX1, int width1, int D,
               int minDisparity, std::int16_t* cost, std::uint8_t* rightMin, std::uint8_t* rightMax);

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
// The same with the images and the flag one by one.
void calcPixelCost(const cv::Mat& left, const cv::Mat& right, const cv::Mat& leftLogSobel, const cv::Mat& rightLogSobel,
                   const cv::Mat& priorMap, const cv::Mat& prevDisparity, bool applyPriors, int yL, int yR,
                   int minDisparity, int maxD, std::int16_t* cost, std::uint8_t* scratch,
                   const ORV_StereoSGBMParams& params);
// As calcPixelCost with yL = yR = y; with overcomeRectificationErr also the
// minimum against the right rows above and below plus a margin of 30.
void getRobustPixelCost(const PixelCostInputs& in, int y, int minDisparity, int maxD, std::int16_t* cost,
                        std::int16_t* neighbourCost, std::uint8_t* scratch, const ORV_StereoSGBMParams& params);
// The same with the images one by one and the neighbour rows given (the rows
// y - 1 and y + 1 clamped to the right image).
void getRobustPixelCost(const cv::Mat& left, const cv::Mat& right, const cv::Mat& leftLogSobel,
                        const cv::Mat& rightLogSobel, const cv::Mat& priorMap, const cv::Mat& prevDisparity,
                        bool applyPriors, int y, int yAbove, int yBelow, int minDisparity, int maxD, std::int16_t* cost,
                        std::int16_t* neighbourCost, std::uint8_t* scratch, const ORV_StereoSGBMParams& params);

cv::Rect getValidDisparityROI(cv::Rect roi1, cv::Rect roi2, int minDisparity, int numberOfDisparities, int blockSize);

}  // namespace ORV_STEREO
