/*
 * Computes a disparity map by semi-global matching along three paths: left to right, top to bottom
 * and right to left. The image is cut into overlapping strips that run in parallel, each with its
 * own work buffer and result view, and the strips' rows are copied together at the end. Within a
 * strip a row goes through three stages: the windowed matching cost is slid down, the forward pass
 * extends the first two paths, and the backward pass adds the third, sums them and picks a
 * disparity. The ring of horizontal sums, the row cost and the vertical path carry over from row
 * to row, so a strip's rows must run in order. The kernels come in scalar, 128-bit and AVX2 forms
 * that saturate in the same order, chosen at run time by a switch, the processor and the number of
 * disparities.
 */
#include "src/PellinCV/Depth/ORV_SGBM/ORV_StereoSGBM.h"

#include <opencv2/core.hpp>
#include <opencv2/core/hal/intrin.hpp>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>
#include <stdexcept>

#include "src/PellinCV/Depth/ORVBufferPool.h"
#include "src/PellinCV/Depth/ORV_SGBM/ORV_SGBMInputs.h"
#include "src/PellinCV/Depth/ORV_SGBM/ORV_SGBMMainLoop.h"
#include "src/PellinCV/Depth/StereoLog.h"

namespace ORV_STEREO {

namespace {

// Doubles as the cost of a neighbour that does not exist and as the starting value of minimum
// searches.
constexpr int MAX_COST = std::numeric_limits<std::int16_t>::max();

std::int16_t sat16(int v) { return cv::saturate_cast<std::int16_t>(v); }

#if defined(__x86_64__) || defined(__i386__)
__attribute__((target("avx2"))) __m256i loadLanes(const std::int16_t* p) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}

// (a - b) + c, each step saturating, sixteen at a time from 0 while sixteen are left; returns where it stopped.
__attribute__((target("avx2"))) std::ptrdiff_t differencePlusAvx2(const std::int16_t* a, const std::int16_t* b,
                                                                  const std::int16_t* c, std::int16_t* out,
                                                                  std::ptrdiff_t count) {
    std::ptrdiff_t j = 0;
    // Each block is loaded in full before it is stored, so out may be the same array as one of the
    // inputs; the sliding window passes its row cost as both c and out.
    for (; j + 16 <= count; j += 16)
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + j),
                            _mm256_adds_epi16(_mm256_subs_epi16(loadLanes(a + j), loadLanes(b + j)), loadLanes(c + j)));
    return j;
}
#endif

// out = (a - b) + c, each step saturating.
void differencePlus(const std::int16_t* a, const std::int16_t* b, const std::int16_t* c, std::int16_t* out,
                    std::ptrdiff_t count) {
    std::ptrdiff_t j = 0;
#if defined(__x86_64__) || defined(__i386__)
    if (SGBM::lanePaths() && SGBM::hasAvx2())
        j = differencePlusAvx2(a, b, c, out, count);
#endif
#if CV_SIMD128
    // Continues where the AVX2 loop stopped: of 40 values, 32 are done there and 8 here. With the
    // lane paths off the end is 0 and the scalar loop does all the work.
    const std::ptrdiff_t laneEnd = SGBM::lanePaths() ? count : 0;
    for (; j + 8 <= laneEnd; j += 8)
        cv::v_store(out + j, (cv::v_load(a + j) - cv::v_load(b + j)) + cv::v_load(c + j));
#endif
    for (; j < count; ++j)
        out[j] = sat16(sat16(a[j] - b[j]) + c[j]);
}

// out = (a + b) - c, each step saturating.
void sumMinus(const std::int16_t* a, const std::int16_t* b, const std::int16_t* c, std::int16_t* out,
              std::ptrdiff_t count) {
    std::ptrdiff_t j = 0;
#if CV_SIMD128
    const std::ptrdiff_t laneEnd = SGBM::lanePaths() ? count : 0;
    for (; j + 8 <= laneEnd; j += 8)
        cv::v_store(out + j, (cv::v_load(a + j) + cv::v_load(b + j)) - cv::v_load(c + j));
#endif
    // The clamp after the first step matters: (30000 + 10000) - 20000 gives 32767 - 20000 = 12767,
    // not 20000. The lane operators saturate after each step too, so the two loops agree.
    for (; j < count; ++j)
        out[j] = sat16(sat16(a[j] + b[j]) - c[j]);
}

// out = (a + b) + c, each step saturating.
void sumOfThree(const std::int16_t* a, const std::int16_t* b, const std::int16_t* c, std::int16_t* out,
                std::ptrdiff_t count) {
    std::ptrdiff_t j = 0;
#if CV_SIMD128
    const std::ptrdiff_t laneEnd = SGBM::lanePaths() ? count : 0;
    for (; j + 8 <= laneEnd; j += 8)
        cv::v_store(out + j, (cv::v_load(a + j) + cv::v_load(b + j)) + cv::v_load(c + j));
#endif
    for (; j < count; ++j)
        out[j] = sat16(sat16(a[j] + b[j]) + c[j]);
}

int minimumOf(const std::int16_t* S, int D) {
    int i = 0;
    int minimum = MAX_COST;
#if CV_SIMD128
    // The lanes take whole blocks of eight and leave i at the first total not covered: with D = 20
    // they handle 0 to 15 and the loop below takes 16 to 19.
    if (SGBM::lanePaths() && D >= 8) {
        cv::v_int16x8 m = cv::v_load(S);
        for (i = 8; i + 8 <= D; i += 8)
            m = cv::v_min(m, cv::v_load(S + i));
        minimum = cv::v_reduce_min(m);
    }
#endif
    for (; i < D; ++i)
        minimum = std::min(minimum, static_cast<int>(S[i]));
    return minimum;
}

// How many totals are at most `threshold`.
int countAtMost(const std::int16_t* S, int D, int threshold) {
    // No 16-bit total can lie below this bound, and the narrowing cast below would wrap such a
    // threshold to a large value. The upper end is capped by the caller.
    if (threshold < std::numeric_limits<std::int16_t>::min())
        return 0;
    int i = 0, count = 0;
#if CV_SIMD128
    const cv::v_int16x8 t = cv::v_setall_s16(static_cast<std::int16_t>(threshold));
    const cv::v_int16x8 one = cv::v_setall_s16(1);
    cv::v_int16x8 counts = cv::v_setzero_s16();
    // Up to this limit even the sum of the eight lane counters fits in 16 bits; totals past it are
    // counted one by one below.
    const int laneEnd = SGBM::lanePaths() ? std::min(D, 32760) : 0;
    // The comparison sets all bits of a matching lane, and the mask reduces that to 1, so each
    // lane counts its own matches.
    for (; i + 8 <= laneEnd; i += 8)
        counts = counts + (one & (cv::v_load(S + i) <= t));
    count = cv::v_reduce_sum(counts);
#endif
    for (; i < D; ++i)
        count += S[i] <= threshold ? 1 : 0;
    return count;
}

// The smallest total of a pixel and the index that holds it, after ties are settled by preferred.
struct Winner {
    int minS;
    int best;
};

