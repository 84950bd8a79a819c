// Orthogonal iteration and the rotation helpers of the pose solver.

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "PoseTestSupport.h"
#include "quorscan/rpp/PoseMath.h"

namespace RPP {
namespace {

// Checks the pose solver's building blocks against answers known in advance. Pose cases project a
// unit square through a chosen rotation and translation and ask ObjPose to recover them; kernel
// cases feed AbsKernel rays that need not fit a pose and check what must hold regardless. The
// rotation and matrix helpers are compared with hand-worked values, rebuilt matrices and the exact
// text they print. Each test builds its own inputs, and the random one has a fixed seed.
constexpr double PI = 3.141592653589793;

double maxAbsDifference(const cv::Mat& a, const cv::Mat& b) { return cv::norm(a - b, cv::NORM_INF); }

TEST(OrthogonalIteration, TrueRotationNeedsOneRefinementAndGivesTheTruePose) {
    const cv::Mat model = testing::unitSquare();
    const cv::Mat trueR = testing::poseRotation(35, 20, 10);
    const cv::Mat trueT = (cv::Mat_<double>(3, 1) << 0.3, -0.2, 4.0);
    const cv::Mat image = testing::project(model, trueR, trueT);
    cv::Mat R, t;
    int iterations = -1;
    double objErr = -1, imgErr = -1;
    ObjPose(model, image, trueR, R, t, iterations, objErr, imgErr);
    EXPECT_EQ(iterations, 1);
    EXPECT_LT(maxAbsDifference(R, trueR), 1e-9);
    EXPECT_LT(maxAbsDifference(t, trueT), 1e-9);
    EXPECT_LT(imgErr, 1e-12);
    EXPECT_LT(objErr, 1e-12);

    ObjPose(model, image, cv::Mat(), R, t, iterations, objErr, imgErr);
    EXPECT_GE(iterations, 2);
    // t is for the caller's model: R P + t are the camera-frame points.
    const cv::Mat reprojected = testing::project(model, R, t);
    // The looser 1e-4 allows for a search that stops on a tolerance instead of at the exact pose.
    // The third row is 1 in both images, so only x and y count.
    EXPECT_LT(maxAbsDifference(reprojected, image), 1e-4);
}

TEST(OrthogonalIteration, ImageErrorPairsModelAndImagePointsByColumn) {
    const cv::Mat model = testing::unitSquare();
    const cv::Mat trueR = testing::poseRotation(10, 0, 0);
    const cv::Mat trueT = (cv::Mat_<double>(3, 1) << 0, 0, 5.0);
    cv::Mat image = testing::project(model, trueR, trueT);
    // Shifts one corner by 0.01 in x. A square of side 1 at depth 5 is about 0.2 wide in the
    // image, so comparing wrong corners would give differences on that scale and break the 0.01
    // bound below.
    image.at<double>(0, 2) += 0.01;
    cv::Mat R, t;
    int iterations;
    double objErr, imgErr;
    ObjPose(model, image, trueR, R, t, iterations, objErr, imgErr);
    EXPECT_GT(imgErr, 1e-3);
    EXPECT_LT(imgErr, 0.01);
}

// Whatever the rays, a kernel step returns a rotation (det +1) that places the
// model in front of the camera, also where the SVD's V U^T is a reflection.
TEST(OrthogonalIteration, KernelStepAlwaysGivesARotationInFront) {
    std::mt19937 random(5);
    std::uniform_real_distribution<double> any(-1.0, 1.0);
    int reflections = 0;
    for (int round = 0; round < 400; ++round) {
        cv::Mat P(3, 4, CV_64F);
        cv::Mat Q(3, 4, CV_64F);
        for (int j = 0; j < 4; ++j) {
            P.at<double>(0, j) = any(random);
            P.at<double>(1, j) = any(random);
            // A flat model makes the third row of M below zero, so M has rank 2 at most. The
            // singular vectors for the zero singular value then have a free sign, which is why V
            // U^T can come out as a reflection.
            P.at<double>(2, j) = 0.0;
            Q.at<double>(0, j) = any(random);
            Q.at<double>(1, j) = any(random);
            Q.at<double>(2, j) = 1.0 + 0.2 * any(random);
        }
        std::vector<cv::Mat> F;
        cv::Mat sum = cv::Mat::zeros(3, 3, CV_64F);
        for (int j = 0; j < 4; ++j) {
            const cv::Mat u = Q.col(j);
            F.push_back((u * u.t()) / u.dot(u));
            sum += F.back();
        }
        const cv::Mat G = (cv::Mat::eye(3, 3, CV_64F) - sum / 4).inv() / 4;
        cv::Mat M = cv::Mat::zeros(3, 3, CV_64F);
        const cv::Mat centred = P - cv::repeat(Sum(P, 2) / 4, 1, 4);
        for (int j = 0; j < 4; ++j)
            M += centred.col(j) * Q.col(j).t();
        cv::Mat w, U, Vt;
        cv::SVD::compute(M, w, U, Vt, 0);
        if (cv::determinant(Vt.t() * U.t()) <= 0)
            ++reflections;
        cv::Mat R, t, Qout;
        double err;
        AbsKernel(P, Q, F, G, R, t, Qout, err);
        EXPECT_NEAR(cv::determinant(R), 1.0, 1e-9) << round;
        EXPECT_LT(maxAbsDifference(R * R.t(), cv::Mat::eye(3, 3, CV_64F)), 1e-9) << round;
        EXPECT_GE(t.at<double>(2), 0.0) << round;
    }
    EXPECT_GT(reflections, 0);
}

// Four points off one plane whose rays no pose fits: each kernel step flips the
// model behind the camera back in front, and the error alternates between two
// values forever, so the relative-change rule alone never ends the iteration.
TEST(OrthogonalIteration, ErrorThatAlternatesForeverStillEnds) {
    const cv::Mat model = (cv::Mat_<double>(3, 4) << -0.6, 0.1, 0.2, -0.2, 0.1, 0.7, 0.2, 0.2, -0.9, 0.8, -0.4, 0.8);
    const cv::Mat image = (cv::Mat_<double>(3, 4) << 0.3, -0.7, 0.8, -0.7, -0.6, -0.2, 0.7, 0.7, 1, 1, 1, 1);

    // The cycle itself, through the kernel from the image points.
    cv::Mat centred = model.clone();
    const cv::Mat mean = Sum(model, 2) / model.cols;
    for (int j = 0; j < centred.cols; ++j)
        centred.col(j) -= mean;
    std::vector<cv::Mat> F;
    cv::Mat summed = cv::Mat::zeros(3, 3, CV_64F);
    for (int j = 0; j < image.cols; ++j) {
        const cv::Mat u = image.col(j);
        F.push_back(u * u.t() / u.dot(u));
        summed += F.back();
    }
    const cv::Mat G = (cv::Mat::eye(3, 3, CV_64F) - summed / image.cols).inv(cv::DECOMP_LU) / image.cols;
    // Q is both input and output of the kernel calls below, so it starts as a clone and image
    // stays intact for ObjPose.
    cv::Mat R, t, Q = image.clone();
    double err[4];
    // Lets the cycle settle. Each step overwrites err[0], which ends up holding the last error;
    // the next loop records the three that follow it.
    for (int step = 0; step < 2000; ++step)
        AbsKernel(centred, Q, F, G, R, t, Q, err[0]);
    for (int step = 1; step < 4; ++step)
        AbsKernel(centred, Q, F, G, R, t, Q, err[step]);
    // A period of two means steps 0 and 2 agree, and 1 and 3 agree, while neighbours differ by
    // more than 1 percent, so a test on relative change between neighbours cannot be met.
    EXPECT_NEAR(err[0], err[2], 1e-9 * err[0]);
    EXPECT_NEAR(err[1], err[3], 1e-9 * err[1]);
    EXPECT_GT(std::fabs(err[0] - err[1]), 1e-2 * err[0]);

    int iterations = 0;
    double objErr = 0, imgErr = 0;
    // Returning at all is the main check, as an unbounded loop would hang here. With no true pose,
    // only a proper rotation and finite errors can be asked for.
    ObjPose(model, image, cv::Mat(), R, t, iterations, objErr, imgErr);
    EXPECT_NEAR(cv::determinant(R), 1.0, 1e-9);
    EXPECT_TRUE(std::isfinite(objErr));
    EXPECT_TRUE(std::isfinite(imgErr));
}

TEST(RotationHelpers, RotationByVectorTurnsBOntoTheAxis) {
    const cv::Vec<double, 3> a(0, 0, 1);
    const cv::Vec<double, 3> b = cv::normalize(cv::Vec<double, 3>(0.3, -0.4, 0.8));
    ::testing::internal::CaptureStderr();
    const cv::Mat R = GetRotationbyVector(a, b);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    EXPECT_LT(maxAbsDifference(R * Vec2Mat(b), Vec2Mat(a)), 1e-12);

    // Not unit length: the check fails; the answer is empty, the process goes on.
    ::testing::internal::CaptureStderr();
    EXPECT_TRUE(GetRotationbyVector(a, cv::Vec<double, 3>(0.5, 0, 0.5)).empty());
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "Error in GetRotationbyVector()\n");

