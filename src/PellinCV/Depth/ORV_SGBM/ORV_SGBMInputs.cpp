/*
 * Computes the matching costs on which the semi-global matcher works. precomputeSGBMinputs derives
 * edgeness and log-Sobel images from a view pair. calcPixelCost then fills one row of costs, D
 * consecutive disparities per column, from signature bit differences and log-Sobel distances, and
 * adds priors on request; getRobustPixelCost repeats this for neighbouring right rows. The scalar,
 * 128-bit and AVX2 paths implement the same arithmetic, so a change to one has to be carried into
 * the others. Callers supply the cost and scratch buffers, which concurrent calls must not share.
 */
#include "src/PellinCV/Depth/ORV_SGBM/ORV_SGBMInputs.h"

#include <opencv2/core.hpp>
#include <opencv2/core/hal/intrin.hpp>
#include <opencv2/imgproc.hpp>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

#include <algorithm>
#include <bit>
#include <cmath>
#include <stdexcept>

#include "src/PellinCV/Depth/ORVBufferPool.h"
#include "src/PellinCV/Depth/ORVMultiThreadingManager.h"

namespace ORV_STEREO {

namespace {

// Clamps to the 16-bit range where a plain cast would wrap: 40000 becomes 32767.
std::int16_t sat16(int v) { return cv::saturate_cast<std::int16_t>(v); }

}  // namespace

// Strip height is rounded up so that the strips cover the image: 10 rows in 4 strips give height
// 3, and the last strip holds row 9 alone. With 5 rows the height is 2 and the fourth strip is
// empty.
ComputeEdgenessParallel::ComputeEdgenessParallel(int strips, cv::Mat& source, cv::Mat& destination,
                                                 const unsigned char* table)
    : m_strips(strips),
      m_height(static_cast<int>(std::ceil(static_cast<double>(source.rows) / strips))),
      m_source(source),
      m_destination(destination),
      m_table(table) {}

void ComputeEdgenessParallel::operator()(const cv::Range& range) const {
    // Calls past the strip count have no rows.
    for (int s = range.start; s < std::min(range.end, m_strips); ++s) {
        const int end = std::min((s + 1) * m_height, m_source.rows);
        for (int y = s * m_height; y < end; ++y) {
            // Three interleaved 16-bit derivatives per pixel. The sum of their magnitudes indexes
            // the table directly, without a bounds check; for 8-bit images it can reach 3 * 1020 =
            // 3060.
            const std::int16_t* d = m_source.ptr<std::int16_t>(y);
            std::uint8_t* out = m_destination.ptr<std::uint8_t>(y);
            for (int x = 0; x < m_source.cols; ++x)
                out[x] = m_table[std::abs(d[3 * x]) + std::abs(d[3 * x + 1]) + std::abs(d[3 * x + 2])];
        }
    }
}

// Adds one channel's Birchfield-Tomasi cost, which tolerates sub-pixel shifts: a value is compared
// with the range the other pixel spans up to halfway toward its neighbours, and the smaller of the
// two directions counts. The result is added to the cost, so the caller must have initialised it.
// Every X - d must be a valid column, which the callers ensure through minX1 and width1.
void addBTCost(const std::uint8_t* leftPlane, const std::uint8_t* rightPlane, int width, int minX1, int width1, int D,
               int minDisparity, std::int16_t* cost, std::uint8_t* rightMin, std::uint8_t* rightMax) {
    for (int x = 0; x < width; ++x) {
        const int v = rightPlane[x];
        // The last right column keeps its bare value as its range and ignores its left neighbour.
        // The vector paths repeat this rule, and results would differ at the border if one of them
        // changed.
        if (x == width - 1) {
            rightMin[x] = rightMax[x] = static_cast<std::uint8_t>(v);
            continue;
        }
        const int vl = x > 0 ? (v + rightPlane[x - 1]) / 2 : v;
        const int vr = (v + rightPlane[x + 1]) / 2;
        // With v = 100 between 80 and 120, the half-way values are 90 and 110, so the range is 90
        // ... 110.
        rightMin[x] = static_cast<std::uint8_t>(std::min({v, vl, vr}));
        rightMax[x] = static_cast<std::uint8_t>(std::max({v, vl, vr}));
    }
    for (int k = 0; k < width1; ++k) {
        const int X = minX1 + k;
        const int u = leftPlane[X];
        const int ul = X > 0 ? (u + leftPlane[X - 1]) / 2 : u;
        const int ur = X < width - 1 ? (u + leftPlane[X + 1]) / 2 : u;
        const int umin = std::min({u, ul, ur}), umax = std::max({u, ul, ur});
        std::int16_t* line = cost + static_cast<std::ptrdiff_t>(k) * D;
        for (int i = 0; i < D; ++i) {
            const int xr = X - (minDisparity + i);
            const int v = rightPlane[xr];
            // Zero while the left value lies inside the right range: u = 115 against 90 ... 110
            // gives 5. If the left neighbours are also 115, the reverse distance from v = 100 is
            // 15, and the smaller value 5 is added.
            const int c0 = std::max({u - rightMax[xr], rightMin[xr] - u, 0});
            const int c1 = std::max({v - umax, umin - v, 0});
            line[i] = static_cast<std::int16_t>(line[i] + std::min(c0, c1));
        }
    }
}

// Tabulates a falling logistic curve over the summed gradient, so strong edges get small values.
// The exponent works out as 4 - s / 25: s = 0 gives 250, s = 100 gives 128 and s = 200 gives 5,
// before EDGENESS_FLOOR lifts values that are too small.
ORV_precomputeSGBMInputs::ORV_precomputeSGBMInputs() {
    for (int s = 0; s < PixelCost::EDGENESS_ENTRIES; ++s) {
        const float t = (static_cast<float>(s) / 5.0f - 20.0f) / -5.0f;
        const float q = 1.0f / (std::exp(t) + 1.0f);
        const double value = std::nearbyint((1.0 - static_cast<double>(q)) * 255.0);
        edgenessLUT[static_cast<std::size_t>(s)] =
            static_cast<std::uint8_t>(std::max(std::clamp(value, 0.0, 255.0), double{PixelCost::EDGENESS_FLOOR}));
    }
}

// Takes horizontal derivatives of both views and derives two images from each: edgeness through
// the table, and the log-Sobel map that the cost functions compare. The derivative buffers are
// both sized from the left view, so the right view is expected to match it.
void ORV_precomputeSGBMInputs::precomputeSGBMinputs(ORVBufferPool& pool, int logThreshold, const cv::Mat& left,
                                                    const cv::Mat& right, cv::Mat& leftLogSobel, cv::Mat& rightLogSobel,
                                                    cv::Mat& leftEdgeness, cv::Mat& rightEdgeness) {
    PooledMat dxL, dxR;
    createPooledMatOfSize(dxL, pool, left.size(), CV_16SC(left.channels()));
    createPooledMatOfSize(dxR, pool, left.size(), CV_16SC(left.channels()));
    cv::Sobel(left, dxL, CV_16S, 1, 0, 3, 1.0, 0.0, cv::BORDER_REPLICATE);
    cv::Sobel(right, dxR, CV_16S, 1, 0, 3, 1.0, 0.0, cv::BORDER_REPLICATE);
    // The edgeness loop reads three values per pixel and would run past the row of a
    // single-channel image.
    if (left.channels() == 1)
        throw std::runtime_error("Monochrome mode is supported only for QUOR_OS=1");
    // Read once, so that the loop range and the strip height are based on the same count even if
    // the setting changes meanwhile.
    const int n = ORVMultiThreadingManager::m_numThreads.load();
    cv::parallel_for_(cv::Range(0, n), ComputeEdgenessParallel(n, dxL, leftEdgeness, edgenessLUT.data()));
    cv::parallel_for_(cv::Range(0, n), ComputeEdgenessParallel(n, dxR, rightEdgeness, edgenessLUT.data()));
    logSobel.Compute(dxL, leftLogSobel, logThreshold, 0);
    logSobel.Compute(dxR, rightLogSobel, logThreshold, 0);
}

namespace {

// The clamped cost (signature and log-Sobel terms, at most 30) by plain loops.
void clampedCostScalar(const PixelCostInputs& in, int yL, int yR, int minDisparity, int D, int minX1, int width1,
                       std::int16_t* cost, std::uint8_t* scratch) {
    const int width = in.left.cols;
    // Costs are stored column by column: disparity index i of column k is at k * D + i.
    std::fill(cost, cost + static_cast<std::ptrdiff_t>(width1) * D, std::int16_t{0});
    const std::uint8_t* sigL = in.left.ptr<std::uint8_t>(yL);
    const std::uint8_t* sigR = in.right.ptr<std::uint8_t>(yR);
    for (int k = 0; k < width1; ++k) {
        const int X = minX1 + k;
        // The three signature bytes form one 24-bit word, so a single XOR and bit count compares
        // them together.
        const std::uint32_t a = sigL[3 * X] | (sigL[3 * X + 1] << 8) | (sigL[3 * X + 2] << 16);
        std::int16_t* line = cost + static_cast<std::ptrdiff_t>(k) * D;
        for (int i = 0; i < D; ++i) {
            const int xr = X - (minDisparity + i);
            const std::uint32_t b = sigR[3 * xr] | (sigR[3 * xr + 1] << 8) | (sigR[3 * xr + 2] << 16);
            // Each differing bit costs 2: five differing bits give 10. The limit keeps one bad
            // signature from outweighing the log-Sobel term.
            line[i] = static_cast<std::int16_t>(std::min(2 * std::popcount(a ^ b), PixelCost::SIGNATURE_CAP));
        }
    }
    // Four planes of one row each are used here; the vector versions divide the same scratch into
    // twelve.
    std::uint8_t* leftPlane = scratch;
    std::uint8_t* rightPlane = scratch + width;
    std::uint8_t* rightMin = scratch + 2 * width;
    std::uint8_t* rightMax = scratch + 3 * width;
    const std::uint8_t* logL = in.leftLogSobel.ptr<std::uint8_t>(yL);
    const std::uint8_t* logR = in.rightLogSobel.ptr<std::uint8_t>(yR);
    for (int c = 0; c < 3; ++c) {
        for (int x = 0; x < width; ++x) {
            leftPlane[x] = logL[3 * x + c];
            rightPlane[x] = logR[3 * x + c];
        }
        addBTCost(leftPlane, rightPlane, width, minX1, width1, D, minDisparity, cost, rightMin, rightMax);
    }
    // The final cap comes after all three channels have been added; the uncapped sum is small
    // enough for 16 bits.
    for (std::ptrdiff_t j = 0; j < static_cast<std::ptrdiff_t>(width1) * D; ++j)
        cost[j] = std::min(cost[j], static_cast<std::int16_t>(PixelCost::COST_CAP));
}

#if CV_SIMD128
// The same, 16 disparities at a time: the right row's planes are stored in
// reversed column order so that the right pixels X - d of consecutive d are
// consecutive bytes. Byte arithmetic saturates, which keeps min(sum, 30).
void clampedCostLanes(const PixelCostInputs& in, int yL, int yR, int minDisparity, int D, int minX1, int width1,
                      std::int16_t* cost, std::uint8_t* scratch) {
    const int width = in.left.cols;
    // Twelve planes of width bytes: signature, log-Sobel value, range minimum and range maximum,
    // each for three channels.
    std::uint8_t* sigR[3] = {scratch, scratch + width, scratch + 2 * width};
    std::uint8_t* logR[3] = {scratch + 3 * width, scratch + 4 * width, scratch + 5 * width};
    std::uint8_t* minR[3] = {scratch + 6 * width, scratch + 7 * width, scratch + 8 * width};
    std::uint8_t* maxR[3] = {scratch + 9 * width, scratch + 10 * width, scratch + 11 * width};
    const std::uint8_t* sigRow = in.right.ptr<std::uint8_t>(yR);
    const std::uint8_t* logRow = in.rightLogSobel.ptr<std::uint8_t>(yR);
    for (int x = 0; x < width; ++x) {
        // Column x moves to width - 1 - x, so right column X - d is found at width - 1 - X + d,
        // and raising d moves forward in memory.
        const int r = width - 1 - x;
        for (int c = 0; c < 3; ++c) {
            sigR[c][r] = sigRow[3 * x + c];
            const int v = logRow[3 * x + c];
            logR[c][r] = static_cast<std::uint8_t>(v);
            // Same border rule as in addBTCost.
            if (x == width - 1) {
                minR[c][r] = maxR[c][r] = static_cast<std::uint8_t>(v);
                continue;
            }
            const int vl = x > 0 ? (v + logRow[3 * (x - 1) + c]) / 2 : v;
            const int vr = (v + logRow[3 * (x + 1) + c]) / 2;
            minR[c][r] = static_cast<std::uint8_t>(std::min({v, vl, vr}));
            maxR[c][r] = static_cast<std::uint8_t>(std::max({v, vl, vr}));
        }
    }
    const std::uint8_t* sigL = in.left.ptr<std::uint8_t>(yL);
    const std::uint8_t* logL = in.leftLogSobel.ptr<std::uint8_t>(yL);
    const cv::v_uint8x16 signatureCap = cv::v_setall_u8(PixelCost::SIGNATURE_CAP);
    const cv::v_uint8x16 costCap = cv::v_setall_u8(PixelCost::COST_CAP);
    for (int k = 0; k < width1; ++k) {
        const int X = minX1 + k;
        cv::v_uint8x16 a[3], u[3], uMin[3], uMax[3];
        for (int c = 0; c < 3; ++c) {
            a[c] = cv::v_setall_u8(sigL[3 * X + c]);
            const int uc = logL[3 * X + c];
            const int ul = X > 0 ? (uc + logL[3 * (X - 1) + c]) / 2 : uc;
            const int ur = X < width - 1 ? (uc + logL[3 * (X + 1) + c]) / 2 : uc;
            u[c] = cv::v_setall_u8(static_cast<std::uint8_t>(uc));
            uMin[c] = cv::v_setall_u8(static_cast<std::uint8_t>(std::min({uc, ul, ur})));
            uMax[c] = cv::v_setall_u8(static_cast<std::uint8_t>(std::max({uc, ul, ur})));
        }
        std::int16_t* line = cost + static_cast<std::ptrdiff_t>(k) * D;
        for (int i = 0; i < D; i += 16) {
            // With width 640, X = 100, minDisparity 0 and i = 16 this is 555, which holds right
            // column 84 = 100 - 16. As D is a multiple of 16 and X is at least the end of the
            // disparity range, the 16-byte loads stay within their plane.
            const int at = width - 1 - X + minDisparity + i;
            cv::v_uint8x16 bits = cv::v_setzero_u8();
            for (int c = 0; c < 3; ++c)
                bits = bits + cv::v_popcount(a[c] ^ cv::v_load(sigR[c] + at));
            // Three bytes differ in at most 24 bits, so the doubled count of 48 cannot overflow a
            // byte.
            cv::v_uint8x16 total = cv::v_min(bits + bits, signatureCap);
            for (int c = 0; c < 3; ++c) {
                const cv::v_uint8x16 v = cv::v_load(logR[c] + at);
                // Byte differences saturate at zero, which is the max with 0.
                const cv::v_uint8x16 c0 = cv::v_max(u[c] - cv::v_load(maxR[c] + at), cv::v_load(minR[c] + at) - u[c]);
                const cv::v_uint8x16 c1 = cv::v_max(v - uMax[c], uMin[c] - v);
                total = total + cv::v_min(c0, c1);
            }
            total = cv::v_min(total, costCap);
            cv::v_uint16x8 low, high;
            // Widened to the 16-bit layout of the cost array, eight values per store.
            cv::v_expand(total, low, high);
            cv::v_store(line + i, cv::v_reinterpret_as_s16(low));
            cv::v_store(line + i + 8, cv::v_reinterpret_as_s16(high));
        }
    }
}
#endif

// Sky prior, temporal prior, scaling and bias of one cost column's line.
void addPriorsScalar(std::int16_t* line, int D, int minDisparity, int E, int P, bool temporal, int weight) {
    // The sky term favours the smallest disparities: E = 80 adds 1 at the first, 5 at the second
    // and 20 at the others. Indices count from minDisparity, not from disparity 0.
    if (E != 0) {
        for (int i = 0; i < D; ++i)
            line[i] = sat16(line[i] + (i == 0 ? E >> 6 : i == 1 ? E >> 4 : E >> 2));
    }
    // Every disparity except the previous one pays the weight. If P lies outside the searched
    // range they all pay, which leaves their order unchanged.
    if (temporal) {
        for (int i = 0; i < D; ++i)
            if (minDisparity + i != P)
                line[i] = sat16(line[i] + weight);
    }
    // A cost of 12 at d = 20 becomes 12 * 16 + 5 = 197. The bias rises with disparity up to its
    // cap, so among equal costs the nearer-to-zero end of a non-negative range is preferred.
    for (int i = 0; i < D; ++i) {
        const int d = minDisparity + i;
        // Scaled in 32 bits: a 16-bit shift would drop the high bits.
        line[i] = sat16(line[i] * 16 + std::min(d >> 2, PixelCost::BIAS_CAP));
    }
}

#if CV_SIMD128
// The same eight disparities at a time (D a multiple of 8).
void addPriorsLanes(std::int16_t* line, int D, int minDisparity, int E, int P, bool temporal, int weight) {
    const cv::v_int16x8 lane(0, 1, 2, 3, 4, 5, 6, 7);
    // The first block alone contains the two special lanes; later blocks use the uniform sky
    // vector.
    const cv::v_int16x8 skyFirst(static_cast<std::int16_t>(E >> 6), static_cast<std::int16_t>(E >> 4),
                                 static_cast<std::int16_t>(E >> 2), static_cast<std::int16_t>(E >> 2),
                                 static_cast<std::int16_t>(E >> 2), static_cast<std::int16_t>(E >> 2),
                                 static_cast<std::int16_t>(E >> 2), static_cast<std::int16_t>(E >> 2));
    const cv::v_int16x8 sky = cv::v_setall_s16(static_cast<std::int16_t>(E >> 2));
    // Without a temporal prior the weight vector is zero, so the comparison with this placeholder
    // adds nothing.
    const cv::v_int16x8 previous = cv::v_setall_s16(static_cast<std::int16_t>(temporal ? P : -32768));
    const cv::v_int16x8 paid = cv::v_setall_s16(static_cast<std::int16_t>(temporal ? weight : 0));
    const cv::v_int16x8 biasCap = cv::v_setall_s16(PixelCost::BIAS_CAP);
    for (int i = 0; i < D; i += 8) {
        cv::v_int16x8 v = cv::v_load(line + i);
        if (E != 0)
            v = v + (i == 0 ? skyFirst : sky);
        const cv::v_int16x8 d = cv::v_setall_s16(static_cast<std::int16_t>(minDisparity + i)) + lane;
        // The comparison yields all ones or all zeros per lane, which turns the AND into a choice
        // between the weight and nothing.
        v = v + (paid & (d != previous));
        const cv::v_int16x8 bias = cv::v_min(d >> 2, biasCap);
        cv::v_int32x4 v0, v1, b0, b1;
        cv::v_expand(v, v0, v1);
        cv::v_expand(bias, b0, b1);
        // The shift is done in 32 bits and the pack saturates, matching sat16: 3000 * 16 = 48000
        // is stored as 32767.
        cv::v_store(line + i, cv::v_pack((v0 << 4) + b0, (v1 << 4) + b1));
    }
}
#endif

void addPriors(const PixelCostInputs& in, int yL, int minDisparity, int D, int minX1, int width1, std::int16_t* cost,
               const ORV_StereoSGBMParams& params, bool lanes) {
    // The temporal prior needs a previous disparity map with as many elements as the sky prior
    // map; an empty or differently sized one switches it off. It is indexed by the same row and
    // column as the left image.
    const bool temporal = in.prevDisparity.total() == in.priorMap.total() && !in.prevDisparity.empty();
    const std::uint8_t* prior = !in.priorMap.empty() ? in.priorMap.ptr<std::uint8_t>(yL) : nullptr;
    const std::uint8_t* previous = temporal ? in.prevDisparity.ptr<std::uint8_t>(yL) : nullptr;
    // Weights beyond 16 bits saturate rather than wrap.
    const int weight = sat16(params.temporalPriorWeight);
#if CV_SIMD128
    // The limits keep every disparity representable in a 16-bit lane, and the block size of 8 must
    // divide D because there is no tail loop.
    lanes = lanes && D % 8 == 0 && minDisparity >= -32000 && minDisparity + D < 32000;
#else
    lanes = false;
#endif
    for (int k = 0; k < width1; ++k) {
        const int X = minX1 + k;
        std::int16_t* line = cost + static_cast<std::ptrdiff_t>(k) * D;
        // A missing map reads as 0, which adds no sky cost.
        const int E = prior ? prior[X] : 0;
        const int P = previous ? previous[X] : 0;
#if CV_SIMD128
        if (lanes) {
            addPriorsLanes(line, D, minDisparity, E, P, previous != nullptr, weight);
            continue;
        }
#endif
        addPriorsScalar(line, D, minDisparity, E, P, previous != nullptr, weight);
    }
}

#if defined(__x86_64__) || defined(__i386__)
// The right row's planes in reversed column order (see clampedCostLanes).
struct ReversedRight {
    const std::uint8_t* sig[3];
    const std::uint8_t* log[3];
    const std::uint8_t* min[3];
    const std::uint8_t* max[3];
};

// Lays out the same twelve planes as clampedCostLanes and returns pointers into scratch, so they
// are valid until the scratch is overwritten. Doing this once per row lets all cost columns share
// the reversed data.
ReversedRight reverseRightRow(const PixelCostInputs& in, int yR, std::uint8_t* scratch) {
    const int width = in.left.cols;
    std::uint8_t* sigR[3] = {scratch, scratch + width, scratch + 2 * width};
    std::uint8_t* logR[3] = {scratch + 3 * width, scratch + 4 * width, scratch + 5 * width};
    std::uint8_t* minR[3] = {scratch + 6 * width, scratch + 7 * width, scratch + 8 * width};
    std::uint8_t* maxR[3] = {scratch + 9 * width, scratch + 10 * width, scratch + 11 * width};
    const std::uint8_t* sigRow = in.right.ptr<std::uint8_t>(yR);
    const std::uint8_t* logRow = in.rightLogSobel.ptr<std::uint8_t>(yR);
    for (int x = 0; x < width; ++x) {
        const int r = width - 1 - x;
        for (int c = 0; c < 3; ++c) {
            sigR[c][r] = sigRow[3 * x + c];
            const int v = logRow[3 * x + c];
            logR[c][r] = static_cast<std::uint8_t>(v);
            if (x == width - 1) {
                minR[c][r] = maxR[c][r] = static_cast<std::uint8_t>(v);
                continue;
            }
            const int vl = x > 0 ? (v + logRow[3 * (x - 1) + c]) / 2 : v;
            const int vr = (v + logRow[3 * (x + 1) + c]) / 2;
            minR[c][r] = static_cast<std::uint8_t>(std::min({v, vl, vr}));
            maxR[c][r] = static_cast<std::uint8_t>(std::max({v, vl, vr}));
        }
    }
    return {{sigR[0], sigR[1], sigR[2]},
            {logR[0], logR[1], logR[2]},
            {minR[0], minR[1], minR[2]},
            {maxR[0], maxR[1], maxR[2]}};
}

__attribute__((target("avx2"))) __m256i broadcast(int b) { return _mm256_set1_epi8(static_cast<char>(b)); }

__attribute__((target("avx2"))) __m256i load(const std::uint8_t* q) {
    // Unaligned on purpose, since the offset into a plane changes with X.
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(q));
}

// One cost column's constants: the left pixel's signature bytes and
// log-Sobel value with its half-pixel range, per channel.
struct LeftPixel {
    __m256i a[3], u[3], uMin[3], uMax[3];
};

__attribute__((target("avx2"))) LeftPixel leftPixelAt(const std::uint8_t* sigL, const std::uint8_t* logL, int X,
                                                      int width) {
    // At the left and right image edges the missing neighbour is replaced by the pixel itself, so
    // the range extends to one side only.
    LeftPixel p;
    for (int c = 0; c < 3; ++c) {
        p.a[c] = broadcast(sigL[3 * X + c]);
        const int uc = logL[3 * X + c];
        const int ul = X > 0 ? (uc + logL[3 * (X - 1) + c]) / 2 : uc;
        const int ur = X < width - 1 ? (uc + logL[3 * (X + 1) + c]) / 2 : uc;
        p.u[c] = broadcast(uc);
        p.uMin[c] = broadcast(std::min({uc, ul, ur}));
        p.uMax[c] = broadcast(std::max({uc, ul, ur}));
    }
    return p;
}

// The clamped cost of 32 disparities from `at` on in the reversed planes, as bytes.
__attribute__((target("avx2"))) __m256i clampedBlockAvx2(const ReversedRight& r, const LeftPixel& p, int at) {
    const __m256i nibble = _mm256_set1_epi8(0x0f);
    // Bit counts of the values 0 to 15, used because AVX2 has no per-byte population count. The
    // table appears twice since the shuffle looks up within each 128-bit half separately. Byte
    // 0xB5 splits into 5 and 11, with 2 and 3 bits set, making 5.
    const __m256i counts = _mm256_setr_epi8(0, 1, 1, 2, 1, 2, 2, 3, 1, 2, 2, 3, 2, 3, 3, 4, 0, 1, 1, 2, 1, 2, 2, 3, 1,
                                            2, 2, 3, 2, 3, 3, 4);
    __m256i bits = _mm256_setzero_si256();
    for (int c = 0; c < 3; ++c) {
        const __m256i x = _mm256_xor_si256(p.a[c], load(r.sig[c] + at));
        bits = _mm256_add_epi8(bits, _mm256_shuffle_epi8(counts, _mm256_and_si256(x, nibble)));
        // The shift works on 16-bit units and drags bits in from the neighbouring byte; the nibble
        // mask removes them.
        bits = _mm256_add_epi8(bits, _mm256_shuffle_epi8(counts, _mm256_and_si256(_mm256_srli_epi16(x, 4), nibble)));
    }
    __m256i total = _mm256_min_epu8(_mm256_add_epi8(bits, bits), _mm256_set1_epi8(PixelCost::SIGNATURE_CAP));
    for (int c = 0; c < 3; ++c) {
        const __m256i v = load(r.log[c] + at);
        // Byte differences saturate at zero, which is the max with 0.
        const __m256i c0 = _mm256_max_epu8(_mm256_subs_epu8(p.u[c], load(r.max[c] + at)),
                                           _mm256_subs_epu8(load(r.min[c] + at), p.u[c]));
        const __m256i c1 = _mm256_max_epu8(_mm256_subs_epu8(v, p.uMax[c]), _mm256_subs_epu8(p.uMin[c], v));
        // A saturated sum of 255 is still above the cap, so the final minimum is the same as with
        // wider arithmetic.
        total = _mm256_adds_epu8(total, _mm256_min_epu8(c0, c1));
    }
    return _mm256_min_epu8(total, _mm256_set1_epi8(PixelCost::COST_CAP));
}

// One column's priors as addPriorsScalar lays them, for disparities d >= 0
// (biases 0 ... 16): sat16(16 v + b) is the shifted value clamped to
// [-2048, 2047] plus b with saturation, pinned where v lies beyond the clamp.
// The clamped cost (<= 30) and the sky term (<= 63) keep v within the clamp
// unless the temporal weight is below -2048 or above 2047 - 93.
struct ColumnPriors {
    bool sky;
    int E;
    bool temporal;
    int P;
    int weight;

