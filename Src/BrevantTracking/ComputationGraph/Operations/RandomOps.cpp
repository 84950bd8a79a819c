/*
 * Fills tensors with normal, truncated normal or uniform random numbers. Input 0 gives the output
 * shape and inputs 1 and 2 the two parameters, of which the kernels use the first element for the
 * whole tensor. Each kernel wraps the generator in a Draws object, which advances a private copy
 * and writes it back on destruction, so successive runs continue one sequence.
 */
#include "Src/BrevantTracking/ComputationGraph/Operations/RandomOps.h"

#include <cmath>

#include "Src/BrevantTracking/ComputationGraph/Detail/Broadcast.h"

namespace BV::CG {

namespace Ops {

namespace {

constexpr float TWO_TO_MINUS_32 = 2.3283064e-10f;

// Works on a copy of the four words and stores them back at the end.
struct Draws {
    XorshiftRng& stored;
    XorshiftRng state;
    // stored refers to the generator's own engine, while state is a copy of it.
    explicit Draws(Random<XorshiftRng>& random) : stored(random.engine()), state(random.engine()) {}
    // Without this write-back the next kernel would repeat the same numbers. Two Draws alive on
    // one generator would also draw alike, and the last one destroyed would decide the state.
    ~Draws() { stored = state; }
    float unit() { return static_cast<float>(state()) * TWO_TO_MINUS_32; }
    // Polar method: p scaled, s = p² + q² in (0, 1].
    float polar() {
        for (;;) {
            float p = unit() * 2 - 1;
            float q = unit() * 2 - 1;
            float s = p * p + q * q;
            // Points outside the unit circle are redrawn. s = 0 is redrawn too, since the formula
            // below takes its logarithm and divides by it.
            if (s > 1 || s == 0)
                continue;
            // The method could yield a second value from q, but it is dropped. Each result thus
            // uses at least two draws, and keeping q would change the sequence that follows from a
            // given state.
            return p * std::sqrt(-2 * std::log(s) / s);
        }
    }
};

// Refuses parameters with a zero extent, because the kernels read element 0 of both without a
// check of their own.
struct ShapeRule {
    static Dimensions computeDimensions(DimensionViews const& in) {
        for (int k = 1; k <= 2; ++k)
            for (int d : in[k])
                if (d == 0)
                    Ops::Detail::refuse("random", "a parameter has no element");
        return {in[0].begin(), in[0].end()};
    }
};

}  // namespace

struct Normal : ShapeRule {
    static constexpr char const* name = "normal";
    static void perform(Random<XorshiftRng>& random, TensorBase<float> out, DimensionView, TensorBase<float const> mean,
                        TensorBase<float const> deviation) {
        std::int64_t n = out.size();
        // Leaving before Draws is built means an empty output does not advance the generator.
        if (n == 0)
            return;
        Draws draws(random);
        float m = mean[0], d = deviation[0];
        for (std::int64_t i = 0; i < n; ++i)
            out[i] = m + d * draws.polar();
    }
};

struct TruncatedNormal : ShapeRule {
    static constexpr char const* name = "truncated_normal";
    static void perform(Random<XorshiftRng>& random, TensorBase<float> out, DimensionView, TensorBase<float const> mean,
                        TensorBase<float const> deviation) {
        std::int64_t n = out.size();
        if (n == 0)
            return;
        Draws draws(random);
        float m = mean[0], d = deviation[0];
        // Two deviations either side of the mean: a negative deviation mirrors the
        // draws, it must not leave an empty window that no draw can ever reach.
        float low = m - 2 * std::fabs(d), high = m + 2 * std::fabs(d);
        for (std::int64_t i = 0; i < n; ++i) {
            // Redraws until x lies in the window: mean 1 and deviation 0.5 keep values from 0 to
            // 2. A zero deviation ends at once with x = m, and a NaN fails both comparisons, so it
            // ends the loop as well.
            float x;
            do
                x = draws.polar() * d + m;
            while (x < low || x > high);
            out[i] = x;
        }
    }
};

struct Uniform : ShapeRule {
    static constexpr char const* name = "uniform";
    static void perform(Random<XorshiftRng>& random, TensorBase<float> out, DimensionView,
                        TensorBase<float const> lower, TensorBase<float const> upper) {
        std::int64_t n = out.size();
        if (n == 0)
            return;
        Draws draws(random);
        float a = lower[0], b = upper[0];
        // Maps a unit draw linearly onto the range: 0.25 with bounds 2 and 6 gives 3. Bounds in
        // reverse order work too.
        for (std::int64_t i = 0; i < n; ++i)
            out[i] = draws.unit() * (b - a) + a;
    }
};

template <class Tag>
void registerRandom() {
    RegistryHelper::registerComputeDimensions<Tag>();
    // These kernels take the generator as their first parameter, ahead of the output, and are
    // registered with the Random kind.
    RegistryHelper::registerOverload<Tag, &Tag::perform>(OperationKind::Random);
}

}  // namespace Ops

void registerNormalOperation() { Ops::registerRandom<Ops::Normal>(); }
void registerTruncatedNormalOperation() { Ops::registerRandom<Ops::TruncatedNormal>(); }
void registerUniformOperation() { Ops::registerRandom<Ops::Uniform>(); }

}  // namespace BV::CG