// Among equal totals the lowest index modulo 8 wins, then the highest index.
int preferred(int i, int best) { return best < 0 || i % 8 < best % 8 || (i % 8 == best % 8 && i > best) ? i : best; }

// The uniqueness test, the range test and the sub-pixel fit of a winner.
template <typename CountAtMost>
int decide(const std::int16_t* S, int D, int uniquenessRatio, int column, int minDisparity, Winner winner,
           CountAtMost count) {
    // The same marker fills the strip views beforehand, so rejected pixels and pixels that were
    // not computed look alike: -16 for minDisparity 0.
    const int invalid = 16 * (minDisparity - 1);
    const int minS = winner.minS, best = winner.best;
    if (uniquenessRatio > 0) {
        // Totals within the threshold anywhere but near the winner fail the pixel.
        // The threshold is the floor of the quotient, also for negative totals.
        const int numerator = minS * 100, denominator = 100 - uniquenessRatio;
        // Integer division rounds towards zero, so a negative remainder takes one more off. With
        // ratio 15, a minimum of 850 gives 85000 / 85 = 1000, and a minimum of -10 gives -1000 /
        // 85 = -11, corrected to -12. compute rejects ratios of 100 and more, which would make the
        // divisor zero or negative.
        const int quotient = numerator / denominator - (numerator % denominator < 0 ? 1 : 0);
        const int threshold = std::min(quotient, MAX_COST);
        // The tolerated neighbourhood grows with the index: best = 45 covers 41 to 49, best = 5
        // covers 4 to 6.
        const int reach = std::max(best / 10, 1);
        int near = 0;
        // Counts the totals near the winner that pass the threshold. If the count over all indices
        // is larger, a rival lies elsewhere. For a negative minimum the threshold falls below the
        // minimum itself, so both counts are 0 and the pixel passes.
        for (int i = std::max(best - reach, 0); i <= std::min(best + reach, D - 1); ++i)
            near += S[i] <= threshold ? 1 : 0;
        if (count(S, D, threshold) > near)
            return invalid;
    }
    if (column - best < minDisparity)
        return invalid;
    // Indices at either end have one neighbour at most, so no curve can be fitted and the whole
    // disparity is kept.
    int v = 16 * best;
    if (best > 0 && best < D - 1) {
        // Fits a parabola through three totals, rounded to sixteenths. Totals 10, 4, 6 give den =
        // 8 and (4 * 16 + 8) / 16 = 4, a quarter step towards the cheaper right neighbour. The
        // lower bound of 1 avoids a division by zero when the three are equal.
        const int den = std::max(S[best - 1] + S[best + 1] - 2 * S[best], 1);
        v = 16 * best + ((S[best - 1] - S[best + 1]) * 16 + den) / (2 * den);
    }
    return 16 * minDisparity + v;
}

}  // namespace

namespace SGBM {

namespace {
// Atomic because strips on several threads read it while running. Relaxed loads are enough, as no
// other data is published through the flag.
std::atomic<bool> g_lanePaths{true};
}  // namespace

void setLanePaths(bool enabled) { g_lanePaths = enabled; }
bool lanePaths() { return g_lanePaths.load(std::memory_order_relaxed); }

// Zero or a negative number of strips becomes one.
int stripCount(const ORV_StereoSGBMParams& params) { return std::clamp(params.numStrips, 1, MAX_STRIPS); }

// Limits the columns to those whose candidates x - d all stay inside the right image. Width 640,
// minD 0 and D 64 give columns 64 to 639, so width1 is 576. A negative minD trims the right side
// instead. width1 can drop to zero or below for narrow images, which processStrip checks before it
// uses it.
Geometry::Geometry(const ORV_StereoSGBMParams& params, int width) {
    minD = params.minDisparity;
    D = params.numDisparities;
    maxD = minD + D;
    minX1 = std::max(maxD, 0);
    maxX1 = width + std::min(minD, 0);
    width1 = maxX1 - minX1;
    // Block sizes become half sizes: 5 gives 2 and 1 gives 0, while zero or a negative size falls
    // back to a half size of 1.
    SW2 = params.blockWidth > 0 ? params.blockWidth / 2 : 1;
    SH2 = params.blockHeight > 0 ? params.blockHeight / 2 : 1;
    P1 = params.P1 > 0 ? params.P1 : 2;
    // P2 is kept above P1, so that a large jump in disparity costs more than a step of one: P1 =
    // 30 with P2 = 20 yields 31.
    P2 = std::max(params.P2 > 0 ? params.P2 : 5, P1 + 1);
    uniqueness = params.uniquenessRatio >= 0 ? params.uniquenessRatio : 10;
    // The window spans 2 * SH2 + 1 rows, and the row that leaves it must still be in the ring when
    // the new one is written. With SH2 = 2, row y + 2 enters while y - 3 leaves, which makes six
    // distinct rows.
    hsumRows = 2 * SH2 + 2;
}

// Extends one path by one pixel. Each disparity takes the cheapest of staying, moving by one at
// P1, or jumping from the previous minimum at P2; the previous minimum is then subtracted to keep
// values small, and the rest is scaled by weight / 256 and added to the cost. With cost 20, best
// 50, previousMin 30 and weight 128 the result is 20 + 10 = 30. The returned minimum is the
// previousMin of the path's next step.
int aggregateStepScalar(const std::int16_t* cost, const std::int16_t* previous, int previousMin, int weight, int P1,
                        int P2, int D, std::int16_t* out) {
    const int p1 = sat16(P1);
    const int floorCost = sat16(previousMin + P2);
    int minimum = MAX_COST;
    // Neighbours are read before `out` overwrites them, so out may be previous.
    int before = MAX_COST;
    // With D = 0 nothing is read from previous and MAX_COST is returned.
    int centre = D > 0 ? previous[0] : 0;
    for (int i = 0; i < D; ++i) {
        const int after = i < D - 1 ? previous[i + 1] : MAX_COST;
        // The ends of the range have no neighbour on one side; MAX_COST cannot win there against a
        // smaller candidate.
        const int below = i > 0 ? sat16(before + p1) : MAX_COST;
        const int above = i < D - 1 ? sat16(after + p1) : MAX_COST;
        const int best = std::min({centre, below, above, floorCost});
        const int step = sat16(best - previousMin);
        const std::int16_t value = sat16((256 * cost[i] + weight * step) >> 8);
        out[i] = value;
        minimum = std::min(minimum, static_cast<int>(value));
        before = centre;
        centre = after;
    }
    return minimum;
}

#if defined(__x86_64__) || defined(__i386__)
namespace {

// Folds sixteen lanes to eight, four, two and one, taking the minimum at each fold. The final cast
// restores the sign of the low 16 bits, so 0xFFFB comes back as -5.
__attribute__((target("avx2"))) int reduceMin(__m256i v) {
    __m128i m = _mm_min_epi16(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1));
    m = _mm_min_epi16(m, _mm_srli_si128(m, 8));
    m = _mm_min_epi16(m, _mm_srli_si128(m, 4));
    m = _mm_min_epi16(m, _mm_srli_si128(m, 2));
    return static_cast<std::int16_t>(_mm_cvtsi128_si32(m) & 0xffff);
}

__attribute__((target("avx2"))) __m256i load16(const std::int16_t* p) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}

