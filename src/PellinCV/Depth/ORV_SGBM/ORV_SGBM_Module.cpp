/*
 * Computes the left and right disparity maps of one pyramid level and reconciles them.
 * ProcessFrame prepares the inputs, then runs ComputeDisparity for the left side, whose minimum
 * helps to bound the right side's range. Inside a pass, disparities are 16-bit sixteenths of a
 * pixel, with -16 for invalid. The results are float pixels, negative on the left and positive on
 * the right, and the opposite sign marks invalid ones. Cross-check, sky fill and coarse overwrite
 * follow in that order on the maps of the shared frame record.
 */
#include "src/PellinCV/Depth/ORV_SGBM/ORV_SGBM_Module.h"

#include <opencv2/core.hpp>
#include <opencv2/core/hal/intrin.hpp>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif
#include <opencv2/imgproc.hpp>

#include <cmath>
#include <stdexcept>

#include "src/PellinCV/Depth/ORVBufferPool.h"
#include "src/PellinCV/Depth/ORVCommonStereoData.h"
#include "src/PellinCV/Depth/ORVDisparityRefinement.h"
#include "src/PellinCV/Depth/ORVJointBilateralFilter.h"
#include "src/PellinCV/Depth/ORVMultiThreadingManager.h"
#include "src/PellinCV/Depth/ORV_SGBM/ORV_SGBMParallelBodies.h"
#include "src/PellinCV/Depth/ORV_SGBM/ORV_SpeckleFilter.h"
#include "src/PellinCV/Depth/StereoLog.h"
#include "src/PellinCV/Depth/StereoParams.h"
#include "src/PellinCV/Depth/StereoTiming.h"
#include "src/PellinCV/Depth/ORVWindowSAD.h"

namespace ORV_STEREO {

using namespace SGBMModule;

namespace {

int R(float v) { return static_cast<int>(v); }

bool nonEmpty(const cv::Mat& m) { return !m.empty() && m.total() > 0; }

#if defined(__x86_64__) || defined(__i386__)
// The sums of absolute differences of the own window against the other
// rows' windows at base + 3 m, m = 0 ... 2 REACH, each the smallest over the
// three rows: two windows a 256-bit sum, the totals compared as 16-bit words.
__attribute__((target("avx2"))) void searchWindowSadsAvx2(const std::uint8_t* window,
                                                          const std::uint8_t* const (&others)[3], int base,
                                                          int (&sads)[2 * Refinement::REACH + 1]) {
    // The own window is repeated in both 128-bit lanes, so one instruction compares it with two
    // neighbouring search positions.
    const __m256i own = _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(window)));
    alignas(32) std::uint16_t words[16];
    for (int m = 0; m <= 2 * Refinement::REACH; m += 2) {
        // The number of positions, 2 REACH + 1, is odd, so the last one has no partner; loading p
        // + 3 there would read a window beyond the last search position.
        const bool pair = m + 1 <= 2 * Refinement::REACH;
        // All ones is 65535, above the largest possible sum of 16 * 255 = 4080, so the first row's
        // total replaces it.
        __m256i best = _mm256_set1_epi16(-1);
        for (const std::uint8_t* other : others) {
            const std::uint8_t* p = other + base + 3 * m;
            const __m256i first = _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
            const __m256i windows =
                pair ? _mm256_inserti128_si256(first, _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 3)), 1)
                     : _mm256_inserti128_si256(first, _mm_setzero_si128(), 1);
            const __m256i halves = _mm256_sad_epu8(windows, own);
            // The instruction leaves two 8-byte sums in each lane. Shifting by 8 bytes and adding
            // puts the lane's total in its lowest 16-bit word, which is why words 0 and 8 are read
            // below.
            best = _mm256_min_epu16(best, _mm256_add_epi64(halves, _mm256_srli_si256(halves, 8)));
        }
        _mm256_store_si256(reinterpret_cast<__m256i*>(words), best);
        sads[m] = words[0];
        if (pair)
            sads[m + 1] = words[8];
    }
}
#endif

// A pooled copy of `source` (flipped about both axes when asked) padded with
// `left` and `right` columns.
void padInto(PooledMat& buffer, ORVBufferPool& pool, const cv::Mat& source, bool flip, int left, int right,
             int border) {
    createPooledMatOfSize(buffer, pool, cv::Size(source.cols + left + right, source.rows), source.type());
    // The flip comes before the padding, so `left` and `right` refer to the turned image.
    if (flip) {
        PooledMat flipped;
        createPooledMatOfSize(flipped, pool, source.size(), source.type());
        cv::flip(source, flipped, -1);
        cv::copyMakeBorder(flipped, buffer, 0, 0, left, right, border);
        releasePooledMat(flipped);
    } else {
        cv::copyMakeBorder(source, buffer, 0, 0, left, right, border);
    }
}

}  // namespace

