/*
 * Checks a radix-two transform against FFTW, then the sparse flow built on phase correlation. The
 * transform tests settle the sign, the bit-reversed bin order and the scaling, and the
 * circular-shift test relies on all three when it edits a spectrum by hand. The flow tests sample
 * a picture into a descriptor with at(), hand two descriptors to flow(), and compare the
 * displacement and confidence with shifts known in advance. The last tests cover refused sizes and
 * the byte form of the parameters.
 */
#include <gtest/gtest.h>

#include <fftw3.h>

#include <cmath>
#include <numbers>
#include <random>

#include "Src/BrevantTracking/Regressors/tests/RegressorFixtures.h"
#include "Src/BrevantTracking/RegressorsExtra/tests/ExtraFixtures.h"
#include "Src/BrevantTracking/Tracking/OpticalFlow/PhaseCorrelationSparseFlow.h"
#include "Src/BrevantTracking/Tracking/OpticalFlow/RadixTwoFft.h"

namespace BV {
namespace {

using Detail::ComplexF;
using Flow = PhaseCorrelationSparseFlow;

// The seed fixes the sequence, so a failing bin can be reproduced. Real and imaginary parts are
// drawn in that order, because braced initialisers evaluate left to right.
std::vector<ComplexF> randomSignal(std::size_t n, unsigned seed) {
    std::mt19937 gen(seed);
    std::uniform_real_distribution<float> value(-1, 1);
    std::vector<ComplexF> v(n);
    for (auto& c : v)
        c = {value(gen), value(gen)};
    return v;
}

// FFTW's backward transform has our forward sign (+) and no scaling.
std::vector<ComplexF> reference(std::vector<ComplexF> in, int n, bool twoD) {
    std::vector<ComplexF> out(in.size());
    // The casts rely on ComplexF being two consecutive floats, real part first, which is the
    // layout of fftwf_complex. The input is taken by value because FFTW wants a non-const pointer.
    auto* i = reinterpret_cast<fftwf_complex*>(in.data());
    auto* o = reinterpret_cast<fftwf_complex*>(out.data());
    // FFTW_ESTIMATE plans without touching the arrays; a measuring plan would overwrite the input
    // that is already filled in.
    fftwf_plan plan = twoD ? fftwf_plan_dft_2d(n, n, i, o, FFTW_BACKWARD, FFTW_ESTIMATE)
                           : fftwf_plan_dft_1d(n, i, o, FFTW_BACKWARD, FFTW_ESTIMATE);
    fftwf_execute(plan);
    fftwf_destroy_plan(plan);
    return out;
}

TEST(RadixTwoFft, TwiddleSectionsFollowTheStrides) {
    std::vector<ComplexF> t = Detail::makeRadixTwoTwiddles(8);
    ASSERT_EQ(t.size(), 7u);
    // The sections hold 4, 2 and 1 factors, n − 1 = 7 in total, and the step in k doubles from one
    // to the next. Entry 5 has k = 2, so its angle is 2π·2/8 = π/2 and the factor is i.
    int expected[] = {0, 1, 2, 3, 0, 2, 0};  // k of e^{2πik/8}
    for (std::size_t i = 0; i < t.size(); ++i) {
        double angle = 2 * std::numbers::pi * expected[i] / 8;
        EXPECT_NEAR(t[i].real(), std::cos(angle), 1e-7) << i;
        EXPECT_NEAR(t[i].imag(), std::sin(angle), 1e-7) << i;
    }
}

TEST(RadixTwoFft, ForwardIsFftwInBitReversedOrderAndInverseUndoesIt) {
    for (int n : {2, 8, 64, 256}) {
        std::vector<ComplexF> twiddles = Detail::makeRadixTwoTwiddles(n);
        std::vector<ComplexF> x = randomSignal(static_cast<std::size_t>(n), static_cast<unsigned>(n));
        std::vector<ComplexF> want = reference(x, n, false);
        std::vector<ComplexF> got = x;
        // The transform works in place and leaves bin k at its bit-reversed index: for n = 8, bin
        // 1 (001) sits at index 4 (100). The tolerance grows with n because each bin sums n terms.
        Detail::forwardRadixTwo(got.data(), n, 1, twiddles);
        for (int k = 0; k < n; ++k)
            ASSERT_LT(std::abs(got[static_cast<std::size_t>(Detail::bitReversedIndex(k, n))] -
                               want[static_cast<std::size_t>(k)]),
                      1e-4f * n)
                << n << " bin " << k;
        // The inverse takes the bit-reversed order as it stands and includes the 1/n scaling, so
        // the result is compared with x directly.
        Detail::inverseRadixTwo(got.data(), n, 1, twiddles);
        for (int i = 0; i < n; ++i)
            ASSERT_LT(std::abs(got[static_cast<std::size_t>(i)] - x[static_cast<std::size_t>(i)]), 1e-5f) << n;
    }
    // Columns then rows, bit-reversed in both dimensions.
    int n = 16;
    std::vector<ComplexF> twiddles = Detail::makeRadixTwoTwiddles(n);
    std::vector<ComplexF> x = randomSignal(static_cast<std::size_t>(n * n), 7);
    std::vector<ComplexF> want = reference(x, n, true);
    std::vector<ComplexF> got = x;
    Detail::forwardRadixTwo2D(got, n, twiddles);
    for (int ky = 0; ky < n; ++ky)
        for (int kx = 0; kx < n; ++kx) {
            // Row and column are reversed separately. For ky = 1, kx = 2 and n = 16 the stored
            // index is 8·16 + 4 = 132, while FFTW keeps that bin at 1·16 + 2 = 18.
            auto stored =
                static_cast<std::size_t>(Detail::bitReversedIndex(ky, n) * n + Detail::bitReversedIndex(kx, n));
            ASSERT_LT(std::abs(got[stored] - want[static_cast<std::size_t>(ky * n + kx)]), 1e-3f) << ky << "," << kx;
        }
    Detail::inverseRadixTwo2D(got, n, twiddles);
    for (std::size_t i = 0; i < x.size(); ++i)
        ASSERT_LT(std::abs(got[i] - x[i]), 1e-5f);
}

// Shared setup: a 32-sample flow object and a patch centre in the middle of the 200 × 200
// pictures, far enough from the borders for the patches used here.
class FlowPair : public ::testing::Test {
protected:
    static constexpr int N = 32;
    Flow flow{N, 0.5f, 0.25f};
    Point<float> centre{100, 100};

