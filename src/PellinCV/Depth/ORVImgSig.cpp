/*
 * Computes a 24-bit signature for each pixel of a three-channel 8-bit image by comparing pairs of
 * samples around it, and stores it as three bytes in an image of the same size. ComputeSig splits
 * the rows among tasks; each row goes through a 16-pixel vector loop first and a scalar loop for
 * the remaining columns. Both paths must give the same bits for a pixel, so a change to the
 * comparison rule has to be made in both.
 */
#include "src/PellinCV/Depth/ORVImgSig.h"

#include <opencv2/core.hpp>
#include <opencv2/core/hal/intrin.hpp>

#include <algorithm>

#include "src/PellinCV/Depth/ORVMultiThreadingManager.h"

namespace ORV_STEREO {

namespace Signature {
namespace {

// A sample is written as dy, dx, channel, then comes the margin of the pair. Entry b decides bit
// b: the first one sets bit 0 when channel 2 of the pixel above is not greater than channel 0 of
// the pixel below. This table reaches three columns to the right.
constexpr Comparison PATTERN0[BITS] = {
    {{-1, 0, 2}, {1, 0, 0}, 1},  {{-1, 1, 1}, {1, -1, 2}, 1}, {{0, 3, 0}, {0, -1, 2}, 1},   {{0, -1, 2}, {1, 1, 1}, 1},
    {{-1, -1, 2}, {0, 0, 1}, 1}, {{-1, -1, 1}, {1, 1, 0}, 1}, {{-1, 2, 1}, {1, 0, 1}, 1},   {{0, 3, 1}, {0, -1, 1}, 1},
    {{0, 0, 2}, {1, 1, 2}, 1},   {{0, 1, 2}, {1, 0, 0}, 1},   {{1, 0, 1}, {1, 1, 2}, 1},    {{0, 1, 0}, {1, 0, 0}, 1},
    {{1, 1, 1}, {1, 0, 2}, 1},   {{0, 0, 2}, {-1, -1, 1}, 1}, {{1, 0, 2}, {1, -1, 2}, 1},   {{0, 0, 0}, {-1, 1, 1}, 1},
    {{1, 0, 0}, {0, 1, 1}, 1},   {{1, -1, 0}, {-1, 1, 0}, 1}, {{-1, 0, 1}, {-1, 1, 2}, 1},  {{1, 1, 2}, {0, -1, 2}, 1},
    {{1, 1, 1}, {-1, 2, 1}, 1},  {{-1, 1, 0}, {0, 3, 1}, 1},  {{-1, -1, 0}, {-1, 1, 1}, 1}, {{1, -1, 0}, {-1, 0, 1}, 1},
};

// Stays within one column on either side, and some pairs have margins of 2 or 3.
constexpr Comparison PATTERN1[BITS] = {
    {{-1, 0, 2}, {1, 0, 0}, 1},   {{-1, 1, 1}, {1, -1, 2}, 1}, {{0, 1, 2}, {0, -1, 2}, 2},  {{-1, 1, 2}, {1, -1, 0}, 1},
    {{-1, -1, 2}, {0, 0, 1}, 1},  {{-1, -1, 1}, {1, 1, 0}, 1}, {{-1, -1, 0}, {0, 1, 2}, 1}, {{0, 0, 2}, {0, -1, 1}, 1},
    {{0, 1, 0}, {1, -1, 0}, 1},   {{1, -1, 2}, {-1, 0, 0}, 1}, {{1, 0, 1}, {1, 1, 2}, 1},   {{0, 0, 0}, {1, 1, 0}, 1},
    {{1, 1, 1}, {1, 0, 2}, 3},    {{1, 1, 0}, {-1, -1, 1}, 1}, {{1, 0, 2}, {1, -1, 2}, 1},  {{0, 0, 0}, {-1, 1, 1}, 1},
    {{-1, -1, 0}, {0, -1, 2}, 1}, {{-1, 1, 2}, {-1, 1, 0}, 1}, {{1, 0, 1}, {-1, 1, 2}, 1},  {{1, 1, 1}, {0, 0, 1}, 1},
    {{-1, 0, 1}, {0, 1, 0}, 1},   {{-1, 0, 2}, {0, 0, 0}, 2},  {{-1, 1, 0}, {0, -1, 1}, 1}, {{1, 0, 0}, {-1, 0, 1}, 1},
};

}  // namespace

// Any number other than 0 selects the second table.
const Comparison* pattern(int number) { return number == 0 ? PATTERN0 : PATTERN1; }

}  // namespace Signature

namespace {

using Signature::Comparison;
using Signature::Sample;

// The rows of the neighbourhood of row y: index dy + 1, already flipped.
struct RowTriple {
    const std::uint8_t* rows[3];
};

// A flip mirrors the neighbourhood vertically: for y = 10 the first entry is then row 11 and the
// last row 9. Nothing is clamped at the image edge, so the input must be a view with readable
// pixels around it: one row above and below, one column to the left and up to three to the right.
RowTriple rowsAround(const cv::Mat& input, int y, bool flip) {
    const std::size_t step = input.step[0];
    const std::uint8_t* centre = input.ptr<std::uint8_t>(y);
    RowTriple t{};
    const int f = flip ? -1 : 1;
    for (int dy = -1; dy <= 1; ++dy)
        t.rows[dy + 1] = centre + static_cast<std::ptrdiff_t>(f * dy) * static_cast<std::ptrdiff_t>(step);
    return t;
}

int sampleAt(const RowTriple& t, int x, const Sample& s) { return t.rows[s.dy + 1][(x + s.dx) * 3 + s.channel]; }

std::uint32_t signatureScalar(const RowTriple& t, int x, const Comparison* table) {
    std::uint32_t bits = 0;
    for (int b = 0; b < Signature::BITS; ++b) {
        const Comparison& c = table[b];
        // With margin 1 equal samples set the bit and 51 against 50 does not; with margin 3, 52
        // against 50 still does.
        if (sampleAt(t, x, c.first) - sampleAt(t, x, c.second) < c.margin)
            bits |= 1u << b;
    }
    return bits;
}

// Sixteen pixels at once: the samples deinterleaved by channel, each bit a
// lane mask (first <= second + margin - 1, saturating, equals
// first - second < margin for bytes).
int signatureRowVector(const RowTriple& t, int begin, int end, const Comparison* table, std::uint8_t* out) {
    int x = begin;
#if CV_SIMD128
    const int reach = table == Signature::pattern(0) ? 3 : 1;
    // The rightmost load, at x + reach, must end within the row. For 640 columns the last block
    // starts at 608, and columns 624 to 639 are left to the scalar loop.
    for (; x + 16 + reach <= end; x += 16) {
        cv::v_uint8x16 samples[3][5][3];  // dy + 1, dx + 1, channel
        for (int r = 0; r < 3; ++r)
            for (int dx = -1; dx <= reach; ++dx)
                cv::v_load_deinterleave(t.rows[r] + (x + dx) * 3, samples[r][dx + 1][0], samples[r][dx + 1][1],
                                        samples[r][dx + 1][2]);
        cv::v_uint8x16 bytes[3] = {cv::v_setzero_u8(), cv::v_setzero_u8(), cv::v_setzero_u8()};
        for (int b = 0; b < Signature::BITS; ++b) {
            const Comparison& c = table[b];
            const cv::v_uint8x16 first = samples[c.first.dy + 1][c.first.dx + 1][c.first.channel];
            const cv::v_uint8x16 second = samples[c.second.dy + 1][c.second.dx + 1][c.second.channel];
            // Saturation does not change the outcome: for second = 254 and margin 3 the bound
            // stops at 255, which every first passes, just as 255 - 254 < 3 holds. The margin must
            // be at least 1, or margin - 1 would wrap to a large byte.
            const cv::v_uint8x16 bound = second + cv::v_setall_u8(static_cast<std::uint8_t>(c.margin - 1));
            const cv::v_uint8x16 mask = first <= bound;
            bytes[b / 8] = bytes[b / 8] | (mask & cv::v_setall_u8(static_cast<std::uint8_t>(1u << (b % 8))));
        }
        // Interleaving puts bits 0 to 7, 8 to 15 and 16 to 23 into the three bytes of each pixel,
        // the same layout the scalar loop writes.
        cv::v_store_interleave(out + x * 3, bytes[0], bytes[1], bytes[2]);
    }
#else
    (void)t;
    (void)end;
    (void)table;
    (void)out;
#endif
    return x;
}

void signatureRows(const cv::Mat& input, cv::Mat& output, int rowBegin, int rowEnd, const Comparison* table,
                   bool flip) {
    for (int y = rowBegin; y < rowEnd; ++y) {
        const RowTriple t = rowsAround(input, y, flip);
        std::uint8_t* out = output.ptr<std::uint8_t>(y);
        for (int x = signatureRowVector(t, 0, input.cols, table, out); x < input.cols; ++x) {
            const std::uint32_t bits = signatureScalar(t, x, table);
            out[x * 3] = static_cast<std::uint8_t>(bits);
            out[x * 3 + 1] = static_cast<std::uint8_t>(bits >> 8);
            out[x * 3 + 2] = static_cast<std::uint8_t>(bits >> 16);
        }
    }
}

}  // namespace

// A thread count below 1 counts as one stripe. The output must already have its final size and
// type, as nothing is allocated in the loop.
ComputeSigParallel1::ComputeSigParallel1(int numThreads, const cv::Mat& input, cv::Mat& output, int pattern, bool flip)
    : m_input(input),
      m_output(output),
      m_pattern(pattern == 0 ? 0 : 1),
      m_flip(flip),
      m_numThreads(std::max(numThreads, 1)),
      m_chunk(RowStripes(input.rows, std::max(numThreads, 1)).height) {
    CV_Assert(input.type() == CV_8UC3 && output.type() == CV_8UC3 && output.size() == input.size());
}

ComputeSigParallel1::~ComputeSigParallel1() = default;

void ComputeSigParallel1::operator()(const cv::Range& range) const {
    const Comparison* table = Signature::pattern(m_pattern);
    cv::Mat output = m_output;  // a writable header over the caller's data
    const long long rows = m_input.rows;
    for (int k = std::max(range.start, 0); k < std::min(range.end, m_numThreads); ++k) {
        // The last stripe is cut at the row count: with 100 rows and a chunk of 30, k = 3 covers
        // rows 90 to 99. Stripes past the end come out empty and are skipped.
        const auto begin = static_cast<int>(std::min(static_cast<long long>(k) * m_chunk, rows));
        const auto end = static_cast<int>(std::min(static_cast<long long>(k + 1) * m_chunk, rows));
        if (begin < end)
            signatureRows(m_input, output, begin, end, table, m_flip);
    }
}

// Output that already matches is written in place. It must not share pixels with the input,
// because neighbouring pixels are still read after a signature has been stored.
void ComputeSig(cv::Mat& input, cv::Mat& output, int pattern, bool flip) {
    CV_Assert(input.type() == CV_8UC3);
    if (output.empty() || output.size() != input.size() || output.type() != CV_8UC3)
        output.create(input.size(), CV_8UC3);
    const int n = std::max(ORVMultiThreadingManager::m_numThreads.load(), 1);
    cv::parallel_for_(cv::Range(0, n), ComputeSigParallel1(n, input, output, pattern, flip));
}

// The signature of one pixel through the scalar path, in bits 0 to 23; its low byte is the first
// channel that ComputeSig writes there.
std::uint32_t signatureOf(const cv::Mat& input, int y, int x, int pattern, bool flip) {
    return signatureScalar(rowsAround(input, y, flip), x, Signature::pattern(pattern == 0 ? 0 : 1));
}

}  // namespace ORV_STEREO