namespace SGBMRanges {

namespace {
// The lower bound is applied last, so minRange wins if it exceeds maxDisparity.
int bounded(int range, int maxDisparity, int minRange) { return std::max(std::min(range, maxDisparity), minRange); }
}  // namespace

int fromPriorMaximum(double maximum, int maxDisparity, int minRange) {
    // The extra 16 leaves headroom above the prior: a maximum of 40 gives 56 / 16 = 3, so 48 + 16
    // = 64, and a maximum of 0 gives 32, both before bounding.
    return bounded(16 * ((static_cast<int>(maximum) + 16) / 16) + 16, maxDisparity, minRange);
}

int fromCoarseMinimum(double minimum, int maxDisparity, int minRange) {
    // Left disparities are negative and one coarse pixel is two pixels here, hence the factor -2:
    // a minimum of -20.3 becomes 40 and then a range of 64.
    const int x = static_cast<int>(static_cast<float>(-2.0 * minimum));
    return bounded(16 * ((x + 16) / 16) + 16, maxDisparity, minRange);
}

int rightRange(double leftMinimum, int leftRange, int maxDisparity, int minRange) {
    // With a minimum of exactly zero the left range is returned as it is, without the bounds.
    if (leftMinimum == 0.0)
        return leftRange;
    // For a left minimum of -40.2, v is 41 and the range 32 + 16 = 48. The left range caps it
    // before the final bounds.
    const int v = static_cast<int>(std::lround(1.0 - leftMinimum));
    return bounded(std::min(16 * (v / 16) + 16, leftRange), maxDisparity, minRange);
}

}  // namespace SGBMRanges

std::vector<int> speckleSizeTableOf(int maxDisparity) {
    std::vector<int> table;
    // Integer division keeps the size at 27 up to d = 30 and lets it grow to 48 at d = 49. From 50
    // on it equals d, up to the limit of 100. A negative maxDisparity gives an empty table.
    for (int d = 0; d <= maxDisparity; ++d) {
        if (d < 50)
            table.push_back(std::max((45 * d - 450) / 40, 22) + 5);
        else
            table.push_back(std::min(d, 100));
    }
    return table;
}

void markJointInvalidRows(const cv::Mat& left, const cv::Mat& right, cv::Mat& leftMask, cv::Mat& rightMask, float ratio,
                          float minimum, int begin, int end) {
    const int width = left.cols;
    // A partner outside the row has nothing to agree with: invalid.
    const auto mark = [&](const float* partnerRow, float d, int x, float tolerance) {
        // The signed disparity leads straight to the partner's column: -20.4 at column 100 rounds
        // to -20 and gives column 80.
        const int k = static_cast<int>(std::roundf(d));
        const long partner = static_cast<long>(x) + k;
        if (partner < 0 || partner >= width)
            return !std::isnan(d);
        // The two sides carry opposite signs, so agreeing disparities cancel. With ratio 0.1 and
        // minimum 1, left -20.4 against right 21 leaves 0.6, within the tolerance of 2.04, and the
        // pixel is not marked.
        const float e = std::fabs(partnerRow[partner] + d);
        return e > std::max(minimum, tolerance);
    };
    // A row's result depends on that row of the maps and masks alone, so separate row ranges can
    // run in parallel, provided nothing changes the maps meanwhile.
    for (int y = begin; y < end; ++y) {
        const float* l = left.ptr<float>(y);
        const float* r = right.ptr<float>(y);
        std::uint8_t* lm = leftMask.ptr<std::uint8_t>(y);
        std::uint8_t* rm = rightMask.ptr<std::uint8_t>(y);
        for (int x = 0; x < width; ++x) {
            // Negating the left value makes its tolerance positive. The invalid value 1 gives a
            // negative tolerance instead, so the minimum applies to it.
            lm[x] = lm[x] == 255 || mark(r, l[x], x, -l[x] * ratio) ? 255 : 0;
            rm[x] = rm[x] == 255 || mark(l, r[x], x, r[x] * ratio) ? 255 : 0;
        }
    }
}

void fillFarSky(const cv::Mat& sky, cv::Mat& map, cv::Mat& mask, double zero, cv::Mat& scratch) {
    // The masked copy writes only the marked pixels, so without this clearing old buffer contents
    // could pass the threshold as sky.
    scratch.setTo(0);
    sky.copyTo(scratch, mask);
    // The comparison is strict: a sky value of 50 stays inconsistent, while 51 is filled.
    cv::threshold(scratch, scratch, FAR_SKY, 255, cv::THRESH_BINARY);
    map.setTo(zero, scratch);
    mask.setTo(0, scratch);
}