// The index of the smallest total minS by the selection's tie rule, sixteen totals a step.
__attribute__((target("avx2"))) int winnerIndexAvx2(const std::int16_t* S, int D, int minS) {
    const __m256i target = _mm256_set1_epi16(static_cast<std::int16_t>(minS));
    int best = -1;
    for (int i = 0; i < D; i += 16) {
        // Two mask bits per total.
        auto bits = static_cast<unsigned>(_mm256_movemask_epi8(_mm256_cmpeq_epi16(load16(S + i), target)));
        // A match sets two neighbouring bits, so the bit position is halved to get the lane (bits
        // 6 and 7 mean lane 3) and the lowest set bit is cleared twice to move on to the next
        // match.
        while (bits != 0) {
            best = preferred(i + (__builtin_ctz(bits) >> 1), best);
            bits &= bits - 1;
            bits &= bits - 1;
        }
    }
    return best;
}

// D must be a positive multiple of 16: the first block is read unconditionally and there is no
// loop for a remainder.
__attribute__((target("avx2"))) Winner winnerAvx2(const std::int16_t* S, int D) {
    __m256i m = load16(S);
    for (int i = 16; i < D; i += 16)
        m = _mm256_min_epi16(m, load16(S + i));
    const int minS = reduceMin(m);
    return {minS, winnerIndexAvx2(S, D, minS)};
}

// AVX2 compares signed lanes for greater-than, so this counts the totals above the threshold and
// subtracts them from D: 60 above out of 64 leaves 4.
__attribute__((target("avx2"))) int countAtMostAvx2(const std::int16_t* S, int D, int threshold) {
    if (threshold < std::numeric_limits<std::int16_t>::min())
        return 0;
    const __m256i t = _mm256_set1_epi16(static_cast<std::int16_t>(threshold));
    __m256i greater = _mm256_setzero_si256();
    // A true comparison is -1, so subtracting it adds one to the lane's counter. A counter gains
    // at most one per sixteen totals.
    for (int i = 0; i < D; i += 16)
        greater = _mm256_sub_epi16(greater, _mm256_cmpgt_epi16(load16(S + i), t));
    // Multiplying by ones and adding pairs widens the counters to 32 bits before they are summed.
    const __m256i sums = _mm256_madd_epi16(greater, _mm256_set1_epi16(1));
    __m128i q = _mm_add_epi32(_mm256_castsi256_si128(sums), _mm256_extracti128_si256(sums, 1));
    q = _mm_add_epi32(q, _mm_srli_si128(q, 8));
    q = _mm_add_epi32(q, _mm_srli_si128(q, 4));
    return D - _mm_cvtsi128_si32(q);
}

// One path step's constants for the 16-bit quotient (weights 0 ... 256).
struct NarrowStep {
    // Broadcast once per path step and shared by its blocks. floorCost is the previous minimum
    // plus P2, the price of arriving from any disparity.
    __m256i p1, floorCost, prevMin, weight;
};

__attribute__((target("avx2"), always_inline)) inline NarrowStep narrowStepOf(int previousMin, int weight, int P1,
                                                                              int P2) {
    return {_mm256_set1_epi16(sat16(P1)), _mm256_set1_epi16(sat16(previousMin + P2)),
            _mm256_set1_epi16(static_cast<std::int16_t>(previousMin)),
            _mm256_set1_epi16(static_cast<std::int16_t>(weight))};
}

// One block of a step (see aggregateStepAvx2) from its neighbour blocks.
__attribute__((target("avx2"), always_inline)) inline __m256i narrowBlock(const NarrowStep& k, __m256i before,
                                                                          __m256i centre, __m256i next, __m256i c) {
    // Shifts the row of costs by one lane across the block edge. For a block holding disparities
    // 16 to 31, the permute joins the upper half of the block before with the lower half of this
    // one, and the byte alignment then yields 15 to 30.
    const __m256i below =
        _mm256_adds_epi16(_mm256_alignr_epi8(centre, _mm256_permute2x128_si256(before, centre, 0x21), 14), k.p1);
    // The mirror image of the shift above: the same block yields 17 to 32, the last lane coming
    // from the next block.
    const __m256i above =
        _mm256_adds_epi16(_mm256_alignr_epi8(_mm256_permute2x128_si256(centre, next, 0x21), centre, 2), k.p1);
    const __m256i best = _mm256_min_epi16(_mm256_min_epi16(centre, below), _mm256_min_epi16(above, k.floorCost));
    const __m256i step = _mm256_subs_epi16(best, k.prevMin);
    // Builds floor(step * weight / 256) from the two halves of the product. Step 20 with weight
    // 128 is 2560, giving 10. Step -1 gives -128, whose halves 0xFFFF and 0xFF80 combine to
    // 0xFFFF, that is -1, the same floor as the scalar shift.
    const __m256i high = _mm256_mulhi_epi16(step, k.weight);
    const __m256i low = _mm256_mullo_epi16(step, k.weight);
    return _mm256_adds_epi16(c, _mm256_or_si256(_mm256_slli_epi16(high, 8), _mm256_srli_epi16(low, 8)));
}

