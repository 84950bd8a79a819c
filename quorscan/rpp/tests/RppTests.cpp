// The robust planar pose: the choice between the two poses of a planar target,
// its failure paths, and a square seen in opencv-doc's graf sequence.

#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>

#include <cmath>
#include <limits>
#include <random>
#include <string>

#include "PoseTestSupport.h"
#include "quorscan/rpp/PoseMath.h"
#include "quorscan/rpp/Rpp.h"

namespace RPP {
namespace {

struct Refined {
    cv::Mat R;
    cv::Mat t;
    double objErr;
};

// The first pose and each refined second-pose candidate, as Rpp weighs them.
std::vector<Refined> refinedCandidates(const cv::Mat& model, const cv::Mat& image) {
    cv::Mat R, t;
    int iterations;
    double objErr, imgErr;
    ObjPose(model, image, cv::Mat(), R, t, iterations, objErr, imgErr);
    std::vector<Refined> out{{R, t, objErr}};
    std::vector<Solution> solutions;
    if (Get2ndPose_Exact(image, model, R, t, solutions)) {
        for (const Solution& s : solutions) {
            cv::Mat r, tt;
            ObjPose(model, image, s.R, r, tt, iterations, objErr, imgErr);
            out.push_back({r, tt, objErr});
        }
    }
    return out;
}

TEST(RobustPlanarPose, NoiseFreeTiltedSquaresGiveTheTruePose) {
    const cv::Mat model = testing::unitSquare();
    for (double tilt : {0.0, 10.0, 30.0, 50.0, 70.0, 80.0}) {
        for (double azimuth : {0.0, 45.0, 120.0, 250.0}) {
            const cv::Mat trueR = testing::poseRotation(tilt, azimuth, azimuth / 3);
            const cv::Mat trueT = (cv::Mat_<double>(3, 1) << 0.4, -0.3, 5.0);
            const cv::Mat image = testing::project(model, trueR, trueT);
            cv::Mat R, t;
            int iterations;
            double objErr, imgErr;
            Rpp(model, image, R, t, iterations, objErr, imgErr);
            // The iteration stops at a summed error of 1e-8 or a relative
            // change of 1e-5, which bounds how close it gets.
            EXPECT_LT(testing::rotationDistanceDegrees(R, trueR), 0.05) << tilt << " " << azimuth;
            EXPECT_LT(cv::norm(t - trueT), 1e-4) << tilt << " " << azimuth;
            EXPECT_LT(imgErr, 1e-5) << tilt << " " << azimuth;
        }
    }
}

// With noise the two poses of a small, distant square are close in error;
// Rpp takes the candidate of lowest refined error, which is the one nearer to
// the truth.
TEST(RobustPlanarPose, NoisyTiltedSquaresGiveTheNearerCandidate) {
    const cv::Mat model = testing::unitSquare();
    std::mt19937 random(2024);
    int ambiguous = 0;
    for (double tilt : {20.0, 35.0, 50.0, 65.0, 80.0}) {
        for (int k = 0; k < 8; ++k) {
            const cv::Mat trueR = testing::poseRotation(tilt, 45.0 * k, 10.0 * k);
            const cv::Mat trueT = (cv::Mat_<double>(3, 1) << 0.1 * (k - 4), 0.05 * k, 6.0);
            const cv::Mat image = testing::project(model, trueR, trueT, 0.3, 800.0, &random);
            cv::Mat R, t;
            int iterations;
            double objErr, imgErr;
            Rpp(model, image, R, t, iterations, objErr, imgErr);
            const std::vector<Refined> candidates = refinedCandidates(model, image);
            double nearest = 1e9;
            for (const Refined& c : candidates)
                nearest = std::min(nearest, testing::rotationDistanceDegrees(c.R, trueR));
            const double ours = testing::rotationDistanceDegrees(R, trueR);
            // The same basin as the nearest candidate (refinements of one pose
            // differ in their last hundredths of a degree).
            EXPECT_LT(ours - nearest, 0.5) << "tilt " << tilt << " k " << k;
            EXPECT_LT(ours, 5.0) << "tilt " << tilt << " k " << k;
            for (const Refined& c : candidates) {
                if (testing::rotationDistanceDegrees(c.R, R) > 5.0)
                    ++ambiguous;
            }
        }
    }
    EXPECT_GT(ambiguous, 0);  // the table really holds two-pose cases
}

TEST(RobustPlanarPose, TranslationArgumentDoesNotChangeTheCandidates) {
    const cv::Mat model = testing::unitSquare();
    const cv::Mat image =
        testing::project(model, testing::poseRotation(40, 30, 0), (cv::Mat_<double>(3, 1) << 0.2, 0.1, 4.0));
    cv::Mat R, t;
    int iterations;
    double objErr, imgErr;
    ObjPose(model, image, cv::Mat(), R, t, iterations, objErr, imgErr);
    std::vector<Solution> a, b;
    ASSERT_TRUE(Get2ndPose_Exact(image, model, R, t, a));
    ASSERT_TRUE(Get2ndPose_Exact(image, model, R, (cv::Mat_<double>(3, 1) << 9, -9, 100), b));
    ASSERT_EQ(a.size(), b.size());
    for (std::size_t k = 0; k < a.size(); ++k) {
        EXPECT_EQ(cv::norm(a[k].R - b[k].R), 0.0);
        EXPECT_EQ(a[k].beta, b[k].beta);
        EXPECT_NEAR(a[k].tanHalfBeta, std::tan(a[k].beta / 2), 1e-12);
    }
}

TEST(RobustPlanarPose, SolutionCopiesAreDeepAndAssignmentsShare) {
    Solution s;
    EXPECT_EQ(cv::countNonZero(s.R), 0);
    s.R.at<double>(0, 0) = 1.0;
    Solution copy(s);
    copy.R.at<double>(0, 0) = 2.0;
    EXPECT_EQ(s.R.at<double>(0, 0), 1.0);
    Solution assigned;
    assigned = s;
    assigned.R.at<double>(0, 0) = 3.0;
    EXPECT_EQ(s.R.at<double>(0, 0), 3.0);
}

TEST(RobustPlanarPose, NotANumberInputEndsWithFalseAndThePlainPose) {
    const cv::Mat model = testing::unitSquare();
    cv::Mat image = testing::project(model, testing::poseRotation(20, 0, 0), (cv::Mat_<double>(3, 1) << 0, 0, 4));
    image.at<double>(0, 1) = std::numeric_limits<double>::quiet_NaN();
    cv::Mat R, t;
    int iterations;
    double objErr, imgErr;
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(Rpp(model, image, R, t, iterations, objErr, imgErr));
    ::testing::internal::GetCapturedStderr();
    ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(R.rows, 3);
    EXPECT_EQ(t.rows, 3);
}

// Seen face-on on the optical axis the rays' mean is the axis itself, and both
// poses of the planar ambiguity coincide. Straight on, the quartic's leading
// coefficient cancels to zero: the root finder refuses it, no candidate comes
// back, and the first pose, the true one, stands.
TEST(RobustPlanarPose, FaceOnSquareOnTheOpticalAxisGivesItsPose) {
    const cv::Mat model = testing::unitSquare();
    const struct {
        double spin;
        bool searched;
        const char* printed;
    } cases[] = {
        {0.0, false, "\nThe leading coefficient is zero. No further action taken. Program terminated.\n"},
        {30.0, true, ""},
    };
    for (const auto& c : cases) {
        const cv::Mat trueR = testing::poseRotation(0, 0, c.spin);
        const cv::Mat trueT = (cv::Mat_<double>(3, 1) << 0, 0, 4);
        const cv::Mat image = testing::project(model, trueR, trueT);
        cv::Mat R, t;
        int iterations;
        double objErr, imgErr;
        ::testing::internal::CaptureStdout();
        ::testing::internal::CaptureStderr();
        const bool found = Rpp(model, image, R, t, iterations, objErr, imgErr);
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), "") << c.spin;
        EXPECT_EQ(::testing::internal::GetCapturedStdout(), c.printed) << c.spin;
        EXPECT_EQ(found, c.searched) << c.spin;
        EXPECT_LT(testing::rotationDistanceDegrees(R, trueR), 0.05) << c.spin;
        EXPECT_LT(cv::norm(t - trueT), 1e-4) << c.spin;
    }
}

