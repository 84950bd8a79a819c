/*
 * Checks the closed-form polynomial solvers and the three-point pose solver built on such
 * equations. Polynomials with known factors cover the branches and the fallback to a lower degree
 * when leading coefficients vanish. The pose tests project four points through a known camera,
 * then measure how far the recovered rotation and translation lie from the true ones. Output
 * variables are often preloaded with arbitrary values so that a result must really have been
 * written.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "PoseScene.h"
#include "src/OE/Localizer/P3P.h"
#include "src/OE/Localizer/PolynomialRoots.h"

namespace {

using namespace OE::Localizer;

// Takes a copy, so callers can compare root sets without fixing the order in which a solver
// returns them.
std::vector<double> sorted(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values;
}

TEST(VisionPolynomialRoots, QuadraticAndCubicCases) {
    double x1 = 7;
    double x2 = 7;
    // The discriminant is 4 - 4 = 0: the double root counts once but is written to both outputs.
    EXPECT_EQ(solve_deg2(1, -2, 1, x1, x2), 1);
    EXPECT_EQ(x1, 1);
    EXPECT_EQ(x2, 1);
    EXPECT_EQ(solve_deg2(1, 0, 1, x1, x2), 0);
    // A vanishing leading coefficient leaves the linear equation.
    EXPECT_EQ(solve_deg2(0, 2, -3, x1, x2), 1);
    EXPECT_EQ(x1, 1.5);
    // With both leading coefficients zero the equation reads 3 = 0, so there is no root to report.
    EXPECT_EQ(solve_deg2(0, 0, 3, x1, x2), 0);

    double r[3] = {9, 9, 9};
    EXPECT_EQ(solve_deg3(1, 0, 0, 1, r[0], r[1], r[2]), 1);
    EXPECT_DOUBLE_EQ(r[0], -1);
    EXPECT_EQ(solve_deg3(0, 0, 0, 5, r[0], r[1], r[2]), 0);
    EXPECT_EQ(solve_deg3(0, 0, 2, 4, r[0], r[1], r[2]), 1);
    EXPECT_EQ(r[0], -2);
    // (x - 1)(x - 2)(x - 3): the trigonometric form gives 3, 1, 2.
    ASSERT_EQ(solve_deg3(1, -6, 11, -6, r[0], r[1], r[2]), 3);
    // These checks deliberately go by position, since callers see the roots in this unsorted
    // order.
    EXPECT_NEAR(r[0], 3, 1e-12);
    EXPECT_NEAR(r[1], 1, 1e-12);
    EXPECT_NEAR(r[2], 2, 1e-12);
    // Cardano branch: x^3 + x + 2 = (x + 1)(x^2 - x + 2).
    EXPECT_EQ(solve_deg3(1, 0, 1, 2, r[0], r[1], r[2]), 1);
    // The quadratic factor has discriminant 1 - 8 = -7, so -1 is the single real root.
    EXPECT_NEAR(r[0], -1, 1e-12);
}

TEST(VisionPolynomialRoots, QuarticCases) {
    double x[4] = {9, 9, 9, 9};
    EXPECT_EQ(solve_deg4(1, 0, 0, 0, 1, x[0], x[1], x[2], x[3]), 0);
    // (x - 1)(x - 2)(x - 3)(x - 4) = x^4 - 10x^3 + 35x^2 - 50x + 24.
    ASSERT_EQ(solve_deg4(1, -10, 35, -50, 24, x[0], x[1], x[2], x[3]), 4);
    const std::vector<double> roots = sorted({x[0], x[1], x[2], x[3]});
    for (int i = 0; i < 4; ++i)
        EXPECT_NEAR(roots[i], i + 1, 1e-9);
    // Degree 3 underneath: x3 becomes 0 and the cubic's roots follow.
    double c[3];
    x[3] = 9;
    // The coefficients shift down one place, giving the cubic with roots 1, 2 and 3.
    ASSERT_EQ(solve_deg4(0, 1, -6, 11, -6, x[0], x[1], x[2], x[3]), 3);
    ASSERT_EQ(solve_deg3(1, -6, 11, -6, c[0], c[1], c[2]), 3);
    EXPECT_EQ(x[3], 0);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(x[i], c[i]);
    // Two real roots and a complex pair: (x^2 - 1)(x^2 + 1).
    ASSERT_EQ(solve_deg4(1, 0, 0, 0, -1, x[0], x[1], x[2], x[3]), 2);
    // The count is 2, so just the first two outputs are meaningful; max and min make the check
    // independent of their order.
    EXPECT_NEAR(std::max(x[0], x[1]), 1, 1e-9);
    EXPECT_NEAR(std::min(x[0], x[1]), -1, 1e-9);
}

struct P3PInput {
    double values[4][5];  // u, v, X, Y, Z
    cv::Matx33d R;
    cv::Vec3d t;
};

// Converts a seeded four-point scene into plain doubles. The pixels were rounded to float in the
// scene, which limits how closely a pose can be recovered.
P3PInput makeInput(std::uint32_t seed) {
    const auto scene = OE::Localizer::testing::MakeScene(4, seed);
    P3PInput input;
    for (int i = 0; i < 4; ++i) {
        input.values[i][0] = scene.image[i].x;
        input.values[i][1] = scene.image[i].y;
        input.values[i][2] = scene.object[i].x;
        input.values[i][3] = scene.object[i].y;
        input.values[i][4] = scene.object[i].z;
    }
    cv::Rodrigues(scene.rvec, input.R);
    input.t = scene.tvec;
    return input;
}

// Returns the largest absolute difference over the nine rotation entries and three translation
// entries, so one bad entry is enough to exceed a tolerance.
double poseDistance(const double R[3][3], const double t[3], const P3PInput& input) {
    double worst = 0;
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c)
            worst = std::max(worst, std::fabs(R[r][c] - input.R(r, c)));
        worst = std::max(worst, std::fabs(t[r] - input.t[r]));
    }
    return worst;
}

TEST(VisionP3P, ThreePointsGiveTheTruePoseAndTheFourthPicksIt) {
    for (std::uint32_t seed = 1; seed <= 20; ++seed) {
        const P3PInput in = makeInput(seed);
        const double(*v)[5] = in.values;
        // The arguments are fx, fy, cx and cy, matching the scene's K; a mismatch would spoil each
        // recovered pose.
        p3p solver(500, 510, 320, 240);
        double Rs[4][3][3];
        double ts[4][3];
        // Three points allow up to four poses, all consistent with the same pixels.
        const int n = solver.solve(Rs, ts, v[0][0], v[0][1], v[0][2], v[0][3], v[0][4], v[1][0], v[1][1], v[1][2],
                                   v[1][3], v[1][4], v[2][0], v[2][1], v[2][2], v[2][3], v[2][4]);
        ASSERT_GE(n, 1) << seed;
        ASSERT_LE(n, 4) << seed;
        // The solver's order is unspecified here and the other poses are legitimate, so only the
        // closest one has to match the truth.
        double best = 1e9;
        for (int i = 0; i < n; ++i)
            best = std::min(best, poseDistance(Rs[i], ts[i], in));
        // Pixels are floats, so the pose is exact to their rounding.
        EXPECT_LT(best, 1e-4) << seed;

        double R[3][3];
        double t[3];
        // The fourth correspondence takes no part in the check above; here it has to single out
        // the true pose among the candidates.
        ASSERT_TRUE(solver.solve(R, t, v[0][0], v[0][1], v[0][2], v[0][3], v[0][4], v[1][0], v[1][1], v[1][2], v[1][3],
                                 v[1][4], v[2][0], v[2][1], v[2][2], v[2][3], v[2][4], v[3][0], v[3][1], v[3][2],
                                 v[3][3], v[3][4]));
        EXPECT_LT(poseDistance(R, t, in), 1e-4) << seed;

        // The matrix form takes normalised image points and single precision.
        cv::Mat object(1, 4, CV_32FC3);
        cv::Mat image(1, 4, CV_64FC2);
        for (int i = 0; i < 4; ++i) {
            object.at<cv::Vec3f>(0, i) = cv::Vec3f(float(v[i][2]), float(v[i][3]), float(v[i][4]));
            // Undoes the intrinsics by hand: a pixel u of 570 becomes (570 - 320) / 500 = 0.5.
            image.at<cv::Vec2d>(0, i) = cv::Vec2d((v[i][0] - 320) / 500, (v[i][1] - 240) / 510);
        }
        cv::Mat Rm;
        cv::Mat tm;
        p3p fromMatrix(cv::Mat((cv::Mat_<float>(3, 3) << 500, 0, 320, 0, 510, 240, 0, 0, 1)));
        ASSERT_TRUE(fromMatrix.solve(Rm, tm, object, image));
        // Checked first because cv::norm needs both matrices to have the same type, and the
        // reference is double.
        ASSERT_EQ(Rm.type(), CV_64F);
        EXPECT_LT(cv::norm(Rm, cv::Mat(in.R), cv::NORM_INF), 1e-4);
        EXPECT_LT(cv::norm(tm, cv::Mat(in.t), cv::NORM_INF), 1e-4);
    }
}

TEST(VisionP3P, DegenerateConfigurationGivesNoPose) {
    p3p solver(1, 1, 0, 0);
    double lengths[4][3];
    // Equal distances with the bearings of points 0 and 1 at 60 degrees make
    // the quartic's leading coefficient exactly zero.
    double distances[3] = {1, 1, 1};
    // The 0.5 is the cosine of those 60 degrees. It is exactly representable in binary, which
    // matters because the coefficient has to vanish exactly.
    double cosines[3] = {0.8, 0.7, 0.5};
    EXPECT_EQ(solver.solve_for_lengths(lengths, distances, cosines), 0);
}

TEST(VisionP3P, JacobiDiagonalisesASymmetricMatrix) {
    double A[16] = {4, 1, 2, 0.5, 1, 3, 0, 1, 2, 0, 5, 1, 0.5, 1, 1, 2};
    // Copied before the call, since jacobi_4x4 receives A through a non-const pointer and may
    // overwrite it.
    const cv::Matx44d original(A);
    double D[4];
    double U[16];
    ASSERT_TRUE(p3p(1, 1, 0, 0).jacobi_4x4(A, D, U));
    const cv::Matx44d Um(U);
    // Rebuilding U * diag(D) * U^T avoids assuming an order for the eigenvalues or a sign for the
    // eigenvectors, both of which are free.
    const cv::Matx44d back = Um * cv::Matx44d::diag(cv::Vec4d(D)) * Um.t();
    EXPECT_LT(cv::norm(back - original, cv::NORM_INF), 1e-12);
}

}  // namespace
