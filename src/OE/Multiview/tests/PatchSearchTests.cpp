/*
 * Checks the patch search from the bottom up: matching one 8 x 8 patch in a rectangle, then patch
 * pyramids and search windows per level, then the selection of measurements, and last the tracking
 * of whole views. The small tests use images with known pixels, so the expected positions can be
 * worked out by hand. The tracking tests share TrackingScene, which must outlive its measurements,
 * because these are built on raw pointers to its landmarks. There a patch set goes from
 * ExtractPatches into TrackSSDPatchInPyramid, and the resulting pose is judged by reprojection or
 * by its distance from a known pose.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "src/OE/Image/ImagePyramid.h"
#include "src/OE/Multiview/PatchSearch.h"
#include "MeasurerScene.h"

namespace {

using OE::Image;
using OE::Rect;
namespace SSD = OE::SSD;

using Grey = Image<unsigned char, 1>;

Grey filled(int w, int h, unsigned char value) {
    Grey image(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            image.Row(y)[x] = value;
    return image;
}

// Level 0 is the full-size image, so 6 levels of a 640 x 480 image end at 20 x 15. The stride goes
// along because rows are found by it and not by the width.
std::unique_ptr<OE::FrameData> frameOf(const Grey& image, int levels) {
    auto frame = std::make_unique<OE::FrameData>(levels, OE::ImagePyramid::Box2x2);
    frame->SetImageData(OE::Camera(image.width, image.height, 60.0), 0.0, image.data,
                        static_cast<unsigned long>(image.stride), false);
    return frame;
}

TEST(VisionSSD, BestMatchTakesTheFirstLeastBlockWithinTheLimit) {
    // An expected position is the centre of the matching block, which is its top-left corner plus
    // 4 on both axes. The first area starts at (3, 5), so its first block gives (7, 9). nullopt
    // means that no candidate passed.
    struct Case {
        std::string name;
        std::vector<std::pair<Eigen::Vector2i, unsigned char>> pixels;  // set in a zero image
        unsigned char background;
        Rect area;
        std::optional<Eigen::Vector2d> expected;
    };
    // The patch is all zero; the image 40 x 30.
    const std::vector<Case> cases = {
        {"exact, first of a flat image", {}, 0, {3, 5, 20, 12}, Eigen::Vector2d(7, 9)},
        {"flat 6400 everywhere: the first corner", {}, 10, {0, 0, 40, 30}, Eigen::Vector2d(4, 4)},
        {"8 pixels high: no candidate row", {}, 0, {0, 0, 30, 8}, std::nullopt},
        {"8 pixels wide: no candidate column", {}, 0, {0, 0, 8, 30}, std::nullopt},
        {"9 x 9: one candidate", {}, 0, {2, 3, 9, 9}, Eigen::Vector2d(6, 7)},
        {"6400 accepted", {{{14, 5}, 80}}, 0, {10, 5, 9, 9}, Eigen::Vector2d(14, 9)},
        {"6401 refused", {{{14, 5}, 80}, {{15, 6}, 1}}, 0, {10, 5, 9, 9}, std::nullopt},
        {"6401 refused, third columns", {{{12, 5}, 80}, {{16, 6}, 1}}, 0, {10, 5, 9, 9}, std::nullopt},
        {"6401 refused, fourth columns", {{{13, 5}, 80}, {{17, 6}, 1}}, 0, {10, 5, 9, 9}, std::nullopt},
    };
    // The cost is the sum of 64 squared differences and 6400 is the largest one accepted. A
    // background of 10 costs 64 * 100 = 6400, one pixel of 80 costs 80 * 80 = 6400, and another
    // pixel of 1 makes it 6401. The 9 x 9 area has a single candidate: a block one row lower would
    // miss the 80 in the top row and pass.
    for (const Case& c : cases) {
        Grey image = filled(40, 30, c.background);
        // In the three 6401 cases the pixels fall into block columns 4 and 5, 2 and 6, 3 and 7. A
        // sum that skipped one of these columns would drop to 6400 or less and turn the refusal
        // into a match.
        for (const auto& [at, value] : c.pixels)
            image.Row(at.y())[at.x()] = value;
        const Grey patch = filled(8, 8, 0);
        EXPECT_EQ(SSD::SearchForBestSSDMatch(image, patch, c.area), c.expected) << c.name;
    }

    // Two exact copies of a textured block: the upper one wins, then the left one.
    Grey image = filled(40, 30, 200);
    Grey patch(8, 8);
    // The values run from 0 to 7 * 20 + 7 * 7 = 189, below the background of 200, so each pixel of
    // a copy differs from its surroundings.
    for (int r = 0; r < 8; ++r)
        for (int k = 0; k < 8; ++k)
            patch.Row(r)[k] = static_cast<unsigned char>(r * 20 + k * 7);
    const auto stamp = [&](int x, int y) {
        for (int r = 0; r < 8; ++r)
            for (int k = 0; k < 8; ++k)
                image.Row(y + r)[x + k] = patch.Row(r)[k];
    };
    // The copies do not overlap, and they are stamped in an order unlike the one in which they
    // should win, so the result depends on position alone.
    stamp(20, 12);
    stamp(5, 12);
    stamp(25, 3);
    EXPECT_EQ(SSD::SearchForBestSSDMatch(image, patch, Rect{0, 0, 40, 30}), Eigen::Vector2d(29, 7));
    // Starting at row 8 cuts into the copy at row 3. The two copies at row 12 then tie with cost
    // 0, and the left one wins with centre (5 + 4, 12 + 4).
    EXPECT_EQ(SSD::SearchForBestSSDMatch(image, patch, Rect{0, 8, 40, 22}), Eigen::Vector2d(9, 16));
}

TEST(VisionSSD, PatchPyramidsAndSearchAreasFollowTheLevels) {
    Grey image(640, 480);
    std::mt19937 rng(3);
    // Starts at 1 so that a 0 in a patch can only stand for a pixel outside the image. The corner
    // check below relies on this.
    std::uniform_int_distribution<int> texture(1, 255);
    for (int y = 0; y < 480; ++y)
        for (int x = 0; x < 640; ++x)
            image.Row(y)[x] = static_cast<unsigned char>(texture(rng));
    const auto frame = frameOf(image, 6);

    // 480, 240, 120 take patches; 60 does not.
    const auto pyramid = OE::ComputePatchPyramid(*frame, Eigen::Vector2d(100, 50), 8, 80);
    // The last argument, 80, lies between the level heights 120 and 60, so the pyramid stops after
    // three levels. ASSERT, because pyramid[0] is read next.
    ASSERT_EQ(pyramid.size(), 3u);
    for (int r = 0; r < 8; ++r)
        for (int k = 0; k < 8; ++k)
            EXPECT_EQ(pyramid[0].Row(r)[k], image.Row(46 + r)[96 + k]);
    // Columns and rows q - 4 .. q + 3: a centre at (2, 1) leaves two columns and three rows outside.
    const auto corner = OE::ComputePatchPyramid(*frame, Eigen::Vector2d(2, 1), 8, 80);
    for (int r = 0; r < 8; ++r)
        for (int k = 0; k < 8; ++k)
            EXPECT_EQ(corner[0].Row(r)[k] == 0, r < 3 || k < 2) << r << "," << k;

    struct AreaCase {
        Eigen::Vector2d centre;
        int level;
        int lastPatchLevel;
        std::optional<Rect> expected;
    };
    // The window reaches 20, 15, 10, 5 and 4 pixels to each side of the truncated centre at levels
    // 0 to 4 and is then clipped. Level 2 is 160 x 120, so around (158, 119) it runs from 148 to
    // 160 and from 109 to 120, leaving 12 x 11. A window clipped to 5 x 5 is refused, while 8 x 8
    // is kept. The centre -0.1 is refused, and so is 639.5, which lies past the last pixel centre,
    // 639.
    const std::vector<AreaCase> areas = {
        {{100.7, 50.2}, 0, 2, Rect{80, 30, 40, 40}}, {{100.7, 50.2}, 1, 2, Rect{85, 35, 30, 30}},
        {{3.5, 2.0}, 2, 2, Rect{0, 0, 13, 12}},      {{158.9, 119.0}, 2, 2, Rect{148, 109, 12, 11}},
        {{100.7, 50.2}, 3, 2, std::nullopt},         {{-0.1, 50.0}, 0, 2, std::nullopt},
        {{639.5, 50.0}, 0, 2, std::nullopt},         {{0.5, 0.5}, 3, 3, std::nullopt},  // 5 x 5 after clipping
        {{10.0, 10.0}, 4, 5, Rect{6, 6, 8, 8}},
    };
    for (const AreaCase& c : areas) {
        const auto area = SSD::DefineSSDSearchPatchArea(*frame, c.centre, c.level, c.lastPatchLevel);
        // ASSERT keeps the comparison below from dereferencing an empty expected value.
        ASSERT_EQ(area.has_value(), c.expected.has_value()) << c.centre.transpose() << " level " << c.level;
        if (area) {
            EXPECT_TRUE(area->x == c.expected->x && area->y == c.expected->y && area->width == c.expected->width &&
                        area->height == c.expected->height)
                << *area;
        }
    }
    // From level 4 on the window is 8 x 8: never a candidate.
    OE::PyramidPatch deep;
    // With a minimum size of 8 all six levels get a patch, the last one from an image 15 pixels
    // high.
    deep.levels = OE::ComputePatchPyramid(*frame, Eigen::Vector2d(300, 200), 8, 8);
    ASSERT_EQ(deep.levels.size(), 6u);
    EXPECT_FALSE(
        SSD::SearchSSDPatchInPyrLevel(*frame, SSD::GetPointAtPyramidLevel(Eigen::Vector2d(300, 200), 4), deep, 4));
    const auto found =
        SSD::SearchSSDPatchInPyrLevel(*frame, SSD::GetPointAtPyramidLevel(Eigen::Vector2d(300, 200), 1), deep, 1);
    // The level-1 centre (149.75, 99.75) was sampled by truncation: the block sits at the whole pixel.
    EXPECT_EQ(found, Eigen::Vector2d(149, 99));
}

TEST(VisionSSD, ExtractionGravityAndVisibility) {
    const auto frame = frameOf(filled(640, 480, 50), 4);
    OE::Landmark a(Eigen::Vector3d(0, 0, 1), Eigen::Vector3d::Zero());
    OE::Measurements measurements;
    // The row is 100 plus the number already stored, so the keypoints lie at rows 100, 101 and
    // 102. Dropping the unflagged middle one leaves row 102 at index 1.
    for (const bool flag : {true, false, true}) {
        OE::Measurement m(&a, OE::Keypoint(Eigen::Vector2d(100, 100 + measurements.size()), 1.0, 0, 0.0, 2.0));
        m.inlier = flag;
        measurements.push_back(m);
    }
    const SSD::SSDPatchSet set = SSD::ExtractPatches(*frame, measurements);
    ASSERT_EQ(set.measurements.size(), 2u);
    EXPECT_EQ(set.measurements[1].keypoint.positionLevel0, Eigen::Vector2d(100, 102));
    ASSERT_EQ(set.patches.size(), 2u);
    // The keys index the reduced list: they are 0 and 1 after the drop, not 0 and 2.
    EXPECT_EQ(set.patches.begin()->first, 0);
    EXPECT_EQ(set.patches.rbegin()->first, 1);
    EXPECT_EQ(set.patches.at(1).levels.size(), 3u);

    OE::FrameData withAttitude(*frame);
    // Without attitudeValid there is no direction at all, so callers must handle the empty result.
    EXPECT_FALSE(OE::ComputeGravityDirection(withAttitude));
    withAttitude.attitudeValid = true;
    EXPECT_EQ(OE::ComputeGravityDirection(withAttitude), Eigen::Vector3d(0, 0, -1));
    withAttitude.attitude = Eigen::Quaterniond(Eigen::AngleAxisd(M_PI / 2, Eigen::Vector3d::UnitX()));
    // Turning (0, 0, -1) by +90 degrees about x would give (0, 1, 0). The expected (0, -1, 0)
    // comes from the inverse turn, which fixes the sense in which the attitude is applied.
    EXPECT_LT((*OE::ComputeGravityDirection(withAttitude) - Eigen::Vector3d(0, -1, 0)).norm(), 1e-12);

    const OE::Camera camera(640, 480, Eigen::Vector2d(320, 240), Eigen::Vector2d(500, 500), Eigen::Vector2d::Zero());
    Eigen::Vector2d pixel;
    EXPECT_TRUE(OE::PointVisible(camera, Eigen::Vector3d(0, 0, 2), pixel));
    // The point lies on the optical axis, so pixel reads (320, 240) whether or not the refused
    // call writes to it.
    EXPECT_FALSE(OE::PointVisible(camera, Eigen::Vector3d(0, 0, -2), pixel));
    EXPECT_EQ(pixel, Eigen::Vector2d(320, 240));
    // Here x = 320 + 500 * X / Z. The visible range is 0 to width - 1 inclusive: 0 is in and -0.5
    // is out, 639 is in and 639.1 is out although it is below 640.
    EXPECT_TRUE(OE::PointVisible(camera, Eigen::Vector3d(-320.0 / 500 * 2, 0, 2), pixel));
    EXPECT_FALSE(OE::PointVisible(camera, Eigen::Vector3d(-320.5 / 500 * 2, 0, 2), pixel));
    EXPECT_TRUE(OE::PointVisible(camera, Eigen::Vector3d(319.0 / 500 * 2, 239.0 / 500 * 2, 2), pixel));
    EXPECT_FALSE(OE::PointVisible(camera, Eigen::Vector3d(319.1 / 500 * 2, 0, 2), pixel));
}

// graf1 (640 x 480) on the plane z = 2 seen from the identity; landmarks on
// a grid whose level-1 positions are whole pixels, measured there.
struct TrackingScene {
    TrackingScene() {
        cv::Mat grey;
        cv::resize(OE::testing::loadGraf(), grey, cv::Size(640, 480), 0, 0, cv::INTER_AREA);
        reference = grey;
        camera = OE::testing::cameraOf(grey);
        referenceFrame = OE::testing::frameOf(grey, 4);
        OE::Keyframe keyframe(*referenceFrame, OE::Pose(), 2.0);
        for (int y = 60; y <= 420; y += 40)
            for (int x = 60; x <= 580; x += 40) {
                // The added half makes the level-1 position whole: (60.5 + 0.5) / 2 - 0.5 = 30.
                // The loops give 10 rows of 14, so 140 landmarks.
                const Eigen::Vector2d pixel(x + 0.5, y + 0.5);
                // Each landmark has its own heap object, so the address given to the measurement
                // stays valid while the vector grows.
                landmarks.push_back(std::make_unique<OE::Landmark>(OE::testing::landmarkAt(keyframe, pixel)));
                landmarks.back()->status = 3;
                measurements.emplace_back(landmarks.back().get(), OE::Keypoint(pixel, 1.0, 0, 0.0, 2.0));
            }
    }
    cv::Mat reference;
    OE::Camera camera;
    std::unique_ptr<OE::FrameData> referenceFrame;
    std::vector<std::unique_ptr<OE::Landmark>> landmarks;
    OE::Measurements measurements;
};

TEST(VisionSSD, TracksPatchesIntoAMovedView) {
    TrackingScene scene;
    const SSD::SSDPatchSet set = SSD::ExtractPatches(*scene.referenceFrame, scene.measurements);
    struct Case {
        Eigen::Vector3d rotation;
        Eigen::Vector3d translation;
        bool gravity;
    };
    const std::vector<Case> cases = {
        {{0.0, 0.0, 0.0}, {0.02, -0.01, 0.0}, false},
        {{0.01, -0.015, 0.005}, {0.01, 0.02, -0.03}, false},
        {{0.01, -0.015, 0.005}, {0.01, 0.02, -0.03}, true},
    };
    for (const Case& c : cases) {
        const OE::Pose truth(c.rotation, c.translation);
        const auto frame = OE::testing::frameOf(OE::testing::render(scene.reference, truth), 4);
        // The direction is given in the camera's frame, so the world direction is turned by the
        // true rotation. Left empty, tracking runs without the constraint.
        std::optional<Eigen::Vector3d> gravity;
        if (c.gravity)
            gravity = truth.rotationMatrix * Eigen::Vector3d(0, -1, 0);
        // A fresh list for each case, since the set is const and shared by all of them.
        OE::Measurements previous = set.measurements;
        // Tracking starts from the identity and not from the truth, so the motion has to come out
        // of the matches.
        const SSD::SSDTrackingResult result =
            SSD::TrackSSDPatchInPyramid(*frame, scene.camera, OE::Pose(), previous, set.patches, gravity);
        EXPECT_GT(result.measurements.size(), 90u);
        for (const OE::Measurement& m : result.measurements)
            EXPECT_EQ(m.keypoint.level, 1);
        // Whole-pixel matches at level 1 (two pixels at level 0, and the
        // truncated sampling of the rendered view): every landmark reprojects
        // within 2 pixels of its true image.
        double worst = 0.0;
        // Goes over all 140 landmarks, tracked or not, so a pose that fits only the matched ones
        // would still fail.
        for (const auto& landmark : scene.landmarks) {
            Eigen::Vector2d a, b;
            scene.camera.CameraToImage(a, result.pose * landmark->position);
            scene.camera.CameraToImage(b, truth * landmark->position);
            worst = std::max(worst, (a - b).norm());
        }
        EXPECT_LT(worst, 2.0) << c.translation.transpose() << (c.gravity ? " with gravity" : "");
    }
}

TEST(VisionSSD, ALevelRefinesThePoseOnlyWithMoreThanNineteenMatches) {
    TrackingScene scene;
    // Identical frames: every patch matches exactly; the start is off by a
    // pixel's worth, so a refinement moves it.
    const OE::Pose start(Eigen::Vector3d::Zero(), Eigen::Vector3d(0.003, 0.0, 0.0));
    // Level 2 has 19 matches in both rounds, which is not enough to refine. Level 1 has 19 + 6 =
    // 25 in the first round and refines there; in the second it has 19 again, so the start must
    // survive untouched.
    for (const auto& [withLevel2, level1Only, refined] : {std::tuple{19, 6, true}, std::tuple{19, 0, false}}) {
        OE::Measurements previous(scene.measurements.begin(), scene.measurements.begin() + withLevel2 + level1Only);
        SSD::SSDPatchSet set = SSD::ExtractPatches(*scene.referenceFrame, previous);
        // Keeps only levels 0 and 1 of the last six patches, which takes them out of the search at
        // level 2.
        for (int k = withLevel2; k < withLevel2 + level1Only; ++k)
            set.patches[k].levels.resize(2);
        const SSD::SSDTrackingResult result = SSD::TrackSSDPatchInPyramid(*scene.referenceFrame, scene.camera, start,
                                                                          set.measurements, set.patches, std::nullopt);
        EXPECT_EQ(result.measurements.size(), static_cast<std::size_t>(withLevel2 + level1Only));
        if (refined) {
            EXPECT_LT(result.pose.Translation().norm(), 0.001);
        } else {
            EXPECT_EQ(result.pose.GetMatrix4(), start.GetMatrix4());
        }
    }
}

}  // namespace