// graf1 taken as the fronto-parallel view of the wall: a square there, mapped
// by H1to3p, gives four graf3 corners. The focal that makes the first two
// columns of K^-1 H K equally long gives the reference pose [r1 r2 r1 x r2].
TEST(RobustPlanarPose, GrafSequenceSquareAgreesWithTheHomographyPose) {
    const std::string data = QUORSCAN_OPENCV_DATA;
    const cv::Mat graf3 = cv::imread(data + "/graf3.png");
    cv::FileStorage storage(data + "/H1to3p.xml", cv::FileStorage::READ);
    cv::Mat H;
    storage["H13"] >> H;
    if (graf3.empty() || H.empty())
        GTEST_SKIP() << "opencv-doc's graf fixtures are not installed";
    const double cx = graf3.cols / 2.0;
    const double cy = graf3.rows / 2.0;
    auto columns = [&](double f) {
        const cv::Mat K = (cv::Mat_<double>(3, 3) << f, 0, cx, 0, f, cy, 0, 0, 1);
        return cv::Mat(K.inv() * H * K);
    };
    double lo = 300.0;
    double hi = 20000.0;
    for (int i = 0; i < 200; ++i) {
        const double mid = (lo + hi) / 2;
        const cv::Mat A = columns(mid);
        const double gap = cv::norm(A.col(0)) - cv::norm(A.col(1));
        const cv::Mat Alo = columns(lo);
        if ((cv::norm(Alo.col(0)) - cv::norm(Alo.col(1))) * gap > 0)
            lo = mid;
        else
            hi = mid;
    }
    const double f = (lo + hi) / 2;
    EXPECT_NEAR(f, 2390.0, 60.0);
    const cv::Mat A = columns(f);
    const double scale = cv::norm(A.col(0));
    const cv::Mat r1 = A.col(0) / scale;
    const cv::Mat r2 = A.col(1) / cv::norm(A.col(1));
    cv::Mat reference(3, 3, CV_64F);
    r1.copyTo(reference.col(0));
    r2.copyTo(reference.col(1));
    cv::Mat(r1.cross(r2)).copyTo(reference.col(2));
    cv::Mat w, U, Vt;
    cv::SVD::compute(reference, w, U, Vt);
    reference = U * Vt;
    const cv::Mat referenceT = A.col(2) / scale;

    // A 240-pixel square around the centre of graf1, in its normalised plane
    // coordinates (depth 1), and its graf3 corners.
    cv::Mat model(3, 4, CV_64F);
    cv::Mat image(3, 4, CV_64F);
    const double corners[4][2] = {{-120, -120}, {120, -120}, {-120, 120}, {120, 120}};
    for (int j = 0; j < 4; ++j) {
        const cv::Mat x1 = (cv::Mat_<double>(3, 1) << cx + corners[j][0], cy + corners[j][1], 1.0);
        model.at<double>(0, j) = corners[j][0] / f;
        model.at<double>(1, j) = corners[j][1] / f;
        model.at<double>(2, j) = 0.0;
        const cv::Mat x3 = H * x1;
        image.at<double>(0, j) = (x3.at<double>(0) / x3.at<double>(2) - cx) / f;
        image.at<double>(1, j) = (x3.at<double>(1) / x3.at<double>(2) - cy) / f;
        image.at<double>(2, j) = 1.0;
    }
    cv::Mat R, t;
    int iterations;
    double objErr, imgErr;
    Rpp(model, image, R, t, iterations, objErr, imgErr);
    EXPECT_LT(testing::rotationDistanceDegrees(R, reference), 2.0);
    EXPECT_LT(cv::norm(t - referenceT) / cv::norm(referenceT), 0.02);
}

}  // namespace
}  // namespace RPP
