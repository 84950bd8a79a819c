/*
 * Turns a left/right pair of disparity maps into two confidence maps, and uses such maps to refill
 * disparities. The compute entry points differ in Member, morphology element and divisors; each
 * goes through runMember, which checks the maps, builds gradient maps in pooled buffers when
 * needed and runs a ConfidenceBody over stripes of rows. A row is handled twice, once per side
 * with own and other swapped. The update and fill functions use the same stripe pattern and change
 * their map in place. The row functions take raw pointers and check nothing, so the assertions
 * must come first.
 */
#include "src/PellinCV/Depth/ORVConfidence.h"

#include <opencv2/core.hpp>
#include <opencv2/core/hal/intrin.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "src/PellinCV/Depth/ORVBufferPool.h"
#include "src/PellinCV/Depth/ORVMultiThreadingManager.h"
#include "src/PellinCV/Depth/internal/ConfidenceRows.h"

namespace ORV_STEREO {

// Ten squarings raise the base to the power 1024, since 2^10 = 1024; for x = -1 the base is
// 1023/1024. The floor keeps the base positive (1 - 20/1024 is about 0.98): without it, an x below
// -2048 would give a base under -1, and squaring would turn that into a huge value. Positive x is
// not limited.
float expFast(float x) {
    // NaN takes the floor, as the lanes' maximum gives it.
    float v = (x > Confidence::EXP_FLOOR_INPUT ? x : Confidence::EXP_FLOOR_INPUT) / 1024.0f + 1.0f;
    for (int i = 0; i < 10; ++i)
        v *= v;
    return std::max(v, 0.0f);
}

namespace ConfidenceRows {

namespace {

// The matched column of x, or -1 when the match is invalid. Values far
// outside the row are refused before rounding so the integer never overflows.
int leftMatch(float d, int x) {
    // The comparison is negated so that NaN fails it too. With x = 2 the lower limit is -3: d =
    // -2.6 passes, rounds to -3 and gives column -1, which the last line refuses, while minus
    // infinity never reaches lrint.
    if (!(d <= 0.0f) || d < -static_cast<float>(x) - 1.0f)
        return -1;
    const int m = x + static_cast<int>(std::lrint(d));
    return m >= 0 ? m : -1;
}

int rightMatch(float d, int x, int cols) {
    if (!(d >= 0.0f) || d > static_cast<float>(cols))
        return -1;
    const int m = x + static_cast<int>(std::lrint(d));
    // Stops one column short of the row's end: with cols = 640, column 638 is accepted and 639
    // counts as no match. leftMatch has no such limit at column 0.
    return m <= cols - 2 ? m : -1;
}

struct Gathered {
    float otherD = 0.0f;
    float ownGrad = 0.0f;
    float otherGrad = 0.0f;
    bool valid = false;  // false: confidence 0
};

// The samples one pixel reads; a gradient-only pixel without a valid match
// reads the other side's gradient at its own column.
Gathered gather(Member member, const Side& side, int x) {
    Gathered g;
    int m = side.isLeft ? leftMatch(side.own[x], x) : rightMatch(side.own[x], x, side.cols);
    if (m < 0) {
        if (member != Member::GradientOnly)
            return g;
        m = x;
    }
    g.valid = true;
    g.otherD = side.other[m];
    // For WithoutGrads both gradient pointers are null, so they must not be indexed.
    if (member != Member::WithoutGrads) {
        g.ownGrad = side.ownGrad[x];
        g.otherGrad = side.otherGrad[m];
    }
    return g;
}

// The two sides use opposite signs, so agreeing disparities cancel: -12 against +12 adds no error,
// -12 against +10 adds 2 before the division. GradientOnly ignores d, which is why gather may hand
// it an unmatched pixel.
float errorOf(Member member, float d, const Gathered& g, float gradientDivisor, float disparityDivisor) {
    switch (member) {
        case Member::GradientOnly: return (g.ownGrad + g.otherGrad) / gradientDivisor;
        case Member::WithoutGrads: return std::abs(d + g.otherD) / disparityDivisor;
        case Member::Full:
        case Member::XGrad: break;
    }
    float e = std::abs(d + g.otherD) / disparityDivisor + (g.ownGrad + g.otherGrad) / gradientDivisor;
    // Strictly above the threshold: with d = -60, 58 on the other side, gradients 1 and 1 and
    // divisors of 1, the error 2 + 2 = 4 becomes 2, and the confidence rises from about 0.135 to
    // 0.368.
    if (member == Member::XGrad && std::abs(d) > Confidence::XGRAD_DISCOUNT_DISPARITY)
        e *= 0.5f;
    return e;
}

#if CV_SIMD128
// Lane-wise twin of expFast. The two must change together, because a row whose width is not a
// multiple of four uses both.
cv::v_float32x4 expFast32x4(const cv::v_float32x4& x) {
    static const cv::v_float32x4 AllMinus20_32F = cv::v_setall_f32(Confidence::EXP_FLOOR_INPUT);
    static const cv::v_float32x4 AllZeros32F = cv::v_setall_f32(0.0f);
    static const cv::v_float32x4 AllOnes32F = cv::v_setall_f32(1.0f);
    static const cv::v_float32x4 All1024_32F = cv::v_setall_f32(1024.0f);
    cv::v_float32x4 v = cv::v_max(x, AllMinus20_32F) / All1024_32F + AllOnes32F;
    for (int i = 0; i < 10; ++i)
        v = v * v;
    return cv::v_max(v, AllZeros32F);
}
#endif

}  // namespace

void rowScalar(Member member, const Side& side, float gradientDivisor, float disparityDivisor) {
    for (int x = 0; x < side.cols; ++x) {
        const Gathered g = gather(member, side, x);
        side.confidence[x] =
            g.valid ? expFast(-0.5f * errorOf(member, side.own[x], g, gradientDivisor, disparityDivisor)) : 0.0f;
    }
}

// Splits the row into groups of four and a scalar tail: with 10 columns, 0 to 7 go through the
// lanes, 8 and 9 through the last loop. Without SIMD support x stays 0 and the last loop does the
// whole row.
void rowVector(Member member, const Side& side, float gradientDivisor, float disparityDivisor) {
    int x = 0;
#if CV_SIMD128
    const cv::v_float32x4 gd = cv::v_setall_f32(gradientDivisor), dd = cv::v_setall_f32(disparityDivisor);
    const cv::v_float32x4 half = cv::v_setall_f32(0.5f), minusHalf = cv::v_setall_f32(-0.5f);
    const cv::v_float32x4 discountFrom = cv::v_setall_f32(Confidence::XGRAD_DISCOUNT_DISPARITY);
    const cv::v_float32x4 zero = cv::v_setall_f32(0.0f);
    alignas(16) float otherD[4], ownGrad[4], otherGrad[4];
    alignas(16) std::uint32_t valid[4];
    for (; x + 4 <= side.cols; x += 4) {
        // Each pixel's match can lie in a different column, so the samples are collected one by
        // one; only the arithmetic afterwards runs on four lanes.
        for (int k = 0; k < 4; ++k) {
            const Gathered g = gather(member, side, x + k);
            otherD[k] = g.otherD;
            ownGrad[k] = g.ownGrad;
            otherGrad[k] = g.otherGrad;
            // v_select expects a lane to be all ones or all zeros, so a plain 1 would not do.
            valid[k] = g.valid ? 0xFFFFFFFFu : 0u;
        }
        const cv::v_float32x4 d = cv::v_load(side.own + x);
        const cv::v_float32x4 agreement = cv::v_abs(d + cv::v_load_aligned(otherD)) / dd;
        const cv::v_float32x4 gradients = (cv::v_load_aligned(ownGrad) + cv::v_load_aligned(otherGrad)) / gd;
        cv::v_float32x4 e;
        switch (member) {
            case Member::GradientOnly: e = gradients; break;
            case Member::WithoutGrads: e = agreement; break;
            case Member::Full: e = agreement + gradients; break;
            case Member::XGrad:
                e = agreement + gradients;
                e = cv::v_select(cv::v_abs(d) > discountFrom, e * half, e);
                break;
        }
        const cv::v_float32x4 c = expFast32x4(minusHalf * e);
        const cv::v_float32x4 mask = cv::v_reinterpret_as_f32(cv::v_load_aligned(valid));
        // Invalid lanes hold an error computed from zero samples, which could pass for a real
        // confidence; the mask replaces it with 0.
        cv::v_store(side.confidence + x, cv::v_select(mask, c, zero));
    }
#endif
    for (; x < side.cols; ++x) {  // the tail, plainly
        const Gathered g = gather(member, side, x);
        side.confidence[x] =
            g.valid ? expFast(-0.5f * errorOf(member, side.own[x], g, gradientDivisor, disparityDivisor)) : 0.0f;
    }
}

namespace {

void updateRange(const float* a, const float* b, const std::uint8_t* mask, float* conf, int from, int to) {
    for (int x = from; x < to; ++x)
        conf[x] = mask[x] != 0 ? 0.0f : conf[x] * expFast(-2.0f * std::abs(a[x] - b[x]));
}

// The weight falls as confidence grows: conf = 0 gives weight 1 and the filler replaces the
// disparity; conf = 0.1 gives about 0.368, so -10 with filler -20 becomes about -13.7; conf = 1
// leaves only about 0.00004 of the difference.
void fillRange(const float* conf, float* disparity, const float* filler, int from, int to) {
    for (int x = from; x < to; ++x)
        disparity[x] += expFast(-10.0f * conf[x]) * (filler[x] - disparity[x]);
}

}  // namespace

void updateRowScalar(const float* a, const float* b, const std::uint8_t* mask, float* conf, int cols) {
    updateRange(a, b, mask, conf, 0, cols);
}

void updateRowVector(const float* a, const float* b, const std::uint8_t* mask, float* conf, int cols) {
    int x = 0;
#if CV_SIMD128
    const cv::v_float32x4 minusTwo = cv::v_setall_f32(-2.0f), zero = cv::v_setall_f32(0.0f);
    const cv::v_uint32x4 unset = cv::v_setzero_u32();
    for (; x + 4 <= cols; x += 4) {
        const cv::v_float32x4 w = expFast32x4(minusTwo * cv::v_abs(cv::v_load(a + x) - cv::v_load(b + x)));
        // The four mask bytes go in lane by lane: they need not be 4-byte aligned.
        const cv::v_uint32x4 bytes(mask[x], mask[x + 1], mask[x + 2], mask[x + 3]);
        const cv::v_float32x4 masked = cv::v_reinterpret_as_f32(bytes != unset);
        cv::v_store(conf + x, cv::v_select(masked, zero, cv::v_load(conf + x) * w));
    }
#endif
    updateRange(a, b, mask, conf, x, cols);  // the tail, plainly
}

void fillRowScalar(const float* conf, float* disparity, const float* filler, int cols) {
    // Rounds down to whole groups so that both fill paths touch the same columns: 10 / 4 * 4 = 8,
    // and columns 8 and 9 stay as they were.
    fillRange(conf, disparity, filler, 0, cols / 4 * 4);
}

void fillRowVector(const float* conf, float* disparity, const float* filler, int cols) {
#if CV_SIMD128
    const cv::v_float32x4 minusTen = cv::v_setall_f32(-10.0f);
    for (int x = 0; x + 4 <= cols; x += 4) {
        const cv::v_float32x4 d = cv::v_load(disparity + x);
        const cv::v_float32x4 w = expFast32x4(minusTen * cv::v_load(conf + x));
        cv::v_store(disparity + x, d + w * (cv::v_load(filler + x) - d));
    }
#else
    fillRowScalar(conf, disparity, filler, cols);
#endif
}

}  // namespace ConfidenceRows

namespace {

using ConfidenceRows::Member;

// One body per confidence kind (the entry functions below).
template <Member MEMBER>
class ConfidenceBody : public cv::ParallelLoopBody {
public:
    // Keeps references, not copies, so the maps must outlive the body. The stripes are laid out
    // once here, and stripes() and operator() both use that one layout.
    ConfidenceBody(const cv::Mat& left, const cv::Mat& right, const cv::Mat& gradLeft, const cv::Mat& gradRight,
                   cv::Mat& leftConf, cv::Mat& rightConf, float gradientDivisor, float disparityDivisor)
        : m_left(left),
          m_right(right),
          m_gradLeft(gradLeft),
          m_gradRight(gradRight),
          m_leftConf(leftConf),
          m_rightConf(rightConf),
          m_gradientDivisor(gradientDivisor),
          m_disparityDivisor(disparityDivisor),
          m_stripes(left.rows, ORVMultiThreadingManager::m_numThreads) {}

