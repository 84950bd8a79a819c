/*
 * Checks the vector math routines against reference values computed in scalar code, once per
 * instruction set that Highway can run here. The first test drives a table of routines, each
 * pairing a call with its expected value and tolerance, over ordinary and special floats. It also
 * checks that nothing is written past the count and that in-place calls agree with out-of-place
 * ones. The other two sweep exp and log over their range and compare a vectorised sum with one
 * made in double. Errors of the elementwise routines are measured in units in the last place, so
 * one tolerance serves both tiny and huge results.
 */
#include <gtest/gtest.h>
#include <hwy/targets.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <vector>

#include "platform/accel/Accelerate.h"

namespace {

constexpr float INF = std::numeric_limits<float>::infinity();
constexpr float QNAN = std::numeric_limits<float>::quiet_NaN();

// Runs f under each instruction set the loops were built for that this processor has
// (the SSE4 and AVX2 loops run on an AVX-512 processor too).
void underEachTarget(const std::function<void()>& f) {
    // Each pass narrows Highway's dispatch to a single target, so the routines called in f have to
    // take that target's loop.
    for (const std::int64_t target : hwy::SupportedAndGeneratedTargets()) {
        hwy::SetSupportedTargetsForTest(target);
        SCOPED_TRACE(hwy::TargetName(target));
        // A failed ASSERT inside f returns from f alone, so the remaining targets still run and
        // the reset below is still reached.
        f();
    }
    // Zero lifts the restriction and restores normal detection. The setting is global to the
    // process, so without this later tests would stay on the last target.
    hwy::SetSupportedTargetsForTest(0);
}

// Units in the last place of `want` between got and want. NaN matches NaN only; an
// infinity stands for 2^128, the first value past the largest float.
double ulpsApart(float got, double want) {
    // When only one side is NaN, 1e30 is returned, which is far above any tolerance used here.
    if (std::isnan(want) || std::isnan(got))
        return std::isnan(want) && std::isnan(got) ? 0.0 : 1e30;
    // Rounding want to float first means a correctly rounded result counts as 0 even when want
    // lies between two floats. It also makes 0 and -0 equal.
    if (got == static_cast<float>(want))
        return 0.0;
    // With infinity as 2^128 the distance stays finite: FLT_MAX against a wanted infinity differs
    // by 2^104, which is exactly one unit at that size.
    const double g = std::isinf(got) ? std::copysign(0x1p128, got) : got;
    const double w = std::isinf(want) ? std::copysign(0x1p128, want) : want;
    // The cap keeps an infinite or overflowing want on the spacing of the largest floats, exponent
    // 127.
    const double size = std::min(std::fabs(w), static_cast<double>(FLT_MAX));
    // Subnormals share the spacing of the smallest normal floats, so the exponent stops at -126
    // and the unit at 2^-149. For a want of 1.0 the exponent is 0 and the unit 2^-23.
    const int exponent = size < FLT_MIN ? FLT_MIN_EXP - 1 : std::ilogb(size);
    return std::fabs(g - w) / std::ldexp(1.0, exponent - 23);
}

// Values of every class, near the bounds of exp and log, and a spread between.
std::vector<float> inputs() {
    std::vector<float> v = {0.0f,   -0.0f,   1.0f,    -1.0f,    0.5f,     2.0f,    FLT_MIN, -FLT_MIN,
                            1e-45f, -1e-45f, 3e-39f,  FLT_MAX,  -FLT_MAX, INF,     -INF,    QNAN,
                            88.72f, 88.73f,  -87.33f, -87.34f,  -103.9f,  -104.0f, -150.0f, 200.0f,
                            1e10f,  -1e10f,  0.6931f, -0.3466f, 1e-7f,    -1e-7f,  1e30f,   -1e-30f};
    // Fills up to 101 values, a count that leaves a remainder for vectors of 4, 8 or 16 floats.
    // The scale runs from 2^-8 to 2^8 as i % 17 goes from 0 to 16.
    for (int i = 0; v.size() < 101; ++i)
        v.push_back(std::sin(0.7f * static_cast<float>(i)) * std::pow(2.0f, static_cast<float>(i % 17 - 8)));
    return v;
}

// One row of the table: how to call a routine, what each element should be, and how far off it may
// be. Routines with a single operand ignore y.
struct Routine {
    const char* name;
    // Runs the routine over n elements of x and y (both of the same length) into out.
    std::function<void(const float* x, const float* y, float* out, int n)> run;
    // The wanted value for one element. Rows with a tolerance of 0 compute it in float and widen
    // it, so it is already rounded the way the routine must round.
    std::function<double(float x, float y)> exact;
    // Largest distance allowed by ulpsApart. 0 demands the same float, though either zero matches
    // the other and any NaN matches any NaN.
    double ulps;
    // A multiply-add may be fused or not: unfused, it may instead give exactly this.
    std::function<float(float x, float y)> unfused = nullptr;
};

// x * y + z with the product rounded first.
float unfusedMultiplyAdd(float x, float y, float z) {
    // The volatile store forces the product to be rounded to float and keeps the compiler from
    // contracting the two operations into one fused multiply-add.
    volatile float product = x * y;
    return product + z;
}

vDSP_Length len(int n) { return static_cast<vDSP_Length>(n); }

// The vDSP calls take their scalars by address, so these need storage that captureless lambdas can
// reach. THREE holds -3, so multiplying or dividing by it also flips the sign.
const float TWO = 2.0f;
const float THREE = -3.0f;
const float LOW = -1.0f;
const float HIGH = 0.5f;

// Builds the table. vDSP_vsub and vDSP_vdiv take the subtrahend or divisor first, hence y before x
// in those rows. The vv functions take the output first and the count by pointer.
std::vector<Routine> routines() {
    // Comparisons with NaN are false, which settles the special cases: vmax and vmin must return y
    // when either operand is NaN, and vclip must let a NaN through.
    return {
        {"vadd", [](const float* x, const float* y, float* o, int n) { vDSP_vadd(x, 1, y, 1, o, 1, len(n)); },
         [](float x, float y) { return static_cast<double>(x + y); }, 0},
        {"vsub", [](const float* x, const float* y, float* o, int n) { vDSP_vsub(y, 1, x, 1, o, 1, len(n)); },
         [](float x, float y) { return static_cast<double>(x - y); }, 0},
        {"vmul", [](const float* x, const float* y, float* o, int n) { vDSP_vmul(x, 1, y, 1, o, 1, len(n)); },
         [](float x, float y) { return static_cast<double>(x * y); }, 0},
        {"vdiv", [](const float* x, const float* y, float* o, int n) { vDSP_vdiv(y, 1, x, 1, o, 1, len(n)); },
         [](float x, float y) { return static_cast<double>(x / y); }, 0},
        {"vmax", [](const float* x, const float* y, float* o, int n) { vDSP_vmax(x, 1, y, 1, o, 1, len(n)); },
         [](float x, float y) { return static_cast<double>(x > y ? x : y); }, 0},
        {"vmin", [](const float* x, const float* y, float* o, int n) { vDSP_vmin(x, 1, y, 1, o, 1, len(n)); },
         [](float x, float y) { return static_cast<double>(x < y ? x : y); }, 0},
        {"vsmul", [](const float* x, const float*, float* o, int n) { vDSP_vsmul(x, 1, &THREE, o, 1, len(n)); },
         [](float x, float) { return static_cast<double>(x * THREE); }, 0},
        {"vsdiv", [](const float* x, const float*, float* o, int n) { vDSP_vsdiv(x, 1, &THREE, o, 1, len(n)); },
         [](float x, float) { return static_cast<double>(x / THREE); }, 0},
        {"vsadd", [](const float* x, const float*, float* o, int n) { vDSP_vsadd(x, 1, &TWO, o, 1, len(n)); },
         [](float x, float) { return static_cast<double>(x + TWO); }, 0},
        {"vsmsa", [](const float* x, const float*, float* o, int n) { vDSP_vsmsa(x, 1, &THREE, &TWO, o, 1, len(n)); },
         [](float x, float) { return static_cast<double>(x) * THREE + TWO; }, 0.5,
         [](float x, float) { return unfusedMultiplyAdd(x, THREE, TWO); }},
        {"vma", [](const float* x, const float* y, float* o, int n) { vDSP_vma(x, 1, y, 1, y, 1, o, 1, len(n)); },
         [](float x, float y) { return static_cast<double>(x) * y + y; }, 0.5,
         [](float x, float y) { return unfusedMultiplyAdd(x, y, y); }},
        {"vneg", [](const float* x, const float*, float* o, int n) { vDSP_vneg(x, 1, o, 1, len(n)); },
         [](float x, float) { return static_cast<double>(-x); }, 0},
        {"vabs", [](const float* x, const float*, float* o, int n) { vDSP_vabs(x, 1, o, 1, len(n)); },
         [](float x, float) { return static_cast<double>(std::fabs(x)); }, 0},
        {"vsq", [](const float* x, const float*, float* o, int n) { vDSP_vsq(x, 1, o, 1, len(n)); },
         [](float x, float) { return static_cast<double>(x * x); }, 0},
        {"vclip", [](const float* x, const float*, float* o, int n) { vDSP_vclip(x, 1, &LOW, &HIGH, o, 1, len(n)); },
         [](float x, float) { return static_cast<double>(x < LOW ? LOW : (x > HIGH ? HIGH : x)); }, 0},
        {"vvexpf", [](const float* x, const float*, float* o, int n) { vvexpf(o, x, &n); },
         [](float x, float) { return std::exp(static_cast<double>(x)); }, 2},
        {"vvlogf", [](const float* x, const float*, float* o, int n) { vvlogf(o, x, &n); },
         [](float x, float) { return std::log(static_cast<double>(x)); }, 2},
        {"vvrecf", [](const float* x, const float*, float* o, int n) { vvrecf(o, x, &n); },
         [](float x, float) { return static_cast<double>(1.0f / x); }, 0},
        {"vvsqrtf", [](const float* x, const float*, float* o, int n) { vvsqrtf(o, x, &n); },
         [](float x, float) { return static_cast<double>(std::sqrt(x)); }, 0},
        {"vvrsqrtf", [](const float* x, const float*, float* o, int n) { vvrsqrtf(o, x, &n); },
         [](float x, float) { return static_cast<double>(1.0f / std::sqrt(x)); }, 0},
    };
}

// Each routine against its exact value, on every class of input, for counts that end
// inside a vector and on its edge, out of place and in place, on every target.
TEST(VectorRoutinesTest, EveryTargetMatchesTheExactValuesToTheLastElementAndNoFurther) {
    const std::vector<float> x = inputs();
    // Reversing x sets its 32 listed special values against generated ones. In y they sit at
    // indexes 69 to 100, so only the full count of 101 reaches them.
    std::vector<float> y(x.rbegin(), x.rend());
    const std::size_t total = x.size();
    underEachTarget([&] {
        for (const Routine& r : routines())
            for (const int n : {1, 3, 4, 7, 8, 15, 16, 17, 31, 33, 64, static_cast<int>(total)}) {
                SCOPED_TRACE(testing::Message() << r.name << " over " << n);
                // One element more than the inputs, so even the full count leaves a 42 behind it
                // to reveal an overrun.
                std::vector<float> out(total + 1, 42.0f);
                r.run(x.data(), y.data(), out.data(), n);
                for (int i = 0; i < n; ++i) {
                    const auto k = static_cast<std::size_t>(i);
                    // Accepts the separately rounded multiply-add, which can be more than half a
                    // unit from the exact value when the sum cancels.
                    if (r.unfused && ulpsApart(out[k], r.unfused(x[k], y[k])) == 0.0)
                        continue;
                    ASSERT_LE(ulpsApart(out[k], r.exact(x[k], y[k])), r.ulps)
                        << "element " << i << " of " << x[k] << ", " << y[k] << " gave " << out[k];
                }
                for (std::size_t k = static_cast<std::size_t>(n); k <= total; ++k)
                    ASSERT_EQ(out[k], 42.0f) << "written past the count at " << k;
                std::vector<float> inPlace(x.begin(), x.end());
                r.run(inPlace.data(), y.data(), inPlace.data(), n);
                for (int i = 0; i < n; ++i) {
                    const auto k = static_cast<std::size_t>(i);
                    // Compares bits, so unlike ulpsApart it tells 0 from -0. NaNs may differ in
                    // their payload.
                    ASSERT_TRUE(std::memcmp(&inPlace[k], &out[k], sizeof(float)) == 0 ||
                                (std::isnan(inPlace[k]) && std::isnan(out[k])))
                        << "in place, element " << i;
                }
            }
    });
}

// Across the whole range where exp and log give finite non-zero results, subnormal
// ends included (every 4099th float).
TEST(VectorRoutinesTest, ExponentialAndLogarithmHoldTwoUlpOverTheirRange) {
    std::vector<float> exps, logs;
    // Positive floats sort like their bit patterns, and 0x7f800000 is infinity, so this walks from
    // 0 through the finite range in about 522,000 steps.
    for (std::uint32_t bits = 0; bits < 0x7f800000u; bits += 4099) {
        float f = 0.0f;
        std::memcpy(&f, &bits, sizeof f);
        logs.push_back(f);
        // The limits reach just past both ends: exp(89) overflows to infinity and exp(-104) rounds
        // to 0.
        if (f <= 89.0f)
            exps.push_back(f);
        if (f <= 104.0f)
            exps.push_back(-f);
    }
    underEachTarget([&] {
        for (const bool exponential : {true, false}) {
            const std::vector<float>& in = exponential ? exps : logs;
            std::vector<float> out(in.size());
            const int n = static_cast<int>(in.size());
            if (exponential)
                vvexpf(out.data(), in.data(), &n);
            else
                vvlogf(out.data(), in.data(), &n);
            for (std::size_t i = 0; i < in.size(); ++i) {
                const double x = in[i];
                ASSERT_LE(ulpsApart(out[i], exponential ? std::exp(x) : std::log(x)), 2.0)
                    << (exponential ? "exp " : "log ") << in[i] << " gave " << out[i];
            }
        }
    });
}

TEST(VectorRoutinesTest, SumsInLanesStayWithinRoundingOfTheExactSum) {
    const std::vector<float> x = [] {
        std::vector<float> v(1003);
        for (std::size_t i = 0; i < v.size(); ++i)
            v[i] = std::sin(0.37f * static_cast<float>(i)) * 100.0f;
        return v;
    }();
    underEachTarget([&] {
        // 0 tests the empty sum; 17 and 1003 leave elements over after whole vectors of 4, 8 or
        // 16.
        for (const vDSP_Length n :
             {vDSP_Length{0}, vDSP_Length{1}, vDSP_Length{17}, vDSP_Length{64}, vDSP_Length{1003}}) {
            double exact = 0.0, magnitude = 0.0;
            for (vDSP_Length i = 0; i < n; ++i) {
                exact += x[i];
                // The sine terms largely cancel, so the tolerance follows the sum of absolute
                // values rather than the small result.
                magnitude += std::fabs(x[i]);
            }
            // Starts at a wrong value: for n of 0 the tolerance is 0 too, so the routine must
            // store exactly 0.
            float sum = -1.0f;
            vDSP_sve(x.data(), 1, &sum, n);
            EXPECT_NEAR(sum, exact, 1e-6 * magnitude) << "over " << n;
        }
    });
}

}  // namespace