    // Unit vectors a billionth apart whose dot product rounds above one: a rotation
    // as close to them as that dot product tells, not the arc cosine's not-a-number.
    const cv::Vec<double, 3> nearA(-0.72557724935205392, 0.49299183681337566, -0.48010072282603528);
    const cv::Vec<double, 3> nearB(-0.72557724906053778, 0.4929918363670272, -0.48010072372493767);
    // Guards the premise: if the product did not round above 1 here, the case would no longer
    // exercise an arc cosine outside its domain.
    ASSERT_GT(nearA.dot(nearB), 1.0);
    const cv::Mat near = GetRotationbyVector(nearA, nearB);
    ASSERT_FALSE(near.empty());
    EXPECT_LT(maxAbsDifference(near * Vec2Mat(nearB), Vec2Mat(nearA)), 1e-8);

    // Parallel vectors: the identity; opposite ones: a half turn that carries b onto a.
    const cv::Vec<double, 3> unit[] = {
        {0, 0, 1}, {1, 0, 0}, {0, -1, 0}, cv::normalize(cv::Vec<double, 3>(0.3, -0.4, 0.8))};
    // The cross product of v with v or -v is zero, so it gives no axis to turn about in either
    // case.
    for (const auto& v : unit) {
        ::testing::internal::CaptureStderr();
        const cv::Mat same = GetRotationbyVector(v, v);
        const cv::Mat opposite = GetRotationbyVector(v, -v);
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
        ASSERT_FALSE(same.empty());
        ASSERT_FALSE(opposite.empty());
        EXPECT_LT(maxAbsDifference(same, cv::Mat::eye(3, 3, CV_64F)), 1e-12) << v;
        EXPECT_LT(maxAbsDifference(opposite * Vec2Mat(-v), Vec2Mat(v)), 1e-12) << v;
        // The matrix -I also carries -v onto v, but its determinant is -1; this line rules it out.
        EXPECT_NEAR(cv::determinant(opposite), 1.0, 1e-12) << v;
        EXPECT_LT(maxAbsDifference(opposite * opposite.t(), cv::Mat::eye(3, 3, CV_64F)), 1e-12) << v;
    }
}

TEST(RotationHelpers, RollPitchYawRoundTripsAndItsSingularities) {
    // Pitches stay within pi/2 and rolls and yaws within pi of zero, where a rotation has one such
    // triple, so the angles themselves can be compared.
    const cv::Vec<double, 3> triples[] = {{0.3, -0.4, 1.2}, {-2.5, 1.2, -3.0}, {1.0, 0.0, 2.9}};
    for (const auto& triple : triples) {
        cv::Vec<double, 3> angles;
        ASSERT_TRUE(RpyAng(RpyMat(triple), angles));
        EXPECT_LT(cv::norm(angles - triple), 1e-9);
    }
    cv::Vec<double, 3> angles;
    // At pitch pi/2 roll and yaw turn about the same axis and only their difference counts: yaw is
    // reported as 0 and roll as 0.5 - 0.2 = 0.3.
    ASSERT_TRUE(RpyAng(RpyMat({0.5, PI / 2, 0.2}), angles));
    EXPECT_NEAR(angles[0], 0.3, 1e-9);
    EXPECT_EQ(angles[1], PI / 2);
    EXPECT_EQ(angles[2], 0.0);
    ASSERT_TRUE(RpyAng(RpyMat({0.5, -PI / 2, 0.2}), angles));
    EXPECT_LT(Norm(RpyMat(angles) - RpyMat({0.5, -PI / 2, 0.2})), 1e-9);
    EXPECT_EQ(angles[1], -PI / 2);

    const cv::Vec<double, 3> before(7, 8, 9);
    angles = before;
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(RpyAng(cv::Mat::diag(cv::Mat((cv::Mat_<double>(3, 1) << 1, 1, -1))), angles));
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "rpyMat: Error not correct Solution\n");
    EXPECT_EQ(angles, before);