void refineSubPixelRows(cv::Mat& disparity, const cv::Mat& ownLogSobel, const cv::Mat& otherLogSobel, bool rightSide,
                        int begin, int end) {
    const int cols = disparity.cols;
    // The column loop leaves out two columns at each end, so it needs at least five.
    if (cols < 5)
        return;
    const int ownWidth = ownLogSobel.cols;
    const int rowBytes = ownWidth * WindowSAD::CHANNELS;
    const bool lanes = SGBM::lanePaths();
    [[maybe_unused]] const bool wide = lanes && SGBM::hasAvx2();
    // Holds the offset of the last handled pixel, the horizontal neighbour in the cost below. It
    // is not reset at the start of a row, so the result depends on the rows and columns being
    // visited in this order.
    int f = 0;
    for (int i = begin; i < end; ++i) {
        // Neighbour rows are clamped to the given range, not to the map, so a stripe does not read
        // disparities another stripe is writing. Rows at a stripe border therefore see fewer
        // neighbours, and the result can vary with the split.
        const int prev = std::max(i - 1, begin);
        const int next = std::min(i + 1, end - 1);
        std::int16_t* row = disparity.ptr<std::int16_t>(i);
        // This row has already been refined, except at `begin`, where it is the current row itself
        // and supplies the value not yet refined.
        const std::int16_t* above = disparity.ptr<std::int16_t>(prev);
        const std::uint8_t* own = ownLogSobel.ptr<std::uint8_t>(i);
        // Comparing with three rows and keeping the smallest sum lets a window match one row
        // higher or lower, so a vertical shift of one row between the images need not raise the
        // cost.
        const std::uint8_t* others[3] = {otherLogSobel.ptr<std::uint8_t>(prev), otherLogSobel.ptr<std::uint8_t>(i),
                                         otherLogSobel.ptr<std::uint8_t>(next)};
        for (int j = 2; j <= cols - 3; ++j) {
            const int x = 4 * j;
            const int d = row[j];
            // Invalid pixels are left alone, and f keeps the offset of the last handled one.
            if (d < 0)
                continue;
            // Sixteenths of a map pixel become whole columns of log-Sobel maps four times as wide:
            // d = 83 gives 85 >> 2 = 21. The left side negates it because its partner lies at a
            // lower column.
            const int o = rightSide ? (d + 2) >> 2 : -((d + 2) >> 2);
            const int u = (above[j] + 2) >> 2;
            // Even the candidate nearest the row's interior would be at or beyond the edge, so the
            // matched value stays and only f moves on.
            if (rightSide ? x + o - 4 >= ownWidth - 1 : x + o + 4 <= 0) {
                f = o;
                continue;
            }
            QuarterPixelSearch search;
            // Each column has three interleaved bytes, and the window starts two bytes before
            // column x. As x is at least 8 here, only the right end needs a check.
            const int aStart = 3 * x - 2;
#if CV_SIMD128
            // Windows inside their rows are the lane sum of windowSAD, taken here without the call.
            const bool ownInside = lanes && aStart + WindowSAD::BYTES <= rowBytes;
            const cv::v_uint8x16 window = ownInside ? cv::v_load(own + aStart) : cv::v_setzero_u8();
#endif
            // With the whole search span inside the rows, all its sums at once.
            const int base = 3 * (x + o - Refinement::REACH) - 2;
            int sads[2 * Refinement::REACH + 1];
            bool allSums = false;
#if defined(__x86_64__) || defined(__i386__)
            // The last candidate starts 6 REACH bytes after the first, so testing the first start
            // and the last end covers the windows between them. Near the row's ends the sums are
            // taken one candidate at a time.
            allSums = wide && aStart + WindowSAD::BYTES <= rowBytes && base >= 0 &&
                      base + 6 * Refinement::REACH + WindowSAD::BYTES <= rowBytes;
            if (allSums)
                searchWindowSadsAvx2(own + aStart, others, base, sads);
#endif
            for (int step = 0; step <= 2 * Refinement::REACH; ++step) {
                // Both sides walk from the smaller disparity to the larger, that is, towards the
                // edge their partners can run off. The break below can then end the search without
                // missing candidates farther inside.
                const int k = rightSide ? step - Refinement::REACH : Refinement::REACH - step;
                const int c = o + k;
                // u is taken without the side's sign while c is negative on the left, so there the
                // sum is the distance between them.
                const int t = rightSide ? std::abs(c - u) : std::abs(u + c);
                const int bStart = 3 * (x + c) - 2;
                int sad = Refinement::NO_COST;
                if (allSums) {
                    // The sums were stored from k = -REACH upwards, which on the left side is the
                    // reverse of the `step` order.
                    sad = sads[k + Refinement::REACH];
                } else
#if CV_SIMD128
                    if (ownInside && bStart >= 0 && bStart + WindowSAD::BYTES <= rowBytes) {
                    for (const std::uint8_t* other : others)
                        sad = std::min(sad, static_cast<int>(cv::v_reduce_sad(window, cv::v_load(other + bStart))));
                } else
#endif
                {
                    for (const std::uint8_t* other : others)
                        sad = std::min(sad, windowSAD(own, aStart, other, bStart, rowBytes));
                }
                // The cost penalises the distance from the matched value, from the last handled
                // pixel and from the row above. On the left with o = -21, f = -20, u = 21 and k =
                // 1, c is -20 and the three distances are 1, 0 and 1.
                search.offer(Refinement::SMOOTHNESS * (std::abs(k) + std::abs(c - f) + t) + sad, k);
                if (rightSide ? !(x + o + k + 1 < ownWidth - 1) : !(x + o + k >= 2))
                    break;
            }
            const int refined = o + search.offset;
            // A refinement that would flip the disparity's sign is refused, and the matched value
            // then stays in the map. An accepted offset of 21 goes back to sixteenths as 84.
            if (search.accepts(Refinement::REACH - 1) && (rightSide ? refined >= 0 : refined <= 0)) {
                // Narrowed first: a value past the 16-bit range that wraps negative is stored as 0.
                const auto stored = static_cast<std::int16_t>(4 * std::abs(refined));
                row[j] = std::max<std::int16_t>(stored, 0);
                f = refined;
            } else {
                f = o;
            }
        }
    }
}