// The lane path sixteen disparities a step, the same saturated operations as
// the eight-wide one below; the neighbours of a block come across the two
// 128-bit halves by a permute and a byte alignment. 256 c is a multiple of
// 256 and the shift floors, so (256 c + w s) >> 8 is c + floor(w s / 256);
// for 0 <= w <= 256 and 16-bit s that quotient fits in 16 bits and is put
// together from the high and low halves of the 16-bit product, then added
// with saturation. Other weights widen to 32 bits.
__attribute__((target("avx2"))) int aggregateStepAvx2(const std::int16_t* cost, const std::int16_t* previous,
                                                      int previousMin, int weight, int P1, int P2, int D,
                                                      std::int16_t* out) {
    const __m256i p1 = _mm256_set1_epi16(sat16(P1));
    const __m256i floorCost = _mm256_set1_epi16(sat16(previousMin + P2));
    const __m256i prevMin = _mm256_set1_epi16(static_cast<std::int16_t>(previousMin));
    const __m256i sentinel = _mm256_set1_epi16(static_cast<std::int16_t>(MAX_COST));
    // Weight 256 still fits, since the quotient is then the step itself. Outside the range the
    // product no longer fits this scheme and w16 is left unused at zero.
    const bool narrowWeight = weight >= 0 && weight <= 256;
    const __m256i w16 = _mm256_set1_epi16(static_cast<std::int16_t>(narrowWeight ? weight : 0));
    const __m256i w = _mm256_set1_epi32(weight);
    __m256i minimum = sentinel;
    // The next block is loaded before this one is stored: out may be previous.
    __m256i before = sentinel;
    __m256i centre = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(previous));
    for (int i = 0; i < D; i += 16) {
        // Past the last block the sentinel stands in for the missing neighbour, which also avoids
        // a read beyond the D values.
        const __m256i next =
            i + 16 < D ? _mm256_loadu_si256(reinterpret_cast<const __m256i*>(previous + i + 16)) : sentinel;
        const __m256i below =
            _mm256_adds_epi16(_mm256_alignr_epi8(centre, _mm256_permute2x128_si256(before, centre, 0x21), 14), p1);
        const __m256i above =
            _mm256_adds_epi16(_mm256_alignr_epi8(_mm256_permute2x128_si256(centre, next, 0x21), centre, 2), p1);
        const __m256i best = _mm256_min_epi16(_mm256_min_epi16(centre, below), _mm256_min_epi16(above, floorCost));
        const __m256i step = _mm256_subs_epi16(best, prevMin);
        const __m256i c = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(cost + i));
        __m256i value;
        if (narrowWeight) {
            const __m256i high = _mm256_mulhi_epi16(step, w16);
            const __m256i low = _mm256_mullo_epi16(step, w16);
            const __m256i quotient = _mm256_or_si256(_mm256_slli_epi16(high, 8), _mm256_srli_epi16(low, 8));
            value = _mm256_adds_epi16(c, quotient);
        } else {
            // Cost and step are widened to 32 bits because 256 * cost alone exceeds 16 bits; the
            // pack afterwards saturates like the scalar code.
            const __m256i c0 = _mm256_cvtepi16_epi32(_mm256_castsi256_si128(c));
            const __m256i c1 = _mm256_cvtepi16_epi32(_mm256_extracti128_si256(c, 1));
            const __m256i s0 = _mm256_cvtepi16_epi32(_mm256_castsi256_si128(step));
            const __m256i s1 = _mm256_cvtepi16_epi32(_mm256_extracti128_si256(step, 1));
            const __m256i v0 =
                _mm256_srai_epi32(_mm256_add_epi32(_mm256_slli_epi32(c0, 8), _mm256_mullo_epi32(w, s0)), 8);
            const __m256i v1 =
                _mm256_srai_epi32(_mm256_add_epi32(_mm256_slli_epi32(c1, 8), _mm256_mullo_epi32(w, s1)), 8);
            // The pack works per half: put the four-value quarters back in order.
            value = _mm256_permute4x64_epi64(_mm256_packs_epi32(v0, v1), _MM_SHUFFLE(3, 1, 2, 0));
        }
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i), value);
        minimum = _mm256_min_epi16(minimum, value);
        before = centre;
        centre = next;
    }
    return reduceMin(minimum);
}

}  // namespace

// The left-to-right and top-to-bottom steps of one row, the whole row in AVX2
// lanes; edgeness weights are bytes, within the 16-bit quotient.
__attribute__((target("avx2"))) void forwardRowAvx2(const std::int16_t* rowCost, const std::uint8_t* edgeness,
                                                    int width1, int D, int P1, int P2, std::int16_t* horAgg,
                                                    std::int16_t* vertAgg, std::int16_t* vertMin) {
    // The horizontal path starts from the first D values of horAgg with a minimum of 0. Those
    // values were zeroed with the buffer and stay zero, because results are written from the
    // second column slot on.
    int mh = 0;
    const __m256i sentinel = _mm256_set1_epi16(static_cast<std::int16_t>(MAX_COST));
    for (int k = 0; k < width1; ++k) {
        const std::int16_t* C = rowCost + static_cast<std::ptrdiff_t>(k) * D;
        const int weight = edgeness[k];
        // Both paths in one sweep: the vertical one is independent of the serial horizontal chain.
        const NarrowStep hs = narrowStepOf(mh, weight, P1, P2);
        // vertMin and vertAgg still hold this column's result from the previous row of the strip;
        // both are replaced within this iteration.
        const NarrowStep vs = narrowStepOf(vertMin[k + 1], weight, P1, P2);
        const std::int16_t* hPrevious = horAgg + static_cast<std::ptrdiff_t>(k) * D;
        std::int16_t* hOut = horAgg + static_cast<std::ptrdiff_t>(k + 1) * D;
        std::int16_t* vertical = vertAgg + static_cast<std::ptrdiff_t>(k + 1) * D;
        __m256i hBefore = sentinel, hCentre = load16(hPrevious), hMin = sentinel;
        __m256i vBefore = sentinel, vCentre = load16(vertical), vMin = sentinel;
        // Like the other AVX2 loops this has no remainder handling, so D must be a multiple of 16;
        // processStrip checks that before choosing the row functions.
        for (int i = 0; i < D; i += 16) {
            // The next blocks are loaded before this one is stored: the vertical path runs in place.
            const bool more = i + 16 < D;
            const __m256i hNext = more ? load16(hPrevious + i + 16) : sentinel;
            const __m256i vNext = more ? load16(vertical + i + 16) : sentinel;
            const __m256i c = load16(C + i);
            const __m256i h = narrowBlock(hs, hBefore, hCentre, hNext, c);
            const __m256i v = narrowBlock(vs, vBefore, vCentre, vNext, c);
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(hOut + i), h);
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(vertical + i), v);
            hMin = _mm256_min_epi16(hMin, h);
            vMin = _mm256_min_epi16(vMin, v);
            hBefore = hCentre;
            hCentre = hNext;
            vBefore = vCentre;
            vCentre = vNext;
        }
        // The horizontal minimum feeds the very next column, whereas the vertical one is stored
        // for the same column of the next row.
        mh = reduceMin(hMin);
        vertMin[k + 1] = static_cast<std::int16_t>(reduceMin(vMin));
    }
}

// The right-to-left steps of one row, the three paths' totals (into horAgg)
// and each column's winner, in AVX2 lanes.
__attribute__((target("avx2"))) void backwardRowAvx2(const std::int16_t* rowCost, const std::uint8_t* edgeness,
                                                     const Geometry& g, std::int16_t* horAgg,
                                                     const std::int16_t* vertAgg, std::int16_t* rightAgg,
                                                     std::int16_t* out) {
    const int D = g.D;
    // The right-to-left path restarts from zero in each row, so nothing from the row above leaks
    // into it.
    std::fill(rightAgg, rightAgg + D, std::int16_t{0});
    int mr = 0;
    for (int k = g.width1 - 1; k >= 0; --k) {
        const std::int16_t* C = rowCost + static_cast<std::ptrdiff_t>(k) * D;
        // On entry this holds the left-to-right costs that the forward pass left for the column,
        // and on exit the totals. Overwriting is harmless, since the next row's forward pass
        // writes each slot again before reading it.
        std::int16_t* S = horAgg + static_cast<std::ptrdiff_t>(k + 1) * D;
        const std::int16_t* vertical = vertAgg + static_cast<std::ptrdiff_t>(k + 1) * D;
        const __m256i sentinel = _mm256_set1_epi16(static_cast<std::int16_t>(MAX_COST));
        __m256i m = sentinel;
        // The step and the totals in one sweep; the next block is loaded before this one is stored.
        const NarrowStep rs = narrowStepOf(mr, edgeness[k], g.P1, g.P2);
        __m256i before = sentinel, centre = load16(rightAgg), rMin = sentinel;
        for (int i = 0; i < D; i += 16) {
            const __m256i next = i + 16 < D ? load16(rightAgg + i + 16) : sentinel;
            const __m256i r = narrowBlock(rs, before, centre, next, load16(C + i));
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(rightAgg + i), r);
            rMin = _mm256_min_epi16(rMin, r);
            // The order, right plus left and then vertical, matches sumOfThree in the other path;
            // with saturating additions a different order could give different totals.
            const __m256i total = _mm256_adds_epi16(_mm256_adds_epi16(r, load16(S + i)), load16(vertical + i));
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(S + i), total);
            m = _mm256_min_epi16(m, total);
            before = centre;
            centre = next;
        }
        mr = reduceMin(rMin);
        const int minS = reduceMin(m);
        // All three paths are finished for column k at this point, so its disparity is chosen at
        // once, without a second sweep over the row.
        const Winner winner{minS, winnerIndexAvx2(S, D, minS)};
        out[k] = static_cast<std::int16_t>(decide(S, D, g.uniqueness, k, g.minD, winner, countAtMostAvx2));
    }
}
#endif