    // Both descriptors use the same transform and coordinate system, so a displacement can only
    // come from a difference between the pictures.
    Flow::FlowEstimate between(cv::Mat const& first, cv::Mat const& second, SimilarityTransform2D<float> t,
                               CoordinateSystem system = CoordinateSystem::Cartesian) const {
        NnInterpolation a = Testing::decoratorOver(first);
        NnInterpolation b = Testing::decoratorOver(second);
        return flow.flow(flow.at(t, a, system), flow.at(t, b, system));
    }
};

TEST_F(FlowPair, SamePatchIsStillAndConfident) {
    cv::Mat picture = Testing::texturePicture(200, 200);
    Flow::FlowEstimate e = between(picture, picture, {N, 0, centre.x, centre.y});
    EXPECT_NEAR(e.dx, 0, 1e-3);
    EXPECT_NEAR(e.dy, 0, 1e-3);
    EXPECT_GT(e.confidence, 0.8f);
}

TEST_F(FlowPair, ShiftsComeOutInImagePixelsRotatedLikeB) {
    struct Case {
        Point<float> imageShift;
        SimilarityTransform2D<float> basis;
        Point<float> expected;
    };
    Case const cases[] = {
        {{2, 0}, {N, 0, 0, 0}, {2, 0}},                                        // two grid columns further along
        {{0, 2}, {0, N, 0, 0}, {0, 2}},                                        // grid columns run down the image
        {{-1, 0}, {N, 0, 0, 0}, {-1, 0}},                                      // the last column is a negative shift
        {{0, -3}, {N, 0, 0, 0}, {0, -3}}, {{2, 0}, {N / 2, 0, 0, 0}, {2, 0}},  // half-pixel grid: 4 samples, 2 pixels
    };
    cv::Mat first = Testing::texturePicture(200, 200);
    for (Case const& c : cases) {
        cv::Mat second = Testing::texturePicture(200, 200, {c.imageShift});
        SimilarityTransform2D<float> t = c.basis;
        // The table gives only the scale and rotation of the basis; the translation is filled in
        // here so that both patches are centred on (100, 100).
        t.tx = centre.x;
        t.ty = centre.y;
        Flow::FlowEstimate e = between(first, second, t);
        // The background term pulls a windowed peak a little towards 0.
        EXPECT_NEAR(e.dx, c.expected.x, 0.1 + 0.2 * std::abs(c.expected.x)) << c.imageShift.x << "," << c.imageShift.y;
        // The tolerance widens with the shift: an expected 0 allows 0.1, an expected 2 allows 0.5
        // and an expected −3 allows 0.7.
        EXPECT_NEAR(e.dy, c.expected.y, 0.1 + 0.2 * std::abs(c.expected.y)) << c.imageShift.x << "," << c.imageShift.y;
        EXPECT_GT(e.confidence, 0.2f);
    }
}

// B's spectrum is A's times the phase ramp of an exact circular shift, so the
// correlation is A's autocorrelation moved to the shift: symmetric about it.
TEST_F(FlowPair, CircularShiftsOfOneSpectrumGiveTheShiftExactly) {
    cv::Mat picture = Testing::texturePicture(200, 200);
    NnInterpolation image = Testing::decoratorOver(picture);
    Flow::Descriptor a = flow.at({N, 0, centre.x, centre.y}, image, CoordinateSystem::Cartesian);
    struct Case {
        int sx, sy;
        float ex, ey;
    };
    // Shifts wrap at N = 32, so a shift past half the grid reads as negative: 31 comes out as −1
    // and 28 as −4.
    Case const cases[] = {{2, 0, 2, 0}, {0, 3, 0, 3}, {N - 1, 0, -1, 0}, {5, N - 4, 5, -4}};
    for (Case const& c : cases) {
        Flow::Descriptor b = a;
        for (int ky = 0; ky < N; ++ky)
            for (int kx = 0; kx < N; ++kx) {
                // The forward transform uses e^{+2πi}, so moving the samples by +s multiplies bin
                // k by e^{+2πiks/N}. With the opposite sign the expected shifts would change sign.
                double phase = 2 * std::numbers::pi * (kx * c.sx + ky * c.sy) / N;
                // The descriptor keeps its spectrum in bit-reversed order, so the ramp for bin
                // (kx, ky) must be applied at the reversed position.
                auto stored =
                    static_cast<std::size_t>(Detail::bitReversedIndex(ky, N) * N + Detail::bitReversedIndex(kx, N));
                b.data[stored] *= ComplexF(static_cast<float>(std::cos(phase)), static_cast<float>(std::sin(phase)));
            }
        // Only b is turned, which shows that the result is expressed through the second
        // descriptor's transform. A grid shift (ex, ey) becomes (−ey, ex) in the image: (5, −4)
        // gives dx = 4, dy = 5.
        b.transform = {0, N, 0, 0};  // a quarter turn: grid x runs down the image
        Flow::FlowEstimate e = flow.flow(a, b);
        EXPECT_NEAR(e.dx, -c.ey, 0.05) << c.sx << "," << c.sy;
        EXPECT_NEAR(e.dy, c.ex, 0.05) << c.sx << "," << c.sy;
        EXPECT_GT(e.confidence, 0.8f);
    }
}

TEST_F(FlowPair, UnrelatedPatchesFallBackToTheBackground) {
    cv::Mat first = Testing::texturePicture(200, 200, {}, 1);
    cv::Mat second = Testing::texturePicture(200, 200, {}, 99);
    // Different texture seeds leave no common shift to find. The offset stays under a pixel, and
    // the low confidence is what tells it apart from a patch that really stands still.
    Flow::FlowEstimate e = between(first, second, {N, 0, centre.x, centre.y});
    EXPECT_LT(std::abs(e.dx), 1.0f);
    EXPECT_LT(std::abs(e.dy), 1.0f);
    EXPECT_LT(e.confidence, 0.05f);
}

TEST_F(FlowPair, LogPolarMeasuresScaleAndRotation) {
    // In log-polar mode dx is the logarithm of the scale change and dy an angle in radians. Here
    // step is 2/33 ≈ 0.061, so the picture grows by e^0.061 ≈ 1.062.
    float step = 2.0f / (N + 1);
    cv::Mat first = Testing::texturePicture(200, 200);
    SimilarityTransform2D<float> t{40, 0, centre.x, centre.y};
    cv::Mat grown = Testing::texturePicture(200, 200, {{0, 0}, std::exp(step), 0, centre});
    Flow::FlowEstimate scale = between(first, grown, t, CoordinateSystem::LogPolar);
    EXPECT_NEAR(scale.dx, step, 0.25 * step);
    EXPECT_NEAR(scale.dy, 0, 0.01);
    // One 33rd of a full turn, about 0.190 radians; the check allows a quarter of that either way.
    float turn = 2 * std::numbers::pi_v<float> / (N + 1);
    cv::Mat turned = Testing::texturePicture(200, 200, {{0, 0}, 1, turn, centre});
    Flow::FlowEstimate rotation = between(first, turned, t, CoordinateSystem::LogPolar);
    EXPECT_NEAR(rotation.dy, turn, 0.25 * turn);
    EXPECT_NEAR(rotation.dx, 0, 0.01);
}

TEST(PhaseCorrelationSparseFlow, SizesOutsideTwoTo1024AndMissingSpectraAreRefused) {
    // 3 and 48 are not powers of two, 1 and below are too small, and 2048 and 16384 exceed the
    // upper limit of 1024.
    for (int size : {-2, 0, 1, 3, 48, 2048, 16384})
        EXPECT_THROW(Flow(size, 0.5f, 0.25f), std::invalid_argument) << size;
    // 512 zigzagged to 1024: the varint bytes 80 08 after the version.
    EXPECT_EQ(Testing::payloadOf(Flow(512, 0.5f, 0.25f)).substr(2, 2), "\x80\x08");
    Flow none;
    cv::Mat picture = Testing::texturePicture(64, 64);
    NnInterpolation image = Testing::decoratorOver(picture);
    // A default object has no size: at() answers with an empty descriptor, and the exception comes
    // only when flow() is given one.
    Flow::Descriptor empty = none.at({8, 0, 32, 32}, image, CoordinateSystem::Cartesian);
    EXPECT_TRUE(empty.data.empty());
    EXPECT_THROW(none.flow(empty, empty), std::invalid_argument);
    Flow small(8, 0.5f, 0.25f);
    Flow big(16, 0.5f, 0.25f);
    Flow::Descriptor a = small.at({8, 0, 32, 32}, image, CoordinateSystem::Cartesian);
    EXPECT_THROW(big.flow(a, a), std::invalid_argument) << "a spectrum of another size";
    // A coordinate system passed as the raw value 2 also gives an empty descriptor instead of an
    // exception.
    EXPECT_TRUE(small.at({8, 0, 32, 32}, image, static_cast<CoordinateSystem>(2)).data.empty());
}

TEST(PhaseCorrelationSparseFlow, PayloadIsElevenBytesAndRebuildsEqualTables) {
    Flow flow(32, 0.5f, 0.25f);
    std::string bytes = Testing::payloadOf(flow);
    float sigmas[] = {0.5f, 0.25f};
    // Two version bytes, one byte for the size (32 zigzags to 64, or 0x40) and two four-byte
    // floats make eleven. The explicit length 3 keeps the leading zero bytes in the string.
    EXPECT_EQ(bytes, std::string("\0\0\x40", 3) + Testing::bytesOf(sigmas));
    Flow back = object_cast<Flow>(Testing::roundTrip(flow));
    ASSERT_FALSE(back.isNone());
    EXPECT_EQ(Testing::payloadOf(back), bytes);
    cv::Mat picture = Testing::texturePicture(120, 120);
    NnInterpolation image = Testing::decoratorOver(picture);
    // The spectra are compared for exact equality, so whatever the reader rebuilds from the three
    // parameters must match the constructed object bit for bit.
    for (CoordinateSystem system : {CoordinateSystem::Cartesian, CoordinateSystem::LogPolar})
        EXPECT_EQ(flow.at({30, 4, 60, 60}, image, system).data, back.at({30, 4, 60, 60}, image, system).data);
    Flow defaulted = object_cast<Flow>(Testing::roundTrip(Flow()));
    ASSERT_FALSE(defaulted.isNone());
    EXPECT_EQ(Testing::payloadOf(defaulted).substr(0, 3), std::string("\0\0\0", 3));
    EXPECT_TRUE(defaulted.at({30, 4, 60, 60}, image, CoordinateSystem::Cartesian).data.empty());
    // A patch above 256 samples reads as stored.
    Flow const stored(512, 0.5f, 0.25f);
    Flow wide = object_cast<Flow>(Testing::roundTrip(stored));
    ASSERT_FALSE(wide.isNone());
    EXPECT_EQ(Testing::payloadOf(wide), Testing::payloadOf(stored));
}

TEST(PhaseCorrelationSparseFlow, RefusedPayloadsLeaveTheObjectAlone) {
    // Wraps a size field in an otherwise complete payload: two zero version bytes before it and
    // eight zero bytes for the floats after it.
    auto withSize = [](std::string const& size) { return std::string("\0\0", 2) + size + std::string(8, '\0'); };
    // The sizes are zigzag varints: 0x06 is 3, and 80 20 is 32·128 = 4096, hence 2048. The last
    // entry has the valid size 32 but stops halfway through the second float.
    std::string const refused[] = {
        "",
        std::string("\0\0", 2),
        withSize("\x06"),          // 3
        withSize("\x80\x20"),      // 2048
        withSize("\x80\x80\x02"),  // 16384
        withSize("\x07"),          // −4
        withSize("\x40").substr(0, 9),
    };
    for (std::string const& bytes : refused) {
        Flow flow(8, 0.5f, 0.25f);
        // A second handle to the same object, so a field changed by a failed read would show up in
        // the payload of flow.
        Object into = flow;
        EXPECT_FALSE(Testing::readPayload(bytes, into)) << bytes.size();
        EXPECT_EQ(Testing::payloadOf(flow), Testing::payloadOf(Flow(8, 0.5f, 0.25f)));
    }
}

}  // namespace
}  // namespace BV