void fillSkippedRows(cv::Mat& v) {
    for (int i = 1; i < v.rows - 1; i += 2) {
        const std::int16_t* a = v.ptr<std::int16_t>(i - 1);
        const std::int16_t* b = v.ptr<std::int16_t>(i + 1);
        std::int16_t* out = v.ptr<std::int16_t>(i);
        for (int x = 0; x < v.cols; ++x) {
            // Averaging an invalid neighbour would invent a disparity: -16 and 80 would give 32.
            // One valid neighbour is copied instead, and with two invalid ones the pixel becomes
            // invalid as well.
            if (b[x] == INVALID)
                out[x] = a[x];
            else if (a[x] == INVALID)
                out[x] = b[x];
            else
                out[x] = static_cast<std::int16_t>((a[x] + b[x]) / 2);
        }
    }
    // The last row has no row below, so it takes the row before it. This must follow the loop,
    // which may have just filled that row: of 5 rows, row 4 copies row 3.
    if (v.rows >= 2)
        v.row(v.rows - 2).copyTo(v.row(v.rows - 1));
}

ORV_SGBM_Module::ORV_SGBM_Module(std::string name, int level, int reservedInt, int maxDisparity)
    : ORVModule(std::move(name)), level(level), reservedInt(reservedInt) {
    // ProcessFrame uses the level as an index into the record's per-level arrays, so it is checked
    // here once.
    if (level < 0 || level >= FrameRecord::LEVELS)
        throw std::runtime_error("The matching module works on pyramid levels 0 to 2");
    // The order must match the slot constants of SGBMModule; inserting a value would shift every
    // parameter after it.
    const float defaults[] = {0,  1, 1, 1,  0.1f, 1, 1, 3, 3, 336, 2400, 3, 2, static_cast<float>(maxDisparity),
                              32, 1, 5, 15, 0,    0, 0, 4};
    std::copy(std::begin(defaults), std::end(defaults), m_params);
    if (maxDisparity >= 0)
        speckleSizeTable = speckleSizeTableOf(maxDisparity);
}

ORV_SGBM_Module::~ORV_SGBM_Module() = default;

// The cast is unchecked, so m_pCommonData must point to an ORVCommonStereoData. ProcessFrame sets
// it before its first use of the record.
ORVCommonStereoData& ORV_SGBM_Module::record() const { return *static_cast<ORVCommonStereoData*>(m_pCommonData); }

bool ORV_SGBM_Module::SetParam(int id, const void* value) {
    int slot = -1;
    switch (id) {
        case StereoParams::DevModeEnable: slot = DEV_MODE; break;
        case StereoParams::EnableTemporalStabilization: slot = TEMPORAL; break;
        case StereoParams::TemporalStabilizationWeight: slot = TEMPORAL_WEIGHT; break;
        case StereoParams::RobustSGBMEnable: slot = ROBUST; break;
        case StereoParams::MonochromeEnable: slot = MONOCHROME; break;
        case StereoParams::SGBMBlkWidth: slot = BLOCK_WIDTH; break;
        case StereoParams::SGBMBlkHeight: slot = BLOCK_HEIGHT; break;
        case StereoParams::SGBMSkipLines: slot = SKIP_LINES; break;
        case StereoParams::SGBMNumStrips: slot = NUM_STRIPS; break;
        default: return false;
    }
    // The value is read as a double even for switches and counts, so callers must pass a pointer
    // to one. Block size, robust mode, line skipping and strip count reach the matcher through
    // InitializeSGBM, which ProcessFrame calls only while no matcher exists. The temporal switch
    // and weight are read on each frame.
    m_params[slot] = static_cast<float>(*static_cast<const double*>(value));
    logParameterLine(m_name, id, m_params[slot]);
    return true;
}

