/*
 * Works on rows of interleaved 8-bit, three-channel pixels in three separate passes: a weighted
 * blend of eight rows into one, a five-tap horizontal smoothing, and an average of each four
 * neighbouring pixels into one. Each pass runs 16-byte vector blocks first when Lanes::Vector is
 * asked for and CV_SIMD128 is on, then hands the position it reached to a scalar loop that
 * finishes the row. The arithmetic is integer and matched between the two, so the choice of lanes
 * changes speed and not the bytes written.
 */
#include <opencv2/core/hal/intrin.hpp>

#include <algorithm>
#include <cmath>

#include "src/PellinCV/Depth/internal/Resize4Rows.h"

namespace ORV_STEREO::Resize4Rows {

namespace {

// Both weight tables sum to 128, so a shift by 7 normalises them. The largest sum, 255 * 128 =
// 32640, fits the 16-bit lanes; weights with a larger total could wrap there and differ from the
// scalar loop.
constexpr int VERTICAL_WEIGHTS[8] = {6, 12, 20, 26, 26, 20, 12, 6};
constexpr int SMOOTH_WEIGHTS[5] = {7, 31, 52, 31, 7};
constexpr int CHANNELS = 3;
// Smoothing reads two pixels right of the last smoothed one; from this width
// on they lie inside the row.
constexpr int LANE_SMOOTH_MIN_COLUMNS = 20;

// Under the default rounding mode lrint takes ties to even: a sum of 10 (2.5) gives 2, a sum of 14
// (3.5) gives 4.
inline std::uint8_t nearestQuarter(int sum) {
    return static_cast<std::uint8_t>(std::clamp<long>(std::lrint(static_cast<double>(sum) * 0.25), 0, 255));
}

void verticalScalar(const std::uint8_t* const rows[8], std::uint8_t* out, int begin, int bytes) {
    for (int b = begin; b < bytes; ++b) {
        int sum = 0;
        for (int k = 0; k < 8; ++k)
            sum += VERTICAL_WEIGHTS[k] * rows[k][b];
        out[b] = static_cast<std::uint8_t>(sum >> 7);
    }
}

// Starts no earlier than pixel 2, so x - 2 stays inside the row. On the right, rows under 20
// columns can reach past the end, and std::min repeats the last pixel there.
void smoothScalar(const std::uint8_t* in, std::uint8_t* out, int columns, int beginByte) {
    const int last = smoothedLast(columns);
    const int endByte = CHANNELS * (last + 1);
    for (int b = beginByte; b < endByte; ++b) {
        const int x = b / CHANNELS;
        const int c = b % CHANNELS;
        int sum = 0;
        for (int k = -2; k <= 2; ++k)
            sum += SMOOTH_WEIGHTS[k + 2] * in[CHANNELS * std::min(x + k, columns - 1) + c];
        out[b] = static_cast<std::uint8_t>(sum >> 7);
    }
}

// Output pixels from whole 64-pixel groups are truncated, later ones rounded, to match what the
// vector path leaves behind. With 100 columns, pixels 0 to 15 truncate and 16 to 24 round: a sum
// of 7 gives 1 in the first part and 2 in the second. Up to three trailing input columns are
// dropped.
void reduceScalar(const std::uint8_t* in, std::uint8_t* out, int columns, int beginPixel) {
    const int truncated = 16 * (columns / 64);
    for (int i = beginPixel; i < columns / 4; ++i) {
        for (int c = 0; c < CHANNELS; ++c) {
            const std::uint8_t* p = in + CHANNELS * 4 * i + c;
            const int sum = p[0] + p[CHANNELS] + p[2 * CHANNELS] + p[3 * CHANNELS];
            out[CHANNELS * i + c] = i < truncated ? static_cast<std::uint8_t>(sum >> 2) : nearestQuarter(sum);
        }
    }
}

#if CV_SIMD128
// Sums of each four neighbouring lanes: 16 bytes to 4 sums.
inline cv::v_uint32x4 quadSums(const cv::v_uint8x16& bytes) {
    const cv::v_uint16x8 words = cv::v_reinterpret_as_u16(bytes);
    // Adds the low and high byte of each word (at most 510); the next step adds the word pairs (at
    // most 1020), so no lane overflows.
    const cv::v_uint16x8 pairs = (words & cv::v_setall_u16(0x00FF)) + cv::v_shr<8>(words);
    const cv::v_uint32x4 doubles = cv::v_reinterpret_as_u32(pairs);
    return (doubles & cv::v_setall_u32(0xFFFF)) + cv::v_shr<16>(doubles);
}

// 64 pixels of one channel (four vectors) to their 16 truncated means.
inline cv::v_uint8x16 quarterMeans(const cv::v_uint8x16 (&channel)[4]) {
    const cv::v_uint16x8 low = cv::v_pack(quadSums(channel[0]), quadSums(channel[1]));
    const cv::v_uint16x8 high = cv::v_pack(quadSums(channel[2]), quadSums(channel[3]));
    return cv::v_pack(cv::v_shr<2>(low), cv::v_shr<2>(high));
}
#endif

}  // namespace

// Index of the last pixel that gets smoothed; the ones after it are copied. For 100 columns m
// stops at 5, since 16 * 4 + 2 = 66 is below 67 and 82 is not, giving 97. For 64 columns the
// result is 49, for 10 columns 9.
int smoothedLast(int columns) {
    int m = 0;
    if (columns >= 36) {
        m = 1;
        while (16 * m + 2 < columns - 33)
            ++m;
    }
    return std::min(16 * m + 17, columns - 1);
}

void verticalTaps(const std::uint8_t* const rows[8], std::uint8_t* out, int bytes, Lanes lanes) {
    int b = 0;
#if CV_SIMD128
    if (lanes == Lanes::Vector) {
        for (; b + 16 <= bytes; b += 16) {
            cv::v_uint16x8 low = cv::v_setzero_u16();
            cv::v_uint16x8 high = cv::v_setzero_u16();
            for (int k = 0; k < 8; ++k) {
                cv::v_uint16x8 l, h;
                cv::v_expand(cv::v_load(rows[k] + b), l, h);
                const cv::v_uint16x8 weight = cv::v_setall_u16(static_cast<unsigned short>(VERTICAL_WEIGHTS[k]));
                low = low + cv::v_mul_wrap(l, weight);
                high = high + cv::v_mul_wrap(h, weight);
            }
            // The packs restore the byte order that v_expand split into low and high halves.
            cv::v_store(out + b, cv::v_pack(cv::v_shr<7>(low), cv::v_shr<7>(high)));
        }
    }
#else
    (void)lanes;
#endif
    verticalScalar(rows, out, b, bytes);
}

// The first two pixels and those past smoothedLast are copied unchanged. The taps read two pixels
// back, so `in` and `out` must be different rows.
void smooth(const std::uint8_t* in, std::uint8_t* out, int columns, Lanes lanes) {
    const int bytes = CHANNELS * columns;
    const int beginByte = CHANNELS * std::min(2, columns);
    std::copy(in, in + beginByte, out);
    const int endByte = CHANNELS * (smoothedLast(columns) + 1);
    std::copy(in + std::max(endByte, beginByte), in + bytes, out + std::max(endByte, beginByte));
    int b = beginByte;
#if CV_SIMD128
    if (lanes == Lanes::Vector && columns >= LANE_SMOOTH_MIN_COLUMNS) {
        // The furthest load starts two pixels right of b, so it ends at most two pixels past the
        // last smoothed one.
        for (; b + 16 <= endByte; b += 16) {
            cv::v_uint16x8 low = cv::v_setzero_u16();
            cv::v_uint16x8 high = cv::v_setzero_u16();
            for (int k = -2; k <= 2; ++k) {
                cv::v_uint16x8 l, h;
                cv::v_expand(cv::v_load(in + b + CHANNELS * k), l, h);
                const cv::v_uint16x8 weight = cv::v_setall_u16(static_cast<unsigned short>(SMOOTH_WEIGHTS[k + 2]));
                low = low + cv::v_mul_wrap(l, weight);
                high = high + cv::v_mul_wrap(h, weight);
            }
            cv::v_store(out + b, cv::v_pack(cv::v_shr<7>(low), cv::v_shr<7>(high)));
        }
    }
#else
    (void)lanes;
#endif
    smoothScalar(in, out, columns, b);
}

void reduce4(const std::uint8_t* in, std::uint8_t* out, int columns, Lanes lanes) {
    int i = 0;
#if CV_SIMD128
    if (lanes == Lanes::Vector) {
        const int groups = columns / 64;
        for (int g = 0; g < groups; ++g, i += 16) {
            cv::v_uint8x16 channels[CHANNELS][4];
            for (int part = 0; part < 4; ++part)
                cv::v_load_deinterleave(in + CHANNELS * (64 * g + 16 * part), channels[0][part], channels[1][part],
                                        channels[2][part]);
            cv::v_store_interleave(out + CHANNELS * i, quarterMeans(channels[0]), quarterMeans(channels[1]),
                                   quarterMeans(channels[2]));
        }
    }
#else
    (void)lanes;
#endif
    reduceScalar(in, out, columns, i);
}

}  // namespace ORV_STEREO::Resize4Rows