    // The bound matters because 2047 * 16 = 32752 fits in 16 bits, whereas 2048 * 16 does not. The
    // 93 is the largest capped cost plus the largest sky term, 30 + 63.
    bool withinClamp() const { return !temporal || (weight >= -2048 && weight <= 2047 - 93); }
};

__attribute__((target("avx2"), always_inline)) inline __m256i withPriorsAvx2(__m256i v, int i, int minDisparity,
                                                                             const ColumnPriors& priors) {
    // Lane numbers plus minDisparity + i give the disparity of each lane; i must be the block's
    // offset in the whole line, since i == 0 also selects the special sky lanes.
    const __m256i lane = _mm256_setr_epi16(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
    const __m256i d = _mm256_add_epi16(_mm256_set1_epi16(static_cast<std::int16_t>(minDisparity + i)), lane);
    if (priors.sky) {
        const auto q = static_cast<std::int16_t>(priors.E >> 2);
        const __m256i sky = i == 0 ? _mm256_setr_epi16(static_cast<std::int16_t>(priors.E >> 6),
                                                       static_cast<std::int16_t>(priors.E >> 4), q, q, q, q, q, q, q, q,
                                                       q, q, q, q, q, q)
                                   : _mm256_set1_epi16(q);
        v = _mm256_adds_epi16(v, sky);
    }
    if (priors.temporal) {
        const __m256i same = _mm256_cmpeq_epi16(d, _mm256_set1_epi16(static_cast<std::int16_t>(priors.P)));
        v = _mm256_adds_epi16(v,
                              _mm256_andnot_si256(same, _mm256_set1_epi16(static_cast<std::int16_t>(priors.weight))));
    }
    const __m256i bias = _mm256_min_epi16(_mm256_srai_epi16(d, 2), _mm256_set1_epi16(PixelCost::BIAS_CAP));
    // The usual case, where the 16-bit shift cannot lose bits and one saturating add completes the
    // line.
    if (priors.withinClamp())
        return _mm256_adds_epi16(_mm256_slli_epi16(v, 4), bias);
    const __m256i high = _mm256_set1_epi16(2047), low = _mm256_set1_epi16(-2048);
    __m256i out = _mm256_adds_epi16(_mm256_slli_epi16(_mm256_max_epi16(_mm256_min_epi16(v, high), low), 4), bias);
    // Clamping alone is not enough: v = 2100 with bias 3 would give 32752 + 3 = 32755, while the
    // scalar code saturates to 32767. Lanes beyond either limit are therefore overwritten with the
    // extreme value.
    out = _mm256_blendv_epi8(out, _mm256_set1_epi16(32767), _mm256_cmpgt_epi16(v, high));
    return _mm256_blendv_epi8(out, _mm256_set1_epi16(-32768), _mm256_cmpgt_epi16(low, v));
}

// The cost line with its priors, 32 disparities a step (a last 16 in the
// lower half), equal to clampedCostScalar then addPriors. D a multiple of 16,
// 0 <= minDisparity and minDisparity + D < 32000.
__attribute__((target("avx2"))) void costLineAvx2(const PixelCostInputs& in, int yL, int yR, int minDisparity, int D,
                                                  int minX1, int width1, std::int16_t* cost, std::uint8_t* scratch,
                                                  const ORV_StereoSGBMParams& params) {
    // Beyond the twelve planes the scratch needs 15 spare bytes: when D is an odd multiple of 16,
    // the last 32-byte load can reach index width + 14 of the final plane.
    const int width = in.left.cols;
    const ReversedRight right = reverseRightRow(in, yR, scratch);
    const std::uint8_t* sigL = in.left.ptr<std::uint8_t>(yL);
    const std::uint8_t* logL = in.leftLogSobel.ptr<std::uint8_t>(yL);
    // Same conditions as in addPriors, combined with applyPriors because this function handles
    // cost and priors in one pass.
    const bool temporal =
        in.applyPriors && in.prevDisparity.total() == in.priorMap.total() && !in.prevDisparity.empty();
    const std::uint8_t* prior = in.applyPriors && !in.priorMap.empty() ? in.priorMap.ptr<std::uint8_t>(yL) : nullptr;
    const std::uint8_t* previous = temporal ? in.prevDisparity.ptr<std::uint8_t>(yL) : nullptr;
    const int weight = sat16(params.temporalPriorWeight);
    for (int k = 0; k < width1; ++k) {
        const int X = minX1 + k;
        const LeftPixel p = leftPixelAt(sigL, logL, X, width);
        const ColumnPriors priors{prior != nullptr && prior[X] != 0, prior ? prior[X] : 0, temporal,
                                  previous ? previous[X] : 0, weight};
        std::int16_t* line = cost + static_cast<std::ptrdiff_t>(k) * D;
        for (int i = 0; i < D; i += 32) {
            const int at = width - 1 - X + minDisparity + i;
            // A last block of 16 reads on into the next plane of the scratch and keeps its lower half.
            const bool full = i + 32 <= D;
            const __m256i bytes = clampedBlockAvx2(right, p, at);
            __m256i v0 = _mm256_cvtepu8_epi16(_mm256_castsi256_si128(bytes));
            if (in.applyPriors)
                v0 = withPriorsAvx2(v0, i, minDisparity, priors);
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(line + i), v0);
            // With D = 48 the second step covers disparities 32 to 47 and ends here; storing the
            // upper half would overwrite the next column's costs.
            if (!full)
                break;
            __m256i v1 = _mm256_cvtepu8_epi16(_mm256_extracti128_si256(bytes, 1));
            if (in.applyPriors)
                v1 = withPriorsAvx2(v1, i + 16, minDisparity, priors);
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(line + i + 16), v1);
        }
    }
}
#endif

}  // namespace

