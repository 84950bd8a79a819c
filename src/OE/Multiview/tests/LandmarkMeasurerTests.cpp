/*
 * Runs LandmarkMeasurer on frames whose geometry is known, so that the right answer of a search
 * can be computed without it. A counting subclass sits between the search and its two virtual
 * steps, the affine warp and the patch, so a test can tell from the counters how far a search came
 * before it gave up. The early tests check those gates one by one: visibility, choice of
 * observation, choice of pyramid level, image border and level range. The later ones render the
 * reference picture from other poses and compare the found positions with the projected landmark,
 * for the radial and then the epipolar search.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <opencv2/imgproc.hpp>
#include <vector>

#include "MeasurerScene.h"
#include "src/OE/Multiview/LandmarkMeasurer.h"

namespace {

using namespace OE;
using OE::testing::landmarkAt;

// Counts the scale selection's warps (one per examined observation) and the
// patch constructions, optionally answering with fixed warps.
class CountingMeasurer : public LandmarkMeasurer {
public:
    using LandmarkMeasurer::LandmarkMeasurer;

    // The call is counted even when a fixed warp answers it. The list is indexed by observation
    // without a check, so a test that fills it needs one entry for each observation the search may
    // reach.
    Eigen::Matrix2d ConstructAffineWarpMatrix(const Landmark& landmark, int observationIndex) override {
        ++warps;
        if (!fixedWarps.empty())
            return fixedWarps[observationIndex];
        return LandmarkMeasurer::ConstructAffineWarpMatrix(landmark, observationIndex);
    }

    // Keeps the address of the observation the search settled on and then builds the patch as
    // usual. The pointer leads into the landmark's own list, so it is compared only while that
    // landmark lives and its list is unchanged.
    bool ConstructPatch(Patch& target, const Eigen::Matrix2d& warp, const Landmark::Observation& observation,
                        int levelOffset) override {
        ++patches;
        lastObservation = &observation;
        return LandmarkMeasurer::ConstructPatch(target, warp, observation, levelOffset);
    }

    std::vector<Eigen::Matrix2d> fixedWarps;
    int warps = 0;
    int patches = 0;
    const Landmark::Observation* lastObservation = nullptr;
};

// With b = 1 the determinant, which is the area ratio that level selection works on, is simply a.
Eigen::Matrix2d diagonal(double a, double b) {
    Eigen::Matrix2d m;
    m << a, 0, 0, b;
    return m;
}

// The members depend on each other in this order: the picture fills the frame and the frame fills
// the keyframe. Reordering them would read a member before it is initialised.
struct Scene {
    cv::Mat grey = OE::testing::loadGraf();
    std::unique_ptr<FrameData> referenceFrame = OE::testing::frameOf(grey);
    Keyframe reference{*referenceFrame, Pose(), 2.0};
};

TEST(VisionLandmarkMeasurer, VisibilityNeedsTheNormalWithinTheViewingAngle) {
    // Camera 512 x 512, f 512, principal point 256: pixel u = 512 x + 256 exactly.
    const std::vector<unsigned char> pixels(512 * 512, 100);
    FrameData frame(3, ImagePyramid::Box2x2);
    const Camera camera(512, 512, Eigen::Vector2d(256, 256), Eigen::Vector2d(512, 512), Eigen::Vector2d::Zero());
    frame.SetImageData(camera, 0, pixels.data(), 0, false);
    Keyframe keyframe(frame, Pose(), 2.0);
    struct Case {
        Eigen::Vector3d position;
        Eigen::Vector3d normal;
        bool searched;
    };
    // Completes a z of -0.75 to a unit vector, since 0.6614² + 0.75² = 1. The later normalisation
    // then leaves the cosine at the limit instead of moving it.
    const double side = std::sqrt(1 - 0.75 * 0.75);
    // Each row fails or passes on one condition alone. The rows at the image edge still have a
    // cosine of about 1 / sqrt(1.25) = 0.89, so only u decides: 0 is inside, 512 is outside. The
    // last row has its normal turned to the camera, which leaves the negative depth as the reason
    // for refusal.
    const Case cases[] = {
        {{0, 0, 5}, {side, 0, -0.75}, true},        // cosine exactly 0.75
        {{0, 0, 5}, {0.67, 0, -0.74}, false},       // below 0.75
        {{0, 0, 5}, {0, 0, 1}, false},              // facing away
        {{-0.5, 0, 1}, {0, 0, -1}, true},           // u = 0
        {{-256.1 / 512, 0, 1}, {0, 0, -1}, false},  // u = -0.1
        {{0.5, 0, 1}, {0, 0, -1}, false},           // u = width
        {{0, 0, -1}, {0, 0, 1}, false},             // behind the camera
    };
    for (const Case& c : cases) {
        CountingMeasurer measurer(frame, Pose());
        Landmark landmark(c.position, c.normal.normalized(), &keyframe,
                          Keypoint(Eigen::Vector2d(256, 256), 1, 0, 0, 2));
        const Measurement m = measurer.SearchRadial(&landmark, 2, false, 0);
        // A warp is requested only after the visibility checks have passed, so the counter shows
        // whether the landmark was searched, whatever the match came to.
        EXPECT_EQ(measurer.warps > 0, c.searched) << c.position.transpose() << " / " << c.normal.transpose();
        // The measurement names its landmark even when nothing was searched.
        EXPECT_EQ(m.landmark, &landmark);
    }
    // No observation: not searched.
    CountingMeasurer measurer(frame, Pose());
    // Position and normal would pass the visibility checks, as the point lies on the axis and
    // faces the camera. Only the empty observation list stops the search.
    Landmark unseen(Eigen::Vector3d(0, 0, 5), Eigen::Vector3d(0, 0, -1));
    EXPECT_FALSE(measurer.SearchRadial(&unseen, 2, false, 0).inlier);
    EXPECT_EQ(measurer.warps, 0);
}

TEST(VisionLandmarkMeasurer, ScaleSelectionTakesTheFirstObservationBelowTheAcceptedRatio) {
    Scene s;
    CountingMeasurer measurer(*s.referenceFrame, Pose());
    // With level 0 as the highest, the ratio is not divided by 4 for each level, so the
    // determinants below are compared directly.
    measurer.maxSearchLevel = 0;  // ratios stay as they are
    Landmark landmark = landmarkAt(s.reference, Eigen::Vector2d(400, 320));
    landmark.AddObservation(&s.reference, landmark.observations[0].keypoint);
    landmark.AddObservation(&s.reference, landmark.observations[0].keypoint);
    // The three observations are equal, so only these warps tell them apart. 5.0 is too large, 3.5
    // is accepted and ends the loop, although 2.0 would distort less: order decides, not the best
    // ratio.
    measurer.fixedWarps = {diagonal(5.0, 1.0), diagonal(3.5, 1.0), diagonal(2.0, 1.0)};
    measurer.SearchRadial(&landmark, 2, false, 0);
    EXPECT_EQ(measurer.warps, 2);  // the third is never examined
    EXPECT_EQ(measurer.lastObservation, &landmark.observations[1]);

    // A degenerate or mirrored warp is skipped.
    CountingMeasurer skipping(*s.referenceFrame, Pose());
    // The determinants are 1e-7, -1 and 1. The first two give no usable scale, so the loop has to
    // go on to the third instead of giving up.
    skipping.fixedWarps = {diagonal(1e-7, 1.0), diagonal(-1.0, 1.0), diagonal(1.0, 1.0)};
    skipping.SearchRadial(&landmark, 2, false, 0);
    EXPECT_EQ(skipping.lastObservation, &landmark.observations[2]);
}

TEST(VisionLandmarkMeasurer, BestPyramidSearchLevel) {
    Scene s;
    LandmarkMeasurer measurer(*s.referenceFrame, Pose());
    struct Case {
        double det;
        int maxLevel;
        bool requireRange;
        int level;
        double ratio;
    };
    // Going up one level divides the determinant by 4, and this goes on while the ratio is above
    // 3. 12.0 stops at level 1 with 3.0, whereas 12.1 gives 3.025 there and moves on to level 2
    // with 0.756. When the level cap stops it early, or the ratio is too small from the start, as
    // with 0.2, requireRange turns the level into -1 but the ratio is still returned. A degenerate
    // 1e-7 gives -1 with or without the flag.
    for (const Case& c : {Case{12.0, 5, false, 1, 3.0}, Case{12.1, 5, false, 2, 12.1 / 16},
                          Case{12.1, 1, false, 1, 3.025}, Case{12.1, 1, true, -1, 3.025}, Case{0.2, 5, true, -1, 0.2},
                          Case{0.2, 5, false, 0, 0.2}, Case{1e-7, 5, false, -1, 1e-7}}) {
        const auto [level, ratio] = measurer.BestPyramidSearchLevel(diagonal(c.det, 1.0), c.maxLevel, c.requireRange);
        EXPECT_EQ(level, c.level) << c.det << " " << c.maxLevel;
        EXPECT_DOUBLE_EQ(ratio, c.ratio) << c.det << " " << c.maxLevel;
    }
    // The member limits the argument: 12.1 would reach level 2 under the cap of 5 passed here, but
    // stops at 1.
    measurer.maxSearchLevel = 1;
    EXPECT_EQ(measurer.BestPyramidSearchLevel(diagonal(12.1, 1.0), 5, false).first, 1);
}

TEST(VisionLandmarkMeasurer, SearchSkipsLevelsWithinFourPixelsOfTheBorder) {
    Scene s;
    struct Case {
        double x;
        int patches;
    };
    // The picture is 800 pixels wide and the allowed range is half open: 4.0 is searched and 796.0
    // is not. The row 320 is far from the upper and lower borders, so x alone decides.
    for (const Case& c : {Case{3.9, 0}, Case{4.0, 1}, Case{795.9, 1}, Case{796.0, 0}}) {
        CountingMeasurer measurer(*s.referenceFrame, Pose());
        Landmark landmark = landmarkAt(s.reference, Eigen::Vector2d(c.x, 320));
        measurer.SearchRadial(&landmark, 1, false, 0);
        EXPECT_EQ(measurer.patches, c.patches) << c.x;
    }
}

TEST(VisionLandmarkMeasurer, CoarseToFineVisitsTheCoarserLevels) {
    Scene s;
    // The nearest pixel centre, (400.5, 320.5), is 0.22 away, so an answer without sub-pixel
    // refinement would miss the 0.2 tolerance below.
    Landmark landmark = landmarkAt(s.reference, Eigen::Vector2d(400.3, 320.6));
    // One patch is built for each level visited, from the coarsest down to the finest. Two coarser
    // levels give 2, 1, 0 and thus three patches; an offset of 1 with one coarser level gives 2, 1
    // and a result on level 1.
    struct Case {
        int coarserLevels;
        int levelOffset;
        int patches;
        int level;
    };
    // Four levels: coarser levels beyond the last are not visited; an offset
    // moves the finest level up.
    for (const Case& c : {Case{0, 0, 1, 0}, Case{2, 0, 3, 0}, Case{5, 0, 4, 0}, Case{1, 1, 2, 1}}) {
        CountingMeasurer measurer(*s.referenceFrame, Pose());
        const Measurement m =
            measurer.SearchRadialCoarseToFine(&landmark, 0.9, 2, c.coarserLevels, true, c.levelOffset);
        EXPECT_EQ(measurer.patches, c.patches) << c.coarserLevels << " " << c.levelOffset;
        ASSERT_TRUE(m.inlier) << c.coarserLevels << " " << c.levelOffset;
        EXPECT_EQ(m.keypoint.level, c.level);
        // A pixel of level 1 covers two pixels of level 0, so a match there is allowed a larger
        // error once it is expressed in level 0 coordinates.
        EXPECT_LT((m.keypoint.positionLevel0 - Eigen::Vector2d(400.3, 320.6)).norm(), c.level == 0 ? 0.2 : 1.0);
    }
}

TEST(VisionLandmarkMeasurer, UnguardedLevelArgumentsFindNothing) {
    Scene s;
    Landmark landmark = landmarkAt(s.reference, Eigen::Vector2d(400, 320));
    struct Case {
        int minSearchLevel;
        int coarserLevels;
        int levelOffset;
    };
    // The rows are a negative number of coarser levels, a negative offset, and first levels of 4
    // and 9 where the last one is 3. Each has to end before a patch is built, since the level
    // would be outside the pyramid.
    for (const Case& c : {Case{0, -1, 0}, Case{0, 0, -1}, Case{4, 0, 0}, Case{9, 1, 0}}) {
        CountingMeasurer measurer(*s.referenceFrame, Pose());
        measurer.minSearchLevel = c.minSearchLevel;
        EXPECT_FALSE(measurer.SearchRadialCoarseToFine(&landmark, -1, 2, c.coarserLevels, false, c.levelOffset).inlier)
            << c.minSearchLevel << " " << c.coarserLevels << " " << c.levelOffset;
        EXPECT_EQ(measurer.patches, 0);
    }
    // An observation without its keyframe is skipped: the base warp is
    // degenerate, so no patch is built (image targets override both).
    Landmark orphan(landmark.position, landmark.normal, nullptr, landmark.observations[0].keypoint);
    CountingMeasurer orphans(*s.referenceFrame, Pose());
    EXPECT_FALSE(orphans.SearchRadial(&orphan, 2, false, 0).inlier);
    EXPECT_FALSE(orphans.SearchEpipolar(&orphan, 20).inlier);
    EXPECT_EQ(orphans.patches, 0);
    // The qualified call runs the base version and bypasses the counter. A zero matrix has
    // determinant 0, which the selection treats like the degenerate warps above.
    EXPECT_EQ(orphans.LandmarkMeasurer::ConstructAffineWarpMatrix(orphan, 0), Eigen::Matrix2d::Zero());

    CountingMeasurer measurer(*s.referenceFrame, Pose());
    measurer.minSearchLevel = 3;  // the last level: allowed
    measurer.SearchRadialCoarseToFine(&landmark, -1, 2, 0, false, 0);
    EXPECT_EQ(measurer.patches, 1);
}

// Rotations to 20 degrees and scales 0.7 to 1.4: landmarks at corners of the
// reference view are found within half a pixel of their true projections.
TEST(VisionLandmarkMeasurer, FindsLandmarksOnRenderedViews) {
    Scene s;
    std::vector<cv::Point2f> corners;
    // At most 80 corners, at least 25 pixels apart, so that neighbouring landmarks do not rest on
    // the same piece of texture.
    cv::goodFeaturesToTrack(s.grey, corners, 80, 0.01, 25, cv::noArray(), 5);
    struct View {
        Eigen::Vector3d axis;
        double degrees;
        double scale;
        int coarserLevels;
    };
    const View views[] = {{{0, 0, 1}, 0, 1.0, 0},   {{0, 0, 1}, 10, 1.0, 1}, {{0, 0, 1}, 20, 1.0, 1},
                          {{0, 1, 0}, 20, 1.0, 1},  {{1, 0, 0}, 15, 1.2, 1}, {{0, 0, 1}, 5, 0.7, 1},
                          {{0, 0, 1}, -10, 1.4, 2}, {{1, 1, 0}, 12, 0.85, 1}};
    for (const View& v : views) {
        const Eigen::Matrix3d R = Eigen::AngleAxisd(v.degrees * M_PI / 180, v.axis.normalized()).toRotationMatrix();
        const Pose pose = OE::testing::viewOf(R, v.scale);
        const cv::Mat rendered = OE::testing::render(s.grey, pose);
        const auto current = OE::testing::frameOf(rendered);
        LandmarkMeasurer measurer(*current, pose);
        int searched = 0;
        int found = 0;
        int close = 0;
        for (const cv::Point2f& corner : corners) {
            // OpenCV counts from the centre of the first pixel, the frames from its edge; without
            // the half pixel each comparison would be off by 0.5 in both axes.
            const Eigen::Vector2d pixel(corner.x + 0.5, corner.y + 0.5);
            if (pixel.x() < 40 || pixel.y() < 40 || pixel.x() > s.grey.cols - 40 || pixel.y() > s.grey.rows - 40)
                continue;
            Landmark landmark = landmarkAt(s.reference, pixel);
            Eigen::Vector2d truth;
            // The pose that rendered the picture also projects the landmark, so the truth does not
            // depend on the search.
            current->camera.CameraToImage(truth, pose * landmark.position);
            // The projection must keep the same distance from the border as the reference pixel.
            // Landmarks that leave the view are not counted as searched and so do not lower the
            // success rate.
            if (truth.x() < 40 || truth.y() < 40 || truth.x() > s.grey.cols - 40 || truth.y() > s.grey.rows - 40)
                continue;
            ++searched;
            const Measurement m = measurer.SearchRadialCoarseToFine(&landmark, 0.8, 3, v.coarserLevels, true, 0);
            if (!m.inlier)
                continue;
            ++found;
            close += (m.keypoint.positionLevel0 - truth).norm() < 0.5;
            // Coarser levels only guide the search; the reported position comes from the finest
            // one.
            EXPECT_EQ(m.keypoint.level, 0);
        }
        SCOPED_TRACE(::testing::Message() << v.degrees << " deg " << v.scale);
        // Without enough landmarks the ratios below would mean nothing: 0 found of 0 searched
        // would pass.
        ASSERT_GT(searched, 20);
        // Integer division rounds the bound down: of 25 searched, 22 must be found.
        EXPECT_GE(found, searched * 9 / 10) << found << " of " << searched;
        EXPECT_GE(close, found * 95 / 100) << close << " of " << found;
    }
}

TEST(VisionLandmarkMeasurer, EpipolarSearchAmongTheFramesCorners) {
    Scene s;
    // The camera moves sideways: the landmark slides along its epipolar line.
    const Pose pose(Eigen::Vector3d(0, 0.02, 0), Eigen::Vector3d(-0.1, 0, 0));
    const cv::Mat rendered = OE::testing::render(s.grey, pose);
    const auto current = OE::testing::frameOf(rendered);
    std::vector<cv::Point2f> corners;
    cv::goodFeaturesToTrack(s.grey, corners, 30, 0.05, 40, cv::noArray(), 5);
    LandmarkMeasurer measurer(*current, pose);
    int found = 0;
    int tried = 0;
    for (const cv::Point2f& corner : corners) {
        const Eigen::Vector2d pixel(corner.x + 0.5, corner.y + 0.5);
        // Only the reference pixel is checked here. A landmark whose projection leaves the
        // rendered view still counts as tried, which the lower bound of 7 in 10 leaves room for.
        if (pixel.x() < 80 || pixel.y() < 40 || pixel.x() > s.grey.cols - 40 || pixel.y() > s.grey.rows - 40)
            continue;
        Landmark landmark = landmarkAt(s.reference, pixel);
        Eigen::Vector2d truth;
        current->camera.CameraToImage(truth, pose * landmark.position);
        ++tried;
        const Measurement m = measurer.SearchEpipolar(&landmark, 20);
        // A match far from the truth counts as not found, so the rate covers wrong matches as well
        // as missing ones.
        found += m.inlier && (m.keypoint.positionLevel0 - truth).norm() < 2.0;
    }
    // The corners of the frame are extracted by the first epipolar search and kept in the measurer
    // for the later ones.
    EXPECT_TRUE(measurer.keypointsExtracted);
    ASSERT_GT(tried, 10);
    EXPECT_GE(found, tried * 7 / 10) << found << " of " << tried;

    // A landmark of another level reuses the first call's corners.
    const std::size_t corners0 = measurer.keypoints.size();
    ASSERT_GT(corners0, 0u);
    EXPECT_EQ(measurer.keypoints[0].level, 0);
    Landmark coarse = landmarkAt(s.reference, Eigen::Vector2d(400, 320), 1);
    measurer.SearchEpipolar(&coarse, 20);
    EXPECT_EQ(measurer.keypoints.size(), corners0);
    EXPECT_EQ(measurer.keypoints[0].level, 0);

    // A frame without corners: not found.
    const cv::Mat flat(s.grey.size(), CV_8U, cv::Scalar(90));
    const auto blank = OE::testing::frameOf(flat);
    LandmarkMeasurer empty(*blank, pose);
    Landmark landmark = landmarkAt(s.reference, Eigen::Vector2d(400, 320));
    EXPECT_FALSE(empty.SearchEpipolar(&landmark, 20).inlier);
    // The flag is set although the list is empty, which tells a frame without corners apart from
    // one not yet examined.
    EXPECT_TRUE(empty.keypointsExtracted);
    EXPECT_TRUE(empty.keypoints.empty());
}

}  // namespace
