// The real polynomial root finder: the format's polynomials, its messages and
// seeded polynomials against GSL.

#include <gsl/gsl_errno.h>
#include <gsl/gsl_poly.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "quorscan/rpp/Rpoly.h"

namespace {

// Runs the root finder through solve(), which hands it coefficients from the highest power down
// and collects the roots, the returned degree and whatever was printed. The degree is passed in
// and overwritten, so tests read success or failure from it together with the text. Known
// polynomials pin the slot order, exact zeros and untouched entries; random ones are matched
// against GSL after both root lists are sorted the same way.
struct Solved {
    int degree;
    std::vector<double> re;
    std::vector<double> im;
    std::string output;
};

// Output arrays start as 99, so untouched entries show.
Solved solve(const std::vector<double>& coefficients, int degree) {
    // The largest degree passed in is 101, so 110 slots leave at least one past the last root to
    // inspect.
    Solved s{degree, std::vector<double>(110, 99.0), std::vector<double>(110, 99.0), ""};
    ::testing::internal::CaptureStdout();
    rpoly_ak1(coefficients.data(), &s.degree, s.re.data(), s.im.data());
    s.output = ::testing::internal::GetCapturedStdout();
    return s;
}

TEST(Rpoly, ThePartsPolynomials) {
    const struct {
        const char* name;
        std::vector<double> coefficients;
        std::vector<std::pair<double, double>> roots;  // in slot order
    } cases[] = {
        {"2x - 4", {2, -4}, {{2, 0}}},
        {"x^2 - 3x + 2", {1, -3, 2}, {{1, 0}, {2, 0}}},
        {"x^2 + 2x + 1", {1, 2, 1}, {{-1, 0}, {-1, 0}}},
        {"x^2 + 1", {1, 0, 1}, {{0, 1}, {0, -1}}},
        {"x^4", {1, 0, 0, 0, 0}, {{0, 0}, {0, 0}, {0, 0}, {0, 0}}},
        {"x (x^2 - 3x + 2)", {1, -3, 2, 0}, {{0, 0}, {1, 0}, {2, 0}}},
    };
    for (const auto& c : cases) {
        const int degree = static_cast<int>(c.coefficients.size()) - 1;
        const Solved s = solve(c.coefficients, degree);
        EXPECT_EQ(s.degree, degree) << c.name;
        EXPECT_EQ(s.output, "") << c.name;
        for (std::size_t k = 0; k < c.roots.size(); ++k) {
            EXPECT_NEAR(s.re[k], c.roots[k].first, 1e-12) << c.name << " root " << k;
            EXPECT_EQ(s.im[k], c.roots[k].second) << c.name << " root " << k;
        }
        EXPECT_EQ(s.re[c.roots.size()], 99.0) << c.name;
    }
    // The real part is negative zero, which the EXPECT_NEAR above cannot tell from plain zero.
    EXPECT_TRUE(std::signbit(solve({1, 0, 1}, 2).re[0]));

    // This is (x - 1)(x - 2)(x - 3)(x - 4). The order of its roots is not pinned, so they are
    // sorted before they are compared with 1 to 4.
    const Solved quartic = solve({1, -10, 35, -50, 24}, 4);
    EXPECT_EQ(quartic.degree, 4);
    std::vector<double> real(quartic.re.begin(), quartic.re.begin() + 4);
    std::sort(real.begin(), real.end());
    for (int k = 0; k < 4; ++k) {
        EXPECT_NEAR(real[static_cast<std::size_t>(k)], k + 1.0, 1e-9);
        EXPECT_EQ(quartic.im[static_cast<std::size_t>(k)], 0.0);
    }
    EXPECT_EQ(quartic.re[4], 99.0);
}

TEST(Rpoly, ReportsItsThreeFailuresWordForWord) {
    Solved s = solve(std::vector<double>(102, 1.0), 101);
    // A degree above the limit comes back as -1, unlike the other failures here, which give 0.
    EXPECT_EQ(s.degree, -1);
    EXPECT_EQ(s.output, "\nThe entered Degree is greater than MAXDEGREE. Exiting rpoly. No further action taken.\n");
    EXPECT_EQ(s.re[0], 99.0);

    s = solve({0, 1, 2}, 2);
    EXPECT_EQ(s.degree, 0);
    EXPECT_EQ(s.output, "\nThe leading coefficient is zero. No further action taken. Program terminated.\n");
    EXPECT_EQ(s.re[0], 99.0);

    // Not-a-number coefficients never converge; the finder gives up and returns.
    s = solve({1, std::numeric_limits<double>::quiet_NaN(), 1, 1, 1}, 4);
    EXPECT_EQ(s.degree, 0);
    EXPECT_EQ(s.output, "\nFailure. No convergence after 20 shifts. Program terminated.\n");

    // A constant has no roots and gives degree 0, the same as two of the failures; the empty
    // output tells it apart.
    s = solve({5}, 0);
    EXPECT_EQ(s.degree, 0);
    EXPECT_EQ(s.output, "");
}

std::vector<std::complex<double>> sorted(std::vector<std::complex<double>> roots) {
    // Conjugate pairs may differ in their last digits between solvers: order by
    // a rounded real part first.
    std::sort(roots.begin(), roots.end(), [](auto a, auto b) {
        // Steps of 1e-5: 0.49999999 and 0.50000001 both round to 50000, so the imaginary part
        // decides and the negative member of a pair comes first.
        const double ra = std::round(a.real() * 1e5);
        const double rb = std::round(b.real() * 1e5);
        return ra != rb ? ra < rb : a.imag() < b.imag();
    });
    return roots;
}

// Seeded quartics and degree-7 polynomials agree with GSL's companion-matrix
// solver; real roots come with an imaginary part of exactly 0.
TEST(Rpoly, SeededPolynomialsAgreeWithGsl) {
    std::mt19937 random(99);
    std::uniform_real_distribution<double> any(-10.0, 10.0);
    for (int round = 0; round < 300; ++round) {
        const int degree = round % 3 == 2 ? 7 : 4;
        std::vector<double> coefficients(static_cast<std::size_t>(degree + 1));
        for (double& c : coefficients)
            c = any(random);
        const Solved s = solve(coefficients, degree);
        ASSERT_EQ(s.degree, degree) << round;

        // GSL takes the constant term first, the reverse of the finder's order, and writes each
        // root to z as a real and imaginary pair.
        std::vector<double> ascending(coefficients.rbegin(), coefficients.rend());
        std::vector<double> z(static_cast<std::size_t>(2 * degree));
        gsl_poly_complex_workspace* w = gsl_poly_complex_workspace_alloc(static_cast<std::size_t>(degree + 1));
        ASSERT_EQ(gsl_poly_complex_solve(ascending.data(), static_cast<std::size_t>(degree + 1), w, z.data()),
                  GSL_SUCCESS);
        gsl_poly_complex_workspace_free(w);

        std::vector<std::complex<double>> ours;
        std::vector<std::complex<double>> theirs;
        for (int k = 0; k < degree; ++k) {
            ours.emplace_back(s.re[static_cast<std::size_t>(k)], s.im[static_cast<std::size_t>(k)]);
            theirs.emplace_back(z[static_cast<std::size_t>(2 * k)], z[static_cast<std::size_t>(2 * k + 1)]);
        }
        ours = sorted(ours);
        theirs = sorted(theirs);
        for (int k = 0; k < degree; ++k) {
            const auto a = ours[static_cast<std::size_t>(k)];
            const auto b = theirs[static_cast<std::size_t>(k)];
            // Relative above magnitude 1: a root near 50 may be off by 5e-5, since a small leading
            // coefficient can make roots large.
            EXPECT_LT(std::abs(a - b), 1e-6 * std::max(1.0, std::abs(b))) << round << " root " << k;
            // The tolerance above grows with the root, so for |b| = 100 it would accept 0 in place
            // of an imaginary part of 1e-5; this check does not.
            if (std::fabs(b.imag()) > 1e-6) {
                EXPECT_NE(a.imag(), 0.0) << round;
            }
        }
    }
}

}  // namespace
