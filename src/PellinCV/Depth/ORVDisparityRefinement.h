#pragma once
// Quarter-pixel correction of a low-resolution disparity map by a +-1 pixel
// search in log-Sobel maps four times as wide: each candidate costs the best
// of three row windows plus a smoothness term towards the pixel before and
// the row above; a clear winner inside the search moves the disparity.

#include <opencv2/core/mat.hpp>
#include <opencv2/core/utility.hpp>

namespace ORV_STEREO {

namespace Refinement {
constexpr int NO_COST = 1000000;
constexpr float MARGIN = 0.8f;  // accept when MARGIN * second > best
constexpr int SMOOTHNESS = 3;
constexpr int REACH = 4;  // quarter pixels searched each way
}  // namespace Refinement

// The row body of RefineDisparity: call k refines the rows
// [min(k * chunk, H), min((k + 1) * chunk, H)) with chunk = ceil(H / n); the
// row above, the row below and the running value stay inside the call's rows.
// `flip` selects the right side (own map the right one, valid D >= 0).
class refinementWithoutSmoothing_sobel8U : public cv::ParallelLoopBody {
public:
    refinementWithoutSmoothing_sobel8U(int threads, const cv::Mat& leftLogSobel, const cv::Mat& rightLogSobel,
                                       cv::Mat& disparity, bool flip);
    ~refinementWithoutSmoothing_sobel8U() override;
    void operator()(const cv::Range& range) const override;

private:
    void refineRows(int s, int e) const;

    cv::Mat& m_disparity;
    mutable cv::Mat m_own;  // shared headers of the caller's maps
    mutable cv::Mat m_other;
    bool m_flip;
    int m_numThreads;
    int m_chunk;
};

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
