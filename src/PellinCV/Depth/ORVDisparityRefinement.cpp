/*
 * Refines a disparity map in quarter-pixel steps by matching two three-channel byte maps, indexed
 * at four columns per disparity pixel. RefineDisparity checks the inputs and starts one task per
 * thread; each task takes a block of rows, and refineRows tries offsets around each value of valid
 * sign. The map is both input and output, so a pixel is judged against already refined neighbours,
 * which makes the scan order part of the result.
 */
#include "src/PellinCV/Depth/ORVDisparityRefinement.h"

#include <opencv2/core.hpp>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>

#include "src/PellinCV/Depth/ORVMultiThreadingManager.h"
#include "src/PellinCV/Depth/ORVWindowSAD.h"
#include "src/PellinCV/Depth/StereoTiming.h"

namespace ORV_STEREO {

namespace {

std::int16_t quarterOf(float value) { return static_cast<std::int16_t>(std::lround(4.0f * value)); }

}  // namespace

refinementWithoutSmoothing_sobel8U::refinementWithoutSmoothing_sobel8U(int threads, const cv::Mat& leftLogSobel,
                                                                       const cv::Mat& rightLogSobel, cv::Mat& disparity,
                                                                       bool flip)
    : m_disparity(disparity),
      m_own(flip ? rightLogSobel : leftLogSobel),
      m_other(flip ? leftLogSobel : rightLogSobel),
      m_flip(flip),
      m_numThreads(std::max(threads, 1)),
      m_chunk(static_cast<int>(std::ceil(static_cast<double>(disparity.rows) / std::max(threads, 1)))) {}

refinementWithoutSmoothing_sobel8U::~refinementWithoutSmoothing_sobel8U() {
    m_own.release();
    m_other.release();
}

void refinementWithoutSmoothing_sobel8U::operator()(const cv::Range& range) const {
    // With 10 rows and 4 threads the chunk is 3, giving rows 0-3, 3-6, 6-9 and 9-10, ends
    // excluded; the minimum with the row count leaves surplus tasks empty.
    for (int call = std::max(range.start, 0); call < std::min(range.end, m_numThreads); ++call)
        refineRows(std::min(call * m_chunk, m_disparity.rows), std::min((call + 1) * m_chunk, m_disparity.rows));
}

void refinementWithoutSmoothing_sobel8U::refineRows(int s, int e) const {
    const int width = m_disparity.cols;
    const int ownWidth = m_own.cols;
    const int rowBytes = ownWidth * WindowSAD::CHANNELS;
    int l = 0;
    for (int i = s; i < e; ++i) {
        if (m_flip ? width < 5 : width < 8)
            continue;
        // Neighbour rows are clamped to the block, not the image, so disparity rows that another
        // thread may be writing are not read. In the block's first row, above is the row itself
        // and u equals v.
        const int prev = std::max(i - 1, s);
        const int next = std::min(i + 1, e - 1);
        const int lastColumn = m_flip ? width - 3 : width - 6;
        float* row = m_disparity.ptr<float>(i);
        const float* above = m_disparity.ptr<float>(prev);
        const std::uint8_t* own = m_own.ptr<std::uint8_t>(i);
        const std::uint8_t* others[3] = {m_other.ptr<std::uint8_t>(prev), m_other.ptr<std::uint8_t>(i),
                                         m_other.ptr<std::uint8_t>(next)};
        for (int j = 2; j <= lastColumn; ++j) {
            const float value = row[j];
            if (m_flip ? value < 0.0f : value > 0.0f)
                continue;
            const int v = quarterOf(value);
            const int u = quarterOf(above[j]);
            const int x = 4 * j;
            if (m_flip ? x + v - 4 >= ownWidth - 1 : x + v + 4 <= 0) {
                l = v;
                continue;
            }
            QuarterPixelSearch search;
            for (int step = 0; step <= 2 * Refinement::REACH; ++step) {
                const int k = m_flip ? step - Refinement::REACH : Refinement::REACH - step;
                const int c = v + k;
                int sad = Refinement::NO_COST;
                for (const std::uint8_t* other : others)
                    sad = std::min(sad, windowSAD(own, 3 * x - 2, other, 3 * (x + c) - 2, rowBytes));
                // The penalty pulls towards the starting value, the last value decided (l) and the
                // pixel above (u). With v = -20, l = -22 and u = -20, k = 0 costs 0 + 2 + 0 = 2
                // units and k = -1 costs 1 + 1 + 1 = 3.
                search.offer(sad + Refinement::SMOOTHNESS * (std::abs(k) + std::abs(c - l) + std::abs(c - u)), k);
                // Candidates move right when flipped and left otherwise, so once the next one
                // would run off that end, the rest would too.
                if (m_flip ? x + v + k + 1 >= ownWidth - 1 : x + v + k < 2)
                    break;
            }
            const int refined = v + search.offset;
            // The sign test keeps a result valid for its side: v = -1 with offset 2 gives 1, which
            // a left map refuses. A refused pixel keeps its unrounded value, and only l takes v.
            if (search.accepts(Refinement::REACH - 1) && (m_flip ? refined >= 0 : refined <= 0)) {
                row[j] = static_cast<float>(refined) * 0.25f;
                l = refined;
            } else {
                l = v;
            }
        }
    }
}

void ORVDisparityRefinement::RefineDisparity(cv::Mat& disparity, bool isLeft, cv::Mat& leftLogSobel,
                                             cv::Mat& rightLogSobel) {
    CV_Assert(disparity.type() == CV_32FC1 && leftLogSobel.type() == CV_8UC3 && rightLogSobel.type() == CV_8UC3);
    CV_Assert(leftLogSobel.size() == rightLogSobel.size() && leftLogSobel.rows >= disparity.rows);
    StereoTimer timer;
    const int threads = ORVMultiThreadingManager::m_numThreads.load();
    const refinementWithoutSmoothing_sobel8U body(threads, leftLogSobel, rightLogSobel, disparity, !isLeft);
    cv::parallel_for_(cv::Range(0, threads), body);
    timer.log("Disparity refinement");
}

}  // namespace ORV_STEREO
