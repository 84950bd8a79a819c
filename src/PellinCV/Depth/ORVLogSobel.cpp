/*
 * Compresses signed 16-bit samples to bytes through a lookup table that is linear near zero and
 * logarithmic beyond a threshold. Compute checks the formats, has Initialize build the table, then
 * maps rows in parallel stripes. The table must be filled before the loop starts, because the
 * workers read it through a bare pointer. The vector and scalar row functions give the same bytes.
 */
#include "src/PellinCV/Depth/ORVLogSobel.h"

#include <opencv2/core.hpp>
#include <opencv2/core/hal/intrin.hpp>

#include <algorithm>
#include <cmath>
#include <mutex>
#include <stdexcept>

#include "src/PellinCV/Depth/ORVMultiThreadingManager.h"
#include "src/PellinCV/Depth/internal/LogSobelRows.h"

namespace ORV_STEREO {

namespace {

// Held in Initialize over both the parameter test and the refill, so two refills cannot
// interleave.
std::mutex g_mutex;

// ln 2 in single precision, widened.
constexpr double LN2 = 0.6931471824645996;

// Values beyond the table take its first or last entry; the offset then moves the signed value to
// an index from 0 to SIZE - 1.
inline std::uint8_t lookUp(std::int16_t value, const std::uint8_t* table) {
    const int index = std::clamp<int>(value, -LogSobelTable::OFFSET, LogSobelTable::SIZE - LogSobelTable::OFFSET - 1);
    return table[index + LogSobelTable::OFFSET];
}

// Holds references and the table pointer only, so Compute's arguments must outlive the loop.
class ComputeLogSobelParallel : public cv::ParallelLoopBody {
public:
    ComputeLogSobelParallel(const cv::Mat& source, cv::Mat& destination, const std::uint8_t* table)
        : m_stripes(source.rows, ORVMultiThreadingManager::m_numThreads.load()),
          m_source(source),
          m_destination(destination),
          m_table(table) {}

    int stripes() const { return m_stripes.stripes; }

    void operator()(const cv::Range& range) const override {
        // Channels are mapped independently, so a row is treated as one flat run of samples.
        const int elements = m_source.cols * m_source.channels();
        for (int task = range.start; task < range.end; ++task) {
            const cv::Range rows = m_stripes.rowsOf(task);
            for (int y = rows.start; y < rows.end; ++y)
                LogSobelRows::mapVector(m_source.ptr<std::int16_t>(y), m_destination.ptr<std::uint8_t>(y), elements,
                                        m_table);
        }
    }

private:
    RowStripes m_stripes;
    const cv::Mat& m_source;
    cv::Mat& m_destination;
    const std::uint8_t* m_table;
};

}  // namespace

namespace LogSobelRows {

void mapScalar(const std::int16_t* source, std::uint8_t* destination, int count, const std::uint8_t* table) {
    for (int i = 0; i < count; ++i)
        destination[i] = lookUp(source[i], table);
}

void mapVector(const std::int16_t* source, std::uint8_t* destination, int count, const std::uint8_t* table) {
    int i = 0;
#if CV_SIMD128
    const cv::v_int16x8 low = cv::v_setall_s16(-LogSobelTable::OFFSET);
    const cv::v_int16x8 high = cv::v_setall_s16(LogSobelTable::SIZE - LogSobelTable::OFFSET - 1);
    const cv::v_int16x8 offset = cv::v_setall_s16(LogSobelTable::OFFSET);
    alignas(16) int indices[16];
    for (; i + 16 <= count; i += 16) {
        // Clamping must precede the addition: a sample near 32767 plus the offset would not fit in
        // 16 bits.
        const cv::v_int16x8 a = cv::v_min(cv::v_max(cv::v_load(source + i), low), high) + offset;
        const cv::v_int16x8 b = cv::v_min(cv::v_max(cv::v_load(source + i + 8), low), high) + offset;
        cv::v_int32x4 a0, a1, b0, b1;
        // v_lut takes 32-bit indices, so each eight shorts widen to two vectors of four.
        cv::v_expand(a, a0, a1);
        cv::v_expand(b, b0, b1);
        cv::v_store_aligned(indices, a0);
        cv::v_store_aligned(indices + 4, a1);
        cv::v_store_aligned(indices + 8, b0);
        cv::v_store_aligned(indices + 12, b1);
        cv::v_store(destination + i, cv::v_lut(table, indices));
    }
#endif
    // Takes the remainder, 8 of 40 samples, or the whole row without SIMD.
    mapScalar(source + i, destination + i, count - i, table);
}

}  // namespace LogSobelRows

void ORVLogSobel::Initialize(int threshold, int shift) {
    CV_Assert(shift >= 0 && shift <= 30);
    std::lock_guard<std::mutex> guard(g_mutex);
    if (m_initialized && threshold == m_threshold && shift == m_shift)
        return;
    m_threshold = threshold;
    m_shift = shift;
    for (int i = 0; i < LogSobelTable::SIZE; ++i) {
        // Entry i stands for the sample i - OFFSET. Shifting a negative value rounds down, so with
        // shift 2 a 7 becomes 1 but a -7 becomes -2.
        long long c = (i - LogSobelTable::OFFSET) >> shift;
        const long long magnitude = c < 0 ? -c : c;
        if (magnitude > threshold) {
            // The + 1 lets the curve continue the linear part: one above the threshold adds
            // log2(2) = 1. With threshold 10 and shift 2, sample 100 becomes 25, then 10 +
            // log2(16) = 14, stored as 141; -100 is stored as 113.
            const double compressed = std::round(std::log(static_cast<double>(magnitude - threshold + 1)) / LN2);
            c = (c < 0 ? -1 : 1) * (threshold + static_cast<long long>(compressed));
        }
        m_table[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(std::clamp<long long>(c + 127, 0, 255));
    }
    m_initialized = true;
}

void ORVLogSobel::Compute(const cv::Mat& source, cv::Mat& destination, int threshold, int shift) {
    if (source.depth() != CV_16S || (source.channels() != 1 && source.channels() != 3))
        throw std::runtime_error("Expecting a 16S map with 1 or 3 channels and got a different format");
    // Written row by row through raw pointers: a wrong destination would be overrun.
    CV_Assert(destination.depth() == CV_8U && destination.channels() == source.channels() &&
              destination.rows == source.rows && destination.cols == source.cols);
    // A repeated call with the same threshold and shift returns without rebuilding the table.
    Initialize(threshold, shift);
    ComputeLogSobelParallel body(source, destination, m_table.data());
    cv::parallel_for_(cv::Range(0, body.stripes()), body);
}

}  // namespace ORV_STEREO