bool hasAvx2() {
#if defined(__x86_64__) || defined(__i386__)
    // The static is initialised once, even when several strips call this at the same time, and
    // later calls just return the stored answer.
    static const bool has = __builtin_cpu_supports("avx2");
    return has;
#else
    return false;
#endif
}

// Picks the widest form that divides D evenly, as the lane loops have no remainder: D = 32 can use
// AVX2, D = 24 the eight-wide form, and D = 20 goes to the scalar one. In each form out may be the
// same array as previous, which the vertical and right-to-left paths rely on.
int aggregateStep(const std::int16_t* cost, const std::int16_t* previous, int previousMin, int weight, int P1, int P2,
                  int D, std::int16_t* out) {
#if defined(__x86_64__) || defined(__i386__)
    if (lanePaths() && D % 16 == 0 && D > 0 && hasAvx2())
        return aggregateStepAvx2(cost, previous, previousMin, weight, P1, P2, D, out);
#endif
#if CV_SIMD128
    if (lanePaths() && D % 8 == 0 && D > 0) {
        const cv::v_int16x8 p1 = cv::v_setall_s16(sat16(P1));
        const cv::v_int16x8 floorCost = cv::v_setall_s16(sat16(previousMin + P2));
        const cv::v_int16x8 prevMin = cv::v_setall_s16(static_cast<std::int16_t>(previousMin));
        const cv::v_int16x8 sentinel = cv::v_setall_s16(static_cast<std::int16_t>(MAX_COST));
        const cv::v_int32x4 w = cv::v_setall_s32(weight);
        cv::v_int16x8 minimum = sentinel;
        // The next block is loaded before this one is stored: out may be previous.
        cv::v_int16x8 before = sentinel;
        cv::v_int16x8 centre = cv::v_load(previous);
        for (int i = 0; i < D; i += 8) {
            const cv::v_int16x8 next = i + 8 < D ? cv::v_load(previous + i + 8) : sentinel;
            // Joins the last lane of the block before with the first seven of this one, so each
            // lane sees the cost of the disparity one lower; the next line does the same for one
            // higher.
            const cv::v_int16x8 below = cv::v_extract<7>(before, centre) + p1;
            const cv::v_int16x8 above = cv::v_extract<1>(centre, next) + p1;
            const cv::v_int16x8 best = cv::v_min(cv::v_min(centre, below), cv::v_min(above, floorCost));
            const cv::v_int16x8 step = best - prevMin;
            cv::v_int32x4 c0, c1, s0, s1;
            // The sum 256 * cost + weight * step needs 32 bits, so each block is split into two
            // halves of four and packed again with saturation.
            cv::v_expand(cv::v_load(cost + i), c0, c1);
            cv::v_expand(step, s0, s1);
            const cv::v_int16x8 value = cv::v_pack(((c0 << 8) + w * s0) >> 8, ((c1 << 8) + w * s1) >> 8);
            cv::v_store(out + i, value);
            minimum = cv::v_min(minimum, value);
            before = centre;
            centre = next;
        }
        return cv::v_reduce_min(minimum);
    }
#endif
    return aggregateStepScalar(cost, previous, previousMin, weight, P1, P2, D, out);
}

int selectDisparity(const std::int16_t* S, int D, int uniquenessRatio, int column, int minDisparity) {
#if defined(__x86_64__) || defined(__i386__)
    // Per-lane counts stay within 16 bits.
    if (lanePaths() && D % 16 == 0 && D > 0 && D <= 32768 && hasAvx2())
        return decide(S, D, uniquenessRatio, column, minDisparity, winnerAvx2(S, D), countAtMostAvx2);
#endif
    const int minS = minimumOf(S, D);
    int best = -1;
    // With equal minima at 3, 8 and 16, index 8 beats 3 because its remainder modulo 8 is smaller,
    // and 16 beats 8 because the remainders tie and the higher index wins. The AVX2 search applies
    // the same rule, so both report the same index.
    for (int i = 0; i < D; ++i)
        if (S[i] == minS)
            best = preferred(i, best);
    return decide(S, D, uniquenessRatio, column, minDisparity, {minS, best}, countAtMost);
}

}  // namespace SGBM

namespace {

std::size_t alignedBytes(std::size_t bytes) { return cv::alignSize(bytes, SGBM::ALIGN); }

}  // namespace

// Carves one strip's work arrays out of a single allocation, which is kept and reused while it is
// large enough. The pointers refer into buffer, so they are invalid once it is reallocated or
// released.
void getBufferPointers(cv::Mat& buffer, int width, int width1, int D, int channels, int SH2, std::int16_t*& rowCost,
                       std::int16_t*& hsumRing, std::int16_t*& pixelCost, std::int16_t*& horAgg, std::int16_t*& vertAgg,
                       std::int16_t*& vertMin, std::int16_t*& rightAgg) {
    const std::size_t line = static_cast<std::size_t>(width1) * D * sizeof(std::int16_t);
    // Column k is stored in slot k + 1, which leaves slot 0 as the zero start of the left-to-right
    // path.
    const std::size_t aggregation = static_cast<std::size_t>(width1 + 2) * D * sizeof(std::int16_t);
    const std::size_t hsumRows = static_cast<std::size_t>(2 * SH2 + 2);
    const std::size_t sizes[] = {line,
                                 hsumRows * line,
                                 line,
                                 aggregation,
                                 aggregation,
                                 static_cast<std::size_t>(width1 + 2) * sizeof(std::int16_t),
                                 static_cast<std::size_t>(D) * sizeof(std::int16_t),
                                 static_cast<std::size_t>(16) * width * channels};
    // Starts with one spare alignment unit, because aligning the first pointer may skip that many
    // bytes at the front.
    std::size_t total = SGBM::ALIGN;
    for (const std::size_t s : sizes)
        total += alignedBytes(s);
    if (buffer.empty() || !buffer.isContinuous() || buffer.total() * buffer.elemSize() < total)
        buffer.create(1, static_cast<int>(total), CV_8U);
    // Zeroing is required on reuse as well: the first row of a strip adds into rowCost, and the
    // vertical path and slot 0 of horAgg start from zeros.
    buffer.setTo(0);
    std::uint8_t* p = cv::alignPtr(buffer.ptr<std::uint8_t>(), SGBM::ALIGN);
    // The lines in order, then the scratch bytes, where costScratch finds them.
    std::uint8_t* parts[7];
    // Seven parts get a pointer; the eighth size is the scratch area, which has none of its own
    // and directly follows rightAgg.
    for (int i = 0; i < 7; ++i) {
        parts[i] = p;
        p += alignedBytes(sizes[i]);
    }
    rowCost = reinterpret_cast<std::int16_t*>(parts[0]);
    hsumRing = reinterpret_cast<std::int16_t*>(parts[1]);
    pixelCost = reinterpret_cast<std::int16_t*>(parts[2]);
    horAgg = reinterpret_cast<std::int16_t*>(parts[3]);
    vertAgg = reinterpret_cast<std::int16_t*>(parts[4]);
    vertMin = reinterpret_cast<std::int16_t*>(parts[5]);
    rightAgg = reinterpret_cast<std::int16_t*>(parts[6]);
}