// Reference path without vector code. maxD is exclusive. Columns whose candidates would leave the
// right image are dropped: for width 640 and disparities 0 ... 63, columns start at 64 and width1
// is 576; for -16 ... 47 they run from 48 to 623, and 623 + 16 is the last right column. The cost
// buffer needs width1 * D entries.
void calcPixelCostScalar(const PixelCostInputs& in, int yL, int yR, int minDisparity, int maxD, std::int16_t* cost,
                         std::uint8_t* scratch, const ORV_StereoSGBMParams& params) {
    const int D = maxD - minDisparity;
    const int minX1 = std::max(maxD, 0);
    const int width1 = in.left.cols + std::min(minDisparity, 0) - minX1;
    // An image narrower than the disparity range has no usable column, and the cost buffer is left
    // untouched.
    if (width1 <= 0)
        return;
    clampedCostScalar(in, yL, yR, minDisparity, D, minX1, width1, cost, scratch);
    if (in.applyPriors)
        addPriors(in, yL, minDisparity, D, minX1, width1, cost, params, false);
}

// Picks the widest usable path. AVX2 needs a processor check at run time, D in multiples of 16 and
// non-negative disparities; it adds the priors itself and returns early. Otherwise the clamped
// cost comes from the 128-bit or the scalar loop, and the priors follow as a separate step.
void calcPixelCost(const PixelCostInputs& in, int yL, int yR, int minDisparity, int maxD, std::int16_t* cost,
                   std::uint8_t* scratch, const ORV_StereoSGBMParams& params) {
    const int D = maxD - minDisparity;
    const int minX1 = std::max(maxD, 0);
    const int width1 = in.left.cols + std::min(minDisparity, 0) - minX1;
    if (width1 <= 0)
        return;
#if defined(__x86_64__) || defined(__i386__)
    // The limit of 32000 keeps disparities within the signed 16-bit lanes that withPriorsAvx2
    // compares and shifts.
    if (SGBM::lanePaths() && D % 16 == 0 && minDisparity >= 0 && minDisparity + D < 32000 && SGBM::hasAvx2()) {
        costLineAvx2(in, yL, yR, minDisparity, D, minX1, width1, cost, scratch, params);
        return;
    }
#endif
#if CV_SIMD128
    if (SGBM::lanePaths() && D % 16 == 0)
        clampedCostLanes(in, yL, yR, minDisparity, D, minX1, width1, cost, scratch);
    else
        clampedCostScalar(in, yL, yR, minDisparity, D, minX1, width1, cost, scratch);
#else
    clampedCostScalar(in, yL, yR, minDisparity, D, minX1, width1, cost, scratch);
#endif
    // The lane flag is only a request: addPriors falls back to the scalar loop when its own limits
    // are not met.
    if (in.applyPriors)
        addPriors(in, yL, minDisparity, D, minX1, width1, cost, params, SGBM::lanePaths());
}

