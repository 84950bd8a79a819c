#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "src/OE/Localizer/chessboard/ChessboardPose.h"

namespace {

using namespace OE::Localizer::Chessboard;

const std::string DATA = "/usr/share/doc/opencv-doc/examples/data/";

// For each of the 13 views, with 0, 30 and 60 % of the corners replaced by
// outliers ranked first or last: rotation error in degrees and translation
// error in per cent against cv::solvePnP on the clean corners.
TEST(VisionChessboardPose, RealViewsWithOutliersMatchTheCleanReference) {
    const auto intrinsics = ReadIntrinsics(DATA + "left_intrinsics.yml");
    ASSERT_TRUE(intrinsics);
    ASSERT_EQ(intrinsics->boardSize, cv::Size(9, 6));
    const cv::Size imageSize(640, 480);
    struct Case {
        double share;
        OutlierRank rank;
    };
    const Case cases[] = {{0.0, OutlierRank::First},
                          {0.3, OutlierRank::First},
                          {0.3, OutlierRank::Last},
                          {0.6, OutlierRank::First},
                          {0.6, OutlierRank::Last}};
    int views = 0;
    std::printf("view share rank  rot_deg  trans_%%  inliers\n");
    for (int v = 1; v <= 14; ++v) {
        char name[16];
        std::snprintf(name, sizeof name, "left%02d.jpg", v);
        const auto clean = FindCorners(DATA + name, *intrinsics);
        if (!clean)
            continue;  // left10 is not shipped
        ++views;
        ASSERT_EQ(clean->image.size(), 54u) << name;
        cv::Vec3d rvec;
        cv::Vec3d tvec;
        ReferencePose(*clean, intrinsics->cameraMatrix, rvec, tvec);
        for (const Case& c : cases) {
            const Correspondences ranked = Contaminate(*clean, c.share, c.rank, imageSize, 100 + v);
            const PoseComparison result = Localise(ranked, intrinsics->cameraMatrix, rvec, tvec, 7);
            std::printf("%s %.1f %-5s %8.4f %8.4f %4d\n", name, c.share,
                        c.rank == OutlierRank::First ? "first" : "last", result.rotationErrorDegrees,
                        result.translationErrorPercent, result.inliers);
            const int cleanCount = 54 - static_cast<int>(std::lround(c.share * 54));
            // Outliers ranked first can keep PROSAC in a prefix without a
            // consistent pose; then nothing is found, but a wrong pose never is.
            if (c.rank == OutlierRank::First && c.share > 0 && !result.found)
                continue;
            ASSERT_TRUE(result.found) << name << " " << c.share;
            // The pose is EPnP's on the inliers: a few degrees from the
            // iterative reference on these planar boards.
            EXPECT_LT(result.rotationErrorDegrees, 4.0) << name << " " << c.share;
            EXPECT_LT(result.translationErrorPercent, 1.5) << name << " " << c.share;
            EXPECT_GE(result.inliers, cleanCount - 3) << name << " " << c.share;
            // A replacement pixel can land beside its true projection (one of
            // left12's lies 4.7 px from it), so one more is allowed.
            EXPECT_LE(result.inliers, cleanCount + 1) << name << " " << c.share;
        }
    }
    EXPECT_EQ(views, 13);
}

TEST(VisionChessboardPose, UnreadableInputsAreRefused) {
    EXPECT_FALSE(ReadIntrinsics(DATA + "no-such-file.yml"));
    EXPECT_FALSE(ReadIntrinsics(DATA + "graf1.png"));
    const auto intrinsics = ReadIntrinsics(DATA + "left_intrinsics.yml");
    ASSERT_TRUE(intrinsics);
    EXPECT_FALSE(FindCorners(DATA + "no-such-picture.jpg", *intrinsics));
    EXPECT_FALSE(FindCorners(DATA + "graf1.png", *intrinsics));
}

}  // namespace
