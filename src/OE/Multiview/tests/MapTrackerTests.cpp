/*
 * Runs the map tracker on rendered views of a textured plane with known poses, and drives the
 * measurement cache by hand. Tracker tests initialise with a pose and a frame, then call the full
 * update or a single part of it, and compare state, pose, inlier counts and stored images with the
 * truth. Cache tests open a frame, draw measurement ids until the end marker, report a status for
 * them where it matters, close the frame and then ask the cache to reorder its keyframes. The
 * scene and its map have to outlive the trackers, which are given a pointer to the map.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "MapScene.h"
#include "src/OE/Multiview/CovisibilityGraph.h"
#include "src/OE/Multiview/MapTracker.h"
#include "src/OE/Multiview/MeasurementCache.h"

namespace {

using OE::MapTracker;
using OE::Pose;

// The image-map tracking mode's settings.
MapTracker::Params imageMapParams() {
    // Shared baseline for the tracker tests, which change single fields on their own copy. Several
    // expected values below depend on it: 18 minimum measurements, 2 lost frames, and the limits
    // of 75 and 150 measurements per stage.
    MapTracker::Params p;
    p.useAttitudeRotation = false;
    p.globalTrackingLevel = 5;
    p.minMeasurements = 18;
    p.disableUnreliableLandmarks = false;
    p.maxLostFrames = 2;
    p.coarseStageEnabled = true;
    // Filled by position, so the values follow the declaration order of the stage's fields;
    // reordering that struct would silently change their meaning. The leading number is the
    // measurement limit, which also serves as the key into the level caches.
    p.coarseStage = {75, 3, 0, 0, 3, 0.65, false, 2.5, 0.25, 0.5};
    p.fineStage = {150, 0, 0, 0, 3, 0.75, true, 2.5, 0.25, 0.5};
    return p;
}

// Seen from a camera rotated by (rx, ry, rz) about the plane's centre and at
// DEPTH / scale from it, shifted sideways by (tx, ty).
Pose trajectoryPose(double rx, double ry, double rz, double scale, double tx, double ty) {
    // The rotation about x is applied first, then y, then z. The plane's centre lands at (0, 0,
    // DEPTH / scale) in the camera, so scale 1.15 brings it from depth 2 to about 1.74. The
    // sideways shift is added to the translation afterwards and is therefore along the camera's
    // axes.
    Pose p = OE::testing::viewOf(Eigen::Matrix3d(Eigen::AngleAxisd(rz, Eigen::Vector3d::UnitZ()) *
                                                 Eigen::AngleAxisd(ry, Eigen::Vector3d::UnitY()) *
                                                 Eigen::AngleAxisd(rx, Eigen::Vector3d::UnitX())),
                                 scale);
    p.SetTranslation(p.Translation() + Eigen::Vector3d(tx, ty, 0));
    return p;
}

// Largest image distance between the map's landmarks under two poses.
double reprojectionGap(const OE::Map& map, const OE::Camera& camera, const Pose& a, const Pose& b) {
    // The maximum is used so that one badly placed landmark is not averaged away. Landmarks
    // outside the image take part as well, and a map without landmarks gives 0.
    double worst = 0;
    for (const auto& l : map.landmarks) {
        Eigen::Vector2d u, v;
        camera.CameraToImage(u, a * l->position);
        camera.CameraToImage(v, b * l->position);
        worst = std::max(worst, (u - v).norm());
    }
    return worst;
}

TEST(VisionMapTracker, FollowsARenderedTrajectory) {
    const OE::testing::PlaneMap scene;
    MapTracker tracker(&scene.map, imageMapParams());
    std::vector<Pose> trajectory;
    for (int i = 0; i < 12; ++i) {
        // Dividing by 11 makes the 12 frames cover 0 to 1 with both ends included. The last frame
        // has the full rotation of 0.15 rad about z (about 8.6 degrees) and scale 1.15.
        const double s = i / 11.0;
        trajectory.push_back(trajectoryPose(0.12 * s, -0.1 * s, 0.15 * s, 1.0 + 0.15 * s, 0.05 * s, -0.04 * s));
    }
    const auto first = scene.view(trajectory[0]);
    // Starts at the exact first pose. The loop then tracks that same frame again, so step 0 checks
    // that the tracker holds a correct pose before any motion begins.
    tracker.Initialise(trajectory[0], *first, MapTracker::Tracking);
    std::ostringstream table;
    table << "frame  state  rotation(deg)  translation  reprojection(px)\n";
    for (std::size_t i = 0; i < trajectory.size(); ++i) {
        const auto frame = scene.view(trajectory[i]);
        tracker.Update(*frame);
        // angularDistance gives radians and treats q and -q as the same rotation, so the sign of
        // the quaternion does not matter.
        const double degrees = tracker.pose.Quaternion().angularDistance(trajectory[i].Quaternion()) * 180 / M_PI;
        const double translation = (tracker.pose.Translation() - trajectory[i].Translation()).norm();
        const double gap = reprojectionGap(scene.map, frame->camera, tracker.pose, trajectory[i]);
        table << i << "  " << tracker.state << "  " << degrees << "  " << translation << "  " << gap << "\n";
        EXPECT_EQ(tracker.state, MapTracker::Tracking) << i;
        EXPECT_LT(gap, 1.0) << i;
        EXPECT_LT(degrees, 0.5) << i;
        EXPECT_LT(translation, 0.01) << i;
    }
    EXPECT_GT(tracker.inlierCount, 100);
    EXPECT_LT(tracker.GetRMSError(), 1.0);
    // Stores the error table in the test report as a property, so the drift per frame can be read
    // even when the test passes.
    RecordProperty("poseErrors", table.str());
}

TEST(VisionMapTracker, CoastsThenLosesOnBlackFrames) {
    const OE::testing::PlaneMap scene;
    const Pose truth = trajectoryPose(0.05, 0.02, 0.0, 1.0, 0, 0);
    const auto good = scene.view(truth);
    // Same size as the good view, so only the content differs. Six levels are built because the
    // rotation prediction uses level 5, and levels count from 0.
    const cv::Mat blackImage = cv::Mat::zeros(scene.grey.size(), CV_8U);
    const auto black = OE::testing::frameOf(blackImage, 6);

    struct Case {
        std::string name;
        bool coarse;
        bool firstFrameGood;
        std::vector<MapTracker::State> states;
    };
    // After a success, a fine stage failure coasts for maxLostFrames = 2 frames and the third
    // failure loses the map. A failing coarse stage loses it at once. A failure on the very first
    // frame also goes straight to Lost, although Initialise set Tracking.
    const std::vector<Case> cases = {
        {"fine only",
         false,
         true,
         {MapTracker::Tracking, MapTracker::Coasting, MapTracker::Coasting, MapTracker::Lost}},
        {"coarse stage fails",
         true,
         true,
         {MapTracker::Tracking, MapTracker::Lost, MapTracker::Lost, MapTracker::Lost}},
        {"first frame fails", false, false, {MapTracker::Lost, MapTracker::Lost, MapTracker::Lost, MapTracker::Lost}},
    };
    for (const Case& c : cases) {
        MapTracker::Params params = imageMapParams();
        params.coarseStageEnabled = c.coarse;
        MapTracker tracker(&scene.map, params);
        // No pass has run yet, so there are no residuals to average and the error is NaN rather
        // than 0.
        EXPECT_TRUE(std::isnan(tracker.GetRMSError()));
        tracker.Initialise(truth, *good, MapTracker::Tracking);
        std::vector<MapTracker::State> states;
        for (std::size_t i = 0; i < c.states.size(); ++i) {
            // Only the first frame can be good; the rest are black, which leaves nothing to match.
            tracker.Update(i == 0 && c.firstFrameGood ? *good : *black);
            states.push_back(tracker.state);
        }
        EXPECT_EQ(states, c.states) << c.name;
        // Lost: Update does nothing, not even the image bookkeeping.
        const unsigned char before = tracker.previousLevelImage.Row(5)[5];
        tracker.Update(*good);
        EXPECT_EQ(tracker.state, MapTracker::Lost);
        EXPECT_EQ(tracker.previousLevelImage.Row(5)[5], before) << c.name;
    }
}

TEST(VisionMapTracker, LevelPassNeedsMoreInliersThanMinMeasurements) {
    const OE::testing::PlaneMap scene;
    const Pose truth = trajectoryPose(0.03, -0.02, 0.01, 1.0, 0, 0);
    const auto frame = scene.view(truth);
    struct Case {
        std::size_t maxMeasurements;
        bool success;
    };
    // minMeasurements is 18 and the comparison is strict: 18 inliers fail and 19 succeed. The
    // limit of 0 checks that a pass without measurements fails cleanly.
    for (const Case c : {Case{18, false}, Case{19, true}, Case{0, false}}) {
        // A new tracker for each limit keeps inlier counts and caches from carrying over between
        // cases.
        MapTracker tracker(&scene.map, imageMapParams());
        tracker.Initialise(truth, *frame, MapTracker::Tracking);
        const bool ok = tracker.Track(*frame, c.maxMeasurements, 0.75, 3, 0, false, 0, 2.5, 0.25, 0.5);
        EXPECT_EQ(ok, c.success) << c.maxMeasurements;
        // The pose is the true one, so each measurement taken is expected to be an inlier and the
        // count equals the limit. After a failed pass the count remains but the measurement list
        // is empty.
        EXPECT_EQ(tracker.inlierCount, static_cast<int>(c.maxMeasurements)) << c.maxMeasurements;
        EXPECT_EQ(tracker.measurements.size(), c.success ? c.maxMeasurements : 0u);
        if (c.maxMeasurements > 0) {
            EXPECT_LT(tracker.GetRMSError(), 1.0);  // a failed pass still reports its inliers
        }
    }
}

TEST(VisionMapTracker, StageLevelRangesAndSmallPyramids) {
    const OE::testing::PlaneMap scene;
    const Pose truth = trajectoryPose(0.02, 0.03, 0.0, 1.0, 0, 0);
    MapTracker::Params params = imageMapParams();
    MapTracker tracker(&scene.map, params);
    // Three levels only: the rotation level falls back to level 2, the
    // coarse stage runs levels 2, 1, 0.
    const auto small = scene.view(truth, 3);
    tracker.Initialise(truth, *small, MapTracker::Tracking);
    // Level 5 is requested but only levels 0 to 2 exist, so the stored prediction image comes from
    // level 2.
    EXPECT_EQ(tracker.previousLevelImage.width, small->pyramid->GetLevelImage(2).width);
    tracker.Update(*small);
    EXPECT_EQ(tracker.state, MapTracker::Tracking);
    // One cache table per pyramid level, each keyed by a stage's measurement limit. Key 75 at
    // level 2 shows where the coarse stage started, and key 150 at level 0 that the fine stage ran
    // there.
    EXPECT_EQ(tracker.levelCaches.size(), 3u);
    EXPECT_EQ(tracker.levelCaches[2].count(75), 1u);
    EXPECT_EQ(tracker.levelCaches[0].count(150), 1u);

    // Stages step down from firstLevel to lastLevel, so going from 1 to 5 covers no level at all.
    // Such a stage reports failure instead of passing without having tracked anything.
    MapTracker::Params::TrackingStageConfig empty = params.fineStage;
    empty.firstLevel = 1;
    empty.lastLevel = 5;
    EXPECT_FALSE(tracker.ExecuteTrackingStage(*small, empty));
    params.fineStage = empty;
    params.coarseStageEnabled = false;
    MapTracker fineEmpty(&scene.map, params);
    fineEmpty.Initialise(truth, *small, MapTracker::Coasting);
    // Set by hand so that the failing update counts as the first lost frame. One is within
    // maxLostFrames = 2, so the tracker stays in Coasting.
    fineEmpty.lostFrameCount = 0;
    fineEmpty.Update(*small);
    EXPECT_EQ(fineEmpty.state, MapTracker::Coasting);
}

// The rotation prediction also runs when the frame size changes: a view
// turned about the camera and cropped on both sides (so its principal point
// stays central) has a smaller prediction level than the previous frame.
TEST(VisionMapTracker, PredictsTheRotationAcrossAChangeOfFrameSize) {
    const OE::testing::PlaneMap scene;
    const Pose start = trajectoryPose(0.0, 0.0, 0.0, 1.0, 0, 0);
    // Multiplying on the left with zero translation turns the camera about its own centre, so the
    // image changes by rotation alone. The angle is sqrt(0.01^2 + 0.06^2), about 0.061 rad or 3.5
    // degrees.
    const Pose turned = Pose(Eigen::Vector3d(0.01, 0.06, 0.0), Eigen::Vector3d::Zero()) * start;
    const cv::Mat view = OE::testing::render(scene.grey, turned);
    // Taking 96 columns off each side moves the middle of the image and the principal point
    // together: cols / 2 - 96 equals (cols - 192) / 2. With each level halving the size, 192
    // columns are 6 at level 5, enough to make the prediction images differ.
    const cv::Mat cropped = view(cv::Rect(96, 0, view.cols - 192, view.rows)).clone();
    const auto smaller = OE::testing::frameOf(cropped, 6);
    MapTracker tracker(&scene.map, imageMapParams());
    // The start frame is a temporary that is gone after this statement, while previousLevelImage
    // is read below. The test relies on the tracker keeping that level alive itself.
    tracker.Initialise(start, *scene.view(start), MapTracker::Tracking);
    // Guards the premise: if both prediction images had the same width, the rest would pass
    // without exercising the size change.
    ASSERT_NE(tracker.previousLevelImage.width, smaller->pyramid->GetLevelImage(5).width);
    // Runs the rotation prediction alone, without the landmark stages. It only has to halve the
    // angular error, since the later stages refine the pose.
    tracker.TrackGlobal(*smaller);
    const double before = start.Quaternion().angularDistance(turned.Quaternion());
    const double after = tracker.pose.Quaternion().angularDistance(turned.Quaternion());
    EXPECT_LT(after, 0.5 * before);
    // The smaller frame's level has become the stored image, ready for the next prediction.
    EXPECT_EQ(tracker.previousLevelImage.width, smaller->pyramid->GetLevelImage(5).width);
}

TEST(VisionMapTracker, UnreliableLandmarksAreDisabledUnderThreeQuarters) {
    OE::testing::PlaneMap scene;
    const Pose truth = trajectoryPose(0.0, 0.0, 0.0, 1.0, 0, 0);
    const auto frame = scene.view(truth);
    // Every landmark tracked 3 times before: even indices with 1 inlier
    // (4 and 2 after an inlier pass), odd ones with 2 (4 and 3).
    for (const auto& l : scene.map.landmarks) {
        l->numTracked = 3;
        // An inlier pass adds one to both counters. Even landmarks go from 1/3 to 2/4 = 0.5, below
        // the 0.75 limit, and are disabled. Odd ones go from 2/3 to 3/4, which is exactly the
        // limit and still enough to stay.
        l->numInliers = l->index % 2 ? 2 : 1;
    }
    MapTracker::Params params = imageMapParams();
    params.disableUnreliableLandmarks = true;
    MapTracker tracker(&scene.map, params);
    tracker.Initialise(truth, *frame, MapTracker::Tracking);
    ASSERT_TRUE(tracker.Track(*frame, 150, 0.75, 3, 0, false, 0, 2.5, 0.25, 0.5));
    int disabled = 0;
    int kept = 0;
    // Only measured landmarks are examined, as the others were not tracked in this pass. Disabling
    // has to clear the enabled flag and set status 0 together.
    for (const auto& m : tracker.measurements) {
        const OE::Landmark& l = *m.landmark;
        ASSERT_EQ(l.numTracked, 4);
        if (l.numInliers == 2) {
            EXPECT_FALSE(l.enabled);
            EXPECT_EQ(l.status, 0);
            ++disabled;
        } else {
            EXPECT_EQ(l.numInliers, 3);
            EXPECT_TRUE(l.enabled);
            ++kept;
        }
    }
    // Both outcomes must occur in number, otherwise one of the branches above could go unchecked.
    EXPECT_GT(disabled, 20);
    EXPECT_GT(kept, 20);
}

// Keyframes with the given numbers of stored measurements.
std::vector<std::unique_ptr<OE::Keyframe>> keyframesWith(const std::vector<int>& counts, OE::Landmark& landmark) {
    // The frame is built once and reused. The measurements all point at the caller's landmark,
    // which has to outlive the keyframes. No observation is added to it, so a covisibility graph
    // over these keyframes starts with nothing shared.
    static const OE::FrameData frame = [] {
        OE::FrameData f(1, OE::ImagePyramid::Box2x2);
        const std::vector<unsigned char> pixels(16 * 16, 1);
        f.SetImageData(OE::Camera(16, 16, 60.0), 0.0, pixels.data(), 0, false);
        return f;
    }();
    std::vector<std::unique_ptr<OE::Keyframe>> keyframes;
    for (const int n : counts) {
        keyframes.push_back(std::make_unique<OE::Keyframe>(frame, Pose(), 2.0));
        for (int i = 0; i < n; ++i)
            keyframes.back()->AddMeasurement(OE::Measurement(&landmark));
    }
    return keyframes;
}

TEST(VisionMeasurementCache, ActiveKeyframesTakeTurnsUntilExhausted) {
    OE::Landmark landmark(Eigen::Vector3d::Zero(), Eigen::Vector3d::Zero());
    const auto keyframes = keyframesWith({3, 1, 4, 2}, landmark);
    // Three of the four keyframes are active, so k3's two measurements are never handed out.
    OE::MeasurementCache cache(keyframes, {0, 1, 2, 3}, 3, 80);
    cache.BeginFrame();
    std::vector<std::pair<int, int>> ids;
    // A negative first value marks the end. Asking again after that returns the marker again
    // rather than starting over.
    for (auto id = cache.GetKeyframeMeasurementId(); id.first >= 0; id = cache.GetKeyframeMeasurementId())
        ids.push_back(id);
    // Keyframes 0, 1 and 2 hold 3, 1 and 4 measurements and take turns. k1 drops out after the
    // first round and k0 after the third, leaving k2 to finish with (2, 3).
    const std::vector<std::pair<int, int>> expected = {{0, 0}, {1, 0}, {2, 0}, {0, 1}, {2, 1}, {0, 2}, {2, 2}, {2, 3}};
    EXPECT_EQ(ids, expected);
    EXPECT_EQ(cache.GetKeyframeMeasurementId(), std::make_pair(-1, -1));
    cache.EndFrame();

    // A keyframe without a cache: the lookup's own error.
    for (const auto& call :
         std::vector<std::function<void()>>{[&] {
                                                cache.SetMeasurementStatus({7, 0}, OE::LandmarkCache::Inlier);
                                            },
                                            [&] {
                                                // Corrupts the order with a keyframe that has no
                                                // cache, so that rebuilding from the order meets the
                                                // failed lookup. The calls run in sequence, and this
                                                // one leaves the cache unusable for further checks.
                                                cache.keyframeOrder.push_back(7);
                                                cache.ResetOrder();
                                            }}) {
        try {
            call();
            ADD_FAILURE() << "no throw";
        } catch (const std::out_of_range& e) {
            // The standard fixes the exception type but not its text, so this comparison depends
            // on one exact wording.
            EXPECT_STREQ(e.what(), "unordered_map::at: key not found");
        }
    }
    // Without keyframes the first request already gives the end marker.
    OE::MeasurementCache empty(4, 80);
    empty.BeginFrame();
    EXPECT_EQ(empty.GetKeyframeMeasurementId(), std::make_pair(-1, -1));

    // An order of the wrong length: the same seeded shuffle every time.
    const auto many = keyframesWith(std::vector<int>(12, 2), landmark);
    // Neither an empty order nor one of length 2 fits 12 keyframes, so both fall back to the
    // shuffle. Equal results show that the seed does not depend on the order passed in.
    const OE::MeasurementCache a(many, {}, 4, 80);
    const OE::MeasurementCache b(many, {1, 2}, 4, 80);
    EXPECT_EQ(a.keyframeOrder, b.keyframeOrder);
    std::vector<int> sorted = a.keyframeOrder;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(sorted, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}));
    EXPECT_NE(a.keyframeOrder, sorted);
    // keyframePositions is the inverse of keyframeOrder: looking up the keyframe at place p gives
    // p. Any change to one has to be made to the other.
    for (std::size_t p = 0; p < a.keyframeOrder.size(); ++p)
        EXPECT_EQ(a.keyframePositions.at(a.keyframeOrder[p]), static_cast<int>(p));
    // A given order naming a keyframe the map does not have is refused.
    EXPECT_THROW(OE::MeasurementCache(keyframes, {0, 1, 2, 4}, 3, 80), std::out_of_range);
}

TEST(VisionMeasurementCache, WeakActiveKeyframesGiveWayToCovisibleOnes) {
    OE::Map map;
    OE::Landmark landmark(Eigen::Vector3d::Zero(), Eigen::Vector3d::Zero());
    auto keyframes = keyframesWith({20, 20, 20, 20, 20}, landmark);
    for (auto& k : keyframes)
        map.AddKeyframe(std::move(k));
    OE::CovisibilityGraph graph(map.keyframes);
    // k0 shares most with k3, then k4; k1 shares with k4 only.
    const auto link = [&](int a, int b, int n) {
        // Each call adds one shared landmark to the pair, so n calls give a count of n without
        // building real landmarks.
        for (int i = 0; i < n; ++i)
            graph.AddCovisibility(map.keyframes[a].get(), map.keyframes[b].get());
    };
    link(0, 3, 9);
    link(0, 4, 5);
    link(1, 4, 2);
    // Makes `strong` keyframes' caches count 20 active landmarks.
    const auto run = [](OE::MeasurementCache& cache, const std::vector<int>& strong) {
        // Draws all measurements of the frame and reports them as found for the listed keyframes
        // and not found for the rest, which makes those weak. The reordering is left to the
        // caller, so one run can be followed by different graphs.
        cache.BeginFrame();
        for (auto id = cache.GetKeyframeMeasurementId(); id.first >= 0; id = cache.GetKeyframeMeasurementId())
            cache.SetMeasurementStatus(id, std::find(strong.begin(), strong.end(), id.first) != strong.end()
                                               ? OE::LandmarkCache::Inlier
                                               : OE::LandmarkCache::NotFound);
        cache.EndFrame();
    };

    OE::MeasurementCache allStrong(map.keyframes, {0, 1, 2, 3, 4}, 3, 80);
    run(allStrong, {0, 1, 2});
    // None of the active keyframes is weak, so the order must not change even though k3 and k4
    // share landmarks with them.
    allStrong.UpdateCache(graph);
    EXPECT_EQ(allStrong.keyframeOrder, (std::vector<int>{0, 1, 2, 3, 4}));

    // k1 weak: its best covisible inactive keyframe over the visited k0, k1
    // is k3 (9 shared with k0); it takes k1's place and k1 cools down.
    OE::MeasurementCache cache(map.keyframes, {0, 1, 2, 3, 4}, 3, 80);
    run(cache, {0, 2});
    cache.UpdateCache(graph);
    EXPECT_EQ(cache.keyframeOrder, (std::vector<int>{0, 3, 2, 1, 4}));
    // The swap has to reach both tables: k3 now holds place 1 and k1 holds place 3.
    EXPECT_EQ(cache.keyframePositions.at(3), 1);
    EXPECT_EQ(cache.keyframePositions.at(1), 3);
    EXPECT_EQ(cache.cooldowns[1], 30);

    // Weak also by count: k1 with 4 active landmarks (past a tenth of the best's 20) gives
    // way, with 5 it stays.
    for (const int active : {4, 5}) {
        // A new cache for each count, because a swap or a cooldown left from the first case would
        // alter the second.
        OE::MeasurementCache counted(map.keyframes, {0, 1, 2, 3, 4}, 3, 80);
        counted.BeginFrame();
        int k1Inliers = 0;
        for (auto id = counted.GetKeyframeMeasurementId(); id.first >= 0; id = counted.GetKeyframeMeasurementId()) {
            // The counter is only reached for k1's ids, since the test before it short-circuits
            // for the others. k1 thus gets exactly `active` inliers and k0 and k2 get all 20.
            const bool inlier = id.first != 1 || k1Inliers++ < active;
            counted.SetMeasurementStatus(id, inlier ? OE::LandmarkCache::Inlier : OE::LandmarkCache::NotFound);
        }
        counted.EndFrame();
        counted.UpdateCache(graph);
        EXPECT_EQ(counted.keyframeOrder,
                  active == 4 ? (std::vector<int>{0, 3, 2, 1, 4}) : (std::vector<int>{0, 1, 2, 3, 4}))
            << active << " active landmarks";
    }

    // k3 now weak: k1 cools down, k4 is the best left (5 with k0).
    run(cache, {0, 2});
    cache.UpdateCache(graph);
    EXPECT_EQ(cache.keyframeOrder, (std::vector<int>{0, 4, 2, 1, 3}));
    // The cooldown drops by one per UpdateCache, from 30 to 29. While it runs k1 is passed over,
    // although it sits in the first inactive place.
    EXPECT_EQ(cache.cooldowns[1], 29);

    // A weak keyframe whose neighbours share nothing stays.
    OE::CovisibilityGraph lonely(map.keyframes);
    // k1 is weak just as before, but the new graph has only zero counts. With no covisible
    // candidate there is nothing better to put in its place.
    OE::MeasurementCache stays(map.keyframes, {0, 1, 2, 3, 4}, 3, 80);
    run(stays, {0, 2});
    stays.UpdateCache(lonely);
    EXPECT_EQ(stays.keyframeOrder, (std::vector<int>{0, 1, 2, 3, 4}));

    // A graph over fewer keyframes than the cache is refused.
    std::vector<std::unique_ptr<OE::Keyframe>> two;
    // The first two keyframes leave the map and null pointers stay behind, so the map's keyframes
    // must not be used after this point.
    two.push_back(std::move(map.keyframes[0]));
    two.push_back(std::move(map.keyframes[1]));
    const OE::CovisibilityGraph small(two);
    // The cache knows keyframes 0 to 3 but the graph has rows only for 0 and 1, and the order
    // starts with 3. All active keyframes are weak, so a replacement is looked for and the
    // bounds-checked lookup throws. The keyframes passed in are a temporary that ends with the
    // constructor call, so the later steps have to work from the cache's own data.
    EXPECT_THROW(
        {
            OE::MeasurementCache c(keyframesWith({1, 1, 1, 1}, landmark), {3, 2, 1, 0}, 4, 80);
            run(c, {});
            c.UpdateCache(small);
        },
        std::out_of_range);
}

}  // namespace