void ORV_SGBM_Module::InitializeSGBM() {
    if (m_params[MONOCHROME] > 0.5f)
        throw std::runtime_error("Monochrome SGBM is not supported (requires QUOR_OS=1)");
    const int D = R(m_params[MAX_DISPARITY]);
    const int w = R(m_params[BLOCK_WIDTH]);
    const int h = R(m_params[BLOCK_HEIGHT]);
    const float area = static_cast<float>(w * h);
    // Both penalties grow with the block area: the default 3 x 3 block gives P1 = 336 * 9 = 3024
    // and P2 = 2400 * 9 = 21600.
    const int P1 = R(m_params[P1_PER_PIXEL] * area);
    const int P2 = R(area * m_params[P2_PER_PIXEL]);
    const bool robust = m_params[ROBUST] > 0.5f;
    const bool skipLines = m_params[SKIP_LINES] > 0.5f;
    if (stereoLogAdmits(logDEBUG1)) {
        STEREO_LOG(logDEBUG1) << "Init SGBM with:";
        STEREO_LOG(logDEBUG1) << "MaxDisparity=" << D;
        STEREO_LOG(logDEBUG1) << "BlockWidth=" << w;
        STEREO_LOG(logDEBUG1) << "BlockHeight=" << h;
        STEREO_LOG(logDEBUG1) << "P1=" << P1;
        STEREO_LOG(logDEBUG1) << "P2=" << P2;
        STEREO_LOG(logDEBUG1) << "temporalPriorWeight=" << R(m_params[TEMPORAL_WEIGHT]);
        STEREO_LOG(logDEBUG1) << "UniquenessRatio=" << R(m_params[UNIQUENESS]);
        STEREO_LOG(logDEBUG1) << "OvercomeRectificationErr=" << (robust ? 1 : 0);
        STEREO_LOG(logDEBUG1) << "UseMonochrome=" << 0;
        STEREO_LOG(logDEBUG1) << "SkipLines=" << (skipLines ? 1 : 0);
        STEREO_LOG(logDEBUG1) << "NumStrips=" << R(m_params[NUM_STRIPS]);
    }
    // The matcher is given the record's pool, so the record must be set before this method runs.
    auto matcher = std::make_unique<ORV_StereoSGBM>(&record().m_bufferPool);
    ORV_StereoSGBMParams& p = matcher->params;
    p.minDisparity = 0;
    // This is only a starting value: ComputeDisparity sets the range and the prior weight anew for
    // each pass.
    p.numDisparities = D;
    p.blockWidth = w;
    p.blockHeight = h;
    p.uniquenessRatio = R(m_params[UNIQUENESS]);
    p.P1 = P1;
    p.P2 = P2;
    p.disp12MaxDiff = 0;
    p.mode = 2;
    p.temporalPriorWeight = R(m_params[TEMPORAL_WEIGHT]);
    p.overcomeRectificationErr = robust;
    p.useMonochrome = false;
    p.skipLines = skipLines;
    p.numStrips = R(m_params[NUM_STRIPS]);
    sgbm = std::move(matcher);
}

