#pragma once
// Quarter-pixel correction of a low-resolution disparity map by a +-1 pixel
// search in log-Sobel maps four times as wide: each candidate costs the best
// of three row windows plus a smoothness term towards the pixel before and
// the row above; a clear winner inside the search moves the disparity.

#include <opencv2/core/mat.hpp>

namespace ORV_STEREO {

namespace Refinement {
constexpr int NO_COST = 1000000;
constexpr float MARGIN = 0.8f;  // accept when MARGIN * second > best
constexpr int SMOOTHNESS = 3;
constexpr int REACH = 4;  // quarter pixels searched each way
}  // namespace Refinement

class ORVDisparityRefinement {
public:
    // `disparity` float W x H (left valid <= 0, right valid >= 0), refined in
    // place; the log-Sobel maps 8-bit three channels, 4W wide, H rows.
    void RefineDisparity(cv::Mat& disparity, bool isLeft, cv::Mat& leftLogSobel, cv::Mat& rightLogSobel);
};

// The winner rule shared by the quarter-pixel searches: costs visited in
// order, a strictly lower cost displaces the best into `second`.
struct QuarterPixelSearch {
    int best = Refinement::NO_COST;
    int second = Refinement::NO_COST;
    int offset = 0;

    void offer(int cost, int candidateOffset) {
        if (cost < best) {
            second = best;
            best = cost;
            offset = candidateOffset;
        }
    }
    // Found, clearly better than the displaced cost and inside the search.
    bool accepts(int largestOffset) const {
        return best != Refinement::NO_COST &&
               Refinement::MARGIN * static_cast<float>(second) > static_cast<float>(best) && offset >= -largestOffset &&
               offset <= largestOffset;
    }
};

}  // namespace ORV_STEREO
