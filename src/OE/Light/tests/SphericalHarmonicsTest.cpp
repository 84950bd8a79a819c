/*
 * Checks the spherical harmonics helpers from the bottom up: indexing and factorials, basis
 * values, pixel and direction mapping, then the tables, projection and reconstruction built on
 * them. Expected values come from closed forms, from the normalised Legendre recurrence, or from a
 * second code path that must agree. The table tests share a fixture that fills basis, weights and
 * directions for one map size, and they use maps whose coefficients are known or whose two
 * computations can be compared.
 */
#include <cmath>
#include <numbers>
#include <stdexcept>
#include <vector>

#include <gtest/gtest.h>

#include "src/OE/Light/SphericalHarmonics.h"

namespace OE::Light {
namespace {

// Twice as wide as high, so one pixel spans the same angle in both directions: 2 pi / 128 = pi /
// 64.
constexpr int MAP_WIDTH = 128;
constexpr int MAP_HEIGHT = 64;
constexpr float PI = std::numbers::pi_v<float>;

// An incomplete band does not count towards the order: 9 and 10 coefficients both give order 2,
// and 16 completes band 3. The index follows l (l + 1) + m, so (2, 2) is 6 + 2 = 8.
TEST(SphericalHarmonicsIndexing, CountsOrdersAndIndices) {
    EXPECT_EQ(getIndex(0, 0), 0);
    EXPECT_EQ(getIndex(1, -1), 1);
    EXPECT_EQ(getIndex(2, 2), 8);
    EXPECT_EQ(getCoefficientCount(2), 9);
    EXPECT_EQ(getCoefficientOrder(9), 2);
    EXPECT_EQ(getCoefficientOrder(10), 2);
    EXPECT_EQ(getCoefficientOrder(16), 3);
}

// The double factorial is checked for both parities, since odd and even arguments multiply
// different factors: 17!! = 17 * 15 * ... * 1, and 18!! = 2^9 * 9! = 185794560.
TEST(SphericalHarmonicsIndexing, FactorialsBeyondTheTablesAndNegatives) {
    EXPECT_FLOAT_EQ(factorial(5), 120.0f);
    EXPECT_FLOAT_EQ(factorial(17), 355687428096000.0f);
    EXPECT_FLOAT_EQ(doubleFactorial(7), 105.0f);
    EXPECT_FLOAT_EQ(doubleFactorial(17), 34459425.0f);
    EXPECT_FLOAT_EQ(doubleFactorial(18), 185794560.0f);
    EXPECT_THROW(factorial(-1), std::invalid_argument);
    EXPECT_THROW(doubleFactorial(-2), std::invalid_argument);
}

// At the pole, Y(l, 0) is sqrt((2l + 1) / (4 pi)), which gives 0.488603 for l = 1 and 0.935603 for
// l = 5. The negative values for (1, 1) and (2, 1) pin the Condon-Shortley sign. The last three
// cases lie outside the valid l and m and must yield 0 instead of reading out of range.
TEST(SphericalHarmonicsBasis, KnownValues) {
    struct Case {
        int l;
        int m;
        float phi;
        float theta;
        float expected;
    };
    const Case cases[] = {
        {0, 0, 1.3f, 2.1f, 0.282095f}, {1, 0, 0.7f, 0.0f, 0.488603f},    {2, 1, 0.0f, PI / 4, -0.546274f},
        {5, 0, 0.4f, 0.0f, 0.935603f}, {1, 1, 0.0f, PI / 2, -0.488603f}, {3, 4, 0.3f, 0.3f, 0.0f},
        {2, -3, 0.3f, 0.3f, 0.0f},     {-1, 0, 0.3f, 0.3f, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "l=" << c.l << " m=" << c.m);
        EXPECT_NEAR(evalSH(c.l, c.m, c.phi, c.theta), c.expected, 2e-5f);
    }
}

// The closed forms of bands 1-4 must agree with the general recurrence path
// (normalisation, Condon-Shortley phase and the sin/cos split by sign of m).
TEST(SphericalHarmonicsBasis, ClosedFormsMatchTheLegendreRecurrence) {
    for (int l = 1; l <= 4; ++l) {
        for (int m = -l; m <= l; ++m) {
            for (const auto& [phi, theta] : {std::pair{0.3f, 0.7f}, std::pair{2.5f, 1.9f}, std::pair{5.1f, 2.8f}}) {
                const int a = std::abs(m);
                // The recurrence is evaluated for |m|; the sign of m just selects cosine or sine
                // below. For l = m = 1 the factor is sqrt(3 * 0! / (4 pi * 2!)) = 0.3455, and
                // sqrt(2) times that is 0.4886, the magnitude expected in KnownValues.
                const double k =
                    std::sqrt((2 * l + 1) * factorial(l - a) / (4.0 * std::numbers::pi * factorial(l + a)));
                const double p = evalLegendrePolynomial(l, a, std::cos(theta));
                double expected = k * p;
                if (m > 0) {
                    expected *= std::sqrt(2.0) * std::cos(m * phi);
                } else if (m < 0) {
                    // m is negative here, so -m * phi is |m| * phi. Passing m itself would flip
                    // the sign of the sine.
                    expected *= std::sqrt(2.0) * std::sin(-m * phi);
                }
                SCOPED_TRACE(testing::Message() << "l=" << l << " m=" << m << " phi=" << phi);
                EXPECT_NEAR(evalSH(l, m, phi, theta), expected, 1e-4);
            }
        }
    }
}

// Worked from the closed forms at x = 0.6, where sqrt(1 - x^2) = 0.8: P(1, 1) = -0.8 and P(2, 1) =
// -3 * 0.6 * 0.8 = -1.44. P(3, 0) at 0.5 is -0.4375. The last two calls have m above l and m below
// 0.
TEST(SphericalHarmonicsBasis, LegendreValuesAndRange) {
    EXPECT_NEAR(evalLegendrePolynomial(1, 1, 0.6f), -0.8f, 1e-6f);
    EXPECT_NEAR(evalLegendrePolynomial(2, 1, 0.6f), -3.0f * 0.6f * 0.8f, 1e-6f);
    EXPECT_NEAR(evalLegendrePolynomial(3, 0, 0.5f), 0.5f * (5.0f * 0.125f - 1.5f), 1e-6f);
    EXPECT_EQ(evalLegendrePolynomial(1, 2, 0.5f), 0.0f);
    EXPECT_EQ(evalLegendrePolynomial(2, -1, 0.5f), 0.0f);
}

TEST(SphericalHarmonicsMapping, PixelsAndDirections) {
    EXPECT_FLOAT_EQ(imageYToTheta(0, MAP_HEIGHT), PI / 128);
    EXPECT_FLOAT_EQ(imageXToPhi(0, MAP_WIDTH), PI / 128);
    // Starting from -1 makes an output that is never written show up in the theta check below.
    float phi = -1.0f;
    float theta = -1.0f;
    // The vector has length 1.5, so the angle must not depend on length; a bare acos(1.5) would
    // give NaN. Phi goes unchecked because the azimuth is undefined at the pole.
    toSphericalCoords({0.0f, 0.0f, 1.5f}, &phi, &theta);
    EXPECT_EQ(theta, 0.0f);
    toSphericalCoords({0.0f, -1.0f, 0.0f}, &phi, &theta);
    // The azimuth comes back negative for -y, while imageXToPhi runs from 0 to 2 pi. Code that
    // turns this phi into a column has to wrap it first.
    EXPECT_FLOAT_EQ(phi, -PI / 2);
    EXPECT_FLOAT_EQ(theta, PI / 2);
    const cv::Vec3f v = toVector(PI / 2, PI / 2);
    EXPECT_NEAR(v[0], 0.0f, 1e-6f);
    EXPECT_NEAR(v[1], 1.0f, 1e-6f);
    EXPECT_NEAR(v[2], 0.0f, 1e-6f);
}

class SphericalHarmonicsTables : public testing::Test {
protected:
    // Runs afresh before each test of the fixture, so a test cannot disturb the tables of another.
    // Order 2 yields 9 basis maps.
    void SetUp() override {
        precomputeSH(2, basis, MAP_WIDTH, MAP_HEIGHT);
        precomputeWeight(weights, MAP_WIDTH, MAP_HEIGHT);
        precomputeDir(directions, MAP_WIDTH, MAP_HEIGHT);
    }

