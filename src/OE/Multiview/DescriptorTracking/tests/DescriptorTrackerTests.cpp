/*
 * Checks the descriptor tracker against renderings of one textured plane, so the true pose of a
 * rendered frame is known. A fixture turns the ORB features of the reference picture into a map
 * with one keyframe and a matching point list. The tracking tests build a tracker on that map,
 * call Initialise with a known pose, feed rendered or black frames to Update or TrackGlobal, and
 * read the outcome from the tracker's public fields. The radial search test skips this path and
 * calls SearchRadial on a hand-made grid. Trackers hold a bare pointer to the map, so each test
 * declares its scene first.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "../../tests/MeasurerScene.h"
#include "src/OE/Localizer/ORB.h"
#include "src/OE/Multiview/CovisibilityGraph.h"
#include "src/OE/Multiview/DescriptorTracking/DescriptorTracker.h"
#include "src/OE/Multiview/Map.h"

namespace {

using OE::DescriptorTracker;
using OE::Pose;

// graf1 on the plane z = DEPTH seen from the identity: a landmark for every
// ORB feature of the reference view (`copies` alike at one place), measured
// there with its descriptor.
struct DescriptorMap {
    // The same flag selects both the map's descriptor type and the extractor, so the stored
    // descriptors fit the type the tracker reads from the map.
    explicit DescriptorMap(bool sharp, int copies = 1)
        : grey(OE::testing::loadGraf()),
          map(sharp ? OE::FeatureDescriptorType::ORB_SHARP : OE::FeatureDescriptorType::ORB_BLURRY) {
        const OE::Camera camera = OE::testing::cameraOf(grey);
        auto keyframe = std::make_unique<OE::Keyframe>(*OE::testing::frameOf(grey, 6), Pose(), 2.0);
        keyframe->kind = OE::KeyframeKind::STORED;
        OE::Localizer::DetectParams params;
        // Both sets carry the same numbers as the tracker's default minLevel, maxLevel,
        // numFeatures and levelScale, so map features and frame features come from comparable
        // levels.
        params.blurry = {0, 3, 1500, 2.0f};
        params.sharp = {0, 3, 1500, 2.0f};
        const OE::Localizer::ORBFeatures features = sharp ? OE::Localizer::ORBSharp::extractFeatures(grey, params)
                                                          : OE::Localizer::ORBBlurry::extractFeatures(grey, params);
        for (std::size_t i = 0; i < features.keypoints.size(); ++i) {
            const cv::KeyPoint& f = features.keypoints[i];
            // The clone gives each keypoint a descriptor of its own instead of a view into the
            // whole descriptor matrix.
            OE::Keypoint k(Eigen::Vector2d(f.pt.x, f.pt.y), f.octave,
                           features.descriptors.row(static_cast<int>(i)).clone(), 1.0, f.angle, 2.0);
            const Eigen::Vector2d ideal = camera.ImageToIdeal(k.positionLevel0);
            for (int c = 0; c < copies; ++c) {
                // The keyframe sits at the identity, so camera and world coordinates agree:
                // scaling the ray (x, y, 1) by DEPTH puts the landmark on the plane z = DEPTH. The
                // normal (0, 0, -1) points back towards that camera.
                auto landmark =
                    std::make_unique<OE::Landmark>(OE::testing::DEPTH * Eigen::Vector3d(ideal.x(), ideal.y(), 1.0),
                                                   Eigen::Vector3d(0, 0, -1), keyframe.get(), k);
                landmark->status = 3;
                landmark->enabled = true;
                // Taken before the move empties the unique_ptr; the measurement and the point list
                // below still need the landmark.
                OE::Landmark* added = landmark.get();
                map.AddLandmark(std::move(landmark));
                keyframe->AddMeasurement(OE::Measurement(added, k));
                points.push_back(added->position.cast<float>());
            }
        }
        // Comes after the loop, which uses keyframe.get() and adds measurements through the
        // pointer, and before the graph, which is built from the map's keyframes.
        map.AddKeyframe(std::move(keyframe));
        map.covisibilityGraph = std::make_unique<OE::CovisibilityGraph>(map.keyframes);
    }
    // Renders the plane from the given pose into a frame with six levels, as many as the keyframe
    // has.
    std::unique_ptr<OE::FrameData> view(const Pose& pose) const {
        return OE::testing::frameOf(OE::testing::render(grey, pose), 6);
    }
    cv::Mat grey;
    OE::Map map;
    std::vector<Eigen::Vector3f> points;
};

// Smooth path for s from 0 to 1. All offsets grow linearly with s, so the step between frames sets
// the difficulty: with eight frames s advances by 1/7, which turns the view about z by 0.15 / 7 =
// 0.021 rad, or 1.2 degrees.
Pose trajectoryPose(double s) {
    Pose p = OE::testing::viewOf(Eigen::Matrix3d(Eigen::AngleAxisd(0.15 * s, Eigen::Vector3d::UnitZ()) *
                                                 Eigen::AngleAxisd(-0.1 * s, Eigen::Vector3d::UnitY()) *
                                                 Eigen::AngleAxisd(0.1 * s, Eigen::Vector3d::UnitX())),
                                 1.0 + 0.15 * s);
    p.SetTranslation(p.Translation() + Eigen::Vector3d(0.05 * s, -0.03 * s, 0));
    return p;
}

TEST(VisionDescriptorTracker, FollowsBlurryAndSharpMapsOnATrajectory) {
    for (const bool sharp : {false, true}) {
        const DescriptorMap scene(sharp);
        ASSERT_GT(scene.map.landmarks.size(), 300u);
        DescriptorTracker tracker(&scene.map, DescriptorTracker::Params{});
        // The default is 10; on a sharp map the tracker's own copy of the parameters holds 20
        // after construction.
        EXPECT_EQ(tracker.params.minMeasurements, sharp ? 20 : 10);
        EXPECT_TRUE(std::isnan(tracker.GetRMSError()));
        std::ostringstream table;
        table << (sharp ? "sharp" : "blurry") << ": frame state rotation(deg) translation\n";
        const int frames = 8;
        for (int i = 0; i < frames; ++i) {
            // Dividing by frames - 1 makes the last frame reach s = 1 exactly; the cast prevents
            // an integer division that would give 0 until then.
            const Pose truth = trajectoryPose(static_cast<double>(i) / (frames - 1));
            const auto frame = scene.view(truth);
            if (i == 0) {
                // The truth is handed over for frame 0 alone. From then on each pose starts from
                // the tracker's previous result, so drift would add up and show in the bounds
                // below.
                tracker.Initialise(truth, scene.points, *frame, DescriptorTracker::Tracking);
                EXPECT_EQ(tracker.params.topLevel, 4);  // 800 -> 400 -> 200 -> 100 -> 50
            }
            tracker.Update(*frame);
            const double degrees = tracker.pose.Quaternion().angularDistance(truth.Quaternion()) * 180 / M_PI;
            const double translation = (tracker.pose.Translation() - truth.Translation()).norm();
            table << i << " " << tracker.state << " " << degrees << " " << translation << "\n";
            // The table goes into the failure message, so a failing frame is reported together
            // with the errors of all frames before it.
            EXPECT_EQ(tracker.state, DescriptorTracker::Tracking) << table.str();
            EXPECT_LT(degrees, 0.5) << table.str();
            EXPECT_LT(translation, 0.02) << table.str();
        }
        EXPECT_GT(tracker.inlierCount, 50);
        // Inliers lie within 3.5 * 2^level pixels; features of coarse levels are coarse.
        EXPECT_LT(tracker.GetRMSError(), 4.0);
        RecordProperty(sharp ? "sharpPoseErrors" : "blurryPoseErrors", table.str());
    }
}

// Without patch tracking to fall back on, one frame without matches ends tracking, and later good
// frames do not revive it.
TEST(VisionDescriptorTracker, BlurryMapsAreLostAtTheFirstFailure) {
    const DescriptorMap scene(false);
    const Pose truth = trajectoryPose(0.2);
    const auto good = scene.view(truth);
    const auto black = OE::testing::frameOf(cv::Mat::zeros(scene.grey.size(), CV_8U), 6);
    DescriptorTracker tracker(&scene.map, DescriptorTracker::Params{});
    tracker.Initialise(truth, scene.points, *good, DescriptorTracker::Tracking);
    tracker.Update(*good);
    ASSERT_EQ(tracker.state, DescriptorTracker::Tracking);
    tracker.Update(*black);
    EXPECT_EQ(tracker.state, DescriptorTracker::Lost);
    EXPECT_TRUE(tracker.trackedMeasurements.empty());
    // Compared exactly below: an Update in the Lost state must leave the pose untouched, even with
    // a frame that could be tracked.
    const Eigen::Matrix4d lost = tracker.pose.GetMatrix4();
    tracker.Update(*good);
    EXPECT_EQ(tracker.state, DescriptorTracker::Lost);
    EXPECT_EQ(tracker.pose.GetMatrix4(), lost);
}

TEST(VisionDescriptorTracker, AStepBelowTheInlierRatioFailsThoughItHasInliersEnough) {
    const DescriptorMap scene(false);
    const Pose truth = trajectoryPose(0.2);
    const auto good = scene.view(truth);
    DescriptorTracker tracker(&scene.map, DescriptorTracker::Params{});
    tracker.Initialise(truth, scene.points, *good, DescriptorTracker::Tracking);
    tracker.Update(*good);
    ASSERT_EQ(tracker.state, DescriptorTracker::Tracking);
    // No step can reach this share of inliers: the count alone must not let it pass.
    tracker.params.minInlierRatio = 1.01;
    tracker.Update(*good);
    // The count is that of the failed step and still meets the minimum, which leaves the ratio as
    // the reason for the loss.
    EXPECT_GE(tracker.inlierCount, tracker.params.minMeasurements);
    EXPECT_EQ(tracker.state, DescriptorTracker::Lost);
}

// The global-level rotation is applied only while tracking; a state of 3 tracks like Tracking.
TEST(VisionDescriptorTracker, TheGlobalRotationRunsInBothTrackingStates) {
    const DescriptorMap scene(false);
    const Pose start = trajectoryPose(0.0);
    Pose turned = start;
    // A turn of 0.05 rad, about 2.9 degrees, for the coarse level to recover.
    turned.SetRotationQuaternion(Eigen::Quaterniond(Eigen::AngleAxisd(0.05, Eigen::Vector3d::UnitZ())) *
                                 start.Quaternion());
    const auto first = scene.view(start);
    const auto second = scene.view(turned);
    std::vector<double> moved;
    // The value 3 has no enumerator, but the enum's fixed 32-bit underlying type makes the cast
    // well defined.
    for (const int state : {0, 2, 3}) {
        DescriptorTracker tracker(&scene.map, DescriptorTracker::Params{});
        tracker.Initialise(start, scene.points, *first, static_cast<DescriptorTracker::State>(state));
        tracker.TrackGlobal(*second);
        moved.push_back(tracker.pose.Quaternion().angularDistance(start.Quaternion()));
    }
    // Lost leaves the rotation alone. For state 2 a fifth of the true turn is enough to pass, as
    // this is just a prediction; state 3 must give the identical result, since input and
    // computation are the same.
    EXPECT_EQ(moved[0], 0.0);
    EXPECT_GT(moved[1], 0.01);
    EXPECT_EQ(moved[2], moved[1]);
}

// Patch tracking can carry a sharp map for four failed descriptor steps in a row; the fifth sets
// the state to Lost.
TEST(VisionDescriptorTracker, SharpMapsCoastOnPatchesUntilTheFifthFailure) {
    const DescriptorMap scene(true);
    const Pose truth = trajectoryPose(0.1);
    const auto frame = scene.view(truth);
    DescriptorTracker tracker(&scene.map, DescriptorTracker::Params{});
    tracker.Initialise(truth, scene.points, *frame, DescriptorTracker::Tracking);
    tracker.Update(*frame);
    ASSERT_EQ(tracker.state, DescriptorTracker::Tracking);
    // The patches come from the first successful Update; without them the next one would have
    // nothing to predict from.
    ASSERT_FALSE(tracker.patches.empty());
    // No descriptor match is close enough now; the patches still follow.
    tracker.params.maxDescriptorDistance = -1;
    std::vector<int> failures;
    for (int i = 0; i < 5; ++i) {
        tracker.Update(*frame);
        EXPECT_TRUE(tracker.lastPatchPredictionSucceeded) << i;
        // Lost is recorded as -1, so one vector shows both the growing count and the moment of
        // loss.
        failures.push_back(tracker.state == DescriptorTracker::Lost ? -1 : tracker.failCount);
    }
    EXPECT_EQ(failures, (std::vector<int>{1, 2, 3, 4, -1}));

    // Patches that fail too: lost at once.
    DescriptorTracker second(&scene.map, DescriptorTracker::Params{});
    second.Initialise(truth, scene.points, *frame, DescriptorTracker::Tracking);
    second.Update(*frame);
    ASSERT_EQ(second.state, DescriptorTracker::Tracking);
    second.Update(*OE::testing::frameOf(cv::Mat::zeros(scene.grey.size(), CV_8U), 6));
    EXPECT_FALSE(second.lastPatchPredictionSucceeded);
    EXPECT_EQ(second.state, DescriptorTracker::Lost);
}

// Updates 1 .. startupFrames search with the start-up budget; a budget of 0 matches nothing.
TEST(VisionDescriptorTracker, StartupBudgetServesUpdatesUpToStartupFrames) {
    const DescriptorMap scene(false);
    const Pose truth = trajectoryPose(0.2);
    const auto frame = scene.view(truth);
    struct Case {
        std::uint64_t startupFrames;
        std::vector<int> states;
    };
    // With startupFrames 0, update 1 is already past the start-up phase and gets the normal
    // budget. With 1, update 1 gets the budget of 0 and loses track; update 2 stays Lost because
    // Update does not recover by itself.
    const Case cases[] = {{0, {DescriptorTracker::Tracking, DescriptorTracker::Tracking}},
                          {1, {DescriptorTracker::Lost, DescriptorTracker::Lost}}};
    for (const Case& c : cases) {
        DescriptorTracker::Params params;
        params.startupMaxMatches = 0;
        params.startupFrames = c.startupFrames;
        DescriptorTracker tracker(&scene.map, params);
        tracker.Initialise(truth, scene.points, *frame, DescriptorTracker::Tracking);
        std::vector<int> states;
        for (int i = 0; i < 2; ++i) {
            tracker.Update(*frame);
            states.push_back(tracker.state);
        }
        EXPECT_EQ(states, c.states) << c.startupFrames;
    }
}

// Two landmarks at one place match the same feature: only the first in
// tracked order is an inlier.
TEST(VisionDescriptorTracker, AFeatureGivesOneInlier) {
    const DescriptorMap scene(false, 2);
    const Pose truth = trajectoryPose(0.2);
    const auto frame = scene.view(truth);
    DescriptorTracker::Params params;
    params.cacheKeyframes = 1;
    // Large enough that the budget cannot drop one landmark of a pair: 1500 features with two
    // copies make about 3000 landmarks.
    params.maxMatches = params.startupMaxMatches = 100000;
    DescriptorTracker tracker(&scene.map, params);
    tracker.Initialise(truth, scene.points, *frame, DescriptorTracker::Tracking);
    tracker.Update(*frame);
    ASSERT_EQ(tracker.state, DescriptorTracker::Tracking);
    ASSERT_GT(tracker.trackedMeasurements.size(), 50u);
    EXPECT_EQ(tracker.inlierCount, static_cast<double>(tracker.trackedMeasurements.size()));
    // Collects the matched feature positions; emplace reports false for a position seen before,
    // which would mean that two landmarks kept the same feature.
    std::set<std::pair<double, double>> features;
    for (const OE::Measurement& m : tracker.trackedMeasurements)
        EXPECT_TRUE(features.emplace(m.keypoint.positionLevel0.x(), m.keypoint.positionLevel0.y()).second)
            << m.keypoint.positionLevel0.transpose();
}

TEST(VisionDescriptorTracker, RadialSearchOverTheLeveledGrid) {
    const DescriptorMap scene(false);
    DescriptorTracker tracker(&scene.map, DescriptorTracker::Params{});
    OE::LeveledGrid grid(640, 480, 20, 4);
    // Descriptors at Hamming distance 70, 71, 70 and 20 from the query.
    const auto withBits = [](int n) {
        OE::Localizer::ORBBase d;
        for (int i = 0; i < n; ++i)
            d.bits[static_cast<std::size_t>(i / 8)] |= static_cast<std::uint8_t>(1u << (i % 8));
        return d;
    };
    const OE::Localizer::ORBBase query;
    std::vector<OE::Keypoint> keypoints;
    std::vector<OE::Localizer::ORBBase> descriptors;
    // The index is read before the push, so grid entry, keypoint and descriptor share one number.
    const auto add = [&](const Eigen::Vector2d& p0, int level, int bits) {
        OE::Keypoint k;
        k.level = level;
        k.positionLevel0 = p0;
        grid.Add(static_cast<int>(keypoints.size()), p0, level);
        keypoints.push_back(k);
        descriptors.push_back(withBits(bits));
    };
    add({100, 100}, 0, 71);
    add({103, 100}, 0, 70);
    add({101, 99}, 0, 70);   // equal distance, later: wins
    add({120, 100}, 0, 20);  // beyond 5 px at level 0
    add({110, 100}, 1, 60);  // level 1: within 10 px
    EXPECT_EQ(OE::HammingDistance(query, descriptors[0]), 71);
    // Squared radii per level, (5 * 2^level)^2: 5, 10, 20 and 40 pixels.
    const std::vector<double> radii = {25.0, 100.0, 400.0, 1600.0};
    int distance = 0;
    // Feature 0 is near but its 71 bits exceed the limit of 70, feature 3 lies 19 pixels away, and
    // feature 2 ties with feature 1 at 70.
    EXPECT_EQ(tracker.SearchRadial({101, 100}, query, keypoints, descriptors, grid, {0}, 5.0, radii, distance), 2);
    EXPECT_EQ(distance, 70);
    // Adding level 1 admits feature 4: it is 9 pixels away, inside that level's 10, and its 60
    // bits beat 70.
    EXPECT_EQ(tracker.SearchRadial({101, 100}, query, keypoints, descriptors, grid, {0, 1}, 5.0, radii, distance), 4);
    EXPECT_EQ(distance, 60);
    EXPECT_EQ(tracker.SearchRadial({300, 300}, query, keypoints, descriptors, grid, {0, 1}, 5.0, radii, distance), -1);
    // A match under the good distance ends the search at once.
    add({100, 101}, 0, 10);  // cell (5, 5), searched first
    add({99, 102}, 0, 0);    // cell (4, 5), never reached
    // Feature 6 has distance 0 and lies within the radius, so getting feature 5 proves the early
    // stop.
    EXPECT_EQ(tracker.SearchRadial({100, 100}, query, keypoints, descriptors, grid, {0}, 5.0, radii, distance), 5);
    EXPECT_EQ(distance, 10);
}

}  // namespace