// Works only for a rightAgg that came from getBufferPointers with the same D, because it steps
// over that array's aligned size.
std::uint8_t* costScratch(std::int16_t* rightAgg, int D) {
    return reinterpret_cast<std::uint8_t*>(rightAgg) + alignedBytes(static_cast<std::size_t>(D) * sizeof(std::int16_t));
}

// Pointers into one strip's buffer; nothing here owns memory.
struct SGBM3WayMainLoop::Lines {
    // The window cost of the current row, one value per column and disparity. It is updated from
    // the row before rather than computed afresh.
    std::int16_t* rowCost = nullptr;
    // Horizontal window sums of the latest rows, addressed through slot.
    std::int16_t* hsumRing = nullptr;
    std::int16_t* pixelCost = nullptr;
    // Left-to-right costs after the forward pass, totals of the three paths after the backward
    // pass.
    std::int16_t* horAgg = nullptr;
    // The top-to-bottom path, updated in place, so between rows it holds the result of the row
    // above.
    std::int16_t* vertAgg = nullptr;
    // The minimum of each column's vertical path, stored at k + 1 like the path itself.
    std::int16_t* vertMin = nullptr;
    std::int16_t* rightAgg = nullptr;
    std::uint8_t* scratch = nullptr;
};

SGBM3WayMainLoop::SGBM3WayMainLoop(ORVBufferPool& pool, cv::Mat* buffers, const SGBMMatcherInputs& in,
                                   std::array<cv::Mat, SGBM::MAX_STRIPS>& views, const std::vector<int>& subLUT,
                                   const std::vector<int>& addLUT, bool applyPriors, const ORV_StereoSGBMParams& params,
                                   int strips, int stripe, int overlap)
    : m_pool(pool),
      m_buffers(buffers),
      m_in(in),
      m_views(views),
      m_subLUT(subLUT),
      m_addLUT(addLUT),
      m_applyPriors(applyPriors),
      m_params(params),
      m_strips(strips),
      m_stripe(stripe),
      m_overlap(overlap),
      m_geometry(params, in.left.cols),
      m_width(in.left.cols),
      m_height(in.left.rows) {
    // Raised while the loop body is being built, before a strip has started.
    if (m_geometry.D % 16 != 0)
        cv::error(cv::Error::StsAssert, "D % 16 == 0", "SGBM3WayMainLoop", __FILE__, __LINE__);
}

void SGBM3WayMainLoop::operator()(const cv::Range& range) const {
    // Only the planned strips have views of their own.
    for (int s = std::max(range.start, 0); s < std::min(range.end, m_strips); ++s)
        processStrip(s);
}

std::int16_t* SGBM3WayMainLoop::slot(std::int16_t* hsumRing, int r) const {
    const int sh = m_params.skipLines ? 1 : 0;
    // Rows below the image share the slot of the last row: with 480 rows and 6 slots, row 481 maps
    // to 479 % 6 = 5. When lines are skipped the row number is halved first, so row 100 uses slot
    // 50 % 6 = 2.
    const int index = (std::min(r, m_height - 1) >> sh) % g().hsumRows;
    return hsumRing + static_cast<std::ptrdiff_t>(index) * g().width1 * g().D;
}

// H_r of row r into its ring slot.
void SGBM3WayMainLoop::horizontalSum(const Lines& w, std::int16_t* neighbour, int r, bool firstRow) const {
    const PixelCostInputs in{m_in.left,     m_in.right,         m_in.leftLogSobel, m_in.rightLogSobel,
                             m_in.priorMap, m_in.prevDisparity, m_applyPriors};
    getRobustPixelCost(in, r, g().minD, g().maxD, w.pixelCost, neighbour, w.scratch, m_params);
    const int D = g().D, SW2 = g().SW2, width1 = g().width1;
    std::int16_t* hsum = slot(w.hsumRing, r);
    const std::int16_t* P = w.pixelCost;
    // The first column's sum is built directly, with column 0 standing in for the columns left of
    // it: for SW2 = 2 the weights are 3, 1 and 1, five samples in all. On very narrow rows the
    // clamp repeats the last column.
    for (int i = 0; i < D; ++i) {
        int sum = 0;
        for (int j = 0; j <= SW2; ++j) {
            const int column = std::min(j, width1 - 1);
            // The first column's weight in 32 bits: a 16-bit product would wrap.
            sum = sat16(sum + sat16(P[column * D + i] * (j == 0 ? SW2 + 1 : 1)));
        }
        hsum[i] = static_cast<std::int16_t>(sum);
    }
    for (int k = 1; k < width1; ++k) {
        // The table entries are already multiplied by D, so they are offsets into the cost line
        // and not column numbers. Each sum follows from the one to its left by adding the entering
        // column and removing the leaving one.
        const std::int16_t* add = P + m_addLUT[static_cast<std::size_t>(k)];
        const std::int16_t* sub = P + m_subLUT[static_cast<std::size_t>(k)];
        const std::int16_t* before = hsum + static_cast<std::ptrdiff_t>(k - 1) * D;
        std::int16_t* here = hsum + static_cast<std::ptrdiff_t>(k) * D;
        // The two forms differ once something saturates. With before = 32760, add = 20 and sub =
        // 15, the first row gets 32767 - 15 = 32752, while later rows get 5 + 32760 = 32765.
        if (firstRow)
            sumMinus(before, add, sub, here, D);
        else
            differencePlus(add, sub, before, here, D);
    }
}