void ORV_SGBM_Module::ComputeDisparity(cv::Mat& refImage, cv::Mat& otherImage, cv::Mat& refEdgeness,
                                       cv::Mat& otherEdgeness, cv::Mat& refLogSobel, cv::Mat& otherLogSobel,
                                       cv::Mat& skyMask, cv::Mat& prior, bool applyPriors, cv::Mat& disparity,
                                       cv::Mat& invalidMask, bool rightSide, int numDisparities, bool subPixel,
                                       int priorWeight) {
    ORVCommonStereoData& d = record();
    ORVBufferPool& pool = d.m_bufferPool;
    const int D = numDisparities;
    if (!nonEmpty(skyMask)) {
        skyMask.create(refImage.rows, refImage.cols, CV_8UC1);
        skyMask.setTo(0);
    }
    sgbm->params.numDisparities = D;
    sgbm->params.temporalPriorWeight = priorWeight;
    sgbm->lutsValid = false;
    // With 322 columns and D = 64 the sum 386 is 2 above a multiple of 16, so K is 14 and the
    // padded width 400.
    const int K = passPadding(refImage.cols, D);

    PooledMat ref, other, sky, priorPad, refLog, otherLog, refEdge, otherEdge, output;
    const int replicate = cv::BORDER_REPLICATE;
    // Left partners lie at lower columns, right partners at higher ones. Turning the right pass by
    // 180 degrees reverses this, so the matcher can search in the same direction for both sides.
    // Each input has to be turned alike, or the pixels would no longer correspond.
    const bool turned = rightSide && flipBothAxes();
    // The D columns on the left give even the first image column candidates over the whole range.
    // BORDER_ISOLATED keeps the padding to the matrix's own pixels when it is a view into a larger
    // image.
    padInto(ref, pool, refImage, turned, D, K, replicate | cv::BORDER_ISOLATED);
    padInto(other, pool, otherImage, turned, D, K, replicate | cv::BORDER_ISOLATED);
    padInto(sky, pool, skyMask, turned, D, K, replicate);
    if (nonEmpty(prior))
        padInto(priorPad, pool, prior, turned, D, K, replicate);
    padInto(refLog, pool, refLogSobel, turned, D, K, replicate);
    padInto(otherLog, pool, otherLogSobel, turned, D, K, replicate);
    padInto(refEdge, pool, refEdgeness, turned, D, K, replicate);
    padInto(otherEdge, pool, otherEdgeness, turned, D, K, replicate);
    createPooledMatOfSize(output, pool, cv::Size(refLogSobel.cols + D + K, refLogSobel.rows), CV_16S);

    const cv::Mat noPrior;
    sgbm->compute(ref, other, refEdge, otherEdge, refLog, otherLog, sky, nonEmpty(prior) ? priorPad : noPrior,
                  applyPriors, output);
    // A view of `output` without the padding: the steps below change the pooled matrix itself,
    // which must therefore stay alive until the bilateral filter is done.
    cv::Mat v = output.colRange(D, D + refLogSobel.cols);
    const int edge = std::min(EDGE_COLUMNS, v.cols);
    v.colRange(0, edge).setTo(INVALID);
    v.colRange(v.cols - edge, v.cols).setTo(INVALID);
    // Filling must come before the turn back, because the skipped rows are the odd ones in the
    // matcher's orientation: of 6 rows, row 1 ends up as row 4.
    if (sgbm->params.skipLines)
        fillSkippedRows(v);
    if (turned) {
        PooledMat back;
        createPooledMatOfSize(back, pool, v.size(), CV_16S);
        cv::flip(v, back, -1);
        // The size and type already agree, so the copy lands in the view instead of a new matrix.
        back.copyTo(v);
        releasePooledMat(back);
    }
    // Only maps narrower than the record's log-Sobel maps are refined. Those maps are not turned,
    // so this step has to follow the turn back.
    if (subPixel && refLogSobel.cols < d.m_leftLogSobel.cols) {
        if (d.m_leftLogSobel.channels() == 1)
            throw std::runtime_error("Monochrome smashed Sobel map is supported only for QUOR_OS=1");
        StereoTimer timer;
        const int n = ORVMultiThreadingManager::m_numThreads.load();
        const ComputeSubPixelDisparityParallel body(n, d, v, rightSide);
        cv::parallel_for_(body.stripes(), body);
        timer.log("Computing sub-pixel disparity");
    }
    SpeckleRemoval(v);
    // The mask is taken after the speckle filter has changed the map and before the guide value
    // below replaces -16.
    cv::compare(v, INVALID, invalidMask, cv::CMP_EQ);
    // A value of 84 becomes -5.25 on the left and 5.25 on the right. The invalid -16 becomes 1 or
    // -1, the same values ProcessFrame writes after the cross-check.
    v.convertTo(disparity, CV_32F, rightSide ? 1.0 / 16.0 : -1.0 / 16.0);
    // From here on v serves only as the filter's guide. 32000 is thousands of range sigmas away
    // from valid disparities, so valid and invalid pixels hardly blend.
    v.setTo(rightSide ? -LEFT_GUIDE_INVALID : LEFT_GUIDE_INVALID, invalidMask);
    StereoTimer timer;
    ORVJointBilateralFilter(v, disparity, disparity, 1, BILATERAL_RANGE_SIGMA, 1.0, cv::BORDER_REFLECT_101, &pool);
    timer.log("bilateral");
    for (PooledMat* m : {&ref, &other, &sky, &priorPad, &refLog, &otherLog, &refEdge, &otherEdge, &output})
        releasePooledMat(*m);
}

void ORV_SGBM_Module::SpeckleRemoval(cv::Mat& disparity) {
    StereoTimer timer;
    PooledMat buffer;
    createPooledMat(buffer, record().m_bufferPool, 1, static_cast<int>(9 * disparity.total()), CV_8U);
    ORV_filterSpeckles(disparity, -1.0, speckleSizeTable, 2.0, 16, buffer);
    timer.log("Speckle filtering");
    releasePooledMat(buffer);
}

void ORV_SGBM_Module::MarkJointInvalids(const cv::Mat& left, const cv::Mat& right, cv::Mat& leftMask,
                                        cv::Mat& rightMask, float ratio) {
    // Checks the whole map on the calling thread, whereas ProcessFrame spreads the same check over
    // stripes.
    markJointInvalidRows(left, right, leftMask, rightMask, ratio, m_params[CROSS_CHECK_MIN], 0, left.rows);
}

