/*
 * Tests the solvers of PoseEstimator against poses known beforehand. Scene draws landmarks,
 * projects them through a true pose, disturbs the pixels and records which measurements are
 * outliers; the tests then solve from a displaced start and compare the result with that truth.
 * Other cases build single measurements with a chosen pixel offset, so that stored errors and
 * flags can be predicted exactly. Solvers can write errors and flags into the list they are given,
 * so runs that must not influence each other use copies or new lists.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "src/OE/Common/Camera.h"
#include "src/OE/Multiview/FrameData.h"
#include "src/OE/Multiview/Keyframe.h"
#include "src/OE/Multiview/Landmark.h"
#include "src/OE/Multiview/PoseEstimator.h"

namespace {

using OE::Camera;
using OE::Landmark;
using OE::Measurement;
using OE::Measurements;
using OE::Pose;
using OE::PoseEstimator;

// The focal lengths differ and the principal point is off the centre of the image, so mixing up x
// and y or assuming a centred camera would spoil the recovered pose.
const Camera CAMERA(640, 480, Eigen::Vector2d(321.5, 238.0), Eigen::Vector2d(520.0, 515.0), Eigen::Vector2d::Zero());

// The angle of the relative rotation, which Eigen returns in radians. A limit of 0.1 degrees is
// about 0.0017 radians.
double rotationErrorDegrees(const Pose& a, const Pose& b) {
    return a.Quaternion().angularDistance(b.Quaternion()) * 180.0 / M_PI;
}
double translationError(const Pose& a, const Pose& b) { return (a.Translation() - b.Translation()).norm(); }

// Landmarks on a box-like volume seen by a camera at a known pose, with
// pixel noise and a share of gross outliers.
struct Scene {
    // Draws points until count of them project into the image. The fixed default seed gives the
    // same scene on each run with the same standard library.
    Scene(int count, double noise, double outlierShare, const Camera& camera = CAMERA, unsigned seed = 7)
        : truth(Eigen::Vector3d(0.1, -0.25, 0.05), Eigen::Vector3d(0.2, -0.1, 0.3)) {
        std::mt19937 rng(seed);
        std::uniform_real_distribution<double> spread(-1.5, 1.5);
        std::uniform_real_distribution<double> depth(3.0, 6.0);
        std::normal_distribution<double> jitter(0.0, noise);
        std::uniform_real_distribution<double> gross(15.0, 60.0);
        std::bernoulli_distribution flip(0.5);
        const Pose inverse = truth.Inverse();
        while (static_cast<int>(landmarks.size()) < count) {
            // Drawn in camera coordinates, which keeps the depth between 3 and 6. At depth 3 a y
            // of 1.5 lands 1.5 / 3 * 515 = 257.5 pixels from row 238 and so outside the image;
            // such a draw is skipped without being counted.
            const Eigen::Vector3d inCamera(spread(rng), spread(rng), depth(rng));
            Eigen::Vector2d pixel;
            camera.CameraToImage(pixel, inCamera);
            if (pixel.x() < 0 || pixel.y() < 0 || pixel.x() >= camera.width || pixel.y() >= camera.height)
                continue;
            // truth maps world to camera, so its inverse carries the drawn point into the world.
            auto landmark = std::make_unique<Landmark>(inverse * inCamera, Eigen::Vector3d(0, 0, -1));
            landmark->status = 3;
            // Before the push_back below, size() is the index of the landmark being made, so the
            // levels cycle through 0, 1, 2.
            const int level = static_cast<int>(landmarks.size() % 3);
            // A fixed pattern instead of a random choice: with a share of 0.2, indices 0 to 19 of
            // each hundred are outliers, which is 60 of 300.
            const bool outlier = static_cast<double>(landmarks.size() % 100) < outlierShare * 100.0;
            // The noise is meant in pixels of the keypoint's own level, so 0.3 becomes 0.3 * 4 =
            // 1.2 full-size pixels at level 2. It comes after the image check, so a disturbed
            // pixel may lie slightly outside.
            pixel += Eigen::Vector2d(jitter(rng), jitter(rng)) * std::ldexp(1.0, level);
            if (outlier)
                pixel += Eigen::Vector2d(flip(rng) ? gross(rng) : -gross(rng), flip(rng) ? gross(rng) : -gross(rng));
            // Converts to the coordinates of the level, where pixel centres are whole numbers. A
            // full-size 101.5 becomes (101.5 + 0.5) / 4 - 0.5 = 25 at level 2.
            OE::Keypoint k(Eigen::Vector2d((pixel.x() + 0.5) / std::ldexp(1.0, level) - 0.5,
                                           (pixel.y() + 0.5) / std::ldexp(1.0, level) - 0.5),
                           10.0, level, -1.0, 2.0);
            // The address is taken while landmark still owns the object. The later move into the
            // vector leaves the object in place, so the pointer stays good.
            Measurement m(landmark.get(), k);
            m.inlier = true;
            measurements.push_back(m);
            outliers.push_back(outlier);
            landmarks.push_back(std::move(landmark));
        }
    }

    // Lies sqrt(0.08^2 + 0.05^2 + 0.1^2) = 0.137 from the truth in translation and roughly 2.5
    // degrees in rotation.
    Pose start() const {
        return Pose(truth.GetRotation() + Eigen::Vector3d(0.03, -0.02, 0.025),
                    truth.Translation() + Eigen::Vector3d(0.08, -0.05, 0.1));
    }

    Pose truth;
    std::vector<std::unique_ptr<Landmark>> landmarks;
    Measurements measurements;
    // Entry i belongs to measurements[i] and landmarks[i]; the three lists must grow together.
    std::vector<bool> outliers;
};

TEST(VisionPoseEstimator, EveryPathRecoversThePoseDespiteNoiseAndOutliers) {
    const OE::FrameData frame = [] {
        OE::FrameData f(1, OE::ImagePyramid::Box2x2);
        const std::vector<unsigned char> pixels(640 * 480, 80);
        f.SetImageData(CAMERA, 0.0, pixels.data(), 0, false);
        return f;
    }();
    struct Case {
        std::string name;
        double outliers;
        double maxDegrees;
        double maxTranslation;
    };
    const std::vector<Case> cases = {
        {"Cauchy", 0.2, 0.1, 0.01},
        {"Huber", 0.2, 0.1, 0.01},
        {"gravity", 0.2, 0.1, 0.01},
        {"attitude", 0.2, 0.05, 0.01},
        {"translation only", 0.2, 0.0, 0.01},
        {"PTAM", 0.2, 0.1, 0.01},
        {"Cauchy, no outliers", 0.0, 0.05, 0.005},
    };
    for (const Case& c : cases) {
        // A new scene for each case, since the solver before may have changed flags and errors.
        Scene scene(300, 0.3, c.outliers);
        Pose start = scene.start();
        Pose result;
        // Tests for a prefix, so that the case without outliers takes this branch too.
        if (c.name.rfind("Cauchy", 0) == 0) {
            result =
                PoseEstimator::EstimatePose(CAMERA, scene.measurements, start, 4.0, PoseEstimator::Cauchy, 20, false);
        } else if (c.name == "Huber") {
            result =
                PoseEstimator::EstimatePose(CAMERA, scene.measurements, start, 2.0, PoseEstimator::Huber, 20, true);
        } else if (c.name == "gravity") {
            // The constraint wants the direction as the camera sees it, so the world direction is
            // turned by the true rotation.
            const Eigen::Vector3d g = scene.truth.rotationMatrix * Eigen::Vector3d(0, -1, 0);
            result =
                PoseEstimator::EstimatePoseWithGravityConstraint(CAMERA, scene.measurements, start, g, 4.0, 20, false);
        } else if (c.name == "attitude") {
            // The keyframe's rotation carried over by the sensed attitude change is the true rotation.
            const Pose keyframePose(Eigen::Vector3d(0.3, 0.1, -0.2), Eigen::Vector3d(1, 0, 0));
            OE::Keyframe keyframe(frame, keyframePose, 2.0);
            keyframe.frame.attitude = Eigen::Quaterniond(Eigen::AngleAxisd(0.4, Eigen::Vector3d::UnitZ()));
            OE::FrameData now(frame);
            // Set up so that now.attitude * R = keyframe attitude * keyframe rotation holds for R
            // = the true rotation. Solved for now.attitude, the true rotation moves to the
            // right-hand side as its conjugate.
            now.attitude = keyframe.frame.attitude * keyframePose.Quaternion() * scene.truth.Quaternion().conjugate();
            result = PoseEstimator::EstimatePoseWithAttitudeConstraint(scene.measurements, start, now, keyframe, 4.0,
                                                                       PoseEstimator::Cauchy, 20, false);
        } else if (c.name == "translation only") {
            // This solver leaves the rotation alone, so it has to start with the true one. The
            // limit of 0 degrees and the exact comparison below check that it comes back
            // unchanged.
            start = Pose(scene.truth.GetRotation(), start.Translation());
            result = PoseEstimator::EstimatePoseTranslationOnly(CAMERA, scene.measurements, start, 4.0,
                                                                PoseEstimator::Huber, 20, false);
            EXPECT_EQ(result.GetRotation(), start.GetRotation()) << c.name;
        } else {
            result = PoseEstimator::EstimatePosePTAM(CAMERA, scene.measurements, start);
        }
        // The added 1e-9 lets the case with a limit of 0 pass a strict comparison despite
        // rounding.
        EXPECT_LT(rotationErrorDegrees(result, scene.truth), c.maxDegrees + 1e-9) << c.name;
        EXPECT_LT(translationError(result, scene.truth), c.maxTranslation) << c.name;
        // Guards the test itself: the start must be at least ten times further off than the widest
        // translation limit, or a solver that did nothing could pass.
        EXPECT_GT(translationError(start, scene.truth), 0.1) << c.name;
    }
}

TEST(VisionPoseEstimator, MarkingClearsTheGrossOutliersOnly) {
    Scene scene(200, 0.3, 0.2);
    PoseEstimator::EstimatePose(CAMERA, scene.measurements, scene.start(), 2.0, PoseEstimator::Huber, 20, true);
    // Starts from the same displaced pose again, but with the flags that the first call left
    // behind.
    PoseEstimator::EstimatePose(CAMERA, scene.measurements, scene.start(), 2.0, PoseEstimator::Huber, 20, true);
    // Before noise, outliers are at least 15 full-size pixels off on each axis. Even counted in
    // level-2 pixels that is 15 / 4 = 3.75, above the threshold of 2.
    for (std::size_t i = 0; i < scene.measurements.size(); ++i)
        EXPECT_EQ(scene.measurements[i].inlier, !scene.outliers[i]) << i;
}

TEST(VisionPoseEstimator, DistortionEntersTheSolveButNotTheStoredErrors) {
    const Camera distorted(640, 480, Eigen::Vector2d(320, 240), Eigen::Vector2d(500, 500), Eigen::Vector2d(-0.2, 0.05));
    Scene scene(100, 0.0, 0.0, distorted);
    // Noise and outliers are 0 here and the camera is the one that made the pixels, so the solve
    // can come down to the much tighter limits below.
    const Pose result = PoseEstimator::EstimatePose(distorted, scene.measurements, scene.start(), 0.0,
                                                    PoseEstimator::Cauchy, 50, false);
    EXPECT_LT(rotationErrorDegrees(result, scene.truth), 1e-4);
    EXPECT_LT(translationError(result, scene.truth), 1e-5);
    double worst = 0.0;
    for (const Measurement& m : scene.measurements)
        worst = std::max(worst, m.squaredError);
    // At a pose correct to 1e-5, errors computed with the distortion would be close to 0. One
    // above 1 shows that the stored errors come from an undistorted projection, so they must not
    // be read as the residuals of the solve.
    EXPECT_GT(worst, 1.0);
}

// The starting pose after a pass through single precision.
Pose throughFloat(const Pose& p) {
    return Pose(Eigen::Vector3d(p.GetRotation().cast<float>().cast<double>()),
                Eigen::Vector3d(p.Translation().cast<float>().cast<double>()));
}

// Compares each matrix element exactly. It is meant for the paths that must hand back the start
// itself, where a tolerance would hide a needless solve.
void expectSamePose(const Pose& a, const Pose& b, const std::string& name) {
    EXPECT_EQ(a.GetMatrix4(), b.GetMatrix4()) << name;
}

TEST(VisionPoseEstimator, FewMeasurementsThresholdsAndFlagsFollowTheirRules) {
    const Pose start(Eigen::Vector3d(0.01, 0.02, -0.01), Eigen::Vector3d(0.1, 0.0, 0.2));
    const Pose zero;
    Landmark a(Eigen::Vector3d(0, 0, 4), Eigen::Vector3d::Zero());
    Landmark b(Eigen::Vector3d(1, 0, 4), Eigen::Vector3d::Zero());
    Landmark disabled(Eigen::Vector3d(0, 1, 5), Eigen::Vector3d::Zero());
    a.status = 3;
    b.status = 2;
    disabled.status = 1;
    // Observed exactly at its projection under the identity pose plus an offset.
    const auto at = [&](Landmark& l, const Eigen::Vector2d& offset, bool inlier) {
        Eigen::Vector2d pixel;
        // The position is used directly as camera coordinates, which is right for the identity
        // pose only. Under `zero` the error is therefore the offset alone: (2, 0) gives a squared
        // error of 4.
        CAMERA.CameraToImage(pixel, l.position);
        Measurement m(&l, OE::Keypoint(pixel + offset, 1.0, 0, -1.0, 2.0));
        m.inlier = inlier;
        // A marker value that no offset used here produces. Finding it later proves that the
        // solver did not write to this measurement.
        m.squaredError = 123.0;
        return m;
    };

    {  // Empty: the start exactly for ceres, through single precision for Huber.
        Measurements none;
        expectSamePose(PoseEstimator::EstimatePose(CAMERA, none, start, 4.0, PoseEstimator::Cauchy, 5, true), start,
                       "empty Cauchy");
        const Pose huber = PoseEstimator::EstimatePose(CAMERA, none, start, 4.0, PoseEstimator::Huber, 5, true);
        EXPECT_LT((huber.GetMatrix4() - throughFloat(start).GetMatrix4()).cwiseAbs().maxCoeff(), 1e-6);
        // 0.1 has no exact float value and moves by about 1.5e-9 on the way, which is under the
        // limit of 1e-6 but not zero.
        EXPECT_GT((huber.GetMatrix4() - start.GetMatrix4()).cwiseAbs().maxCoeff(), 0.0);
    }
    {  // Two eligible: no solve, errors recomputed; 2 px exactly at threshold 2 keeps its flag.
        Measurements two = {at(a, Eigen::Vector2d(2, 0), true), at(b, Eigen::Vector2d(0, 2.5), true)};
        expectSamePose(PoseEstimator::EstimatePose(CAMERA, two, zero, 2.0, PoseEstimator::Cauchy, 5, true), zero,
                       "two");
        // Stored errors are squared pixels and the threshold is not: 2 stands for 2 * 2 = 4. An
        // error of 4 does not exceed it, 2.5 * 2.5 = 6.25 does.
        EXPECT_DOUBLE_EQ(two[0].squaredError, 4.0);
        EXPECT_TRUE(two[0].inlier);
        EXPECT_DOUBLE_EQ(two[1].squaredError, 6.25);
        EXPECT_FALSE(two[1].inlier);
    }
    {  // Threshold 0: errors written, nothing marked; an unflagged one keeps its error.
        Measurements m = {at(a, Eigen::Vector2d(9, 0), true), at(b, Eigen::Vector2d(0, 9), false)};
        PoseEstimator::EstimatePose(CAMERA, m, zero, 0.0, PoseEstimator::Cauchy, 5, true);
        EXPECT_DOUBLE_EQ(m[0].squaredError, 81.0);
        EXPECT_TRUE(m[0].inlier);
        EXPECT_EQ(m[1].squaredError, 123.0);
        EXPECT_FALSE(m[1].inlier);
    }
    {  // A disabled landmark and an unflagged measurement: left out by ceres, used by Huber.
        // Returns a new list for each solver, because solving overwrites the errors. Ceres is left
        // with one usable measurement and does not solve. Huber uses all three, which are shifted
        // alike by 3 pixels in x.
        const auto three = [&] {
            return Measurements{at(a, Eigen::Vector2d(3, 0), true), at(b, Eigen::Vector2d(3, 0), false),
                                at(disabled, Eigen::Vector2d(3, 0), true)};
        };
        Measurements forCeres = three();
        expectSamePose(PoseEstimator::EstimatePose(CAMERA, forCeres, zero, 0.0, PoseEstimator::Cauchy, 5, false), zero,
                       "ceres skips");
        Measurements forHuber = three();
        const Pose moved = PoseEstimator::EstimatePose(CAMERA, forHuber, zero, 0.0, PoseEstimator::Huber, 5, false);
        EXPECT_GT(moved.Translation().norm(), 1e-3);
        // Taking part in the solve and having the error stored are separate things: the unflagged
        // measurement did the first only. The flagged one drops from 3 * 3 = 9 to below 1.
        EXPECT_EQ(forHuber[1].squaredError, 123.0);
        EXPECT_LT(forHuber[0].squaredError, 1.0);
    }
    {  // Gravity with too few, attitude with none: the start; translation only writes nothing.
        Measurements two = {at(a, Eigen::Vector2d(1, 0), true), at(b, Eigen::Vector2d(1, 0), true)};
        expectSamePose(PoseEstimator::EstimatePoseWithGravityConstraint(CAMERA, two, start, Eigen::Vector3d(0, 1, 0),
                                                                        4.0, 5, true),
                       start, "gravity");
        OE::FrameData frame(1, OE::ImagePyramid::Box2x2);
        const std::vector<unsigned char> pixels(640 * 480, 1);
        frame.SetImageData(CAMERA, 0.0, pixels.data(), 0, false);
        // The keyframe has the identity pose and the same attitude as the frame, so the rotation
        // carried over would be the identity. Getting the rotated start back shows that nothing is
        // replaced when there are no measurements.
        const OE::Keyframe keyframe(frame, zero, 2.0);
        Measurements none;
        const Pose kept = PoseEstimator::EstimatePoseWithAttitudeConstraint(none, start, frame, keyframe, 4.0,
                                                                            PoseEstimator::Cauchy, 5, true);
        EXPECT_LT((kept.GetMatrix4() - start.GetMatrix4()).cwiseAbs().maxCoeff(), 1e-12);
        Measurements unflagged = {at(a, Eigen::Vector2d(4, 0), false), at(b, Eigen::Vector2d(4, 0), false)};
        const Pose same =
            PoseEstimator::EstimatePoseTranslationOnly(CAMERA, unflagged, zero, 0.0, PoseEstimator::Cauchy, 5, false);
        EXPECT_EQ(same.Translation(), zero.Translation());
        // Only the last argument differs from the call above: true lets unflagged measurements
        // take part. Both points lie at depth 4, so 4 pixels need a shift of 4 * 4 / 520 = 0.031
        // in x, well above the limit of 0.01.
        const Pose shifted =
            PoseEstimator::EstimatePoseTranslationOnly(CAMERA, unflagged, zero, 0.0, PoseEstimator::Cauchy, 5, true);
        EXPECT_GT(shifted.Translation().x(), 0.01);
        EXPECT_EQ(shifted.GetRotation(), zero.GetRotation());
        EXPECT_EQ(unflagged[0].squaredError, 123.0);
        EXPECT_FALSE(unflagged[0].inlier);
        // No block at all, with a robust loss that no problem took over: the start's translation.
        const Pose alone =
            PoseEstimator::EstimatePoseTranslationOnly(CAMERA, none, start, 4.0, PoseEstimator::Cauchy, 5, false);
        EXPECT_EQ(alone.Translation(), start.Translation());
    }
}

TEST(VisionPoseEstimator, PtamClearsCoarseThenFineOutliers) {
    Scene scene(60, 0.0, 0.0);
    // 10 px off: over 4 px, cleared by the first pass; 2 px off: within 4 px
    // but over 0.5 px, cleared by the second.
    scene.measurements[0].keypoint.positionLevel0 += Eigen::Vector2d(10, 0);
    scene.measurements[1].keypoint.positionLevel0 += Eigen::Vector2d(0, 2);
    // A copy, so that this trial run leaves the flags in scene untouched for the full call below.
    // It shows that a threshold of 4 pixels alone clears the first outlier and keeps the second.
    Measurements coarse = scene.measurements;
    PoseEstimator::EstimatePose(CAMERA, coarse, scene.start(), 4.0, PoseEstimator::Huber, 5, true);
    EXPECT_FALSE(coarse[0].inlier);
    EXPECT_TRUE(coarse[1].inlier);

    const Pose result = PoseEstimator::EstimatePosePTAM(CAMERA, scene.measurements, scene.start());
    EXPECT_LT(translationError(result, scene.truth), 2e-3);
    EXPECT_FALSE(scene.measurements[0].inlier);
    EXPECT_FALSE(scene.measurements[1].inlier);
    // The other measurements are free of noise, so the tight second threshold must not clear one
    // of them. This would fail if the first pass left the pose too far off.
    for (std::size_t i = 2; i < scene.measurements.size(); ++i)
        EXPECT_TRUE(scene.measurements[i].inlier) << i;
}

TEST(VisionPoseEstimator, AFailedSolveKeepsTheStart) {
    Scene scene(20, 0.3, 0.0);
    const Pose start = scene.start();
    // One NaN coordinate is enough to spoil sums over all measurements, so it tests whether the
    // solver throws such a result away.
    scene.landmarks[3]->position = Eigen::Vector3d(std::numeric_limits<double>::quiet_NaN(), 0, 1);
    for (const PoseEstimator::LossType loss : {PoseEstimator::Huber, PoseEstimator::Cauchy}) {
        Measurements m = scene.measurements;
        const Pose result = PoseEstimator::EstimatePose(CAMERA, m, start, 4.0, loss, 5, false);
        EXPECT_TRUE(result.GetMatrix4().allFinite()) << loss;
        // The limit is 1e-6 and not equality because Huber passes the start through single
        // precision, as in the empty case above.
        EXPECT_LT((result.GetMatrix4() - start.GetMatrix4()).cwiseAbs().maxCoeff(), 1e-6) << loss;
    }
    // A landmark at depth 0 in the starting camera: its ceres residual is not
    // finite, the first evaluation fails and the start stays.
    Scene flat(20, 0.0, 0.0);
    // The pixels were made with the true pose, so the identity is no solution. If the pose stays
    // there, the solve did not run through.
    const Pose identity;
    flat.landmarks[0]->position = Eigen::Vector3d(0.5, 0.5, 0.0);
    for (const PoseEstimator::LossType loss : {PoseEstimator::Cauchy, static_cast<PoseEstimator::LossType>(2)}) {
        Measurements m = flat.measurements;
        expectSamePose(PoseEstimator::EstimatePose(CAMERA, m, identity, 4.0, loss, 20, false), identity,
                       "depth 0, loss " + std::to_string(loss));
    }
    // Without it the same solve leaves the start.
    flat.landmarks[0]->position = Eigen::Vector3d(0.5, 0.5, 4.0);
    const Pose moved =
        PoseEstimator::EstimatePose(CAMERA, flat.measurements, identity, 4.0, PoseEstimator::Cauchy, 20, false);
    EXPECT_GT((moved.GetMatrix4() - identity.GetMatrix4()).cwiseAbs().maxCoeff(), 1e-3);
}

}  // namespace