    // The range counts stripes, not rows. Row y reads and writes only row y of the maps, so
    // stripes need no locking and may finish in any order.
    void operator()(const cv::Range& range) const override {
        for (int task = range.start; task < range.end; ++task) {
            const cv::Range rows = m_stripes.rowsOf(task);
            for (int y = rows.start; y < rows.end; ++y)
                row(y);
        }
    }

    int stripes() const { return m_stripes.stripes; }

private:
    void row(int y) const {
        constexpr bool usesGradients = MEMBER != Member::WithoutGrads;
        const float* gl = usesGradients ? m_gradLeft.ptr<float>(y) : nullptr;
        const float* gr = usesGradients ? m_gradRight.ptr<float>(y) : nullptr;
        const int cols = m_left.cols;
        ConfidenceRows::rowVector(
            MEMBER, {m_left.ptr<float>(y), m_right.ptr<float>(y), gl, gr, m_leftConf.ptr<float>(y), cols, true},
            m_gradientDivisor, m_disparityDivisor);
        ConfidenceRows::rowVector(
            MEMBER, {m_right.ptr<float>(y), m_left.ptr<float>(y), gr, gl, m_rightConf.ptr<float>(y), cols, false},
            m_gradientDivisor, m_disparityDivisor);
    }

    const cv::Mat& m_left;
    const cv::Mat& m_right;
    const cv::Mat& m_gradLeft;
    const cv::Mat& m_gradRight;
    cv::Mat& m_leftConf;
    cv::Mat& m_rightConf;
    float m_gradientDivisor;
    float m_disparityDivisor;
    RowStripes m_stripes;
};

using ComputeConfidenceParallel = ConfidenceBody<Member::Full>;
using ComputeConfidenceGradientOnlyParallel = ConfidenceBody<Member::GradientOnly>;
using ComputeConfidenceWithoutGradsParallel = ConfidenceBody<Member::WithoutGrads>;
using ComputeConfidenceWithXGradParallel = ConfidenceBody<Member::XGrad>;

// The confidence maps are written through row pointers and never reallocated, so the caller must
// have sized them like left; a mismatch throws here before any row is touched.
void checkPair(const cv::Mat& left, const cv::Mat& right, const cv::Mat& leftConf, const cv::Mat& rightConf) {
    CV_Assert(left.type() == CV_32FC1 && right.type() == CV_32FC1 && left.size() == right.size());
    CV_Assert(leftConf.type() == CV_32FC1 && rightConf.type() == CV_32FC1);
    CV_Assert(leftConf.size() == left.size() && rightConf.size() == left.size());
}

template <class Body>
void runMember(ORVBufferPool& pool, const cv::Mat& element, cv::Mat& left, cv::Mat& right, cv::Mat& leftConf,
               cv::Mat& rightConf, float gradientDivisor, float disparityDivisor, bool usesGradients) {
    checkPair(left, right, leftConf, rightConf);
    PooledMat gradLeft, gradRight;
    if (usesGradients) {
        createPooledMatOfSize(gradLeft, pool, left.size(), CV_32FC1);
        createPooledMatOfSize(gradRight, pool, left.size(), CV_32FC1);
        // The gradient is the largest minus the smallest value under the element: -10, -10, -12
        // gives 2. The default border value keeps pixels outside the image out of both, so the
        // image edge adds no step of its own. An empty element means a 3x3 rectangle.
        cv::morphologyEx(left, gradLeft, cv::MORPH_GRADIENT, element, cv::Point(-1, -1), 1, cv::BORDER_CONSTANT,
                         cv::morphologyDefaultBorderValue());
        cv::morphologyEx(right, gradRight, cv::MORPH_GRADIENT, element, cv::Point(-1, -1), 1, cv::BORDER_CONSTANT,
                         cv::morphologyDefaultBorderValue());
    }
    const Body body(left, right, gradLeft, gradRight, leftConf, rightConf, gradientDivisor, disparityDivisor);
    // Blocks until the stripes are done, so the gradient maps can go back to the pool right after
    // it.
    cv::parallel_for_(cv::Range(0, body.stripes()), body);
    releasePooledMat(gradLeft);
    releasePooledMat(gradRight);
}

// Scales conf in place, so repeated updates accumulate, and a pixel once set to 0 stays 0.
class ORVUpdateConfidenceParallel : public cv::ParallelLoopBody {
public:
    ORVUpdateConfidenceParallel(const cv::Mat& a, const cv::Mat& b, const cv::Mat& mask, cv::Mat& conf)
        : m_a(a), m_b(b), m_mask(mask), m_conf(conf), m_stripes(conf.rows, ORVMultiThreadingManager::m_numThreads) {}
    void operator()(const cv::Range& range) const override {
        for (int task = range.start; task < range.end; ++task) {
            const cv::Range rows = m_stripes.rowsOf(task);
            for (int y = rows.start; y < rows.end; ++y)
                ConfidenceRows::updateRowVector(m_a.ptr<float>(y), m_b.ptr<float>(y), m_mask.ptr<std::uint8_t>(y),
                                                m_conf.ptr<float>(y), m_conf.cols);
        }
    }
    int stripes() const { return m_stripes.stripes; }

private:
    const cv::Mat& m_a;
    const cv::Mat& m_b;
    const cv::Mat& m_mask;
    cv::Mat& m_conf;
    RowStripes m_stripes;
};

// Changes only the disparity map; a pixel depends on nothing but the same position in the three
// maps.
class ORVFillLowConfidenceParallel : public cv::ParallelLoopBody {
public:
    ORVFillLowConfidenceParallel(const cv::Mat& conf, cv::Mat& disparity, const cv::Mat& filler)
        : m_conf(conf),
          m_disparity(disparity),
          m_filler(filler),
          m_stripes(disparity.rows, ORVMultiThreadingManager::m_numThreads) {}
    void operator()(const cv::Range& range) const override {
        for (int task = range.start; task < range.end; ++task) {
            const cv::Range rows = m_stripes.rowsOf(task);
            for (int y = rows.start; y < rows.end; ++y)
                ConfidenceRows::fillRowVector(m_conf.ptr<float>(y), m_disparity.ptr<float>(y), m_filler.ptr<float>(y),
                                              m_disparity.cols);
        }
    }
    int stripes() const { return m_stripes.stripes; }

private:
    const cv::Mat& m_conf;
    cv::Mat& m_disparity;
    const cv::Mat& m_filler;
    RowStripes m_stripes;
};

}  // namespace

void ComputeConfidence(ORVBufferPool& pool, cv::Mat& left, cv::Mat& right, cv::Mat& leftConf, cv::Mat& rightConf) {
    runMember<ComputeConfidenceParallel>(pool, cv::Mat(), left, right, leftConf, rightConf, 1.0f, 1.0f, true);
}

void ComputeConfidenceGradientOnly(ORVBufferPool& pool, cv::Mat& left, cv::Mat& right, cv::Mat& leftConf,
                                   cv::Mat& rightConf, float divisor) {
    // Built on first use and shared by later calls. The cross sets the middle row and middle
    // column; the rectangle then fills columns 1 to 3, giving rows 0 1 1 1 0, 1 1 1 1 1 and 0 1 1
    // 1 0.
    static const cv::Mat element = [] {
        cv::Mat e = cv::getStructuringElement(cv::MORPH_CROSS, cv::Size(5, 3));
        e(cv::Rect(1, 0, 3, 3)).setTo(1);
        return e;
    }();
    runMember<ComputeConfidenceGradientOnlyParallel>(pool, element, left, right, leftConf, rightConf, divisor, 1.0f,
                                                     true);
}

void ComputeConfidenceWithoutGrads(ORVBufferPool& pool, cv::Mat& left, cv::Mat& right, cv::Mat& leftConf,
                                   cv::Mat& rightConf, float divisor) {
    // The divisor sets how fast confidence falls: with 2, a disagreement of 4 gives an error of 2
    // and a confidence of about 0.368.
    runMember<ComputeConfidenceWithoutGradsParallel>(pool, cv::Mat(), left, right, leftConf, rightConf, 1.0f, divisor,
                                                     false);
}

void ComputeConfidenceWithXGrad(ORVBufferPool& pool, cv::Mat& left, cv::Mat& right, cv::Mat& leftConf,
                                cv::Mat& rightConf) {
    // One row high, so only differences along a row count as gradient; a disparity step between
    // rows adds nothing.
    static const cv::Mat element = cv::getStructuringElement(cv::MORPH_RECT, cv::Size(3, 1));
    runMember<ComputeConfidenceWithXGradParallel>(pool, element, left, right, leftConf, rightConf, 1.0f, 1.0f, true);
}

void UpdateConfidenceBasedOnDiff(const cv::Mat& a, const cv::Mat& b, const cv::Mat& mask, cv::Mat& conf) {
    CV_Assert(conf.type() == CV_32FC1 && a.type() == CV_32FC1 && b.type() == CV_32FC1 && mask.type() == CV_8UC1);
    CV_Assert(a.size() == conf.size() && b.size() == conf.size() && mask.size() == conf.size());
    const ORVUpdateConfidenceParallel body(a, b, mask, conf);
    cv::parallel_for_(cv::Range(0, body.stripes()), body);
}

void FillLowConfidenceWithFiller(const cv::Mat& conf, cv::Mat& disparity, const cv::Mat& filler) {
    CV_Assert(conf.type() == CV_32FC1 && disparity.type() == CV_32FC1 && filler.type() == CV_32FC1);
    CV_Assert(conf.size() == disparity.size() && filler.size() == disparity.size());
    const ORVFillLowConfidenceParallel body(conf, disparity, filler);
    cv::parallel_for_(cv::Range(0, body.stripes()), body);
}

}  // namespace ORV_STEREO