// Brings rowCost from the previous row's window to that of row y. It must be called for the
// strip's first row first, then downwards, because later calls only add the entering row and
// remove the leaving one.
void SGBM3WayMainLoop::getRawMatchingCost(std::int16_t* rowCost, std::int16_t* hsumRing, std::int16_t* pixelCost,
                                          std::uint8_t* scratch, std::int16_t* neighbourCost, int y, int start) const {
    const int D = g().D, SH2 = g().SH2;
    const std::ptrdiff_t count = static_cast<std::ptrdiff_t>(g().width1) * D;
    // A window of a single pixel needs no sums, so the pixel cost goes straight into rowCost and
    // the ring stays unused.
    if (g().SW2 == 0 && SH2 == 0) {
        const PixelCostInputs in{m_in.left,     m_in.right,         m_in.leftLogSobel, m_in.rightLogSobel,
                                 m_in.priorMap, m_in.prevDisparity, m_applyPriors};
        getRobustPixelCost(in, y, g().minD, g().maxD, rowCost, neighbourCost, scratch, m_params);
        return;
    }
    Lines w;
    w.rowCost = rowCost;
    w.hsumRing = hsumRing;
    w.pixelCost = pixelCost;
    w.scratch = scratch;
    const int sh = m_params.skipLines ? 1 : 0;
    // Builds the first window in full, with the start row also standing in for the rows above it:
    // SH2 = 2 gives the weights 3, 1 and 1. This adds onto rowCost, which must still be zero from
    // getBufferPointers.
    if (y == start) {
        for (int r = start; r <= start + SH2; ++r) {
            // Rows past the bottom are not computed; slot then returns the sum of the last image
            // row, which is added again.
            if (r < m_height)
                horizontalSum(w, neighbourCost, r, true);
            const std::int16_t* h = slot(hsumRing, r);
            const int scale = r == start ? SH2 + 1 : 1;
            for (std::ptrdiff_t j = 0; j < count; ++j)
                rowCost[j] = sat16(rowCost[j] + h[j] * scale);
        }
        return;
    }
    const int r = y + SH2;
    // No further row can enter the window, so rowCost keeps the values of the row before.
    if (r >= m_height)
        return;
    horizontalSum(w, neighbourCost, r, false);
    const std::int16_t* added = slot(hsumRing, r);
    // The leaving row is clamped to the start row, which was counted several times in the first
    // window. With SH2 = 2 and start 0, row y = 1 adds row 3 and removes one copy of row 0,
    // leaving the weights 2, 1, 1, 1.
    const int subIndex = std::max((y >> sh) - SH2 - 1, start >> sh) % g().hsumRows;
    const std::int16_t* removed = hsumRing + static_cast<std::ptrdiff_t>(subIndex) * count;
    // Every column slides, the first one included.
    differencePlus(added, removed, rowCost, rowCost, count);
}

void SGBM3WayMainLoop::processStrip(int s) const {
    const int D = g().D, width1 = g().width1;
    const int invalid = 16 * (g().minD - 1);
    cv::Mat& view = m_views[static_cast<std::size_t>(s)];
    // Columns outside the usable range and lines that are skipped are not written later, so they
    // keep this value.
    view.setTo(invalid);
    // A strip begins some rows early so that its vertical path has built up before the rows that
    // are kept. With 480 rows in 4 strips and an overlap of 15, strip 1 runs over rows 105 to 239,
    // of which 120 to 239 are used. The first strip has no rows above it and starts at 0.
    const int start = std::max(std::min(s * m_stripe - m_overlap, m_height), 0);
    const int end = std::min((s + 1) * m_stripe, m_height);
    // No column has its full disparity range, so the strip stays invalid throughout.
    if (width1 <= 0)
        return;
    Lines w;
    getBufferPointers(m_buffers[s], m_width, width1, D, m_in.left.channels(), g().SH2, w.rowCost, w.hsumRing,
                      w.pixelCost, w.horAgg, w.vertAgg, w.vertMin, w.rightAgg);
    w.scratch = costScratch(w.rightAgg, D);
    // One line for the pixel cost function, taken from the pool for the duration of the strip and
    // separate from the strip's own buffer.
    PooledMat neighbour;
    createPooledMatOfSize(neighbour, m_pool, cv::Size(width1 * D, 1), CV_16S);
    std::int16_t* neighbourLine = neighbour.ptr<std::int16_t>();
    const int step = m_params.skipLines ? 2 : 1;
    // The row functions take the AVX2 path steps and winner search whole; their dispatch conditions.
    const bool wide = SGBM::lanePaths() && D % 16 == 0 && D > 0 && D <= 32768 && SGBM::hasAvx2();
    // The order of the calls is fixed: the cost must be ready before the forward pass, and the
    // backward pass adds to what the forward pass left in horAgg. With skipped lines every second
    // row stays invalid.
    for (int y = start; y < end; y += step) {
        getRawMatchingCost(w.rowCost, w.hsumRing, w.pixelCost, w.scratch, neighbourLine, y, start);
        // Counted from the strip's nominal first row, so clamped warm-ups still land where assembly reads.
        std::int16_t* out = view.ptr<std::int16_t>(y - s * m_stripe + m_overlap);
        forwardPass(w, y, wide);
        backwardPass(w, y, out, wide);
    }
    releasePooledMat(neighbour);
}

// Advances the horizontal and vertical paths over one row. Running it twice for a row would
// advance the vertical path twice, since that path is updated in place.
void SGBM3WayMainLoop::forwardPass(const Lines& w, int y, bool wide) const {
    const int D = g().D;
    const std::uint8_t* edgeness = m_in.leftEdgeness.ptr<std::uint8_t>(y);
#if defined(__x86_64__) || defined(__i386__)
    if (wide) {
        SGBM::forwardRowAvx2(w.rowCost, edgeness + g().minX1, g().width1, D, g().P1, g().P2, w.horAgg, w.vertAgg,
                             w.vertMin);
        return;
    }
#endif
    int mh = 0;
    for (int k = 0; k < g().width1; ++k) {
        const std::int16_t* C = w.rowCost + static_cast<std::ptrdiff_t>(k) * D;
        // The edge byte scales what a path passes on: 0 leaves the pixel's own cost alone, and 255
        // keeps nearly everything, a step of 20 becoming floor(5100 / 256) = 19. The map is
        // indexed by image column, hence the offset minX1.
        const int weight = edgeness[g().minX1 + k];
        // mh goes in as the minimum of the column to the left and comes out as that of column k,
        // so the columns have to run from left to right.
        mh = SGBM::aggregateStep(C, w.horAgg + static_cast<std::ptrdiff_t>(k) * D, mh, weight, g().P1, g().P2, D,
                                 w.horAgg + static_cast<std::ptrdiff_t>(k + 1) * D);
        std::int16_t* vertical = w.vertAgg + static_cast<std::ptrdiff_t>(k + 1) * D;
        w.vertMin[k + 1] = static_cast<std::int16_t>(
            SGBM::aggregateStep(C, vertical, w.vertMin[k + 1], weight, g().P1, g().P2, D, vertical));
    }
}

// Needs forwardPass to have run for the same row. It walks from right to left, so when column k is
// reached its right-hand path is complete and the total can be judged immediately.
void SGBM3WayMainLoop::backwardPass(const Lines& w, int y, std::int16_t* out, bool wide) const {
    const int D = g().D;
    const std::uint8_t* edgeness = m_in.leftEdgeness.ptr<std::uint8_t>(y);
#if defined(__x86_64__) || defined(__i386__)
    if (wide) {
        SGBM::backwardRowAvx2(w.rowCost, edgeness + g().minX1, g(), w.horAgg, w.vertAgg, w.rightAgg, out + g().minX1);
        return;
    }
#endif
    // Pairs with mr = 0 as the neutral start of the path at the right edge.
    std::fill(w.rightAgg, w.rightAgg + D, std::int16_t{0});
    int mr = 0;
    for (int k = g().width1 - 1; k >= 0; --k) {
        const std::int16_t* C = w.rowCost + static_cast<std::ptrdiff_t>(k) * D;
        mr = SGBM::aggregateStep(C, w.rightAgg, mr, edgeness[g().minX1 + k], g().P1, g().P2, D, w.rightAgg);
        std::int16_t* S = w.horAgg + static_cast<std::ptrdiff_t>(k + 1) * D;
        const std::int16_t* vertical = w.vertAgg + static_cast<std::ptrdiff_t>(k + 1) * D;
        // The totals replace the left-to-right costs in place, as those are not needed again after
        // this column.
        sumOfThree(w.rightAgg, S, vertical, S, D);
        out[g().minX1 + k] = static_cast<std::int16_t>(SGBM::selectDisparity(S, D, g().uniqueness, k, g().minD));
    }
}