    // A map with structure in every band: a bright blob towards +x+z plus a gradient.
    static cv::Mat paintedMap() {
        cv::Mat map(MAP_HEIGHT, MAP_WIDTH, CV_32FC3);
        for (int y = 0; y < MAP_HEIGHT; ++y) {
            for (int x = 0; x < MAP_WIDTH; ++x) {
                const cv::Vec3f d = toVector(imageXToPhi(x, MAP_WIDTH), imageYToTheta(y, MAP_HEIGHT));
                // Clamped to zero on the half of the sphere facing away from the blob.
                const float lobe = std::max(0.0f, 0.7f * d[0] + 0.7f * d[2]);
                // The sawtooth in the last channel changes too fast for order 2 to reproduce. That
                // is harmless as long as the map is used to compare two code paths and not to test
                // a round trip.
                map.at<cv::Vec3f>(y, x) = {lobe * lobe, 0.5f + 0.3f * d[1], 0.1f * static_cast<float>(x % 7)};
            }
        }
        return map;
    }

    std::vector<cv::Mat> basis;
    std::vector<float> weights;
    cv::Mat directions;
};

TEST_F(SphericalHarmonicsTables, TablesHoldThePerPixelValues) {
    ASSERT_EQ(basis.size(), 9u);
    ASSERT_EQ(weights.size(), static_cast<size_t>(MAP_HEIGHT));
    double total = 0.0;
    for (float w : weights) {
        // A weight is the solid angle of one pixel, so a row contributes its weight once per
        // column.
        total += w * MAP_WIDTH;
    }
    // The midpoint rule over 64 rows overestimates by about (pi / 64)^2 / 24.
    EXPECT_NEAR(total, 4.0 * std::numbers::pi, 4.0 * std::numbers::pi * 2e-4);
    // Two opposite corners and one interior pixel. Equality is exact because the tables must hold
    // the very floats that the single-value functions return.
    for (const auto& [y, x] : {std::pair{0, 0}, std::pair{31, 77}, std::pair{63, 127}}) {
        const float phi = imageXToPhi(x, MAP_WIDTH);
        const float theta = imageYToTheta(y, MAP_HEIGHT);
        EXPECT_EQ(basis[getIndex(2, -1)].at<float>(y, x), evalSH(2, -1, phi, theta));
        EXPECT_EQ(directions.at<cv::Vec3f>(y, x), toVector(phi, theta));
    }
}

TEST_F(SphericalHarmonicsTables, ConstantMapRoundTrips) {
    const cv::Vec3f colour(0.25f, 0.5f, 2.0f);
    const cv::Mat map(MAP_HEIGHT, MAP_WIDTH, CV_32FC3, cv::Scalar(colour[0], colour[1], colour[2]));
    std::vector<cv::Vec3f> coefficients;
    projectEnvironment(2, map, coefficients, basis, weights);
    ASSERT_EQ(coefficients.size(), 9u);
    for (int c = 0; c < 3; ++c) {
        // The tolerance scales with the colour, keeping the relative error the same for 0.25 and
        // 2.0. For 2.0 the expected coefficient is 2 * 3.545 = 7.09.
        EXPECT_NEAR(coefficients[0][c], colour[c] * 0.282095f * 4.0f * PI, 2e-3f * colour[c]);
        for (size_t k = 1; k < coefficients.size(); ++k) {
            // The higher basis functions integrate to zero over the sphere, so a constant map
            // leaves just the small error of the pixel sum.
            EXPECT_NEAR(coefficients[k][c], 0.0f, 2e-3f * colour[c]) << "coefficient " << k;
        }
    }
    // Rendering writes into an existing map, so it has to be allocated with the right size and
    // type beforehand. Multiplying 7.09 by Y(0, 0) = 0.282095 brings back 2.0.
    cv::Mat rendered(MAP_HEIGHT, MAP_WIDTH, CV_32FC3);
    renderIrradianceMap(coefficients, &rendered, basis);
    cv::Mat expected(MAP_HEIGHT, MAP_WIDTH, CV_32FC3, cv::Scalar(colour[0], colour[1], colour[2]));
    EXPECT_LT(cv::norm(rendered, expected, cv::NORM_INF), 0.02);
}

TEST_F(SphericalHarmonicsTables, TableFormsEqualTheOnTheFlyForms) {
    const cv::Mat map = paintedMap();
    std::vector<cv::Vec3f> fromTables;
    std::vector<cv::Vec3f> onTheFly;
    projectEnvironment(2, map, fromTables, basis, weights);
    projectEnvironment(2, map, onTheFly);
    ASSERT_EQ(fromTables.size(), onTheFly.size());
    for (size_t k = 0; k < onTheFly.size(); ++k) {
        for (int c = 0; c < 3; ++c) {
            // Same products summed in the same pixel order: equal to the last bit.
            EXPECT_EQ(fromTables[k][c], onTheFly[k][c]) << "coefficient " << k;
        }
    }
    // Guards against two all-zero results passing as equal. The blob leans towards +x, which is
    // the axis of (1, 1); the coefficient is negative because of the phase, hence the absolute
    // value.
    EXPECT_GT(std::abs(onTheFly[getIndex(1, 1)][0]), 0.1f);

    cv::Mat renderedTables(MAP_HEIGHT, MAP_WIDTH, CV_32FC3);
    cv::Mat renderedOnTheFly(MAP_HEIGHT, MAP_WIDTH, CV_32FC3);
    renderIrradianceMap(onTheFly, &renderedTables, basis);
    renderIrradianceMap(onTheFly, &renderedOnTheFly);
    // Reconstruction is held to a tolerance, unlike the projection above, which must match
    // exactly.
    EXPECT_LT(cv::norm(renderedTables, renderedOnTheFly, cv::NORM_INF), 1e-4);
}

// A pure band-1 map must project onto exactly that coefficient: checks the
// orthonormality of the basis under the row weights, not only band 0.
TEST_F(SphericalHarmonicsTables, ProjectionRecoversASingleBasisFunction) {
    cv::Mat map;
    // Packs three basis maps into one colour map, so a single projection tests three functions at
    // once. The channels must come out as 1 at index 1, 8 and 0 respectively, and close to 0
    // elsewhere.
    cv::merge(std::vector<cv::Mat>{basis[getIndex(1, -1)], basis[getIndex(2, 2)], basis[0]}, map);
    std::vector<cv::Vec3f> coefficients;
    projectEnvironment(2, map, coefficients, basis, weights);
    for (size_t k = 0; k < coefficients.size(); ++k) {
        EXPECT_NEAR(coefficients[k][0], k == static_cast<size_t>(getIndex(1, -1)) ? 1.0f : 0.0f, 2e-3f) << k;
        EXPECT_NEAR(coefficients[k][1], k == static_cast<size_t>(getIndex(2, 2)) ? 1.0f : 0.0f, 2e-3f) << k;
        EXPECT_NEAR(coefficients[k][2], k == 0 ? 1.0f : 0.0f, 2e-3f) << k;
    }
}

// Covers the refusals of both forms. The table form needs matching size, type and weight count;
// the form without tables is checked here for the pixel type and for an unallocated output.
TEST_F(SphericalHarmonicsTables, MismatchedMapsAreRefused) {
    std::vector<cv::Vec3f> coefficients;
    const cv::Mat wrongSize(32, 64, CV_32FC3, cv::Scalar::all(1));
    const cv::Mat wrongType(MAP_HEIGHT, MAP_WIDTH, CV_8UC3, cv::Scalar::all(1));
    EXPECT_THROW(projectEnvironment(2, wrongSize, coefficients, basis, weights), std::invalid_argument);
    EXPECT_THROW(projectEnvironment(2, wrongType, coefficients, basis, weights), std::invalid_argument);
    EXPECT_THROW(projectEnvironment(2, wrongType, coefficients), std::invalid_argument);
    // 10 weights cannot serve a map of 64 rows, even though the map and basis agree.
    const std::vector<float> shortWeights(10, 1.0f);
    const cv::Mat map(MAP_HEIGHT, MAP_WIDTH, CV_32FC3, cv::Scalar::all(1));
    EXPECT_THROW(projectEnvironment(2, map, coefficients, basis, shortWeights), std::invalid_argument);

    const std::vector<cv::Vec3f> nine(9, cv::Vec3f(1, 1, 1));
    cv::Mat smaller(32, 64, CV_32FC3);
    cv::Mat unallocated;
    EXPECT_THROW(renderIrradianceMap(nine, &smaller, basis), std::invalid_argument);
    EXPECT_THROW(renderIrradianceMap(nine, &unallocated), std::invalid_argument);
    EXPECT_THROW(renderIrradianceMap(nine, nullptr, basis), std::invalid_argument);
    cv::Mat rightSize(MAP_HEIGHT, MAP_WIDTH, CV_32FC3);
    // 16 coefficients are order 3, but the basis holds just 9 maps, so the surplus bands have no
    // table to read.
    EXPECT_THROW(renderIrradianceMap(std::vector<cv::Vec3f>(16), &rightSize, basis), std::invalid_argument);
}

}  // namespace
}  // namespace OE::Light
