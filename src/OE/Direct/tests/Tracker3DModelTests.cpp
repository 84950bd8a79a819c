/*
 * Checks the 3D model tracker on images rendered from known poses and on hand-filled internal
 * state. The rendered cases build patches from one view of a textured box, seed the pose and run
 * Track on rendered frames. The others load small flat hierarchies or write geometry and residuals
 * straight into the tracker, so they depend on its memory layout as well as on its results. Track
 * leaves behind the pose and residuals that GetRegion and UpdatePose work from, so those two come
 * after it or after residuals filled by hand.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <sstream>

#include "OE/Multiview/patch3d.pb.h"
#include "src/OE/Debug/testing/VisionLogCapture.h"
#include "src/OE/Direct/Tracker3DModel.h"
#include "src/OE/Direct/testing/TexturedBox.h"
#include "src/OE/Direct/tests/DirectTestImages.h"

namespace {

using OE::SE3d;
using OE::Direct::Tracker3DModel;
namespace T = OE::Direct::Testing;

// Point i of patch p lies at x = i % 4 + p, y = i / 4, with z left at its default of 0, so point 6
// of patch 2 sits at (4, 1, 0). A count of 0 adds an empty level, an empty list adds no level, and
// points = 0 gives patches without points; the refusal cases rely on this.
io_varora_multiview::PatchHierarchy flatHierarchy(const std::vector<int>& patchesPerLevel, int points = 16) {
    io_varora_multiview::PatchHierarchy hierarchy;
    for (int count : patchesPerLevel) {
        auto* level = hierarchy.add_level();
        for (int p = 0; p < count; ++p) {
            auto* patch = level->add_patches();
            for (int i = 0; i < points; ++i) {
                auto* point = patch->add_points();
                point->mutable_position()->set_x(static_cast<float>(i % 4) + p);
                point->mutable_position()->set_y(static_cast<float>(i / 4));
                point->set_intensity(static_cast<float>(i));
            }
        }
    }
    return hierarchy;
}

// The angle is in radians. AngleAxisd needs a unit axis, so the axis is normalised here and
// callers may pass any non-zero length.
SE3d poseAt(double angle, const Eigen::Vector3d& axis, const Eigen::Vector3d& t) {
    return SE3d(Eigen::Quaterniond(Eigen::AngleAxisd(angle, axis.normalized())), t);
}

TEST(Tracker3DModel, FollowsARenderedBoxFrameByFrame) {
    const OE::Camera camera = T::pinhole(640, 480, 500.0);
    const SE3d reference = poseAt(0.6, {1.0, 1.0, 0.2}, {0.0, 0.0, 3.0});
    Tracker3DModel tracker;
    ASSERT_TRUE(tracker.LoadModel(T::boxHierarchy(camera, reference, 4.5 / 500.0, 6)));
    tracker.SetParameters(nlohmann::json::object());
    // Only the first frame starts from a given pose; later ones start from what the previous Track
    // left, so errors can build up over the sequence.
    tracker.pose = reference;
    OE::FrameData frame(6, OE::ImagePyramid::Gaussian);
    for (int i = 1; i <= 5; ++i) {
        // Frame 1 already moves the box by |(0.01, -0.006, 0.02)|, about 0.023, and turns it by at
        // least 0.015 rad. Both exceed the limits of 0.01 and 0.005 below, so a tracker that kept
        // its old pose would fail at once.
        const SE3d truth = poseAt(0.6 + 0.015 * i, {1.0, 1.0, 0.2 + 0.02 * i}, {0.01 * i, -0.006 * i, 3.0 + 0.02 * i});
        const cv::Mat image = T::renderBox(camera, truth);
        frame.SetImageData(camera, i, image.data, static_cast<unsigned long>(image.step), false);
        const int tracked = tracker.Track(frame);
        EXPECT_GT(tracked, 50) << "frame " << i;
        EXPECT_LT((tracker.pose.translation() - truth.translation()).norm(), 0.01) << "frame " << i;
        EXPECT_LT(tracker.pose.unit_quaternion().angularDistance(truth.unit_quaternion()), 0.005) << "frame " << i;
        const OE::Rect region = tracker.GetRegion();
        EXPECT_GT(region.width, 20);
        EXPECT_GT(region.height, 20);
        EXPECT_GE(region.x, 0);
        EXPECT_LE(region.x + region.width, 640);
        EXPECT_LE(region.y + region.height, 480);
    }
}

TEST(Tracker3DModel, LoadsOffsetsNormalsAndRefusesBadHierarchies) {
    Tracker3DModel tracker;
    ASSERT_TRUE(tracker.LoadModel(flatHierarchy({10, 20, 40})));
    // Offsets are running sums of the patch counts: 0, 10, 10 + 20 = 30, 30 + 40 = 70. Level k
    // owns the patches from entry k up to entry k + 1, and unused levels repeat the total, which
    // makes them empty ranges.
    EXPECT_EQ(tracker.levelOffsets, (std::array<std::int32_t, 7>{0, 10, 30, 70, 70, 70, 70}));
    EXPECT_EQ(tracker.pointsPerPatch, 16);
    // Points 0, 1 and 15 at (0,0), (1,0), (3,3): counter-clockwise, so the normal faces −z.
    EXPECT_TRUE(tracker.patchGeometry.col(1).isApprox(Eigen::Vector4f(0, 0, -1, 0), 1e-5f));
    // Column 0 holds the centre of patch 0, next to its normal in column 1: x and y both average
    // 0, 1, 2 and 3 to 1.5.
    EXPECT_TRUE(tracker.patchGeometry.col(0).isApprox(Eigen::Vector4f(1.5f, 1.5f, 0, 0), 1e-5f));
    // Patches with too few points are left out rather than read past.
    auto shortPatch = flatHierarchy({3, 2});
    // This patch drops to 15 points where the others have 16, so the total becomes 3 + 1 = 4
    // instead of 5.
    shortPatch.mutable_level(1)->mutable_patches(0)->mutable_points()->RemoveLast();
    ASSERT_TRUE(tracker.LoadModel(shortPatch));
    EXPECT_EQ(tracker.levelOffsets[2], 4);

    // The refused hierarchies have, in turn, no level, seven levels where seven offsets leave room
    // for six, an empty first level, and patches without points. The capture starts after the
    // successful loads, so its four lines belong to the refusals.
    OE::Testing::VisionLogCapture log;
    for (const auto& bad :
         {flatHierarchy({}), flatHierarchy({1, 1, 1, 1, 1, 1, 1}), flatHierarchy({0, 4}), flatHierarchy({2}, 0)}) {
        EXPECT_FALSE(tracker.LoadModel(bad));
        EXPECT_EQ(tracker.patchData.cols(), 0);
    }
    EXPECT_EQ(log.lines().size(), 4u);
    OE::FrameData frame(6, OE::ImagePyramid::Gaussian);
    const cv::Mat image(480, 640, CV_8U, cv::Scalar(0));
    frame.SetImageData(T::pinhole(640, 480, 500.0), 0, image.data, 640, false);
    EXPECT_EQ(tracker.Track(frame), 0);
}

TEST(Tracker3DModel, VisibilityAndScaleSelection) {
    Tracker3DModel tracker;
    // One patch at the origin with normal +z. The cosines between the normal and the four viewing
    // directions are 1, 0.0995, -1 and 0.316, so being on the front side is not enough: a grazing
    // view at 0.0995 is rejected as well.
    tracker.patchGeometry = Eigen::MatrixXf::Zero(4, 2);
    tracker.patchGeometry(2, 1) = 1.0f;
    struct Visibility {
        Eigen::Vector3f centre;
        bool visible;
    };
    for (const Visibility& c : {Visibility{{0, 0, 10}, true}, Visibility{{10, 0, 1}, false},
                                Visibility{{0, 0, -1}, false}, Visibility{{3, 0, 1}, true}})
        EXPECT_EQ(tracker.IsVisible(0, c.centre), c.visible) << c.centre.transpose();
    // LevelShift takes the sum of squared distances, for example 8 * 6 * 6 = 288 for 6 pixels. For
    // every row of the table, distance * 2^t ends up between 1 and 3: 6 / 2 = 3, 0.3 * 4 = 1.2,
    // 0.2 * 8 = 1.6.
    struct Shift {
        float distance;
        int t;
    };
    // Eight contributing patches whose first two points lie `distance` pixels apart.
    for (const Shift& c :
         {Shift{3.0f, 0}, Shift{6.0f, -1}, Shift{0.3f, 2}, Shift{0.2f, 3}, Shift{1.0f, 0}, Shift{0.5f, 1}})
        EXPECT_EQ(Tracker3DModel::LevelShift(8.0f * c.distance * c.distance), c.t) << c.distance;
    // A logarithm has no finite value at zero, yet a zero sum must still give a large positive
    // shift.
    EXPECT_GT(Tracker3DModel::LevelShift(0.0f), 5);
    EXPECT_NEAR(Tracker3DModel::FastLog(10.0f), std::log(10.0f), 1e-3f);
}

TEST(Tracker3DModel, RegionPredictionAndDebugPrint) {
    Tracker3DModel tracker;
    tracker.camera =
        OE::Camera(640, 480, Eigen::Vector2d(0.5, 0.5), Eigen::Vector2d(1.0, 1.0), Eigen::Vector2d::Zero());
    tracker.pointsPerPatch = 4;
    const float firsts[][2] = {{10.7f, 20.0f}, {100.2f, -5.0f}, {50.0f, 50.9f}};
    // With four points per patch, a column stores four x values, then four y, then four z from row
    // 8.
    tracker.patchData = Eigen::MatrixXf::Zero(16, 3);
    for (int i = 0; i < 3; ++i) {
        tracker.patchData.col(i).segment(0, 4).setConstant(firsts[i][0]);
        tracker.patchData.col(i).segment(4, 4).setConstant(firsts[i][1]);
        tracker.patchData.col(i).segment(8, 4).setConstant(1.0f);
        // The residual is given a raw pointer into its column, so patchData must have its final
        // size before this loop.
        tracker.residuals.emplace_back(tracker.patchData.col(i).data(), 4, OE::Robust::Robustifier<float>{},
                                       OE::Direct::CostType::NormalisedSSD);
    }
    const OE::Rect region = tracker.GetRegion();
    // This camera maps (x, y, 1) to pixel (x, y). The left edge is 10.7 rounded down to 10 and the
    // right edge 100.2 rounded up to 101, giving 101 - 10 + 1 = 92. The top is clamped from -5 to
    // 0 and the bottom is 51, giving 52.
    EXPECT_EQ(std::vector<int>({region.x, region.y, region.width, region.height}), std::vector<int>({10, 0, 92, 52}));
    tracker.patchData(0, 1) = 700.3f;
    EXPECT_EQ(tracker.GetRegion().width, 639 - 10 + 1);
    // A first point next to the camera plane projects beyond any int.
    tracker.patchData(8, 1) = 1e-30f;
    // 700.3 / 1e-30 is about 7e32, and converting such a float to int is undefined, so the clamp
    // to 639 has to come before the conversion.
    EXPECT_EQ(tracker.GetRegion().width, 639 - 10 + 1);
    tracker.patchData(8, 1) = 1.0f;
    // Fewer than ten residuals: no prediction.
    const SE3d before = tracker.pose;
    Eigen::Matrix3f shift = Eigen::Matrix3f::Identity();
    shift(0, 2) = 0.1f;
    tracker.UpdatePose(shift);
    EXPECT_EQ(tracker.pose.translation(), before.translation());

    std::ostringstream plain;
    // The start cost stored in entry 3 is expected on the line labelled Level 0, so the label is
    // not the index into levelStats.
    tracker.levelStats[3] = {2.0, 1.0, 0.001, 4};
    tracker.PrintDebug(0.0, plain);
    EXPECT_EQ(plain.str().rfind("Tracker3D hierarchical object alignment:\n   Level 0 - start cost:            2,", 0),
              0u)
        << plain.str();
    EXPECT_EQ(plain.str().find('%'), std::string::npos);
}

TEST(Tracker3DModel, PredictsThePoseFromAHomography) {
    const OE::Camera camera = T::pinhole(640, 480, 500.0);
    const SE3d reference = poseAt(0.6, {1.0, 1.0, 0.2}, {0.0, 0.0, 3.0});
    Tracker3DModel tracker;
    ASSERT_TRUE(tracker.LoadModel(T::boxHierarchy(camera, reference, 4.5 / 500.0, 6)));
    tracker.pose = reference;
    OE::FrameData frame(6, OE::ImagePyramid::Gaussian);
    const cv::Mat image = T::renderBox(camera, reference);
    frame.SetImageData(camera, 0, image.data, static_cast<unsigned long>(image.step), false);
    ASSERT_GT(tracker.Track(frame), 10);
    // A frame in which no level selects a patch: no count, the pose stays,
    // and every processed level has emptied the residual lists, so there is
    // neither a region nor a prediction.
    tracker.maxSelectPatchCost = -1.0f;
    const SE3d solved = tracker.pose;
    EXPECT_EQ(tracker.Track(frame), 0);
    EXPECT_EQ(tracker.pose.translation(), solved.translation());
    EXPECT_TRUE(tracker.residuals.empty());
    EXPECT_TRUE(tracker.residualPtrs.empty());
    EXPECT_EQ(tracker.GetRegion().width, 0);
    Eigen::Matrix3f shift = Eigen::Matrix3f::Identity();
    shift(0, 2) = 0.1f;
    tracker.UpdatePose(shift);
    EXPECT_EQ(tracker.pose.translation(), solved.translation());
    // UpdatePose uses the residuals of the last Track, which the failed frame emptied, so the
    // frame is tracked again with selection switched back on.
    tracker.maxSelectPatchCost = 1.5f;
    ASSERT_GT(tracker.Track(frame), 10);
    // A homography that sends every point to the camera plane has no image
    // points to solve from: the pose stays finite and unchanged.
    Eigen::Matrix3f flat = Eigen::Matrix3f::Identity();
    flat.row(2).setZero();
    const SE3d tracked = tracker.pose;
    tracker.UpdatePose(flat);
    // Exact comparison is intended: a NaN is unequal even to itself, so this also catches a pose
    // that is no longer finite.
    EXPECT_EQ(tracker.pose.translation(), tracked.translation());
    EXPECT_EQ(tracker.pose.unit_quaternion().coeffs(), tracked.unit_quaternion().coeffs());
    // A pure image rotation about the optical axis is the homography of a camera roll.
    const double roll = 0.03;
    // The homography acts on normalised image coordinates, with the optical axis at (0, 0); in
    // pixels this matrix would turn the picture about its corner.
    Eigen::Matrix3f h = Eigen::AngleAxisf(static_cast<float>(roll), Eigen::Vector3f::UnitZ()).toRotationMatrix();
    // The roll happens in the camera frame, so it multiplies the pose from the left and turns the
    // translation too.
    const SE3d expected =
        SE3d(Eigen::Quaterniond(Eigen::AngleAxisd(roll, Eigen::Vector3d::UnitZ())), Eigen::Vector3d::Zero()) *
        tracker.pose;
    const SE3d before = tracker.pose;
    tracker.UpdatePose(h);
    // Ten first points of neighbouring patches constrain the pose loosely.
    EXPECT_LT((tracker.pose.translation() - expected.translation()).norm(), 0.01);
    EXPECT_LT(tracker.pose.unit_quaternion().angularDistance(expected.unit_quaternion()), 0.01);
    // The predicted turn must lie between 0.021 and 0.039 rad, which rules out an unchanged pose.
    EXPECT_NEAR(tracker.pose.unit_quaternion().angularDistance(before.unit_quaternion()), roll, 0.3 * roll);
}

}  // namespace
