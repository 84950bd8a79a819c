#pragma once
// Semi-global matching of the left image of a rectified pair in three
// directions (left to right, right to left, top to bottom) over window-summed
// signature and log-Sobel costs, with the smoothness term weighted by the
// left image's edgeness, an integer uniqueness test whose neighbourhood grows
// with the disparity, and a quadratic sub-pixel fit. Output: 16-bit
// disparities in sixteenths, invalid 16 (minDisparity - 1).
//
// Rows are split into up to four strips run in parallel, each warmed up over
// a few rows above it; with skipLines (one strip only) every second row is
// computed and the others stay invalid.

#include <opencv2/core/mat.hpp>

#include <array>
#include <cstdint>
#include <vector>

#include "src/PellinCV/Depth/ORV_SGBM/ORV_StereoSGBMParams.h"

namespace ORV_STEREO {

class ORVBufferPool;

class ORV_StereoSGBM {
public:
    explicit ORV_StereoSGBM(ORVBufferPool* pool) : pool(pool) {}

    // left/right: signature images (8-bit, three channels, one size);
    // leftEdgeness 8-bit one channel; the log-Sobel images, prior map and
    // previous disparity as the pixel cost reads them. `disp` becomes CV_16S
    // of the left size. Refuses D not a multiple of 16 ("D % 16 == 0"), a
    // uniqueness ratio of 100 or more, and skipLines with several strips.
    void compute(cv::InputArray left, cv::InputArray right, cv::InputArray leftEdgeness, cv::InputArray rightEdgeness,
                 cv::InputArray leftLogSobel, cv::InputArray rightLogSobel, cv::InputArray priorMap,
                 cv::InputArray prevDisparity, bool applyPriors, cv::OutputArray disp);

    // Strip planning, the parallel run over the strips and the assembly of
    // `disp` (already CV_16S of the left size); the right edgeness is not read.
    // `buffers` points at MAX_STRIPS work buffers, strip s using entry s, each
    // grown as needed and kept for the next call.
    void computeDisparity3WaySGBM(ORVBufferPool& pool, const cv::Mat& left, const cv::Mat& right,
                                  const cv::Mat& leftEdgeness, const cv::Mat& rightEdgeness,
                                  const cv::Mat& leftLogSobel, const cv::Mat& rightLogSobel, const cv::Mat& priorMap,
                                  const cv::Mat& prevDisparity, bool applyPriors, cv::Mat& disp,
                                  const ORV_StereoSGBMParams& params, cv::Mat* buffers);
    void ComputeBorderHandlingLUTs(int width);

    ORVBufferPool* pool;
    ORV_StereoSGBMParams params;
    std::array<cv::Mat, SGBM::MAX_STRIPS> buffers;
    std::vector<int> borderSubLUT, borderAddLUT;
    bool lutsValid = false;
};

namespace SGBM {
// The winner of one pixel from its three-direction totals S (D entries):
// the output value 16 minDisparity + v, or the invalid value when the
// uniqueness test fails or the match leaves the cost range. `column` is the
// cost column k.
int selectDisparity(const std::int16_t* S, int D, int uniquenessRatio, int column, int minDisparity);

// One aggregation step along a path: out(i) = C(i) + w (min(Lp(i), Lp(i+-1) +
// P1, minLp + P2) - minLp) / 256, saturated; returns the minimum of out.
int aggregateStep(const std::int16_t* cost, const std::int16_t* previous, int previousMin, int weight, int P1, int P2,
                  int D, std::int16_t* out);
// The same by plain loop, for checking the lane path.
int aggregateStepScalar(const std::int16_t* cost, const std::int16_t* previous, int previousMin, int weight, int P1,
                        int P2, int D, std::int16_t* out);
}  // namespace SGBM

}  // namespace ORV_STEREO