    ASSERT_TRUE(RpyAng_X(RpyMat({3.0, 0.4, 1.0}), angles));
    // The same rotation written another way: roll and yaw move by pi and pitch p becomes pi - p.
    // Roll 3.0 turns into about -0.142, close to zero.
    EXPECT_LT(cv::norm(angles - cv::Vec<double, 3>(3.0 - PI, PI - 0.4, 1.0 - PI)), 1e-9);
    ASSERT_TRUE(RpyAng_X(RpyMat({-3.0, 0.4, 1.0}), angles));
    // Pitch is 3 pi - 0.4, a full turn above pi - 0.4, and yaw is about 4.14, so the results are
    // not wrapped into -pi to pi.
    EXPECT_LT(cv::norm(angles - cv::Vec<double, 3>(-3.0 + PI, 3 * PI - 0.4, 1.0 + PI)), 1e-9);
}

TEST(RotationHelpers, DecomposeRSplitsOffTheZRotations) {
    const cv::Mat R = testing::poseRotation(40, 30, 70);
    cv::Mat first, second;
    ASSERT_TRUE(DecomposeR(R, first, second));
    // The two answers differ by a half turn about z, which negates the first two columns of R *
    // second; entry (2, 1) therefore vanishes for both.
    EXPECT_LT(maxAbsDifference(first, second * RpyMat({0, 0, PI})), 1e-12);
    EXPECT_LT(std::fabs(cv::Mat(R * second).at<double>(2, 1)), 1e-12);

    // A reflection fails inside RpyAng, whose line is the only one written.
    ::testing::internal::CaptureStderr();
    cv::Mat untouched = cv::Mat::ones(3, 3, CV_64F);
    EXPECT_FALSE(DecomposeR(cv::Mat::diag(cv::Mat((cv::Mat_<double>(3, 1) << 1, 1, -1))), untouched, untouched));
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "rpyMat: Error not correct Solution\n");
    EXPECT_EQ(cv::countNonZero(untouched == 1.0), 9);

    // At pitch pi/2 the turned matrix is singular for roll-pitch-yaw and keeps a roll.
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(DecomposeR(RpyMat({0.5, PI / 2, 0.0}), untouched, untouched));
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "error in DecomposeR 2\n");
    EXPECT_EQ(cv::countNonZero(untouched == 1.0), 9);
}