void ORV_StereoSGBM::ComputeBorderHandlingLUTs(int width) {
    // Built for the loop's half width whatever the block width, so narrow
    // windows that still sum vertically find their tables.
    const SGBM::Geometry g(params, width);
    const int width1 = std::max(g.width1, 0);
    // The cache is keyed on width1 alone. A new block width or number of disparities that leaves
    // width1 unchanged is not noticed here, so lutsValid has to be cleared for the tables to be
    // rebuilt.
    if (lutsValid && static_cast<int>(borderSubLUT.size()) == width1)
        return;
    borderSubLUT.assign(static_cast<std::size_t>(width1), 0);
    borderAddLUT.assign(static_cast<std::size_t>(width1), 0);
    // Offsets of the leaving and entering column, clamped to the row. With SW2 = 2, D = 64 and
    // width1 = 576, column 1 removes offset 0 and adds 3 * 64 = 192, while column 575 removes 572
    // * 64 = 36608 and adds 575 * 64 = 36800. Entry 0 stays 0, as horizontalSum starts its slide
    // at column 1.
    for (int j = 1; j < width1; ++j) {
        borderSubLUT[static_cast<std::size_t>(j)] = std::max(j - g.SW2 - 1, 0) * g.D;
        borderAddLUT[static_cast<std::size_t>(j)] = std::min(j + g.SW2, width1 - 1) * g.D;
    }
    lutsValid = true;
}

void ORV_StereoSGBM::compute(cv::InputArray leftArray, cv::InputArray rightArray, cv::InputArray leftEdgenessArray,
                             cv::InputArray rightEdgenessArray, cv::InputArray leftLogSobelArray,
                             cv::InputArray rightLogSobelArray, cv::InputArray priorMapArray,
                             cv::InputArray prevDisparityArray, bool applyPriors, cv::OutputArray dispArray) {
    const cv::Mat left = leftArray.getMat(), right = rightArray.getMat();
    const cv::Mat leftEdgeness = leftEdgenessArray.getMat();
    const cv::Mat leftLogSobel = leftLogSobelArray.getMat(), rightLogSobel = rightLogSobelArray.getMat();
    const cv::Mat priorMap = priorMapArray.getMat(), prevDisparity = prevDisparityArray.getMat();
    if (!(left.size() == right.size() && left.type() == right.type() && left.depth() == CV_8U))
        cv::error(cv::Error::StsAssert,
                  "left.size() == right.size() && left.type() == right.type() && left.depth() == CV_8U", "compute",
                  __FILE__, __LINE__);
    // The uniqueness test divides by 100 - uniquenessRatio, so this keeps the divisor positive.
    if (params.uniquenessRatio >= 100)
        cv::error(cv::Error::StsOutOfRange, "uniquenessRatio < 100", "compute", __FILE__, __LINE__);
    dispArray.create(left.size(), CV_16S);
    cv::Mat disp = dispArray.getMat();
    computeDisparity3WaySGBM(*pool, left, right, leftEdgeness, rightEdgenessArray.getMat(), leftLogSobel, rightLogSobel,
                             priorMap, prevDisparity, applyPriors, disp, params, buffers.data());
}

// Plans the strips, runs them and puts the result together. The border tables must be ready before
// the loop starts, because the strips share them.
void ORV_StereoSGBM::computeDisparity3WaySGBM(ORVBufferPool& pool, const cv::Mat& left, const cv::Mat& right,
                                              const cv::Mat& leftEdgeness, const cv::Mat& rightEdgeness,
                                              const cv::Mat& leftLogSobel, const cv::Mat& rightLogSobel,
                                              const cv::Mat& priorMap, const cv::Mat& prevDisparity, bool applyPriors,
                                              cv::Mat& disp, const ORV_StereoSGBMParams& params, cv::Mat* buffers) {
    const int n = SGBM::stripCount(params);
    if (n >= 2 && params.skipLines)
        throw std::runtime_error("Number of strips must be 1 to enable skipLines functionality");
    STEREO_LOG(logDEBUG1) << "Using " << n << " strips";
    const int H = left.rows, W = left.cols;
    // Rounded up so that the strips cover all rows: 481 rows in 4 strips give 121 rows each, and
    // the last strip ends early with 118.
    const int stripe = static_cast<int>(std::ceil(static_cast<float>(H) / static_cast<float>(n)));
    const int extra = static_cast<int>(std::ceil(0.1f * static_cast<float>(stripe)));
    // Half the window, a tenth of a strip and one more row: 120 rows per strip with block height 5
    // give 2 + 12 + 1 = 15.
    const int overlap = params.blockHeight / 2 + extra + 1;
    const int viewRows = stripe + overlap;
    ComputeBorderHandlingLUTs(W);

    PooledMat strips;
    createPooledMat(strips, pool, std::max(4 * viewRows, 2 * H), W, CV_16S);
    std::array<cv::Mat, SGBM::MAX_STRIPS> views;
    // Views are cut for the maximum number of strips, also when fewer are planned, so the pooled
    // image needs enough rows for all of them.
    for (int s = 0; s < SGBM::MAX_STRIPS; ++s)
        views[static_cast<std::size_t>(s)] = strips.rowRange(s * viewRows, (s + 1) * viewRows);
    const SGBMMatcherInputs in{left,         right,         leftEdgeness, rightEdgeness,
                               leftLogSobel, rightLogSobel, priorMap,     prevDisparity};
    // Errors from the setup or from a strip pass through here, so that the pooled image is given
    // back before the exception travels on.
    try {
        const SGBM3WayMainLoop body(pool, buffers, in, views, borderSubLUT, borderAddLUT, applyPriors, params, n,
                                    stripe, overlap);
        // Strips can run at the same time because strip s writes to views[s] and buffers[s] and
        // shares the inputs and tables for reading.
        cv::parallel_for_(cv::Range(0, n), body);
    } catch (...) {
        releasePooledMat(strips);
        throw;
    }
    // Takes each row from the strip that owns it and skips the warm-up rows. With strips of 120
    // rows and an overlap of 15, image row 130 is row 15 + 10 = 25 of view 1.
    for (int i = 0; i < H; ++i)
        views[static_cast<std::size_t>(i / stripe)].row(overlap + i % stripe).copyTo(disp.row(i));
    releasePooledMat(strips);
}

}  // namespace ORV_STEREO
