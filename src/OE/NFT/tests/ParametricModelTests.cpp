/*
 * Checks the geometry of planar and cylindrical image targets, then the landmark search built on
 * it. ImageToLandmark turns a target pixel into a surface point and normal, and the first test
 * compares it with values worked out by hand. targetLandmark wraps the same call, so the later
 * tests have landmarks whose true image position follows from the pose. The search test renders a
 * target at a known pose and compares each find with that projection; the last test checks the
 * viewing limits and the patch warp that the measurer derives from model and pose.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "TargetScene.h"
#include "src/OE/Image/ImagePyramid.h"
#include "src/OE/Multiview/Landmark.h"
#include "src/OE/NFT/NFTLandmarkMeasurer.h"
#include "src/OE/NFT/ParametricModel.h"

namespace {

using OE::Pose;
using OE::NFT::CylindricalModel;
using OE::NFT::PlanarModel;

OE::Image<unsigned char, 1> plain(int w, int h) {
    OE::Image<unsigned char, 1> image(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            image.Row(y)[x] = static_cast<unsigned char>((x * 7 + y * 3) % 256);
    return image;
}

TEST(NftTargetModels, SurfacePointsAndNormals) {
    // The scale spans the 480 rows, so one pixel is 1/480 unit and the left edge lies 320/480 =
    // 2/3 from the centre. The 100 by 100 target with scale 1.75 reaches 50 * 0.0175 = 0.875 on
    // each side.
    const PlanarModel plane(plain(640, 480), 1.0);
    const PlanarModel code(plain(100, 100), 1.75);
    const CylindricalModel can(plain(1000, 500));
    // 1 / (2 pi): the 1000 columns wrap once round a circumference of one unit. A pixel is then
    // 0.001 unit, and row 100 lies (250 - 100) * 0.001 = 0.15 above the middle.
    const double r = 0.15915494309189535;
    struct Case {
        std::string name;
        const OE::NFT::ParametricModel* model;
        Eigen::Vector2d pixel;
        Eigen::Vector3d point;
        Eigen::Vector3d normal;
    };
    // Column 500 faces +z and column 750, a quarter turn on, faces +x. Columns 0 and 1000 meet at
    // the back seam and have to give the same point and normal.
    const std::vector<Case> cases = {
        {"plane centre", &plane, {320, 240}, {0, 0, 0}, {0, 0, 1}},
        {"plane corner", &plane, {0, 0}, {-2.0 / 3.0, 0.5, 0}, {0, 0, 1}},
        {"code corner", &code, {0, 0}, {-0.875, 0.875, 0}, {0, 0, 1}},
        {"cylinder front", &can, {500, 100}, {0, 0.15, r}, {0, 0, 1}},
        {"cylinder side", &can, {750, 100}, {r, 0.15, 0}, {1, 0, 0}},
        {"cylinder back from column 0", &can, {0, 250}, {0, 0, -r}, {0, 0, -1}},
        {"cylinder back from column 1000", &can, {1000, 250}, {0, 0, -r}, {0, 0, -1}},
        {"cylinder top row", &can, {500, 0}, {0, 0.25, r}, {0, 0, 1}},
        {"cylinder bottom row", &can, {500, 500}, {0, -0.25, r}, {0, 0, 1}},
    };
    for (const Case& c : cases) {
        Eigen::Vector3d point, normal;
        c.model->ImageToLandmark(c.pixel, point, normal);
        EXPECT_LT((point - c.point).norm(), 1e-12) << c.name << ": " << point.transpose();
        EXPECT_LT((normal - c.normal).norm(), 1e-12) << c.name << ": " << normal.transpose();
    }

    EXPECT_EQ(plane.AdjustModelview(Pose()).GetMatrix4(), Eigen::Matrix4d::Identity());
    // The cylinder's adjustment is a fixed quarter turn about x, multiplied on the right, so it
    // acts in model coordinates before the pose. The pose p below tells this order from the
    // reverse one, which the identity pose cannot.
    const Eigen::Matrix3d minus90x = Eigen::AngleAxisd(-M_PI / 2, Eigen::Vector3d::UnitX()).toRotationMatrix();
    EXPECT_LT((can.AdjustModelview(Pose()).rotationMatrix - minus90x).norm(), 1e-12);
    const Pose p(Eigen::Vector3d(0.1, 0.2, 0.3), Eigen::Vector3d(1, 2, 3));
    EXPECT_LT((can.AdjustModelview(p).GetMatrix4() -
               p.GetMatrix4() * Pose(Eigen::Quaterniond(minus90x), Eigen::Vector3d::Zero()).GetMatrix4())
                  .norm(),
              1e-12);

    // Grey level 0 and an 8-level box pyramid; RGBA goes through grey.
    ASSERT_EQ(plane.pyramid->numLevels, 8);
    // This is 63 + 21 = 84; with row and column swapped it would be 49 + 27 = 76.
    EXPECT_EQ(plane.pyramid->GetLevelImage(0).Row(7)[9], (9 * 7 + 7 * 3) % 256);
    EXPECT_EQ(plane.pyramid->GetLevelImage(1).width, 320);
    EXPECT_FALSE(plane.codeTarget);
    // With four equal channels the grey value is 90 for whatever weights summing to one. Two rows
    // at scale 2.0 give 1.0 unit per pixel.
    OE::Image<unsigned char, 4> rgba(4, 2);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 4; ++x)
            for (int c = 0; c < 4; ++c)
                rgba.Row(y)[4 * x + c] = 90;
    const PlanarModel fromRgba(rgba, 2.0);
    EXPECT_EQ(fromRgba.pyramid->GetLevelImage(0).Row(1)[3], 90);
    EXPECT_DOUBLE_EQ(fromRgba.unitsPerPixel, 1.0);
}

// A landmark of the target at `pixel`, observed in the target image itself.
OE::Landmark targetLandmark(const OE::NFT::ParametricModel& model, const Eigen::Vector2d& pixel) {
    Eigen::Vector3d point, normal;
    model.ImageToLandmark(pixel, point, normal);
    return OE::Landmark(point, normal, nullptr, OE::Keypoint(pixel, 1.0, 0, 0.0, 2.0));
}

TEST(NftTargetModels, MeasurerFindsTargetPointsInRenderedViews) {
    const cv::Mat target = OE::NFT::testing::loadTarget(400);
    const PlanarModel plane(OE::NFT::testing::imageOf(target), 1.0);
    const CylindricalModel can(OE::NFT::testing::imageOf(target));
    const OE::Camera camera = OE::NFT::testing::viewCamera();
    struct Case {
        std::string name;
        const OE::NFT::ParametricModel* model;
        Pose pose;
        int minFound;
    };
    // The model's y up and z towards the viewer are the camera's -y and -z.
    const auto facing = [](const Eigen::Vector3d& tilt, const Eigen::Vector3d& t) {
        // The tilt turns the target in its own axes first, the half turn about x then flips y and
        // z, and t places the centre in camera coordinates. Without tilt, model point (0, 0.5, 0)
        // at t = (0, 0, 1.6) becomes (0, -0.5, 1.6), above the image centre.
        return Pose(Eigen::Quaterniond(Eigen::AngleAxisd(M_PI, Eigen::Vector3d::UnitX())), t) *
               Pose(tilt, Eigen::Vector3d::Zero());
    };
    // Half of the cylinder's circumference faces away from the camera, so fewer grid points can be
    // found on it than on the plane.
    const std::vector<Case> cases = {
        {"plane, facing", &plane, facing({0.05, -0.1, 0.02}, {0.02, 0.01, 1.6}), 40},
        {"plane, 50 degrees", &plane, facing({0.87, 0, 0}, {0, 0, 1.4}), 25},
        {"cylinder", &can, facing({0.05, 0.2, 0.0}, {0, 0, 0.9}), 15},
    };
    for (const Case& c : cases) {
        const cv::Mat view = c.model == &plane ? OE::NFT::testing::renderPlanar(target, plane, c.pose)
                                               : OE::NFT::testing::renderCylindrical(target, can, c.pose);
        const auto frame = OE::NFT::testing::frameOf(view);
        // The measurer gets the exact pose of the render, so the test is about where matches land
        // and not about recovering from a wrong pose.
        OE::NFT::NFTLandmarkMeasurer measurer(*c.model, *frame, c.pose);
        int found = 0;
        int close = 0;
        for (int y = 40; y < target.rows - 30; y += 30)
            for (int x = 30; x < target.cols - 30; x += 30) {
                OE::Landmark landmark = targetLandmark(*c.model, Eigen::Vector2d(x, y));
                Eigen::Vector2d truth;
                // This sees a position without its normal, so it does not sort out points on the
                // back of the cylinder; that is left to the measurer.
                if (!camera.CameraToImage(truth, c.pose * landmark.position))
                    continue;
                const OE::Measurement m = measurer.SearchRadialCoarseToFine(&landmark, 0.8, 3, 1, true, 0);
                if (!m.inlier)
                    continue;
                ++found;
                close += (m.keypoint.positionLevel0 - truth).norm() < 1.0;
            }
        // Most finds land within a pixel of the true image of the target point.
        EXPECT_GE(found, c.minFound) << c.name;
        // Integer arithmetic rounds the floor down: 41 finds need 30 close ones.
        EXPECT_GE(close, found * 3 / 4) << c.name << ": " << close << " of " << found;
    }
}

TEST(NftTargetModels, MeasurerFacingLimitsAndWarp) {
    const PlanarModel plane(plain(200, 100), 1.0);
    const CylindricalModel can(plain(200, 100));
    const auto frame = OE::NFT::testing::frameOf(cv::Mat(480, 640, CV_8U, cv::Scalar(10)));
    const Pose pose(Eigen::Vector3d(0.1, 0.0, 0.0), Eigen::Vector3d(0, 0, 2));
    EXPECT_EQ(OE::NFT::NFTLandmarkMeasurer(plane, *frame, pose).minViewingCosine, 0.0);
    // A cosine of 0.5 corresponds to 60 degrees between normal and viewing direction, while 0
    // corresponds to a surface seen edge-on.
    EXPECT_EQ(OE::NFT::NFTLandmarkMeasurer(can, *frame, pose).minViewingCosine, 0.5);

    // Level 0: the displacements of one target pixel right and one down.
    OE::NFT::NFTLandmarkMeasurer measurer(plane, *frame, pose);
    const OE::Landmark l = targetLandmark(plane, Eigen::Vector2d(120, 30));
    // The warp is a finite difference and not a derivative, which is why it matches steps of one
    // whole pixel to 1e-12. A target pixel is 0.01 unit here and the point lies at depth 2 + 0.2 *
    // sin(0.1) = 2.02, so a step to the right moves the image by 600 * 0.01 / 2.02 = 2.97 pixels.
    const Eigen::Matrix2d warp = measurer.ConstructAffineWarpMatrix(l, 0);
    const auto project = [&](const Eigen::Vector2d& pixel) {
        Eigen::Vector3d X, n;
        plane.ImageToLandmark(pixel, X, n);
        Eigen::Vector2d q;
        frame->camera.CameraToImage(q, pose * X);
        return q;
    };
    EXPECT_LT((warp.col(0) - (project({121, 30}) - project({120, 30}))).norm(), 1e-12);
    EXPECT_LT((warp.col(1) - (project({120, 31}) - project({120, 30}))).norm(), 1e-12);
    // The pose has no half turn about x, so model +y runs down the image. A step down the target
    // lowers model y and moves the projection up, by about 2.93 pixels here.
    EXPECT_GT(warp(0, 0), 0.0);
    EXPECT_LT(warp(1, 1), 0.0);  // image down is model down, tilted towards the camera
}

}  // namespace