namespace {

// Tolerates a vertical misalignment of one row pair: the left row stays fixed, and each cost
// becomes the minimum of the same-row cost and the two neighbour-row costs plus a margin. The left
// row also selects the priors, so they are identical in all three passes.
void robustPixelCost(const PixelCostInputs& in, int y, int yAbove, int yBelow, int minDisparity, int maxD,
                     std::int16_t* cost, std::int16_t* neighbourCost, std::uint8_t* scratch,
                     const ORV_StereoSGBMParams& params) {
    calcPixelCost(in, y, y, minDisparity, maxD, cost, scratch, params);
    if (!params.overcomeRectificationErr)
        return;
    const int width1 = in.left.cols + std::min(minDisparity, 0) - std::max(maxD, 0);
    // calcPixelCost wrote nothing in this case, so there is nothing to merge.
    if (width1 <= 0)
        return;
    const std::ptrdiff_t count = static_cast<std::ptrdiff_t>(width1) * (maxD - minDisparity);
    for (const int yR : {yAbove, yBelow}) {
        calcPixelCost(in, y, yR, minDisparity, maxD, neighbourCost, scratch, params);
        // The margin is added to finished costs, which are already multiplied by 16 when priors
        // are applied. It makes a neighbouring row win only if it is better by more than that
        // amount.
        for (std::ptrdiff_t j = 0; j < count; ++j)
            cost[j] = std::min(cost[j], sat16(neighbourCost[j] + PixelCost::ROBUST_MARGIN));
    }
}

}  // namespace