bool ORV_SGBM_Module::ProcessFrame(ORVCommonData* data) {
    m_pCommonData = data;
    ORVCommonStereoData& d = record();
    ORVBufferPool& pool = d.m_bufferPool;
    if (!sgbm)
        InitializeSGBM();
    const int L = level;
    cv::Mat leftSignature = d.m_leftSignatureA[L], rightSignature = d.m_rightSignatureA[L];
    const cv::Size size = d.m_leftPyramid[L].size();
    PooledMat leftLog, rightLog, leftEdge, rightEdge;
    createPooledMatOfSize(leftLog, pool, size, CV_8UC3);
    createPooledMatOfSize(rightLog, pool, size, CV_8UC3);
    createPooledMatOfSize(leftEdge, pool, size, CV_8UC1);
    createPooledMatOfSize(rightEdge, pool, size, CV_8UC1);
    if (m_params[MONOCHROME] > 0.5f)
        throw std::runtime_error("Monochrome mode currently implemented only for QUOR_OS=1");
    StereoTimer timer;
    sgbmInputs.precomputeSGBMinputs(pool, R(m_params[LOG_SOBEL_THRESHOLD]), d.m_leftPyramid[L], d.m_rightPyramid[L],
                                    leftLog, rightLog, leftEdge, rightEdge);
    timer.log("Pre-compute inputs to SGBM");

    PooledMat leftRangeMask, rightRangeMask;
    createPooledMatOfSize(leftRangeMask, pool, leftLog.size(), CV_8UC1);
    createPooledMatOfSize(rightRangeMask, pool, rightLog.size(), CV_8UC1);
    // Priors are resized to the sky masks: a missing mask is the zero mask of the level.
    for (cv::Mat* sky : {&d.m_leftSkyMask[L], &d.m_rightSkyMask[L]}) {
        if (!nonEmpty(*sky)) {
            sky->create(leftSignature.rows, leftSignature.cols, CV_8UC1);
            sky->setTo(0);
        }
    }
    cv::Mat& SL = d.m_leftSkyMask[L];
    cv::Mat& SR = d.m_rightSkyMask[L];
    // Level 2 is the coarsest, so it can only use earlier maps of its own level as a prior.
    const bool hasCoarse = L + 1 <= 2;
    const int maxDisparity = R(m_params[MAX_DISPARITY]);
    const int minRange = R(m_params[MIN_RANGE]);
    const bool temporal = m_params[TEMPORAL] != 0.0f;

    // Left pass.
    int weight = 0;
    cv::Mat leftPrior;
    // Without a usable map in the record the prior stays empty, its weight 0, and the full range
    // is searched.
    int RL = maxDisparity;
    bool leftCoarse = false, rightCoarse = false;
    PooledMat P, compareScratch, convertScratch;
    createPooledMatOfSize(P, pool, SL.size(), CV_8UC1);
    if (temporal) {
        // A coarser map takes precedence over this level's earlier ones. It is read from the
        // record, so the coarser level has to run first to guide the same frame.
        if (hasCoarse && nonEmpty(d.m_leftDisparity[L + 1])) {
            const cv::Mat& CL = d.m_leftDisparity[L + 1];
            weight = R(m_params[COARSE_WEIGHT]);
            double m = 0.0;
            cv::minMaxLoc(CL, &m, nullptr);
            RL = SGBMRanges::fromCoarseMinimum(m, maxDisparity, minRange);
            createPooledMatOfSize(compareScratch, pool, CL.size(), CV_8UC1);
            // These coarse disparities double to values the search here cannot reach: with a
            // maximum of 192, -96 and below are marked for the overwrite at the end.
            cv::compare(CL, -R(m_params[MAX_DISPARITY] * 0.5f), compareScratch, cv::CMP_LE);
            createPooledMatOfSize(convertScratch, pool, CL.size(), CV_8UC1);
            // The prior is in whole pixels of this level: -20.3 becomes 41, the invalid value 1
            // saturates to 0, and large values stop at 255.
            CL.convertTo(convertScratch, CV_8U, -2.0);
            cv::resize(convertScratch, P, P.size(), 0.0, 0.0, cv::INTER_NEAREST);
            leftPrior = P;
            cv::resize(compareScratch, leftRangeMask, leftRangeMask.size(), 0.0, 0.0, cv::INTER_NEAREST);
            leftCoarse = true;
        } else if (nonEmpty(d.m_leftDisparity[L])) {
            weight = R(m_params[TEMPORAL_WEIGHT]);
            // The level's own map still holds the earlier result at this point, since
            // ComputeDisparity overwrites it only below.
            const cv::Mat& source =
                nonEmpty(d.m_leftPrevDisparity[L]) ? d.m_leftPrevDisparity[L] : d.m_leftDisparity[L];
            source.convertTo(P, CV_8U, -1.0);
            leftPrior = P;
            double M = 0.0;
            cv::minMaxLoc(P, nullptr, &M);
            RL = SGBMRanges::fromPriorMaximum(M, maxDisparity, minRange);
        }
    }
    STEREO_LOG(logDEBUG1) << "Max disparity used for left side=" << RL;
    timer.restart();
    ComputeDisparity(d.m_leftSignatureA[L], d.m_rightSignatureA[L], leftEdge, rightEdge, leftLog, rightLog, SL,
                     leftPrior, true, d.m_leftDisparity[L], d.m_leftInvalidMask, false, RL, true, weight);
    timer.log("ORV_SGBM_Module: Computing left disparity");
    double minL = 0.0;
    // Read before the cross-check writes its invalid values into the map.
    cv::minMaxLoc(d.m_leftDisparity[L], &minL, nullptr);

    // Right pass.
    cv::Mat rightPrior;
    PooledMat P2;
    createPooledMatOfSize(P2, pool, SR.size(), CV_8UC1);
    if (temporal) {
        if (hasCoarse && nonEmpty(d.m_rightDisparity[L + 1])) {
            const cv::Mat& CR = d.m_rightDisparity[L + 1];
            weight = R(m_params[COARSE_WEIGHT]);
            createPooledMatOfSize(compareScratch, pool, CR.size(), CV_8UC1);
            // Right disparities are positive, so the comparison and the scale have the opposite
            // sign from the left pass.
            cv::compare(CR, R(m_params[MAX_DISPARITY] * 0.5f), compareScratch, cv::CMP_GE);
            createPooledMatOfSize(convertScratch, pool, CR.size(), CV_8UC1);
            CR.convertTo(convertScratch, CV_8U, 2.0);
            cv::resize(convertScratch, P2, P2.size(), 0.0, 0.0, cv::INTER_NEAREST);
            rightPrior = P2;
            cv::resize(compareScratch, rightRangeMask, rightRangeMask.size(), 0.0, 0.0, cv::INTER_NEAREST);
            rightCoarse = true;
        } else if (nonEmpty(d.m_rightDisparity[L])) {
            weight = R(m_params[TEMPORAL_WEIGHT]);
            const cv::Mat& source =
                nonEmpty(d.m_rightPrevDisparity[L]) ? d.m_rightPrevDisparity[L] : d.m_rightDisparity[L];
            source.convertTo(P2, CV_8U, 1.0);
            rightPrior = P2;
        }
    }
    const int RR = SGBMRanges::rightRange(minL, RL, maxDisparity, minRange);
    if (minL != 0.0)
        STEREO_LOG(logDEBUG1) << "Max disparity used for right side=" << RR;
    timer.restart();
    ComputeDisparity(d.m_rightSignatureB[L], d.m_leftSignatureB[L], rightEdge, leftEdge, rightLog, leftLog, SR,
                     rightPrior, true, d.m_rightDisparity[L], d.m_rightInvalidMask, true, RR, true, weight);
    timer.log("ORV_SGBM_Module: Computing right disparity");

    // Cross-check.
    cv::Mat& DL = d.m_leftDisparity[L];
    cv::Mat& DR = d.m_rightDisparity[L];
    const int n = ORVMultiThreadingManager::m_numThreads.load();
    // The masks already hold the pixels each pass found invalid, and the check adds its own marks
    // to them.
    const MarkJoinInvalidsParallel body(n, DL, DR, &d.m_leftInvalidMask, &d.m_rightInvalidMask,
                                        m_params[CROSS_CHECK_RATIO], m_params[CROSS_CHECK_MIN]);
    cv::parallel_for_(body.stripes(), body);
    // The maps change only once the loop has ended, because the check of either side reads both. A
    // positive left or negative right value cannot be mistaken for a real disparity.
    DL.setTo(1.0, d.m_leftInvalidMask);
    DR.setTo(-1.0, d.m_rightInvalidMask);

    // Far fill: inconsistent sky is at infinity.
    PooledMat far;
    createPooledMatOfSize(far, pool, d.m_leftInvalidMask.size(), CV_8UC1);
    // This replaces the invalid values just written with zero and clears their marks, so it has to
    // come after them. Negative zero keeps the left map's sign.
    fillFarSky(SL, DL, d.m_leftInvalidMask, -0.0, far);
    fillFarSky(SR, DR, d.m_rightInvalidMask, 0.0, far);

    // Coarse overwrite where the coarse level saw beyond half the range.
    const auto overwrite = [&](const cv::Mat& coarse, cv::Mat& map, const cv::Mat& rangeMask) {
        PooledMat up;
        createPooledMatOfSize(up, pool, map.size(), CV_32FC1);
        cv::resize(coarse, up, map.size(), 0.0, 0.0, cv::INTER_LINEAR);
        // Enlarging the map does not rescale its values, which still count coarse pixels: -100 has
        // to become -200.
        up.convertTo(up, -1, 2.0);
        up.copyTo(map, rangeMask);
        releasePooledMat(up);
    };
    // Coming last, the coarse values also replace invalid pixels and sky zeros under the range
    // mask. The invalid masks are not updated for them.
    if (leftCoarse)
        overwrite(d.m_leftDisparity[L + 1], DL, leftRangeMask);
    if (rightCoarse)
        overwrite(d.m_rightDisparity[L + 1], DR, rightRangeMask);

    for (PooledMat* m : {&leftLog, &rightLog, &leftEdge, &rightEdge, &leftRangeMask, &rightRangeMask, &P,
                         &compareScratch, &convertScratch, &P2, &far})
        releasePooledMat(*m);
    return true;
}

}  // namespace ORV_STEREO
