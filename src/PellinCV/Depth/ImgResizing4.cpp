/*
 * Reduces 8-bit colour images by four, with one parallel loop body for both directions and another
 * for the width alone. The public functions and their single-stripe scalar references go through
 * the same two helpers and differ only in stripe count and lane type. Each helper checks the
 * source, allocates the outputs and then starts the loop, so workers merely fill rows that already
 * exist. The row arithmetic itself is left to Resize4Rows.
 */
#include "src/PellinCV/Depth/ImgResizing4.h"

#include <opencv2/core.hpp>

#include <algorithm>
#include <stdexcept>
#include <vector>

#include "src/PellinCV/Depth/ORVMultiThreadingManager.h"
#include "src/PellinCV/Depth/internal/ImgResizing4Reference.h"
#include "src/PellinCV/Depth/internal/Resize4Rows.h"

namespace ORV_STEREO {

namespace {

using Resize4Rows::Lanes;

// The source is read as 8-bit data, so other depths are refused as well.
bool usableSource(const cv::Mat& source, bool rowsByFour) {
    // Columns must divide by four because each output pixel averages a whole group of four. Rows
    // matter only when the height is reduced too: 192x162 passes for the width-only form but not
    // for the full one.
    return !source.empty() && source.depth() == CV_8U && source.channels() == 3 && source.cols % 4 == 0 &&
           (!rowsByFour || source.rows % 4 == 0);
}

// One output row j yields a row of both results. Stripes are counted in output rows, a quarter of
// the source's. The body keeps references to the images, so they must stay alive until the loop
// ends.
class Resize4Parallel : public cv::ParallelLoopBody {
public:
    Resize4Parallel(int stripes, const cv::Mat& source, cv::Mat& tall, cv::Mat& small, Lanes lanes)
        : m_stripes(source.rows / 4, stripes), m_source(source), m_tall(tall), m_small(small), m_lanes(lanes) {}

    int stripes() const { return m_stripes.stripes; }

    void operator()(const cv::Range& range) const override {
        const int columns = m_source.cols;
        // Scratch for one filtered row, local to the call so that concurrent workers never share
        // it, and reused for all rows of the range.
        std::vector<std::uint8_t> vertical(static_cast<std::size_t>(3 * columns));
        for (int task = range.start; task < range.end; ++task) {
            const cv::Range rows = m_stripes.rowsOf(task);
            for (int j = rows.start; j < rows.end; ++j) {
                // The window runs from row 4j-2 to 4j+5, two rows beyond the block of four on
                // either side. Clamping repeats the border rows: j = 0 reads 0, 0, 0, 1, 2, 3, 4,
                // 5, and in an 8-row image j = 1 reads 2, 3, 4, 5, 6, 7, 7, 7.
                const std::uint8_t* taps[8];
                for (int k = 0; k < 8; ++k)
                    taps[k] = m_source.ptr<std::uint8_t>(std::clamp(4 * j - 2 + k, 0, m_source.rows - 1));
                std::uint8_t* tallRow = m_tall.ptr<std::uint8_t>(j);
                // This count is in bytes, three per pixel, while the next two calls take pixels.
                Resize4Rows::verticalTaps(taps, vertical.data(), 3 * columns, m_lanes);
                Resize4Rows::smooth(vertical.data(), tallRow, columns, m_lanes);
                // Must follow the smoothing, since it averages the finished tall row and not the
                // source.
                Resize4Rows::reduce4(tallRow, m_small.ptr<std::uint8_t>(j), columns, m_lanes);
            }
        }
    }

private:
    RowStripes m_stripes;
    const cv::Mat& m_source;
    cv::Mat& m_tall;
    cv::Mat& m_small;
    Lanes m_lanes;
};

// Source and output rows correspond one to one here, so stripes cover the full source height and
// no scratch row is needed.
class Resize4Parallel_cols : public cv::ParallelLoopBody {
public:
    Resize4Parallel_cols(int stripes, const cv::Mat& source, cv::Mat& output, Lanes lanes)
        : m_stripes(source.rows, stripes), m_source(source), m_output(output), m_lanes(lanes) {}

    int stripes() const { return m_stripes.stripes; }

    void operator()(const cv::Range& range) const override {
        for (int task = range.start; task < range.end; ++task) {
            const cv::Range rows = m_stripes.rowsOf(task);
            for (int y = rows.start; y < rows.end; ++y)
                Resize4Rows::reduce4(m_source.ptr<std::uint8_t>(y), m_output.ptr<std::uint8_t>(y), m_source.cols,
                                     m_lanes);
        }
    }

private:
    RowStripes m_stripes;
    const cv::Mat& m_source;
    cv::Mat& m_output;
    Lanes m_lanes;
};

void resize4(const cv::Mat& source, cv::Mat& tall, cv::Mat& small, int stripes, Lanes lanes) {
    if (!usableSource(source, true))
        throw std::runtime_error("Bad input format in ImgResizing4");
    // A 192x160 source gives a tall image of 192x40 and a small one of 48x40. Allocation has to
    // precede the loop, whose workers only take row pointers.
    tall.create(source.rows / 4, source.cols, CV_8UC3);
    small.create(source.rows / 4, source.cols / 4, CV_8UC3);
    Resize4Parallel body(stripes, source, tall, small, lanes);
    // The loop runs over stripe numbers, not rows; the body turns each number into its row range.
    // The bound comes from the body so that it matches its RowStripes.
    cv::parallel_for_(cv::Range(0, body.stripes()), body);
}

void resize4WidthOnly(const cv::Mat& source, cv::Mat& output, int stripes, Lanes lanes) {
    if (!usableSource(source, false))
        throw std::runtime_error("Bad input format in ImgResizing4_widthOnly");
    output.create(source.rows, source.cols / 4, CV_8UC3);
    Resize4Parallel_cols body(stripes, source, output, lanes);
    cv::parallel_for_(cv::Range(0, body.stripes()), body);
}

}  // namespace

// The thread count is read once per call, so a change made meanwhile affects only later calls.
void ImgResizing4(const cv::Mat& source, cv::Mat& tall, cv::Mat& small) {
    resize4(source, tall, small, ORVMultiThreadingManager::m_numThreads.load(), Lanes::Vector);
}

void ImgResizing4_widthOnly(const cv::Mat& source, cv::Mat& output) {
    resize4WidthOnly(source, output, ORVMultiThreadingManager::m_numThreads.load(), Lanes::Vector);
}

// Runs the same steps in one stripe with scalar lanes, giving a plain result to compare the vector
// path with.
void imgResizing4Reference(const cv::Mat& source, cv::Mat& tall, cv::Mat& small) {
    resize4(source, tall, small, 1, Lanes::Scalar);
}

void imgResizing4WidthOnlyReference(const cv::Mat& source, cv::Mat& output) {
    resize4WidthOnly(source, output, 1, Lanes::Scalar);
}

}  // namespace ORV_STEREO
