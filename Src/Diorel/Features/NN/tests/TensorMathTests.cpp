/*
 * Exercises the static tensor functions of TensorMathJS: size checks, per-channel reductions and
 * element-wise arithmetic. Shapes are given as (width, height, channels), and values lie
 * interleaved, with the channel running fastest, then x, then y. Results are compared with
 * hand-worked numbers or with a plain reference loop over the same data. Refusals go through a
 * helper that turns the library's exception into its text, so an empty string stands for an
 * accepted call. Outputs are often prefilled or one element too long, which makes unwanted or
 * missing writes visible.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "Src/Common/ExceptionBase.h"
#include "Src/Diorel/Features/NN/Common/TensorMathJS.h"

using BV::Diorel::Features::NN::Common::TensorMathJS;

namespace {

// NaN is unequal to itself, so expected NaN results have to be tested with std::isnan; EXPECT_EQ
// against this constant would fail.
constexpr float NaN = std::numeric_limits<float>::quiet_NaN();
constexpr float INF = std::numeric_limits<float>::infinity();

// The seed makes a run repeatable, but the standard leaves the distribution's algorithm to the
// library, so the numbers may differ between platforms. Tests must therefore derive expectations
// from the returned data, not from fixed constants.
std::vector<float> randomTensor(std::size_t n, std::uint32_t seed, float low = -4.0f, float high = 4.0f) {
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> value(low, high);
    std::vector<float> out(n);
    for (float& v : out)
        v = value(random);
    return out;
}

// The message of the exception the call throws, or "" when it throws none.
template <typename F>
std::string failure(F&& call) {
    // Only BV::Exception becomes text. Another exception type leaves this helper and fails the
    // running test.
    try {
        call();
    } catch (const BV::Exception& e) {
        // The conversion to std::string copies the text before the exception object is destroyed.
        return e.what();
    }
    return "";
}

}  // namespace

TEST(TensorMathChecks, MessagesNameTheShapeAndTheCounts) {
    const glm::vec3 shape{3, 4, 2};
    // The shape holds 3 * 4 * 2 = 24 values, so 23 and 24 test both sides of the limit.
    EXPECT_EQ(failure([&] { TensorMathJS::validateInputBufferSize(23, shape); }), "Invalid shape 3 * 4 * 2 < 23");
    EXPECT_EQ(failure([&] { TensorMathJS::validateInputBufferSize(24, shape); }), "");
    // The explicit 64-bit type selects the overload that takes a plain count instead of a shape.
    EXPECT_EQ(failure([] { TensorMathJS::validateInputBufferSize(5, std::uint64_t{6}); }),
              "Invalid input buffer size 5 < 6");
    EXPECT_EQ(failure([] { TensorMathJS::validateOutputBufferSize(5, 6); }),
              "Output size = 6, buffer size = 5. The output buffer is not large enough to fit the shape.");
    // A zero among the expected sizes leaves that axis free, and the message then prints its
    // letter. Here the height is free, while width 3 against 2 and channels 2 against 1 both
    // mismatch.
    EXPECT_EQ(failure([&] { TensorMathJS::validateFixedShape(shape, 2, 0, 1); }),
              "Invalid shape. Expected shape 2 * H * 1. But 3 * 4 * 2 found.");
    EXPECT_EQ(failure([&] { TensorMathJS::validateFixedShape(shape, 0, 5, 0); }),
              "Invalid shape. Expected shape W * 5 * C. But 3 * 4 * 2 found.");
    EXPECT_EQ(failure([&] { TensorMathJS::validateFixedShape(shape, 3, 0, 2); }), "");
    // A shape whose count would wrap a 64-bit product is refused, not taken as small.
    EXPECT_NE(failure([] { TensorMathJS::validateInputBufferSize(16, glm::vec3{4.3e9f, 4.3e9f, 1.0f}); }), "");
    // In these calls the third argument is the larger of the first two. A size passes when it is 1
    // or equals that value, so 0 against 1 is refused although one side is 1.
    EXPECT_TRUE(TensorMathJS::cannotBroadcast(0, 1, 1));
    EXPECT_TRUE(TensorMathJS::cannotBroadcast(2, 3, 3));
    EXPECT_FALSE(TensorMathJS::cannotBroadcast(1, 3, 3));
    EXPECT_FALSE(TensorMathJS::cannotBroadcast(3, 3, 3));
}

TEST(TensorMathReductions, SoftMaxMatchesADoublePrecisionReferencePerChannel) {
    const glm::vec3 shape{5, 4, 3};
    std::vector<float> input = randomTensor(60, 7, -30.0f, 30.0f);
    // Index 60 would be channel 0 of a 21st position. If it were counted, it would become that
    // channel's maximum and push the other results towards zero.
    input.push_back(1000.0f);  // past the shape: ignored
    // exp(-200) is about 1e-87 and underflows to zero in single precision, so a plain sum would
    // end in 0 / 0. With the maximum subtracted first, each term is exp(0) = 1 and the sum is 20.
    for (int p = 0; p < 20; ++p)
        input[p * 3 + 2] = -200.0f;  // a flat channel: 1/20 each, not NaN
    // One element more than the shape needs; the last keeps -1 unless the function writes past the
    // shape.
    std::vector<float> output(61, -1.0f);
    TensorMathJS::softMax(input, shape, output);
    for (int c = 0; c < 3; ++c) {
        // The start value lies below any finite float, so the first element replaces it.
        double maximum = -1e300, sum = 0.0;
        for (int p = 0; p < 20; ++p)
            maximum = std::max(maximum, double(input[p * 3 + c]));
        // The maximum is a double, so the difference and std::exp are evaluated in double
        // precision. Subtracting it scales numerator and sum alike and cancels in the quotient.
        for (int p = 0; p < 20; ++p)
            sum += std::exp(input[p * 3 + c] - maximum);
        for (int p = 0; p < 20; ++p)
            EXPECT_NEAR(output[p * 3 + c], std::exp(input[p * 3 + c] - maximum) / sum, 1e-6) << p << "," << c;
    }
    EXPECT_FLOAT_EQ(output[2], 0.05f);
    EXPECT_EQ(output[60], -1.0f);
    // The output must be as long as the whole input, not only the shape.
    std::vector<float> exact(60);
    // The shape needs 60 values, but the input carries 61, and that length is what the output is
    // measured against.
    EXPECT_EQ(failure([&] { TensorMathJS::softMax(input, shape, exact); }),
              "Output size = 61, buffer size = 60. The output buffer is not large enough to fit the shape.");
    std::vector<float> shortInput(59);
    EXPECT_EQ(failure([&] { TensorMathJS::softMax(shortInput, shape, output); }), "Invalid shape 5 * 4 * 3 < 59");
}

TEST(TensorMathReductions, SoftArgMaxFindsExpectedPositions) {
    // Normalised: a single 1 at column 3, row 5 of channel 0; channel 1 all zero gives the centre.
    const glm::vec3 shape{6, 7, 2};
    std::vector<float> weights(6 * 7 * 2, 0.0f);
    // Offset (5 * 6 + 3) * 2 = 66: five full rows of six, three more columns, two channels per
    // position.
    weights[(5 * 6 + 3) * 2] = 1.0f;
    // The prefilled 9 is no possible coordinate in a 6 x 7 map, so an entry left unwritten would
    // show.
    std::vector<float> out(4, 9.0f);
    TensorMathJS::softArgMax(weights, shape, out, true);
    // Each channel yields an x, y pair. The all-zero channel falls back to (6 - 1) / 2 = 2.5 and
    // (7 - 1) / 2 = 3.
    EXPECT_EQ(out, (std::vector<float>{3, 5, 2.5f, 3}));

    // Unnormalised against a double reference.
    const std::vector<float> scores = randomTensor(6 * 7 * 2, 11);
    TensorMathJS::softArgMax(scores, shape, out, false);
    for (int c = 0; c < 2; ++c) {
        double sx = 0, sy = 0, s = 0, m = -1e300;
        for (int p = 0; p < 42; ++p)
            m = std::max(m, double(scores[p * 2 + c]));
        for (int y = 0; y < 7; ++y)
            for (int x = 0; x < 6; ++x) {
                // The expected position is the mean of x and y weighted by the softmax. The common
                // factor exp(-m) cancels in sx / s and sy / s.
                const double e = std::exp(scores[(y * 6 + x) * 2 + c] - m);
                sx += e * x, sy += e * y, s += e;
            }
        EXPECT_NEAR(out[2 * c], sx / s, 1e-4);
        EXPECT_NEAR(out[2 * c + 1], sy / s, 1e-4);
    }
    // No positions: NaN coordinates.
    TensorMathJS::softArgMax(scores, {0, 7, 2}, out, false);
    // The buffer still held finite coordinates from the previous call, so NaN here proves that an
    // empty map overwrites them.
    for (float v : out)
        EXPECT_TRUE(std::isnan(v));
    std::vector<float> small(3);
    // Two channels need two coordinates each, hence 4.
    EXPECT_EQ(failure([&] { TensorMathJS::softArgMax(scores, shape, small, true); }),
              "Output size = 4, buffer size = 3. The output buffer is not large enough to fit the shape.");
}

TEST(TensorMathReductions, ArgMaxTakesTheFirstOfTiesAndKeepsChannelsWithoutAMaximum) {
    // 3 x 2 map, two channels: channel 0 ties at (2, 0) and (1, 1); channel 1 all NaN.
    const std::vector<float> input = {0, NaN, 1, NaN, 5, NaN, 2, NaN, 5, NaN, 5, NaN};
    std::vector<std::uint32_t> out = {7, 7, 8, 9};
    TensorMathJS::argMax(input, {3, 2, 2}, out);
    // Channel 0 reads 0, 1, 5 in the first row and 2, 5, 5 in the second, so the first 5 in row
    // order is at column 2, row 0. Channel 1 has no maximum, and its pair keeps the caller's 8 and
    // 9.
    EXPECT_EQ(out, (std::vector<std::uint32_t>{2, 0, 8, 9}));
    std::vector<std::uint32_t> small(3);
    EXPECT_EQ(failure([&] {
                  TensorMathJS::argMax(input, {3, 2, 2}, small);
              }),
              "Output size = 4, buffer size = 3. The output buffer is not large enough to fit the shape.");
}

TEST(TensorMathReductions, SubpixelArgMaxRefinesInsideTheMap) {
    // A peak at (3, 2) of a 7 x 5 map with a weighted neighbourhood.
    std::vector<float> map(35, 0.0f);
    // Returns a reference, so the assignments below write straight into the map.
    auto at = [&](int x, int y) -> float& { return map[y * 7 + x]; };
    at(3, 2) = 4, at(4, 2) = 2, at(2, 2) = 1, at(3, 3) = 1;
    std::vector<float> out(2);
    TensorMathJS::subpixelArgMax(map, {7, 5, 1}, out, 1);
    // The 3 x 3 window sums to 4 + 2 + 1 + 1 = 8. Right minus left is 1 and the row below adds 1,
    // which moves the peak by 1 / 8 on each axis, to (3.125, 2.125).
    EXPECT_NEAR(out[0], 3.0f + (2.0f - 1.0f) / 8.0f, 1e-6);
    EXPECT_NEAR(out[1], 2.0f + 1.0f / 8.0f, 1e-6);
    // A symmetric neighbourhood keeps the peak.
    at(4, 2) = 1, at(3, 1) = 1;
    // All four direct neighbours are now 1, so the offsets cancel exactly and the comparison needs
    // no tolerance.
    TensorMathJS::subpixelArgMax(map, {7, 5, 1}, out, 1);
    EXPECT_EQ(out, (std::vector<float>{3, 2}));
    // A peak on the border shrinks the window to the peak itself; a negative radius gives NaN.
    std::vector<float> border(35, 0.0f);
    // The peak 9 sits in column 0 with a 5 to its right. A window cut off on one side only would
    // let that 5 pull x to 5 / 14, about 0.36.
    border[2 * 7] = 9, border[2 * 7 + 1] = 5;
    TensorMathJS::subpixelArgMax(border, {7, 5, 1}, out, 2);
    EXPECT_EQ(out, (std::vector<float>{0, 2}));
    TensorMathJS::subpixelArgMax(border, {7, 5, 1}, out, -1);
    EXPECT_TRUE(std::isnan(out[0]) && std::isnan(out[1]));
}

TEST(TensorMathReductions, MaxAndMinSkipNaN) {
    struct Case {
        std::vector<float> input;
        glm::vec3 shape;
        float max;
        float min;
    };
    // Infinities take part as ordinary values, while NaN is passed over. Only a channel without
    // any number gives NaN, and then for both maximum and minimum.
    const Case cases[] = {
        {{NaN, 1, NaN}, {3, 1, 1}, 1, 1},
        {{NaN, NaN}, {1, 2, 1}, NaN, NaN},
        {{2, -3, INF, 0}, {2, 2, 1}, INF, -3},
        {{-INF, 7}, {2, 1, 1}, 7, -INF},
    };
    for (const Case& c : cases) {
        std::vector<float> hi(1), lo(1);
        TensorMathJS::max(c.input, c.shape, hi);
        TensorMathJS::min(c.input, c.shape, lo);
        if (std::isnan(c.max))
            EXPECT_TRUE(std::isnan(hi[0]) && std::isnan(lo[0]));
        else
            EXPECT_TRUE(hi[0] == c.max && lo[0] == c.min) << hi[0] << " " << lo[0];
    }
    // Per channel over a random tensor.
    const std::vector<float> input = randomTensor(4 * 3 * 5, 3);
    std::vector<float> hi(5), lo(5);
    TensorMathJS::max(input, {4, 3, 5}, hi);
    TensorMathJS::min(input, {4, 3, 5}, lo);
    for (int c = 0; c < 5; ++c) {
        // Starting from the opposite infinities lets the first value replace both.
        float h = -INF, l = INF;
        for (int p = 0; p < 12; ++p)
            h = std::max(h, input[p * 5 + c]), l = std::min(l, input[p * 5 + c]);
        // Exact equality is right here, since a maximum is one of the inputs and involves no
        // rounding.
        EXPECT_EQ(hi[c], h);
        EXPECT_EQ(lo[c], l);
    }
    // No positions: nothing is read (the input may be empty), every channel is NaN.
    std::vector<float> none;
    TensorMathJS::max(none, {0, 3, 5}, hi);
    // The buffer held real maxima before this call, so they must have been overwritten.
    for (float v : hi)
        EXPECT_TRUE(std::isnan(v));
    std::vector<float> small(4);
    EXPECT_EQ(failure([&] {
                  TensorMathJS::min(input, {4, 3, 5}, small);
              }),
              "Output size = 5, buffer size = 4. The output buffer is not large enough to fit the shape.");
}

TEST(TensorMathElementWise, WholeArrayOperationsInPlaceAndApart) {
    const std::vector<float> input = {0, 5, -2, NaN, 1.5f};
    struct Case {
        const char* name;
        // The lambdas below capture nothing and so convert to this plain function pointer, which
        // gives operations with different parameters one signature.
        void (*run)(BV::Span<const float>, BV::Span<float>);
        std::vector<float> expected;
    };
    // Two rows hold corner cases. Any number to the power 0 is 1, NaN included. With crossed
    // limits, low 2 and high 1, a value below 2 becomes 2 and is not lowered again, so 1.5 gives
    // 2, while 5 gives 1.
    const Case cases[] = {
        {"power",
         [](BV::Span<const float> i, BV::Span<float> o) { TensorMathJS::power(i, 2.0f, o); },
         {0, 25, 4, NaN, 2.25f}},
        {"power0",
         [](BV::Span<const float> i, BV::Span<float> o) { TensorMathJS::power(i, 0.0f, o); },
         {1, 1, 1, 1, 1}},
        {"clamp",
         [](BV::Span<const float> i, BV::Span<float> o) { TensorMathJS::clamp(i, -1.0f, 1.0f, o); },
         {0, 1, -1, NaN, 1}},
        {"clampCrossed",
         [](BV::Span<const float> i, BV::Span<float> o) { TensorMathJS::clamp(i, 2.0f, 1.0f, o); },
         {2, 1, 2, NaN, 2}},
        {"mulScalar",
         [](BV::Span<const float> i, BV::Span<float> o) { TensorMathJS::mulScalar(i, -2.0f, o); },
         {-0.0f, -10, 4, NaN, -3}},
        {"addScalar",
         [](BV::Span<const float> i, BV::Span<float> o) { TensorMathJS::addScalar(i, 0.5f, o); },
         {0.5f, 5.5f, -1.5f, NaN, 2}},
    };
    for (const Case& c : cases) {
        std::vector<float> apart(6, 42.0f), inPlace = input;
        c.run(input, apart);
        // Input and output are the same memory here, so each element has to be read before its
        // result is stored.
        c.run(inPlace, inPlace);
        for (std::size_t i = 0; i < input.size(); ++i) {
            if (std::isnan(c.expected[i])) {
                EXPECT_TRUE(std::isnan(apart[i]) && std::isnan(inPlace[i])) << c.name << i;
            } else {
                // EXPECT_EQ treats -0 and 0 as equal, so the sign of a zero product is not
                // checked.
                EXPECT_EQ(apart[i], c.expected[i]) << c.name << i;
                EXPECT_EQ(inPlace[i], c.expected[i]) << c.name << i;
            }
        }
        EXPECT_EQ(apart[5], 42.0f) << c.name;
        std::vector<float> small(4);
        EXPECT_EQ(failure([&] { c.run(input, small); }),
                  "Output size = 5, buffer size = 4. The output buffer is not large enough to fit the shape.")
            << c.name;
    }
}

TEST(TensorMathElementWise, BroadcastingMatchesAReferenceOverShapePairs) {
    struct Case {
        glm::ivec3 a;
        glm::ivec3 b;
    };
    // Besides equal shapes and one stretched operand, some pairs stretch both: (4,1,1) with
    // (1,3,2) gives (4,3,2), the shape of neither.
    const Case cases[] = {
        {{4, 3, 2}, {4, 3, 2}}, {{4, 3, 2}, {1, 1, 2}}, {{1, 1, 2}, {4, 3, 2}}, {{4, 1, 1}, {1, 3, 2}},
        {{4, 3, 1}, {4, 3, 5}}, {{1, 3, 2}, {4, 1, 2}}, {{1, 1, 1}, {2, 2, 2}},
    };
    using Op =
        void (*)(BV::Span<const float>, const glm::vec3&, BV::Span<const float>, const glm::vec3&, BV::Span<float>);
    // The order must match the values of k in the reference expression below.
    const Op ops[] = {&TensorMathJS::addTensors, &TensorMathJS::subTensors, &TensorMathJS::mulTensors,
                      &TensorMathJS::divTensors};
    std::uint32_t seed = 1;
    for (const Case& c : cases) {
        // The larger size per axis is the result's shape, which holds because the sizes in each
        // pair are equal or one of them is 1.
        const glm::ivec3 r = glm::max(c.a, c.b);
        const std::vector<float> a = randomTensor(c.a.x * c.a.y * c.a.z, seed++);
        const std::vector<float> b = randomTensor(c.b.x * c.b.y * c.b.z, seed++);
        for (int k = 0; k < 4; ++k) {
            std::vector<float> out(r.x * r.y * r.z + 1, 77.0f);
            ops[k](a, glm::vec3(c.a), b, glm::vec3(c.b), out);
            // Counts along with the three loops, whose innermost runs over channels, and so equals
            // the output offset.
            std::size_t o = 0;
            for (int y = 0; y < r.y; ++y)
                for (int x = 0; x < r.x; ++x)
                    for (int ch = 0; ch < r.z; ++ch, ++o) {
                        // An axis of size 1 reads coordinate 0 throughout. For shape (1,3,2) at y
                        // = 2, x = 3, channel 1 this gives (2 * 1 + 0) * 2 + 1 = 5, the last of
                        // its 6 values.
                        auto index = [&](const glm::ivec3& s) {
                            return ((s.y == 1 ? 0 : y) * s.x + (s.x == 1 ? 0 : x)) * s.z + (s.z == 1 ? 0 : ch);
                        };
                        const double va = a[index(c.a)], vb = b[index(c.b)];
                        const double expected = k == 0 ? va + vb : k == 1 ? va - vb : k == 2 ? va * vb : va / vb;
                        // The tolerance grows with the expected value, because a divisor near zero
                        // can make quotients large.
                        ASSERT_NEAR(out[o], expected, 1e-5 * std::max(1.0, std::abs(expected))) << k << " " << o;
                    }
            EXPECT_EQ(out.back(), 77.0f);
        }
    }
}

TEST(TensorMathElementWise, BroadcastingRefusesShapesAndBuffersInOrder) {
    // 24 and 36 values fit the shapes (4,3,2) and (4,3,3) exactly, so the first case can fail only
    // on broadcasting.
    const std::vector<float> a(24, 1.0f), b(36, 0.0f);
    std::vector<float> out(36, 5.0f);
    struct Case {
        glm::vec3 shapeA;
        glm::vec3 shapeB;
        std::size_t outputSize;
        std::string message;
    };
    // The fourth case breaks two rules: 4 * 3 * 4 = 48 exceeds the second buffer, and channels 2
    // and 4 do not broadcast. Its message shows that the input sizes are checked before the
    // broadcast.
    const Case cases[] = {
        {{4, 3, 2}, {4, 3, 3}, 36, "Operands could not be broadcast together with shapes (4,3,2) (4,3,3)"},
        {{0, 3, 1}, {1, 3, 1}, 36, "Operands could not be broadcast together with shapes (0,3,1) (1,3,1)"},
        {{5, 5, 1}, {1, 1, 1}, 36, "Invalid shape 5 * 5 * 1 < 24"},
        {{4, 3, 2}, {4, 3, 4}, 36, "Invalid shape 4 * 3 * 4 < 36"},
        {{4, 3, 2},
         {4, 3, 1},
         23,
         "Output size = 24, buffer size = 23. The output buffer is not large enough to fit the shape."},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(failure([&] {
                      // The span presents only the first outputSize elements, so one buffer serves
                      // for all output lengths.
                      TensorMathJS::addTensors(a, c.shapeA, b, c.shapeB, BV::Span<float>(out.data(), c.outputSize));
                  }),
                  c.message);
        // A computed sum would be 1 + 0 = 1, so a 5 means that nothing was stored.
        EXPECT_EQ(out[0], 5.0f) << "written before the check";
    }
    // Large broadcasts: the required size is not cut to 32 bits.
    const std::vector<float> row(65536, 1.0f);
    // The result would need 65536 * 65536 = 2^32 values, which is 0 in 32 bits and would seem to
    // fit the 36 elements.
    EXPECT_NE(failure([&] { TensorMathJS::mulTensors(row, {65536, 1, 1}, row, {1, 65536, 1}, out); }), "");
    // Division by a zero operand is not an error.
    std::vector<float> quotient(3);
    const std::vector<float> num = {1, -1, 0}, zero = {0};
    TensorMathJS::divTensors(num, {3, 1, 1}, zero, {1, 1, 1}, quotient);
    // Floating-point division gives a signed infinity for 1 / 0 and -1 / 0, and NaN for 0 / 0.
    EXPECT_EQ(quotient[0], INF);
    EXPECT_EQ(quotient[1], -INF);
    EXPECT_TRUE(std::isnan(quotient[2]));
}
