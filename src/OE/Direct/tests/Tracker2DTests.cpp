/*
 * Exercises the plane tracker as a caller would: Init cuts templates from a region of one frame,
 * Track refines a homography against another, and the result is compared with a known motion. The
 * tracker takes homographies in normalised camera coordinates while the expected ones are in
 * pixels, so helpers convert both ways and measure the error at the region's corners. Other tests
 * count the patches per level, check that impossible requests leave the caller's matrix alone, and
 * look for state that leaks from one solve to the next. Tracker levels run from coarse to fine,
 * here pyramid levels 5, 4 and 3.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <opencv2/core/persistence.hpp>
#include <sstream>

#include "src/OE/Direct/Tracker2D.h"
#include "src/OE/Direct/tests/DirectTestImages.h"

namespace {

using OE::Direct::Tracker2D;
using OE::Direct::Tracker2DLimits::NO_TRACK;
namespace T = OE::Direct::Testing;

// Largest corner distance of a rectangle under two pixel homographies.
double cornerError(const Eigen::Matrix3d& a, const Eigen::Matrix3d& b, const OE::Rect& r) {
    double worst = 0.0;
    // Bit 0 of i picks the right side and bit 1 the bottom, so i = 2 is the lower left corner.
    // hnormalized divides by the third component, which makes the overall scale of either matrix
    // irrelevant.
    for (int i = 0; i < 4; ++i) {
        const Eigen::Vector3d p(r.x + (i & 1) * r.width, r.y + (i >> 1) * r.height, 1.0);
        worst = std::max(worst, ((a * p).hnormalized() - (b * p).hnormalized()).norm());
    }
    return worst;
}

Eigen::Matrix3d toPixels(const Eigen::Matrix3f& h, const OE::Camera& camera) {
    // Reads from the right: pixels to normalised coordinates, the warp, and back to pixels.
    const Eigen::Matrix3d k = T::pixelMatrix(camera);
    return k * h.cast<double>() * k.inverse();
}

Eigen::Matrix3f toNormalised(const Eigen::Matrix3d& h, const OE::Camera& camera) {
    const Eigen::Matrix3d k = T::pixelMatrix(camera);
    Eigen::Matrix3d n = k.inverse() * h * k;
    // A homography is defined up to scale; fixing the last entry to 1 before the cast gives the
    // tracker the usual form. n(2, 2) must not be zero.
    return (n / n(2, 2)).cast<float>();
}

Eigen::Matrix3d aboutCentre(double angleDegrees, double scale, double tx, double ty, double px, double py) {
    // The motion is defined relative to the centre (319.5, 239.5) of a 640 x 480 image: shift the
    // centre to the origin, apply h, shift back. With a pure translation of (4, −3) the centre
    // goes to (323.5, 236.5). Without this, a small rotation about the pixel origin would also
    // move the picture far sideways.
    const double a = angleDegrees * M_PI / 180.0;
    Eigen::Matrix3d h;
    h << scale * std::cos(a), -scale * std::sin(a), tx, scale * std::sin(a), scale * std::cos(a), ty, px, py, 1.0;
    Eigen::Matrix3d centre = Eigen::Matrix3d::Identity(), back = Eigen::Matrix3d::Identity();
    centre(0, 2) = -319.5;
    centre(1, 2) = -239.5;
    back(0, 2) = 319.5;
    back(1, 2) = 239.5;
    return back * h * centre;
}

TEST(Tracker2D, FollowsKnownHomographiesOnWarpedNoise) {
    const OE::Camera camera = T::pinhole(640, 480, 520.0);
    const cv::Mat base = T::smoothNoise(640, 480, 16.0, 21);
    const OE::Rect region{120, 90, 400, 300};
    struct Case {
        const char* name;
        Eigen::Matrix3d h;
    };
    const Case cases[] = {
        {"shift", aboutCentre(0.0, 1.0, 4.0, -3.0, 0.0, 0.0)},
        {"rotation", aboutCentre(3.0, 1.0, 1.0, 2.0, 0.0, 0.0)},
        {"scale", aboutCentre(-1.5, 1.04, -2.0, 1.0, 0.0, 0.0)},
        {"perspective", aboutCentre(1.0, 0.98, 2.0, 0.0, 3e-5, -2e-5)},
    };
    for (const Case& c : cases) {
        // Six levels are the minimum here, since the coarsest tracker level reads pyramid level 5.
        OE::FrameData first(6, OE::ImagePyramid::Box2x2), second(6, OE::ImagePyramid::Box2x2);
        T::setFrame(first, camera, base);
        T::setFrame(second, camera, T::warpHomography(base, c.h));
        Tracker2D tracker;
        ASSERT_TRUE(tracker.Init(first, region));
        // Starting from identity, the tracker has to find the whole motion. The region's corners
        // are 250 px from the centre, so 3 degrees alone move them by about 13 px.
        Eigen::Matrix3f h = Eigen::Matrix3f::Identity();
        const double cost = tracker.Track(second, h);
        EXPECT_LT(cost, 0.2) << c.name;
        // The cost could be low at a wrong solution, so the geometry is checked as well.
        EXPECT_LT(cornerError(toPixels(h, camera), c.h, region), 0.35) << c.name;
    }
}

TEST(Tracker2D, RefinesGrafOneToThreeFromPerturbedCorners) {
    const cv::Mat graf1 = T::readGrey("graf1.png"), graf3 = T::readGrey("graf3.png");
    ASSERT_FALSE(graf1.empty());
    cv::FileStorage storage(T::OPENCV_DATA + "H1to3p.xml", cv::FileStorage::READ);
    cv::Mat truthMat;
    storage["H13"] >> truthMat;
    Eigen::Matrix3d truth;
    // at<double> does no conversion: the matrix in the file has to be of double type.
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            truth(r, c) = truthMat.at<double>(r, c);
    // The focal length need not be that of the real camera. It is used in both conversions and
    // drops out of the pixel homography.
    const OE::Camera camera = T::pinhole(graf1.cols, graf1.rows, 700.0);
    OE::FrameData first(6, OE::ImagePyramid::Box2x2), second(6, OE::ImagePyramid::Box2x2);
    T::setFrame(first, camera, graf1);
    T::setFrame(second, camera, graf3);
    const OE::Rect region{250, 200, 300, 240};
    Tracker2D tracker;
    ASSERT_TRUE(tracker.Init(first, region));
    // Start from the truth with the region's corners moved by up to 4 px.
    const double offsets[][8] = {{0, 0, 0, 0, 0, 0, 0, 0},
                                 {2, -1, -2, 1, 1, 2, -1, -2},
                                 {4, 0, 0, 4, -4, 0, 0, -4},
                                 {-3, 3, 3, -3, 2, 2, -2, -2}};
    // The all-zero row starts at the truth and checks that tracking does not drift away from it.
    for (const auto& o : offsets) {
        std::vector<cv::Point2f> from, to;
        for (int i = 0; i < 4; ++i) {
            // Corners are numbered as in cornerError, and corner i moves by (o[2i], o[2i + 1]).
            const Eigen::Vector3d p(region.x + (i & 1) * region.width, region.y + (i >> 1) * region.height, 1.0);
            const Eigen::Vector2d q = (truth * p).hnormalized();
            from.emplace_back(static_cast<float>(p.x()), static_cast<float>(p.y()));
            to.emplace_back(static_cast<float>(q.x() + o[2 * i]), static_cast<float>(q.y() + o[2 * i + 1]));
        }
        // Four point pairs fix a homography exactly, so the start has the wanted corner errors and
        // no others.
        const cv::Mat startMat = cv::getPerspectiveTransform(from, to);
        Eigen::Matrix3d start;
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c)
                start(r, c) = startMat.at<double>(r, c);
        Eigen::Matrix3f h = toNormalised(start, camera);
        // h is both input and output: the start goes in, the refined warp comes out.
        tracker.Track(second, h);
        EXPECT_LT(cornerError(toPixels(h, camera), truth, region), 2.0) << "offsets " << o[0] << ", " << o[1];
    }
}

TEST(Tracker2D, PatchGridAtBordersAndSmallRegions) {
    const OE::Camera camera = T::pinhole(640, 480, 520.0);
    OE::FrameData frame(6, OE::ImagePyramid::Box2x2);
    T::setFrame(frame, camera, T::smoothNoise(640, 480, 5.0, 5));
    struct Case {
        OE::Rect region;
        int patchesPerLevel[3];
    };
    // Level 5 is 20 x 14, level 4 40 x 30, level 3 80 x 60.
    const Case cases[] = {
        {{0, 0, 640, 480}, {4 * 3, 9 * 7, 19 * 14}},
        {{600, 440, 40, 40}, {0, 1, 1}},
        {{300, 200, 8, 8}, {1, 1, 1}},
        {{0, 0, 40, 40}, {0, 1, 1}},
    };
    // For the full image the expected counts per axis equal (n − 1) / 4 rounded down, with n the
    // level's size: 40 gives 9, 30 gives 7, 80 gives 19. Small regions still get one patch where
    // it fits, and none where it would touch the border of a coarse level.
    for (const Case& c : cases) {
        Tracker2D tracker;
        ASSERT_TRUE(tracker.Init(frame, c.region));
        for (int level = 0; level < 3; ++level) {
            // The index counts tracker levels, not pyramid levels. Each entry holds a half-open
            // range into the tracker's residual list.
            const auto& stats = tracker.levelStats[static_cast<std::size_t>(level)];
            EXPECT_EQ(stats.endResidual - stats.firstResidual, c.patchesPerLevel[level])
                << c.region << " level " << level;
            // Every template point lies at least half a pixel inside the level image.
            const int l = tracker.levels[static_cast<std::size_t>(level)].pyramidLevel;
            const auto& image = frame.pyramid->GetLevelImage(l);
            // Scale of pyramid level l: level 3 gives 0.125.
            const double s = std::ldexp(1.0, -l);
            for (int i = stats.firstResidual; i < stats.endResidual; ++i) {
                const auto& points = tracker.residuals[static_cast<std::size_t>(i)].data;
                // Intrinsics at this level. Pixel centres are at whole numbers, so the centre
                // scales as 320 · s − 0.5: 319.5 at full size and 39.5 at level 3.
                const float minX =
                    points.col(0).minCoeff() * static_cast<float>(520.0 * s) + static_cast<float>(320 * s - 0.5);
                const float maxY =
                    points.col(1).maxCoeff() * static_cast<float>(520.0 * s) + static_cast<float>(240 * s - 0.5);
                EXPECT_GE(minX, 0.5f - 1e-3f);
                // The last pixel centre is at height − 1, and half a pixel less gives height −
                // 1.5. The 1e-3 absorbs float rounding.
                EXPECT_LE(maxY, static_cast<float>(image.height) - 1.5f + 1e-3f);
            }
        }
        // Tracking the frame the templates came from must stay at identity with next to no cost,
        // even with one patch.
        Eigen::Matrix3f h = Eigen::Matrix3f::Identity();
        EXPECT_LT(tracker.Track(frame, h), 0.05) << c.region;
        EXPECT_TRUE(h.isApprox(Eigen::Matrix3f::Identity(), 1e-3f)) << c.region;
    }
}

TEST(Tracker2D, RefusesWhatItCannotTrack) {
    const OE::Camera camera = T::pinhole(640, 480, 520.0);
    OE::FrameData frame(6, OE::ImagePyramid::Box2x2);
    T::setFrame(frame, camera, T::smoothNoise(640, 480, 5.0, 5));
    Tracker2D tracker;
    // Twice the identity is a value no solve would write by chance, so an unchanged h shows that a
    // refused call left it alone.
    Eigen::Matrix3f h = Eigen::Matrix3f::Identity() * 2.0f;
    EXPECT_EQ(tracker.Track(frame, h), NO_TRACK);
    EXPECT_EQ(h, Eigen::Matrix3f::Identity() * 2.0f);
    // A region outside the image makes no patch.
    EXPECT_FALSE(tracker.Init(frame, {700, 500, 50, 50}));
    EXPECT_FALSE(tracker.HasTemplates());
    // A pyramid without level 5 is refused, not read past.
    OE::FrameData shallow(5, OE::ImagePyramid::Box2x2);
    T::setFrame(shallow, camera, T::smoothNoise(640, 480, 5.0, 5));
    EXPECT_FALSE(tracker.Init(shallow, {100, 100, 300, 200}));
    ASSERT_TRUE(tracker.Init(frame, {100, 100, 300, 200}));
    // The check is needed in Track too: the templates are good, but this frame has levels 0 to 4
    // only.
    EXPECT_EQ(tracker.Track(shallow, h), NO_TRACK);
    // A new Init replaces the patch ranges but keeps the last solve's statistics.
    Eigen::Matrix3f identity = Eigen::Matrix3f::Identity();
    ASSERT_NE(tracker.Track(frame, identity), NO_TRACK);
    // Copied, because the next Init changes the ranges in place.
    const Tracker2D::LevelStats solved = tracker.levelStats.back();
    ASSERT_GT(solved.iterations, 0);
    ASSERT_TRUE(tracker.Init(frame, {100, 100, 200, 200}));
    EXPECT_EQ(tracker.levelStats.back().iterations, solved.iterations);
    EXPECT_EQ(tracker.levelStats.back().endCost, solved.endCost);
    // The new region is narrower, so fewer patches must remain on the finest level.
    EXPECT_LT(tracker.levelStats.back().endResidual - tracker.levelStats.back().firstResidual,
              solved.endResidual - solved.firstResidual);
    // Without patches on the last level the mean loss would be 0/0.
    tracker.levels.back().pyramidLevel = 5;
    tracker.levels.front().pyramidLevel = 3;
    ASSERT_TRUE(tracker.Init(frame, {0, 0, 40, 40}));
    EXPECT_EQ(tracker.Track(frame, h), NO_TRACK);
    tracker.Clear();
    EXPECT_FALSE(tracker.HasTemplates());
    // "maxSelectedPatches" only sizes the room: a negative value reserves none.
    Tracker2D negative;
    negative.SetParameters({{"maxSelectedPatches", -1}});
    EXPECT_TRUE(negative.Init(frame, {100, 100, 300, 200}));
}

TEST(Tracker2D, SolvesWithoutIterationsLeaveNoNormalEquationsBehind) {
    // The finest level preconditions with the J^T J of its patches; a solve that ran no iteration
    // does not clear it, so the next frame must not add to the stale sum.
    const OE::Camera camera = T::pinhole(640, 480, 520.0);
    const cv::Mat base = T::smoothNoise(640, 480, 16.0, 21);
    const Eigen::Matrix3d motion = aboutCentre(2.0, 1.02, 3.0, -2.0, 0.0, 0.0);
    OE::FrameData first(6, OE::ImagePyramid::Box2x2), second(6, OE::ImagePyramid::Box2x2);
    T::setFrame(first, camera, base);
    T::setFrame(second, camera, T::warpHomography(base, motion));
    const OE::Rect region{120, 90, 400, 300};
    // Both trackers get the same templates and differ just in what they did before the compared
    // call.
    Tracker2D fresh, reused;
    ASSERT_TRUE(fresh.Init(first, region));
    ASSERT_TRUE(reused.Init(first, region));
    // One iteration evaluates the cost and takes no step, which is the case that leaves the sum
    // uncleared.
    reused.SetParameters({{"maxIters", 1}});
    // Repeated so that a leftover would grow with each frame and show clearly in the comparison.
    for (int frame = 0; frame < 20; ++frame) {
        Eigen::Matrix3f h = Eigen::Matrix3f::Identity();
        reused.Track(second, h);
    }
    // Back to the default of 50, so that both trackers now run under the same limits.
    reused.SetParameters({{"maxIters", 50}});
    Eigen::Matrix3f expected = Eigen::Matrix3f::Identity(), h = Eigen::Matrix3f::Identity();
    const double expectedCost = fresh.Track(second, expected);
    // Equal to within a few units in the last place: a reused tracker must repeat the calculation
    // of a new one, not just come close.
    EXPECT_DOUBLE_EQ(reused.Track(second, h), expectedCost);
    EXPECT_TRUE(h.isApprox(expected, 1e-6f)) << h << "\n" << expected;
    EXPECT_EQ(reused.levelStats.back().iterations, fresh.levelStats.back().iterations);
}

TEST(Tracker2D, SettingsAndDebugPrint) {
    Tracker2D tracker;
    // Missing keys keep their current values, so an empty object leaves the defaults.
    tracker.SetParameters(nlohmann::json::object());
    EXPECT_EQ(tracker.maxSelectedPatches, 256);
    EXPECT_EQ(tracker.solverParams.maxIters, 50);
    // The fractions 0.5 and 0.25 are exact in binary, so the comparisons below can be exact.
    tracker.SetParameters({{"maxSelectedPatches", 10},
                           {"maxFails", 5},
                           {"maxIters", 7},
                           {"minCostChange", 0.5},
                           {"minStepCoeff", 0.25},
                           {"patchInlierThresh", 3}});
    EXPECT_EQ(tracker.maxSelectedPatches, 10);
    EXPECT_EQ(tracker.solverParams.maxFails, 5);
    EXPECT_EQ(tracker.solverParams.maxIters, 7);
    EXPECT_EQ(tracker.solverParams.minCostChange, 0.5);
    EXPECT_EQ(tracker.solverParams.minStepCoeff, 0.25);
    // Settings must be a JSON object; an array raises the library's type error.
    EXPECT_THROW(tracker.SetParameters(nlohmann::json::array()), nlohmann::json::type_error);

    // Values per level: start cost, end cost, seconds, iterations, then the first and end
    // residual.
    tracker.levelStats = {{1.5, 0.25, 0.002, 3, 0, 4}, {2.0, 1.0, 0.001, 12, 4, 9}};
    std::ostringstream shares, plain;
    // The first argument is the total time in seconds: 0.002 of 0.004 prints as 2ms and 50.0%.
    tracker.PrintDebug(0.004, shares);
    // A total of zero would mean dividing by zero, so the shares are left out and the line ends
    // after the time.
    tracker.PrintDebug(0.0, plain);
    // rfind with position 0 can match at the start alone, so this tests for a prefix.
    EXPECT_EQ(shares.str().rfind("Tracker2D hierarchical image alignment:\n", 0), 0u);
    EXPECT_NE(shares.str().find("   Level 0 - start cost:"), std::string::npos);
    EXPECT_NE(shares.str().find("iterations: 12"), std::string::npos);
    // Pins the column widths and the line end, which the shorter searches above do not.
    EXPECT_NE(shares.str().find("   Level 0 - start cost:          1.5, end cost:         0.25, iterations:  3, "
                                "time:    2ms (50.0%)\n"),
              std::string::npos);
    EXPECT_EQ(plain.str().find('%'), std::string::npos);
    EXPECT_NE(plain.str().find("ms\n   Level 1"), std::string::npos);
}

}  // namespace
