/*
 * Tests solvePnPProsac on synthetic scenes with a known pose, from refused inputs to outliers,
 * repeated ids, normals and priors. MakeScene supplies points, ids, camera and true pose; a test
 * then spoils chosen correspondences and calls the solver, mostly through localise. That helper
 * fixes the seed and limits, so runs can be compared exactly. Results are judged by pose error and
 * by the inlier list, whose entries are indices into the correspondences. A few tests call the
 * solver, its callback or the P3P solver directly to set or see what the helper hides.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <opencv2/calib3d.hpp>
#include <string>
#include <vector>

#include "PoseScene.h"
#include "src/OE/Localizer/P3P.h"
#include "src/OE/Localizer/PnPProsac.h"

namespace {

using namespace OE::Localizer;
using OE::Localizer::testing::MakeScene;
using OE::Localizer::testing::PoseScene;

struct Outcome {
    bool found = false;
    cv::Mat rvec;
    cv::Mat tvec;
    cv::Mat inliers;
    int iterations = 0;
};

// Keeps the seed at 5, the threshold at 2 px and the iteration limit at 2000, so two calls differ
// only through their arguments. The gravity check is off here; the position prior and the normals
// are optional.
Outcome localise(cv::InputArray object, cv::InputArray image, cv::InputArray objectIds, cv::InputArray imageIds,
                 const cv::Mat& K, std::optional<PositionNUE> position = std::nullopt,
                 cv::InputArray normals = cv::noArray(), int minInliers = 6) {
    Outcome o;
    o.found = solvePnPProsac(object, image, objectIds, imageIds, K, cv::noArray(), o.rvec, o.tvec, false, 0, 2000, 1000,
                             1000, minInliers, 2.0f, 0.99, false, cv::Mat(), position, o.inliers, 5, o.iterations, 0.01,
                             true, true, normals);
    return o;
}

Outcome localise(const PoseScene& s) { return localise(s.object, s.image, s.ids, s.ids, s.K); }

// Reads 32-bit indices through one pointer, so the matrix must be continuous; a row and a column
// then give the same vector. A released matrix gives an empty one.
std::vector<int> asVector(const cv::Mat& inliers) {
    std::vector<int> out;
    for (int i = 0; i < static_cast<int>(inliers.total()); ++i)
        out.push_back(inliers.ptr<int>()[i]);
    return out;
}

TEST(VisionPnPProsac, PreconditionsRaiseTheirConditionTexts) {
    const PoseScene s = MakeScene(10, 1);
    const std::vector<cv::Point2f> shortImage(s.image.begin(), s.image.begin() + 9);
    const std::vector<int> shortIds(s.ids.begin(), s.ids.begin() + 9);
    const cv::Mat wideIds(2, 20, CV_32S, cv::Scalar(0));
    // Each row holds 10 ids but the next starts 20 further on, so a single pointer cannot walk
    // through them. The column count is still 10, which leaves continuity as the point under test.
    const cv::Mat gappyIds = wideIds(cv::Rect(0, 0, 10, 2));  // 10 columns, not continuous
    struct Case {
        cv::Mat object;
        cv::Mat image;
        cv::Mat objectIds;
        cv::Mat imageIds;
        std::string condition;
    };
    const cv::Mat object(s.object);
    const cv::Mat image(s.image);
    const cv::Mat ids(s.ids);
    // Each entry spoils one argument and leaves the rest valid, so the reported condition
    // identifies the check that fired.
    const Case cases[] = {
        {object, cv::Mat(shortImage), ids, ids,
         "npoints >= 0 && npoints == std::max(ipoints.checkVector(2, CV_32F), ipoints.checkVector(2, CV_64F))"},
        {object, image, gappyIds, ids, "opointsIDs.isContinuous()"},
        {object, image, cv::Mat(shortIds), ids, "opointsIDs.cols == opoints.cols"},
        {object, image, ids, gappyIds, "ipointsIDs.isContinuous()"},
        {object, image, ids, cv::Mat(shortIds), "ipointsIDs.cols == ipoints.cols"},
    };
    for (const Case& c : cases) {
        try {
            localise(c.object, c.image, c.objectIds, c.imageIds, s.K);
            ADD_FAILURE() << c.condition;
        } catch (const cv::Exception& e) {
            EXPECT_EQ(e.code, cv::Error::StsAssert);
            // The text is the asserted expression itself, so renaming a variable or rewording a
            // check in the solver changes what is expected here.
            EXPECT_EQ(e.err, c.condition);
        }
    }
}

TEST(VisionPnPProsac, RecoversThePoseDespiteOutliers) {
    PoseScene s = MakeScene(60, 2);
    std::vector<int> bad;
    // Every even index becomes an outlier, half of the 60 points, which leaves exactly the 30 odd
    // indices as the expected inliers.
    for (int i = 0; i < 60; i += 2)
        bad.push_back(i);
    OE::Localizer::testing::ReplaceByOutliers(s, bad, 3);
    const Outcome o = localise(s);
    ASSERT_TRUE(o.found);
    EXPECT_LT(OE::Localizer::testing::RotationErrorDegrees(cv::Vec3d(o.rvec), s.rvec), 1e-3);
    EXPECT_LT(cv::norm(cv::Vec3d(o.tvec) - s.tvec), 1e-4);
    // Ascending indices, every clean point and no outlier.
    std::vector<int> odd;
    for (int i = 1; i < 60; i += 2)
        odd.push_back(i);
    EXPECT_EQ(asVector(o.inliers), odd);
}

TEST(VisionPnPProsac, DoubleAndNonContinuousInputsEqualFloatInput) {
    PoseScene s = MakeScene(40, 4);
    OE::Localizer::testing::ReplaceByOutliers(s, {0, 5, 9, 17, 30}, 5);
    const Outcome reference = localise(s);
    ASSERT_TRUE(reference.found);

    cv::Mat objectDouble;
    cv::Mat imageDouble;
    // Widening float to double loses nothing, so the results can be required to match exactly
    // rather than nearly.
    cv::Mat(s.object).convertTo(objectDouble, CV_64F);
    cv::Mat(s.image).convertTo(imageDouble, CV_64F);
    // Columns of wider matrices: not continuous.
    cv::Mat objectWide(40, 2, CV_32FC3, cv::Scalar::all(0));
    cv::Mat imageWide(40, 2, CV_32FC2, cv::Scalar::all(0));
    // The column view already has the right size and type, so copyTo writes into the wide matrix
    // instead of allocating a new one.
    cv::Mat(s.object).copyTo(objectWide.col(0));
    cv::Mat(s.image).copyTo(imageWide.col(0));
    // If the column were continuous, the comparison below would pass without testing the gap
    // handling.
    ASSERT_FALSE(objectWide.col(0).isContinuous());

    const Outcome fromDouble = localise(objectDouble, imageDouble, s.ids, s.ids, s.K);
    // The ids are passed as a row while the points form a column, so this covers mixed
    // orientations too.
    const Outcome fromColumns =
        localise(objectWide.col(0), imageWide.col(0), cv::Mat(s.ids).t(), cv::Mat(s.ids).t(), s.K);
    for (const Outcome* o : {&fromDouble, &fromColumns}) {
        ASSERT_TRUE(o->found);
        EXPECT_EQ(cv::norm(o->rvec, reference.rvec, cv::NORM_INF), 0);
        EXPECT_EQ(cv::norm(o->tvec, reference.tvec, cv::NORM_INF), 0);
        EXPECT_EQ(asVector(o->inliers), asVector(reference.inliers));
    }
}

TEST(VisionPnPProsac, ThresholdTwoAcceptsFourPixels) {
    PoseScene s = MakeScene(30, 6);
    // The two shifts bracket the real limit: 3.9 px must still count and 4.1 px must not, although
    // the threshold passed is 2. One refusal out of 30 leaves 29 inliers.
    s.image[10].x += 3.9f;
    s.image[20].y -= 4.1f;
    const Outcome o = localise(s);
    ASSERT_TRUE(o.found);
    const std::vector<int> inliers = asVector(o.inliers);
    EXPECT_EQ(std::count(inliers.begin(), inliers.end(), 10), 1);
    EXPECT_EQ(std::count(inliers.begin(), inliers.end(), 20), 0);
    EXPECT_EQ(inliers.size(), 29u);
}

TEST(VisionPnPProsac, AnIdGivesOneInlier) {
    PoseScene s = MakeScene(30, 7);
    // Correspondence 15 repeats object point 3, correspondence 25 image point 4.
    s.ids = std::vector<int>(30);
    // Separate from s.ids because the two repeats are on different sides: 15 shares only an object
    // id, 25 only an image id.
    std::vector<int> imageIds(30);
    for (int i = 0; i < 30; ++i)
        s.ids[i] = imageIds[i] = i;
    s.object[15] = s.object[3];
    // Half a pixel is well within the threshold, so correspondence 15 fits the pose and can only
    // be left out because of its id.
    s.image[15] = s.image[3] + cv::Point2f(0.5f, 0);
    s.ids[15] = 3;
    s.object[25] = s.object[4];
    s.image[25] = s.image[4];
    imageIds[25] = 4;
    const Outcome o = localise(s.object, s.image, s.ids, imageIds, s.K);
    ASSERT_TRUE(o.found);
    const std::vector<int> inliers = asVector(o.inliers);
    EXPECT_EQ(std::count(inliers.begin(), inliers.end(), 3), 1);
    EXPECT_EQ(std::count(inliers.begin(), inliers.end(), 15), 0);
    EXPECT_EQ(std::count(inliers.begin(), inliers.end(), 4), 1);
    // Correspondences 4 and 25 have identical points and so equal errors; the earlier one has to
    // be kept.
    EXPECT_EQ(std::count(inliers.begin(), inliers.end(), 25), 0);
}

TEST(VisionPnPProsac, BackFacingNormalsAreOutliers) {
    const PoseScene s = MakeScene(30, 8);
    cv::Matx33d R;
    cv::Rodrigues(s.rvec, R);
    // Normals towards the camera (-z in its frame), except every third one.
    std::vector<cv::Point3f> normals;
    for (int i = 0; i < 30; ++i) {
        const cv::Vec3d inCamera(0, 0, i % 3 == 0 ? 1.0 : -1.0);
        // R turns map directions into camera directions, so its transpose brings the chosen camera
        // direction back into the map.
        const cv::Vec3d world = R.t() * inCamera;
        normals.emplace_back(float(world[0]), float(world[1]), float(world[2]));
    }
    // The callback is used directly because the solver returns only inliers, not the error of each
    // point.
    const PnPRansacCallback cb(s.K, cv::Mat(), cv::SOLVEPNP_EPNP, false, cv::Mat::zeros(3, 1, CV_64F),
                               cv::Mat::zeros(3, 1, CV_64F), cv::Mat(normals).reshape(3, 1));
    cv::Mat model;
    // The model is a 3 x 2 matrix with the rotation vector in the first column and the translation
    // in the second.
    cv::hconcat(cv::Mat(s.rvec), cv::Mat(s.tvec), model);
    cv::Mat errors;
    cb.computeErrors(cv::Mat(s.object).reshape(3, 1), cv::Mat(s.image).reshape(2, 1), model, errors);
    for (int i = 0; i < 30; ++i) {
        // The points project exactly where they should, so the fixed error must come from the
        // normal alone.
        if (i % 3 == 0)
            EXPECT_EQ(errors.at<float>(i), PnPConstants::BACK_FACING_ERROR) << i;
        else
            EXPECT_LT(errors.at<float>(i), 1e-3f) << i;
    }

    const Outcome o = localise(s.object, s.image, s.ids, s.ids, s.K, std::nullopt, normals);
    ASSERT_TRUE(o.found);
    for (const int i : asVector(o.inliers))
        EXPECT_NE(i % 3, 0) << i;
    // Indices 0, 3, ..., 27 face away, so 10 of 30 drop out. The same scene without normals keeps
    // all 30, as the next check shows.
    EXPECT_EQ(o.inliers.total(), 20u);
    EXPECT_EQ(localise(s).inliers.total(), 30u);
}

TEST(VisionPnPProsac, FailureReleasesInliersAndLeavesZeros) {
    PoseScene s = MakeScene(30, 9);
    // All 30 image points are replaced, so no pose should reach the 10 inliers required.
    std::vector<int> all(30);
    for (int i = 0; i < 30; ++i)
        all[i] = i;
    OE::Localizer::testing::ReplaceByOutliers(s, all, 10);
    Outcome o;
    // Holds old entries on purpose: a failed call must empty the list, or a caller would take
    // stale indices for a result.
    o.inliers = cv::Mat(5, 1, CV_32S, cv::Scalar(1));
    o.found =
        solvePnPProsac(s.object, s.image, s.ids, s.ids, s.K, cv::noArray(), o.rvec, o.tvec, false, 0, 300, 30, 30, 10,
                       2.0f, 0.99, false, cv::Mat(), std::nullopt, o.inliers, 5, o.iterations, 0.01, false, false);
    EXPECT_FALSE(o.found);
    EXPECT_TRUE(o.inliers.empty());
    // The iteration count is filled in on failure as well; the chessboard program prints it in
    // that case.
    EXPECT_GT(o.iterations, 0);
    EXPECT_EQ(cv::norm(o.rvec), 0);
    EXPECT_EQ(cv::norm(o.tvec), 0);
}

TEST(VisionPnPProsac, ThreeCorrespondencesNeedOneUnambiguousSolution) {
    // A scene whose three points give several P3P solutions.
    PoseScene s;
    std::vector<int> ids = {0, 1, 2};
    int solutions = 0;
    // Tries seeds until P3P reports at least two poses for the three points; s then holds that
    // scene. The assertion after the loop stops the test if no seed up to 49 gives one.
    for (std::uint32_t seed = 1; seed < 50 && solutions < 2; ++seed) {
        s = MakeScene(3, seed);
        double Rs[4][3][3];
        double ts[4][3];
        p3p solver(s.K);
        solutions = solver.solve(Rs, ts, s.image[0].x, s.image[0].y, s.object[0].x, s.object[0].y, s.object[0].z,
                                 s.image[1].x, s.image[1].y, s.object[1].x, s.object[1].y, s.object[1].z, s.image[2].x,
                                 s.image[2].y, s.object[2].x, s.object[2].y, s.object[2].z);
    }
    ASSERT_GE(solutions, 2);
    // With three points every P3P solution fits them all, so the inlier count cannot choose
    // between them and the solver has to refuse.
    EXPECT_FALSE(localise(s.object, s.image, ids, ids, s.K, std::nullopt, cv::noArray(), 3).found);

    // A position prior at the true camera centre singles out the true pose.
    cv::Matx33d R;
    cv::Rodrigues(s.rvec, R);
    // A point X appears at R X + t in the camera, so the centre, which maps to zero, is -R^T t.
    const cv::Vec3d centre = -(R.t() * s.tvec);
    const PositionNUE prior{centre[0], centre[1], centre[2], 0.01};
    const Outcome o = localise(s.object, s.image, ids, ids, s.K, prior, cv::noArray(), 3);
    ASSERT_TRUE(o.found);
    EXPECT_LT(cv::norm(cv::Vec3d(o.tvec) - s.tvec), 1e-3);
    EXPECT_EQ(asVector(o.inliers), (std::vector<int>{0, 1, 2}));
    // More inliers than there are correspondences: refused.
    EXPECT_FALSE(localise(s.object, s.image, ids, ids, s.K, prior, cv::noArray(), 4).found);
}

TEST(VisionPnPProsac, GravityPriorRefusesTiltedPoses) {
    PoseScene s = MakeScene(40, 11);
    OE::Localizer::testing::ReplaceByOutliers(s, {1, 4, 7, 12, 20, 33}, 12);
    cv::Matx33d R;
    cv::Rodrigues(s.rvec, R);
    // Third axis R * (0, 1, 0): the map's down direction seen from the camera, negated.
    cv::Matx33d toY;
    // A turn of -90 degrees about x sends the z axis to +y, so the third column of R * toY is R *
    // (0, 1, 0).
    cv::Rodrigues(cv::Vec3d(-CV_PI / 2, 0, 0), toY);
    const cv::Matx33d gravity = R * toY;
    cv::Matx33d tilt;
    // Applied from the left, the 45 degree turn is about the camera's x axis, so the prior
    // contradicts the true pose.
    cv::Rodrigues(cv::Vec3d(CV_PI / 4, 0, 0), tilt);
    struct Case {
        cv::Matx33d rotation;
        bool found;
    };
    // The correspondences are the same in both cases, 34 clean and 6 replaced, so only the gravity
    // rotation can decide between success and refusal.
    for (const Case& c : {Case{gravity, true}, Case{tilt * gravity, false}}) {
        Outcome o;
        // The true in front of the rotation switches the gravity check on; localise passes false
        // and an empty matrix there.
        o.found = solvePnPProsac(s.object, s.image, s.ids, s.ids, s.K, cv::noArray(), o.rvec, o.tvec, false, 0, 500,
                                 1000, 1000, 6, 2.0f, 0.99, true, cv::Mat(c.rotation), std::nullopt, o.inliers, 5,
                                 o.iterations, 0.01, true, true);
        EXPECT_EQ(o.found, c.found);
        if (o.found) {
            EXPECT_LT(OE::Localizer::testing::RotationErrorDegrees(cv::Vec3d(o.rvec), s.rvec), 1e-3);
        }
    }
}

}  // namespace