void calcPixelCost(const cv::Mat& left, const cv::Mat& right, const cv::Mat& leftLogSobel, const cv::Mat& rightLogSobel,
                   const cv::Mat& priorMap, const cv::Mat& prevDisparity, bool applyPriors, int yL, int yR,
                   int minDisparity, int maxD, std::int16_t* cost, std::uint8_t* scratch,
                   const ORV_StereoSGBMParams& params) {
    // The initialiser follows the member order of PixelCostInputs; swapping two images of the same
    // type would compile without complaint.
    const PixelCostInputs in{left, right, leftLogSobel, rightLogSobel, priorMap, prevDisparity, applyPriors};
    calcPixelCost(in, yL, yR, minDisparity, maxD, cost, scratch, params);
}

// Uses the rows directly above and below, clamped to the image. At y = 0 the row above is row 0
// again, which cannot lower the cost as long as the margin is not negative.
void getRobustPixelCost(const PixelCostInputs& in, int y, int minDisparity, int maxD, std::int16_t* cost,
                        std::int16_t* neighbourCost, std::uint8_t* scratch, const ORV_StereoSGBMParams& params) {
    robustPixelCost(in, y, std::max(y - 1, 0), std::min(y + 1, in.right.rows - 1), minDisparity, maxD, cost,
                    neighbourCost, scratch, params);
}

