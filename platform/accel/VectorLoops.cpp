// Highway compiles this file once per target (foreach_target.h); HWY_EXPORT and
// HWY_DYNAMIC_DISPATCH at the end pick the best one the processor runs.
#undef HWY_TARGET_INCLUDE
// foreach_target.h includes the file of this name again for each further target, so the name must
// change with the file's.
#define HWY_TARGET_INCLUDE "VectorLoops.cpp"
#include <hwy/foreach_target.h>  // IWYU pragma: keep

// Must come after foreach_target.h.
#include <hwy/contrib/math/math-inl.h>
#include <hwy/highway.h>

#include <cmath>
#include <cstddef>

#include "platform/accel/VectorLoops.h"

// Code from here to HWY_AFTER_NAMESPACE is compiled with the instruction set of the current pass,
// and HWY_NAMESPACE expands to a different name in each pass so that the versions do not collide.
HWY_BEFORE_NAMESPACE();
namespace accel::loops::HWY_NAMESPACE {
namespace {

namespace hn = hwy::HWY_NAMESPACE;

using Full = hn::ScalableTag<float>;
// The tail past the last whole vector goes lane by lane: a masked load of SSE4 reads
// the whole vector, past the end of the buffer.
using Single = hn::CappedTag<float, 1>;

// Calls f on whole vectors, then on single lanes, so f must accept both types and build its
// constants from the tag it is given. With 8 lanes and n = 19, two vectors cover 0 to 15 and three
// single steps 16 to 18; n = 0 touches nothing. Each step loads before it stores at the same
// index, so c may be a itself, but not an array that starts a few elements after a.
template <class F>
HWY_INLINE void unaryLoop(const float* a, float* c, std::size_t n, F f) {
    const Full d;
    const std::size_t lanes = hn::Lanes(d);
    std::size_t i = 0;
    for (; i + lanes <= n; i += lanes)
        hn::StoreU(f(d, hn::LoadU(d, a + i)), d, c + i);
    const Single d1;
    for (; i < n; ++i)
        hn::StoreU(f(d1, hn::LoadU(d1, a + i)), d1, c + i);
}

template <class F>
HWY_INLINE void binaryLoop(const float* a, const float* b, float* c, std::size_t n, F f) {
    const Full d;
    const std::size_t lanes = hn::Lanes(d);
    std::size_t i = 0;
    for (; i + lanes <= n; i += lanes)
        hn::StoreU(f(d, hn::LoadU(d, a + i), hn::LoadU(d, b + i)), d, c + i);
    const Single d1;
    for (; i < n; ++i)
        hn::StoreU(f(d1, hn::LoadU(d1, a + i), hn::LoadU(d1, b + i)), d1, c + i);
}

// e^x as 2^n e^r, n = round(x / ln 2) and |r| <= ln 2 / 2 reduced in two steps, e^r
// by the Cephes polynomial. 2^n comes in two factors so that results down to the
// smallest subnormal keep their precision (AVX-512's scalef does it in one).
template <class D, class V>
HWY_INLINE V exp(D d, V x) {
    const hn::RebindToSigned<D> di;
    // Bounds n to -150..128, which the exponent arithmetic below can hold. No result changes:
    // e^-104 is under half the smallest subnormal and becomes 0, and e^89 exceeds the largest
    // float and becomes infinity.
    const V clamped = hn::Min(hn::Max(x, hn::Set(d, -104.0f)), hn::Set(d, 89.0f));
    // Adding 1.5 * 2^23 rounds to an integer, which the low bits of the sum then hold.
    const V shifter = hn::Set(d, 12582912.0f);
    // For x = 1 the product 1.4427 rounds to n = 1, r is 1 - 0.6931 = 0.3069, the polynomial gives
    // 1.3591 and doubling it gives 2.7183.
    const V rounded = hn::MulAdd(clamped, hn::Set(d, 1.44269504088896341f), shifter);
    const V n = hn::Sub(rounded, shifter);
    // The first constant is 355/512, with so few bits that n times it is exact; the second
    // restores the difference to ln 2 (0.693359375 - 0.000212194 = 0.693147181). A single rounded
    // ln 2 would cost r its low bits.
    V r = hn::NegMulAdd(n, hn::Set(d, 0.693359375f), clamped);
    r = hn::NegMulAdd(n, hn::Set(d, -2.12194440e-4f), r);
    V p = hn::Set(d, 1.9875691500e-4f);
    p = hn::MulAdd(p, r, hn::Set(d, 1.3981999507e-3f));
    p = hn::MulAdd(p, r, hn::Set(d, 8.3334519073e-3f));
    p = hn::MulAdd(p, r, hn::Set(d, 4.1665795894e-2f));
    p = hn::MulAdd(p, r, hn::Set(d, 1.6666665459e-1f));
    p = hn::MulAdd(p, r, hn::Set(d, 5.0000001201e-1f));
    p = hn::MulAdd(p, hn::Mul(r, r), hn::Add(r, hn::Set(d, 1.0f)));
    V y;
#if HWY_TARGET <= HWY_AVX3
    // The intrinsic takes 512-bit vectors, so narrower tags, the single-lane tail included, use
    // the two factors even on these targets.
    if constexpr (hn::MaxLanes(d) == 16) {
        y = V{_mm512_scalef_ps(p.raw, n.raw)};
    } else
#endif
    {
        // Between 2^23 and 2^24 neighbouring floats are 1 apart, so the difference of the bit
        // patterns is n itself as an integer.
        const auto exponent = hn::Sub(hn::BitCast(di, rounded), hn::BitCast(di, shifter));
        // One factor would not do: x = 88.5 gives n = 128, whose biased exponent 255 means
        // infinity, though e^88.5 is finite. Halves of 64 and 64 stay normal, as do -75 and -74
        // for n = -149, where the arithmetic shift rounds down.
        const auto half = hn::ShiftRight<1>(exponent);
        const auto bias = hn::Set(di, 127);
        const V first = hn::BitCast(d, hn::ShiftLeft<23>(hn::Add(half, bias)));
        const V second = hn::BitCast(d, hn::ShiftLeft<23>(hn::Add(hn::Sub(exponent, half), bias)));
        // The first product is exact, so a subnormal result is rounded once, in the second.
        y = hn::Mul(hn::Mul(p, first), second);
    }
    // The clamp took NaN to a bound.
    return hn::IfThenElse(hn::IsNaN(x), x, y);
}

// ln x by Highway's reduction (subnormals scaled first), with the special values of
// logf: ln 0 = -inf, ln inf = inf, NaN for NaN and below 0.
template <class D, class V>
HWY_INLINE V log(D d, V x) {
    V y = hn::Log(d, x);
    // Comparisons with NaN are false, so a NaN passes these three selections and is put back by
    // the last. Negative zero equals zero and gives -inf, while -inf itself is below zero and
    // gives NaN.
    y = hn::IfThenElse(hn::Eq(x, hn::Set(d, HUGE_VALF)), x, y);
    y = hn::IfThenElse(hn::Eq(x, hn::Zero(d)), hn::Set(d, -HUGE_VALF), y);
    y = hn::IfThenElse(hn::Lt(x, hn::Zero(d)), hn::Set(d, NAN), y);
    return hn::IfThenElse(hn::IsNaN(x), x, y);
}

}  // namespace

void Add(const float* a, const float* b, float* c, std::size_t n) {
    binaryLoop(a, b, c, n, [](auto, auto x, auto y) { return hn::Add(x, y); });
}
void Subtract(const float* a, const float* b, float* c, std::size_t n) {
    binaryLoop(a, b, c, n, [](auto, auto x, auto y) { return hn::Sub(x, y); });
}
void Multiply(const float* a, const float* b, float* c, std::size_t n) {
    binaryLoop(a, b, c, n, [](auto, auto x, auto y) { return hn::Mul(x, y); });
}
void Divide(const float* a, const float* b, float* c, std::size_t n) {
    binaryLoop(a, b, c, n, [](auto, auto x, auto y) { return hn::Div(x, y); });
}
// Written as selections: the instructions' choice between NaN operands is not the
// scalar comparison's on every target.
void Maximum(const float* a, const float* b, float* c, std::size_t n) {
    // A false comparison yields y, so (NaN, 1) gives 1, (1, NaN) gives NaN and a tie gives b's
    // element. Swapping the operands would change that.
    binaryLoop(a, b, c, n, [](auto, auto x, auto y) { return hn::IfThenElse(hn::Gt(x, y), x, y); });
}
void Minimum(const float* a, const float* b, float* c, std::size_t n) {
    binaryLoop(a, b, c, n, [](auto, auto x, auto y) { return hn::IfThenElse(hn::Lt(x, y), x, y); });
}
void Scale(const float* a, float s, float* c, std::size_t n) {
    unaryLoop(a, c, n, [s](auto d, auto x) { return hn::Mul(x, hn::Set(d, s)); });
}
void DivideBy(const float* a, float s, float* c, std::size_t n) {
    // Divides instead of multiplying by 1 / s, whose own rounding would alter the last bit of some
    // quotients.
    unaryLoop(a, c, n, [s](auto d, auto x) { return hn::Div(x, hn::Set(d, s)); });
}
void Offset(const float* a, float s, float* c, std::size_t n) {
    unaryLoop(a, c, n, [s](auto d, auto x) { return hn::Add(x, hn::Set(d, s)); });
}
void ScaleOffset(const float* a, float s, float t, float* c, std::size_t n) {
    // MulAdd rounds once where the target has fused multiply-add and twice on SSE4, so last bits
    // can differ between processors.
    unaryLoop(a, c, n, [s, t](auto d, auto x) { return hn::MulAdd(x, hn::Set(d, s), hn::Set(d, t)); });
}
void Negate(const float* a, float* c, std::size_t n) {
    unaryLoop(a, c, n, [](auto, auto x) { return hn::Neg(x); });
}
void Absolute(const float* a, float* c, std::size_t n) {
    unaryLoop(a, c, n, [](auto, auto x) { return hn::Abs(x); });
}
void Square(const float* a, float* c, std::size_t n) {
    unaryLoop(a, c, n, [](auto, auto x) { return hn::Mul(x, x); });
}
void Clip(const float* a, float low, float high, float* c, std::size_t n) {
    unaryLoop(a, c, n, [low, high](auto d, auto x) {
        const auto lo = hn::Set(d, low);
        const auto hi = hn::Set(d, high);
        // NaN fails both comparisons and comes through as x. With bounds 0 and 3, -2 gives 0 and 4
        // gives 3.
        return hn::IfThenElse(hn::Lt(x, lo), lo, hn::IfThenElse(hn::Gt(x, hi), hi, x));
    });
}
// Has its own loop because the shared ones take at most two inputs. Here d is the output, not a
// tag, and may be any of the inputs, since all three are loaded before the store.
void MultiplyAdd(const float* a, const float* b, const float* c, float* d, std::size_t n) {
    const Full full;
    const std::size_t lanes = hn::Lanes(full);
    std::size_t i = 0;
    for (; i + lanes <= n; i += lanes)
        hn::StoreU(hn::MulAdd(hn::LoadU(full, a + i), hn::LoadU(full, b + i), hn::LoadU(full, c + i)), full, d + i);
    const Single one;
    for (; i < n; ++i)
        hn::StoreU(hn::MulAdd(hn::LoadU(one, a + i), hn::LoadU(one, b + i), hn::LoadU(one, c + i)), one, d + i);
}
// The order of addition depends on the lane count, so the last bits of the total can differ
// between processors. With 8 lanes and n = 45, the four accumulators take 32 elements, s0 one more
// vector and the scalar loop the last 5; n = 0 returns 0.
float Sum(const float* a, std::size_t n) {
    const Full d;
    const std::size_t lanes = hn::Lanes(d);
    // Four accumulators hide the adder's latency.
    auto s0 = hn::Zero(d), s1 = hn::Zero(d), s2 = hn::Zero(d), s3 = hn::Zero(d);
    std::size_t i = 0;
    for (; i + 4 * lanes <= n; i += 4 * lanes) {
        s0 = hn::Add(s0, hn::LoadU(d, a + i));
        s1 = hn::Add(s1, hn::LoadU(d, a + i + lanes));
        s2 = hn::Add(s2, hn::LoadU(d, a + i + 2 * lanes));
        s3 = hn::Add(s3, hn::LoadU(d, a + i + 3 * lanes));
    }
    for (; i + lanes <= n; i += lanes)
        s0 = hn::Add(s0, hn::LoadU(d, a + i));
    float total = hn::GetLane(hn::SumOfLanes(d, hn::Add(hn::Add(s0, s1), hn::Add(s2, s3))));
    for (; i < n; ++i)
        total += a[i];
    return total;
}
void Exponential(const float* x, float* y, std::size_t n) {
    unaryLoop(x, y, n, [](auto d, auto v) { return exp(d, v); });
}
void Logarithm(const float* x, float* y, std::size_t n) {
    unaryLoop(x, y, n, [](auto d, auto v) { return log(d, v); });
}
void Reciprocal(const float* x, float* y, std::size_t n) {
    unaryLoop(x, y, n, [](auto d, auto v) { return hn::Div(hn::Set(d, 1.0f), v); });
}
void SquareRoot(const float* x, float* y, std::size_t n) {
    unaryLoop(x, y, n, [](auto, auto v) { return hn::Sqrt(v); });
}
void ReciprocalSquareRoot(const float* x, float* y, std::size_t n) {
    // Root and quotient are each rounded, so the result can differ in the last bits from the exact
    // 1 / sqrt x rounded once. A negative x gives NaN.
    unaryLoop(x, y, n, [](auto d, auto v) { return hn::Div(hn::Set(d, 1.0f), hn::Sqrt(v)); });
}

}  // namespace accel::loops::HWY_NAMESPACE
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace accel::loops {

// Each export defines a table of pointers to the versions compiled above, which
// HWY_DYNAMIC_DISPATCH looks up by name. A new loop needs its per-target function, an export here,
// a wrapper below and a declaration in the header.
HWY_EXPORT(Add);
HWY_EXPORT(Subtract);
HWY_EXPORT(Multiply);
HWY_EXPORT(Divide);
HWY_EXPORT(Maximum);
HWY_EXPORT(Minimum);
HWY_EXPORT(Scale);
HWY_EXPORT(DivideBy);
HWY_EXPORT(Offset);
HWY_EXPORT(ScaleOffset);
HWY_EXPORT(Negate);
HWY_EXPORT(Absolute);
HWY_EXPORT(Square);
HWY_EXPORT(Clip);
HWY_EXPORT(MultiplyAdd);
HWY_EXPORT(Sum);
HWY_EXPORT(Exponential);
HWY_EXPORT(Logarithm);
HWY_EXPORT(Reciprocal);
HWY_EXPORT(SquareRoot);
HWY_EXPORT(ReciprocalSquareRoot);

// These wrappers pick the target once per call, not per element, so the lookup weighs mostly on
// short arrays.
void add(const float* a, const float* b, float* c, std::size_t n) { HWY_DYNAMIC_DISPATCH(Add)(a, b, c, n); }
void subtract(const float* a, const float* b, float* c, std::size_t n) { HWY_DYNAMIC_DISPATCH(Subtract)(a, b, c, n); }
void multiply(const float* a, const float* b, float* c, std::size_t n) { HWY_DYNAMIC_DISPATCH(Multiply)(a, b, c, n); }
void divide(const float* a, const float* b, float* c, std::size_t n) { HWY_DYNAMIC_DISPATCH(Divide)(a, b, c, n); }
void maximum(const float* a, const float* b, float* c, std::size_t n) { HWY_DYNAMIC_DISPATCH(Maximum)(a, b, c, n); }
void minimum(const float* a, const float* b, float* c, std::size_t n) { HWY_DYNAMIC_DISPATCH(Minimum)(a, b, c, n); }
void scale(const float* a, float s, float* c, std::size_t n) { HWY_DYNAMIC_DISPATCH(Scale)(a, s, c, n); }
void divideBy(const float* a, float s, float* c, std::size_t n) { HWY_DYNAMIC_DISPATCH(DivideBy)(a, s, c, n); }
void offset(const float* a, float s, float* c, std::size_t n) { HWY_DYNAMIC_DISPATCH(Offset)(a, s, c, n); }
void scaleOffset(const float* a, float s, float t, float* c, std::size_t n) {
    HWY_DYNAMIC_DISPATCH(ScaleOffset)(a, s, t, c, n);
}
void negate(const float* a, float* c, std::size_t n) { HWY_DYNAMIC_DISPATCH(Negate)(a, c, n); }
void absolute(const float* a, float* c, std::size_t n) { HWY_DYNAMIC_DISPATCH(Absolute)(a, c, n); }
void square(const float* a, float* c, std::size_t n) { HWY_DYNAMIC_DISPATCH(Square)(a, c, n); }
void clip(const float* a, float low, float high, float* c, std::size_t n) {
    HWY_DYNAMIC_DISPATCH(Clip)(a, low, high, c, n);
}
void multiplyAdd(const float* a, const float* b, const float* c, float* d, std::size_t n) {
    HWY_DYNAMIC_DISPATCH(MultiplyAdd)(a, b, c, d, n);
}
float sum(const float* a, std::size_t n) { return HWY_DYNAMIC_DISPATCH(Sum)(a, n); }
void exponential(const float* x, float* y, std::size_t n) { HWY_DYNAMIC_DISPATCH(Exponential)(x, y, n); }
void logarithm(const float* x, float* y, std::size_t n) { HWY_DYNAMIC_DISPATCH(Logarithm)(x, y, n); }
void reciprocal(const float* x, float* y, std::size_t n) { HWY_DYNAMIC_DISPATCH(Reciprocal)(x, y, n); }
void squareRoot(const float* x, float* y, std::size_t n) { HWY_DYNAMIC_DISPATCH(SquareRoot)(x, y, n); }
void reciprocalSquareRoot(const float* x, float* y, std::size_t n) {
    HWY_DYNAMIC_DISPATCH(ReciprocalSquareRoot)(x, y, n);
}

}  // namespace accel::loops
#endif
