#pragma once
// The strip loop of the semi-global matcher: each call of the body computes
// whole strips of the output, every strip from its own work buffer, whose
// lines getBufferPointers carves.

#include <opencv2/core.hpp>

#include <array>
#include <cstdint>
#include <vector>

#include "src/PellinCV/Depth/ORV_SGBM/ORV_StereoSGBMParams.h"

namespace ORV_STEREO {

class ORVBufferPool;

// Sizes the strip's buffer for a row of `width` pixels (`width1` cost columns
// of D disparities, `channels` per pixel, a ring of 2 SH2 + 2 horizontal
// sums), (re)creates it when too small, zeroes it and points each line into it.
// The buffer also holds the pixel cost's scratch bytes (16 width channels),
// after the last line: see costScratch.
void getBufferPointers(cv::Mat& buffer, int width, int width1, int D, int channels, int SH2, std::int16_t*& rowCost,
                       std::int16_t*& hsumRing, std::int16_t*& pixelCost, std::int16_t*& horAgg, std::int16_t*& vertAgg,
                       std::int16_t*& vertMin, std::int16_t*& rightAgg);

// The scratch bytes of a buffer carved by getBufferPointers, from its rightAgg line.
std::uint8_t* costScratch(std::int16_t* rightAgg, int D);

// The matcher's eight images, as the pixel cost and the aggregation read them
// (the right edgeness is carried and not read).
struct SGBMMatcherInputs {
    const cv::Mat& left;
    const cv::Mat& right;
    const cv::Mat& leftEdgeness;
    const cv::Mat& rightEdgeness;
    const cv::Mat& leftLogSobel;
    const cv::Mat& rightLogSobel;
    const cv::Mat& priorMap;
    const cv::Mat& prevDisparity;
};

class SGBM3WayMainLoop : public cv::ParallelLoopBody {
public:
    // `buffers` and `views` have one entry per strip; the views receive the
    // strips (each stripe + overlap rows). Refuses D not a multiple of 16
    // ("D % 16 == 0").
    SGBM3WayMainLoop(ORVBufferPool& pool, cv::Mat* buffers, const SGBMMatcherInputs& in,
                     std::array<cv::Mat, SGBM::MAX_STRIPS>& views, const std::vector<int>& subLUT,
                     const std::vector<int>& addLUT, bool applyPriors, const ORV_StereoSGBMParams& params, int strips,
                     int stripe, int overlap);

    // Strips range.start ... range.end - 1.
    void operator()(const cv::Range& range) const override;

    // The window-summed cost line of row y into rowCost: at the strip's first
    // row (`start`) summed afresh from the ring, later slid by one row.
    void getRawMatchingCost(std::int16_t* rowCost, std::int16_t* hsumRing, std::int16_t* pixelCost,
                            std::uint8_t* scratch, std::int16_t* neighbourCost, int y, int start) const;

private:
    struct Lines;

    const SGBM::Geometry& g() const { return m_geometry; }
    std::int16_t* slot(std::int16_t* hsumRing, int r) const;
    void horizontalSum(const Lines& w, std::int16_t* neighbour, int r, bool firstRow) const;
    void processStrip(int s) const;
    void forwardPass(const Lines& w, int y, bool wide) const;
    void backwardPass(const Lines& w, int y, std::int16_t* out, bool wide) const;

    ORVBufferPool& m_pool;
    cv::Mat* m_buffers;
    const SGBMMatcherInputs& m_in;
    std::array<cv::Mat, SGBM::MAX_STRIPS>& m_views;
    const std::vector<int>& m_subLUT;
    const std::vector<int>& m_addLUT;
    bool m_applyPriors;
    ORV_StereoSGBMParams m_params;
    int m_strips;
    int m_stripe;
    int m_overlap;
    SGBM::Geometry m_geometry;
    int m_width;
    int m_height;
};

}  // namespace ORV_STEREO