// Here the caller chooses the neighbour rows. They are not clamped, so both must be valid rows of
// the right image.
void getRobustPixelCost(const cv::Mat& left, const cv::Mat& right, const cv::Mat& leftLogSobel,
                        const cv::Mat& rightLogSobel, const cv::Mat& priorMap, const cv::Mat& prevDisparity,
                        bool applyPriors, int y, int yAbove, int yBelow, int minDisparity, int maxD, std::int16_t* cost,
                        std::int16_t* neighbourCost, std::uint8_t* scratch, const ORV_StereoSGBMParams& params) {
    const PixelCostInputs in{left, right, leftLogSobel, rightLogSobel, priorMap, prevDisparity, applyPriors};
    robustPixelCost(in, y, yAbove, yBelow, minDisparity, maxD, cost, neighbourCost, scratch, params);
}

// Finds where a full matching block sees both views at each disparity in the range. Unlike in
// calcPixelCost, maxD is inclusive here. Two 640 x 480 regions at the origin with disparities 0
// ... 63 and block size 5 give x from 65 to 638 and y from 2 to 478, so the result is 573 x 476 at
// (65, 2).
cv::Rect getValidDisparityROI(cv::Rect roi1, cv::Rect roi2, int minDisparity, int numberOfDisparities, int blockSize) {
    const int SW2 = blockSize / 2;
    const int maxD = minDisparity + numberOfDisparities - 1;
    const int xmin = std::max(roi1.x, roi2.x + maxD) + SW2;
    const int xmax = std::min(roi1.x + roi1.width, roi2.x + roi2.width - minDisparity) - SW2;
    const int ymin = std::max(roi1.y, roi2.y) + SW2;
    const int ymax = std::min(roi1.y + roi1.height, roi2.y + roi2.height) - SW2;
    // Regions that do not overlap enough yield an all-zero rectangle instead of one with negative
    // sides.
    if (xmax - xmin > 0 && ymax - ymin > 0)
        return {xmin, ymin, xmax - xmin, ymax - ymin};
    return {0, 0, 0, 0};
}

}  // namespace ORV_STEREO
