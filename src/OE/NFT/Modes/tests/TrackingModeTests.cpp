/*
 * Runs image-target tracking on rendered frames whose true pose is known, so each estimate can be
 * checked against numbers. A scene holds one target image and its planar model of height 1, and
 * the helpers place that plane before the camera and render it. Tracking state travels by move:
 * what one Track call returns is what the next call must be given.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <optional>
#include <vector>

#include "src/OE/NFT/Modes/TrackingModes.h"
#include "src/OE/NFT/tests/TargetScene.h"

namespace {

using OE::Pose;
using Image = OE::NFT::ImageBasedTracking;

// The target facing the camera (its y up and z out are the camera's -y and -z), tilted.
Pose facing(double tiltX, double tiltY, double x, double z) {
    // The half turn about x makes the plane face the camera. The tilt stands on the right, so it
    // turns the target about its own centre and the position stays (x, 0, z).
    return Pose(Eigen::Quaterniond(Eigen::AngleAxisd(M_PI, Eigen::Vector3d::UnitX())), Eigen::Vector3d(x, 0.0, z)) *
           Pose(Eigen::Vector3d(tiltX, tiltY, 0.0), Eigen::Vector3d::Zero());
}

struct Scene {
    Scene() : target(OE::NFT::testing::loadTarget(400)) {
        auto image = std::make_shared<OE::NFT::ImageModel>();
        plane = std::make_shared<OE::NFT::PlanarModel>(OE::NFT::testing::imageOf(target), 1.0);
        image->parametricModel = plane;
        model = image;
    }
    std::unique_ptr<OE::FrameData> view(const Pose& pose) const {
        return OE::NFT::testing::frameOf(OE::NFT::testing::renderPlanar(target, *plane, pose));
    }
    cv::Mat target;
    std::shared_ptr<OE::NFT::PlanarModel> plane;
    std::shared_ptr<const OE::NFT::ImageModel> model;
};

double degreesBetween(const Pose& a, const Pose& b) {
    return a.Quaternion().angularDistance(b.Quaternion()) * 180.0 / M_PI;
}

TEST(VisionTrackingModes, ImageTargetsFollowTheirTrajectory) {
    const Scene scene;
    const Pose start = facing(0, 0, 0, 1.6);
    auto state = Image::InitTracking(scene.model, *scene.view(start), start);
    ASSERT_TRUE(state);
    EXPECT_EQ((*state)->tracker.state, OE::NFT::Tracker::Initialising);
    EXPECT_EQ((*state)->parametricModel, scene.plane);
    for (int i = 0; i < 8; ++i) {
        const Pose truth = facing(0.03 * i, -0.02 * i, 0.01 * i, 1.6 - 0.03 * i);
        auto tracked = Image::Track(*scene.view(truth), std::move(*state));
        ASSERT_TRUE(tracked) << i;
        auto& [pose, status, next] = *tracked;
        EXPECT_EQ(status, 0) << i;
        EXPECT_LT(degreesBetween(pose, truth), 1.0) << i;
        EXPECT_LT((pose.Translation() - truth.Translation()).norm(), 0.01) << i;
        // Track has consumed the old state, so the next frame must start from the returned one.
        state = std::move(next);
    }

    // A copy tracks on its own: lost on blank frames while the original goes on.
    OE::PrivateData<Image::InternalState> copy = *state;
    const cv::Mat blank(480, 640, CV_8UC1, cv::Scalar(128));
    std::optional<OE::NFT::TrackOutput<Image::InternalState>> lost;
    // Each blank frame that is still tracked must report status 1. If Track never gives up within
    // five frames, lost stays engaged and the check after the loop fails.
    for (int i = 0; i < 5; ++i) {
        lost = Image::Track(*OE::NFT::testing::frameOf(blank), std::move(copy));
        if (!lost)
            break;
        EXPECT_EQ(std::get<1>(*lost), 1) << "coasting first";
        copy = std::move(std::get<2>(*lost));
    }
    EXPECT_FALSE(lost);
    // The pose of the loop's last frame, i = 7: 0.03 * 7 = 0.21, -0.02 * 7 = -0.14, 0.01 * 7 =
    // 0.07 and 1.6 - 0.21 = 1.39.
    const Pose truth = facing(0.21, -0.14, 0.07, 1.39);
    const auto still = Image::Track(*scene.view(truth), std::move(*state));
    ASSERT_TRUE(still);
    EXPECT_EQ(std::get<1>(*still), 0);
}

TEST(VisionTrackingModes, AWrongStartIsRefusedByTheFirstTrack) {
    const Scene scene;
    const Pose truth = facing(0, 0, 0, 1.6);
    const Pose wrong = facing(0.6, 0.5, 0.4, 3.0);
    auto state = Image::InitTracking(scene.model, *scene.view(truth), wrong);
    ASSERT_TRUE(state);  // always engaged
    EXPECT_FALSE(Image::Track(*scene.view(truth), std::move(*state)));
    // A model without a parametricModel gets no state at all, whereas the wrong pose above is only
    // found out by Track.
    EXPECT_FALSE(Image::InitTracking(std::make_shared<const OE::NFT::ImageModel>(), *scene.view(truth), truth));
}

}  // namespace
