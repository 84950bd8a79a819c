/*
 * Turns a list of local polynomials into a dense map with one pair of source coordinates per
 * pixel. The extraction pass blends the polynomials near a pixel, using a weight table that must
 * be filled beforehand, and clears the pixel's mask where the blend is valid. The inpainting pass
 * then fills pixels whose mask is still set from their surroundings. The rectified map gets both
 * passes in that order, the inverse map only the first. Each pass cuts its rectangle into row
 * bands, and a task writes only its own band, so tasks need no locking among themselves.
 */
#include "src/PellinCV/Depth/ORVPolyRectification.h"

#include "src/PellinCV/Depth/ORVMultiThreadingManager.h"

#include <opencv2/imgproc.hpp>
#include <opencv2/photo.hpp>

#include <algorithm>
#include <cmath>

namespace ORV_STEREO {

namespace {

constexpr int CONTEXT_ROWS = 16;
constexpr double INPAINT_RADIUS = 1.0;

int rowsPerPartOf(int height, int parts) {
    return static_cast<int>(std::ceil(static_cast<double>(height) / std::max(parts, 1)));
}

// The per-part copy of the records, one array per field.
struct PolynomialTables {
    // The coefficients of record k start at k * MONOMIALS in the flat arrays, which is the
    // indexing the blend loop relies on.
    explicit PolynomialTables(const std::vector<poly_recti_data>& list) {
        const std::size_t n = list.size();
        centreX.resize(n);
        centreY.resize(n);
        weight.resize(n);
        xCoefficients.resize(n * PolyRectification::MONOMIALS);
        yCoefficients.resize(n * PolyRectification::MONOMIALS);
        for (std::size_t k = 0; k < n; ++k) {
            centreX[k] = list[k].centreX;
            centreY[k] = list[k].centreY;
            weight[k] = list[k].weight;
            std::copy_n(list[k].xCoefficients, PolyRectification::MONOMIALS,
                        xCoefficients.begin() + static_cast<std::ptrdiff_t>(k * PolyRectification::MONOMIALS));
            std::copy_n(list[k].yCoefficients, PolyRectification::MONOMIALS,
                        yCoefficients.begin() + static_cast<std::ptrdiff_t>(k * PolyRectification::MONOMIALS));
        }
    }
    std::vector<int> centreX, centreY;
    std::vector<float> weight, xCoefficients, yCoefficients;
};

// Four partial sums are added pairwise. Float addition depends on its order, so regrouping can
// change the last bits of the map. MONOMIALS must be a multiple of 4.
float dot16(const float* a, const float* b) {
    float sum0 = 0, sum1 = 0, sum2 = 0, sum3 = 0;
    for (int i = 0; i < PolyRectification::MONOMIALS; i += 4) {
        sum0 += a[i] * b[i];
        sum1 += a[i + 1] * b[i + 1];
        sum2 += a[i + 2] * b[i + 2];
        sum3 += a[i + 3] * b[i + 3];
    }
    return (sum0 + sum1) + (sum2 + sum3);
}

// Looks a weight up by squared distance, which spares a square root per pixel and polynomial. At t
// = 2.25 the result is 0.75 * table[2] + 0.25 * table[3]. The bound on `below` keeps the upper
// index inside the table, and larger distances take the last entry.
float tableValue(const std::array<float, PolyRectification::WEIGHT_TABLE_SIZE>& table, int distanceSquared) {
    const float t = static_cast<float>(distanceSquared) * PolyRectification::DISTANCE_SCALE;
    const float below = std::floor(t);
    if (below < PolyRectification::WEIGHT_TABLE_SIZE - 1) {
        const int index = static_cast<int>(below);
        const float f = t - below;
        return (1.0f - f) * table[static_cast<std::size_t>(index)] +
               f * table[static_cast<std::size_t>(static_cast<int>(std::ceil(t)))];
    }
    return table[PolyRectification::WEIGHT_TABLE_SIZE - 1];
}

}  // namespace

// Clips the parts first to last to the rectangle. With y 10, height 10 and 3 rows per part, part 3
// covers [19, 20), and part 4 would start at 22 and comes out empty at 20. The 64-bit sums avoid
// overflow.
cv::Range bandRows(const cv::Rect& rect, int rowsPerPart, int first, int last) {
    const long long top = rect.y;
    const long long bottom = static_cast<long long>(rect.y) + rect.height;
    const long long begin = std::max(std::min(top + static_cast<long long>(rowsPerPart) * first, bottom), top);
    const long long end = std::min(top + static_cast<long long>(rowsPerPart) * last, bottom);
    return cv::Range(static_cast<int>(begin), static_cast<int>(std::max(begin, end)));
}

ExtractPolynomsInParallel::ExtractPolynomsInParallel(int parts, cv::Mat& map, cv::Mat& mask,
                                                     const ORV_CalibData* calibration,
                                                     const std::vector<poly_recti_data>& polynomials,
                                                     float radiusSquared, const cv::Rect& rect, bool inverseTable)
    : m_map(map),
      m_mask(mask),
      m_calibration(calibration),
      m_polynomials(polynomials),
      m_radiusSquared(radiusSquared),
      m_inverseTable(inverseTable),
      m_rect(rect),
      m_rowsPerPart(rowsPerPartOf(rect.height, parts)) {
    CV_Assert(map.type() == CV_32FC2 && mask.type() == CV_8UC1 && map.size() == mask.size());
    // The tasks index rows and columns without further checks, so the rectangle has to lie inside
    // the map.
    CV_Assert((rect & cv::Rect(0, 0, map.cols, map.rows)) == rect);
}

void ExtractPolynomsInParallel::operator()(const cv::Range& range) const {
    const cv::Range rows = bandRows(m_rect, m_rowsPerPart, range.start, range.end);
    if (rows.empty() || m_rect.width <= 0)
        return;
    const PolynomialTables tables(m_polynomials);
    const auto& table = m_inverseTable ? m_calibration->inverseWeights : m_calibration->rectifiedWeights;
    const float minSum = m_calibration->minWeightSum;
    // The radius serves the coarse row test and the limit the exact distance test: a squared
    // radius of 100.3 gives 10 and 100.
    const int radius = static_cast<int>(std::lround(std::sqrt(m_radiusSquared)));
    const int limit = static_cast<int>(std::lround(m_radiusSquared));
    const int count = static_cast<int>(tables.weight.size());

    for (int i = rows.start; i < rows.end; ++i) {
        auto* mapRow = m_map.ptr<cv::Vec2f>(i);
        auto* maskRow = m_mask.ptr<uchar>(i);
        for (int j = m_rect.x; j < m_rect.x + m_rect.width; ++j) {
            // Each pixel starts as a hole with mask 255, so the early exits below can simply skip
            // it.
            mapRow[j] = cv::Vec2f(0.0f, 0.0f);
            maskRow[j] = 255;
        }
        // Narrows the list to the span between the first and last record near this row. Records
        // inside the span may still be too far away; the distance test drops them, so the list
        // needs no sorting.
        int first = -1;
        int last = -1;
        for (int k = 0; k < count; ++k) {
            if (std::abs(tables.centreY[static_cast<std::size_t>(k)] - i) <= radius) {
                if (first < 0)
                    first = k;
                last = k;
            }
        }
        if (first < 0)
            continue;
        const float y = static_cast<float>(i);
        for (int j = m_rect.x; j < m_rect.x + m_rect.width; ++j) {
            const float x = static_cast<float>(j);
            const float x2 = x * x, y2 = y * y;
            // This order is the layout of the stored coefficients, so the two must change
            // together. The powers use map coordinates, not offsets from a centre. The closing 0
            // pads to sixteen terms and cancels the last coefficient.
            const float monomials[PolyRectification::MONOMIALS] = {
                x2 * x2, x2 * x * y, x2 * y2, x * y2 * y, y2 * y2, x2 * x, x * y2, x2 * y,
                y2 * y,  x2,         x * y,   y2,         x,       y,      1.0f,   0.0f};
            float sum = 0.0f, blendX = 0.0f, blendY = 0.0f;
            for (int k = first; k <= last; ++k) {
                const auto index = static_cast<std::size_t>(k);
                const int dx = tables.centreX[index] - j;
                const int dy = tables.centreY[index] - i;
                const int distanceSquared = dx * dx + dy * dy;
                if (distanceSquared > limit)
                    continue;
                const float omega = tables.weight[index] * tableValue(table, distanceSquared);
                sum += omega;
                blendX += omega * dot16(&tables.xCoefficients[index * PolyRectification::MONOMIALS], monomials);
                blendY += omega * dot16(&tables.yCoefficients[index * PolyRectification::MONOMIALS], monomials);
            }
            // Accepts a pixel only with enough total weight and both coordinates within 0..1 after
            // the division. A sum of 0.5 with blendY 0.6 would give 1.2, so the pixel stays a
            // hole. NaN fails the comparisons too.
            if (blendX >= 0.0f && sum >= minSum && sum >= blendY && blendY >= 0.0f && sum >= blendX) {
                mapRow[j] = cv::Vec2f(blendX / sum, blendY / sum);
                maskRow[j] = 0;
            }
        }
    }
}

ComputeInpaintParallel::ComputeInpaintParallel(int parts, cv::Mat& map, const cv::Mat& mask, const cv::Rect& rect)
    : m_rowsPerPart(rowsPerPartOf(rect.height, parts)), m_map(map), m_mask(mask), m_rect(rect) {
    CV_Assert(map.type() == CV_32FC2 && mask.type() == CV_8UC1 && map.size() == mask.size());
    CV_Assert((rect & cv::Rect(0, 0, map.cols, map.rows)) == rect);
    // Tasks read context rows that belong to neighbouring bands. This copy keeps those rows
    // unchanged while other tasks write, so the result does not depend on their order. The
    // extraction must be complete before construction.
    if (!rect.empty())
        m_before = map(rect).clone();
}

void ComputeInpaintParallel::operator()(const cv::Range& range) const {
    const cv::Range core = bandRows(m_rect, m_rowsPerPart, range.start, range.end);
    if (core.empty() || m_rect.width <= 0)
        return;
    const int top = m_rect.y;
    const int bottom = m_rect.y + m_rect.height;
    // Context rows give the fill the same neighbours across a band border. In a rectangle of rows
    // 0 to 100, the band [25, 50) is processed as [9, 66), and only its own 25 rows are written
    // back.
    const int extendedBegin = std::max(std::min(core.start - CONTEXT_ROWS, bottom), top);
    const int extendedEnd = std::min(core.end + CONTEXT_ROWS, bottom);
    const int extendedRows = extendedEnd - extendedBegin;

    // Both planes in one block: source x above, source y below.
    cv::Mat planes(2 * extendedRows, m_rect.width, CV_32FC1);
    cv::Mat split[] = {planes.rowRange(0, extendedRows), planes.rowRange(extendedRows, 2 * extendedRows)};
    // m_before starts at the rectangle's first row, hence the subtraction of top.
    cv::split(m_before.rowRange(extendedBegin - top, extendedEnd - top), split);
    const cv::Mat holes = m_mask(cv::Rect(m_rect.x, extendedBegin, m_rect.width, extendedRows));
    cv::Mat filled[2];
    // OpenCV inpaints float images with one channel only, so x and y are filled separately.
    for (int c = 0; c < 2; ++c)
        cv::inpaint(split[c], holes, filled[c], INPAINT_RADIUS, cv::INPAINT_NS);
    // Reuses the block as a two-channel image of extendedRows rows. Overwriting the split planes
    // is fine because the filled planes have their own memory.
    cv::Mat merged = planes.reshape(2, extendedRows);
    cv::merge(filled, 2, merged);
    merged.rowRange(core.start - extendedBegin, core.end - extendedBegin)
        .copyTo(m_map(cv::Rect(m_rect.x, core.start, m_rect.width, core.size())));
}

// A logistic falloff for positive b: the weight is 0.5 at distance a, and b sets how gradual the
// drop is. Entry i stands for the squared distance i / DISTANCE_SCALE, the inverse of the scaling
// in tableValue.
void ORV_CalibData::fillWeightTable(std::array<float, PolyRectification::WEIGHT_TABLE_SIZE>& table, float a, float b) {
    for (int i = 0; i < PolyRectification::WEIGHT_TABLE_SIZE; ++i) {
        const float distance = std::sqrt(static_cast<float>(i) / PolyRectification::DISTANCE_SCALE);
        table[static_cast<std::size_t>(i)] = 1.0f / (1.0f + std::exp((distance - a) / b));
    }
}

// The factor 1/16 on the square means a quarter of the largest centre distance: centres (0, 0) and
// (400, 300) are 500 apart, giving 15625, or 125 squared. An empty list or a single record gives
// 0.
float ORV_CalibData::influenceRadiusSquared(const std::vector<poly_recti_data>& polynomials) {
    float largest = 0.0f;
    for (const auto& p : polynomials)
        for (const auto& q : polynomials) {
            // Squared as floats: centres of a damaged file may lie 65535 apart, past an int square.
            const auto dx = static_cast<float>(p.centreX - q.centreX);
            const auto dy = static_cast<float>(p.centreY - q.centreY);
            largest = std::max(largest, dx * dx + dy * dy);
        }
    return largest * 0.0625f;
}

void ORV_CalibData::polyToRectifiedLUT(cv::Mat& map, const std::vector<poly_recti_data>& list,
                                       const cv::Rect& crop) const {
    CV_Assert(map.type() == CV_32FC2);
    // Read once, because the band height and the number of tasks must come from the same count; a
    // change in between could leave rows unprocessed.
    const int parts = ORVMultiThreadingManager::m_numThreads.load();
    cv::Mat mask(map.size(), CV_8UC1, cv::Scalar(255));
    const cv::Rect whole(0, 0, map.cols, map.rows);
    const cv::Rect clipped = crop & whole;
    cv::parallel_for_(cv::Range(0, parts), ExtractPolynomsInParallel(parts, map, mask, this, list,
                                                                     influenceRadiusSquared(list), clipped, false));
    // Grows the crop by 10 pixels per side. Extraction left the mask of that margin at 255, so it
    // is filled as holes and the map continues a little past the crop.
    const cv::Rect widened = cv::Rect(crop.x - 10, crop.y - 10, crop.width + 20, crop.height + 20) & whole;
    cv::parallel_for_(cv::Range(0, parts), ComputeInpaintParallel(parts, map, mask, widened));
}

// Covers the whole map without inpainting: pixels lacking a valid blend stay at (0, 0), and the
// mask that marks them is dropped on return.
void ORV_CalibData::polyToInverseLUT(cv::Mat& map, const std::vector<poly_recti_data>& list) const {
    CV_Assert(map.type() == CV_32FC2);
    const int parts = ORVMultiThreadingManager::m_numThreads.load();
    cv::Mat mask(map.size(), CV_8UC1, cv::Scalar(255));
    cv::parallel_for_(cv::Range(0, parts),
                      ExtractPolynomsInParallel(parts, map, mask, this, list, influenceRadiusSquared(list),
                                                cv::Rect(0, 0, map.cols, map.rows), true));
}

}  // namespace ORV_STEREO