TEST(MatrixHelpers, SumsMeansPointsAndPrinting) {
    const cv::Mat M = (cv::Mat_<double>(3, 4) << 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12);
    // Mode 1 adds down the columns (1 + 5 + 9 = 15) and mode 2 along the rows (1 + 2 + 3 + 4 =
    // 10); for this matrix mode 0 gives the same as mode 2.
    EXPECT_EQ(maxAbsDifference(Sum(M, 1), (cv::Mat_<double>(1, 4) << 15, 18, 21, 24)), 0.0);
    EXPECT_EQ(maxAbsDifference(Sum(M, 2), (cv::Mat_<double>(3, 1) << 10, 26, 42)), 0.0);
    EXPECT_EQ(maxAbsDifference(Sum(M, 0), Sum(M, 2)), 0.0);
    EXPECT_EQ(maxAbsDifference(Mean(M), (cv::Mat_<double>(1, 4) << 3.75, 4.5, 5.25, 6)), 0.0);
    EXPECT_EQ(Point2Mat(std::vector<cv::Point3_<double>>{}).cols, 0);
    EXPECT_EQ(maxAbsDifference(Point2Mat(std::vector<cv::Point_<double>>{{2, 3}}), (cv::Mat_<double>(3, 1) << 2, 3, 1)),
              0.0);
    EXPECT_NEAR(Norm(Vec2Mat({3, 4, 0})), 5.0, 1e-12);

    ::testing::internal::CaptureStdout();
    Print(cv::Mat::eye(2, 2, CV_64F));
    Print(Quaternion{{1, 2, 3}, 0.5});
    EXPECT_EQ(::testing::internal::GetCapturedStdout(),
              "1.000000 0.000000 \n0.000000 1.000000 \n\n"
              "vector = 1.000000 2.000000 3.000000\nscalar = 0.500000\n\n");
}

}  // namespace
}  // namespace RPP
