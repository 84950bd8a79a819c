/*
 * Builds small synthetic maps by hand and checks how Map and CovisibilityGraph number, rank,
 * rescale, move and link their contents. The helpers make keyframes at chosen camera centres, hand
 * landmarks to the map while keeping a reference to them, and record a sighting on both the
 * keyframe and the landmark. Each test sets counters or positions directly, runs one map
 * operation, then compares the result with values worked out by hand. Graph tests need their
 * keyframes and sightings in place before the graph is constructed, because it counts shared
 * landmarks at that point.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <numeric>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <vector>

#include "src/OE/Debug/testing/VisionLogCapture.h"
#include "src/OE/Multiview/CovisibilityGraph.h"
#include "src/OE/Multiview/FrameData.h"
#include "src/OE/Multiview/Keyframe.h"
#include "src/OE/Multiview/Landmark.h"
#include "src/OE/Multiview/Map.h"
#include "src/OE/Multiview/MapLimits.h"

namespace {

using OE::Keyframe;
using OE::Landmark;
using OE::Map;
using OE::Measurement;
using OE::Pose;

// Built once on first use and then shared by the test keyframes, since these tests read poses and
// sightings, not pixels. The image is a uniform 16 x 16 grey, so it offers nothing to detect or
// match.
const OE::FrameData& smallFrame() {
    static const OE::FrameData frame = [] {
        OE::FrameData f(1, OE::ImagePyramid::Box2x2);
        const std::vector<unsigned char> pixels(16 * 16, 90);
        f.SetImageData(OE::Camera(16, 16, 60.0), 0.5, pixels.data(), 0, false);
        return f;
    }();
    return frame;
}

// A keyframe whose camera centre is `centre` (identity rotation).
std::unique_ptr<Keyframe> keyframeAt(const Eigen::Vector3d& centre, int kind = OE::KeyframeKind::STORED) {
    // The pose maps world to camera as R * x + t, so with R the identity the translation is the
    // negated centre. A centre of (0, 0, -4) gives t = (0, 0, 4), and the world origin then lies
    // at depth 4.
    auto k = std::make_unique<Keyframe>(smallFrame(), Pose(Eigen::Vector3d::Zero(), -centre), 2.0);
    k->kind = kind;
    return k;
}

// The reference is taken before ownership moves to the map. It stays valid as more landmarks
// arrive, because the map holds each one through a unique_ptr and only the pointers move when its
// vector grows.
Landmark& addLandmark(Map& map, const Eigen::Vector3d& position, int status = 3) {
    auto l = std::make_unique<Landmark>(position, Eigen::Vector3d::Zero());
    l->status = status;
    Landmark& ref = *l;
    map.AddLandmark(std::move(l));
    return ref;
}

// Records the sighting in both directions: the measurement on the keyframe points at the landmark,
// and the observation on the landmark points back. A test that wants only one side calls the
// underlying method itself.
void measure(Keyframe& k, Landmark& l, bool inlier) {
    Measurement m(&l);
    m.inlier = inlier;
    k.AddMeasurement(m);
    l.AddObservation(&k, m.keypoint);
}

TEST(VisionMap, AddingLandmarksNumbersThemAndRanksThemLast) {
    // The map schema's own descriptor type.
    static_assert(std::is_same_v<decltype(Map::descriptorType), const io_varora_multiview::FeatureDescriptorInfo_Type>);
    Map map(io_varora_multiview::FeatureDescriptorInfo_Type_ORB_SHARP);
    EXPECT_EQ(map.descriptorType, OE::FeatureDescriptorType::ORB_SHARP);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(addLandmark(map, Eigen::Vector3d(i, 0, 5)).index, i);
    // Landmark 0 scores 2 x 1.0 = 2 and leads the ordering. Landmark 3 is added after that
    // ordering was computed, so it has to be appended at the back without another sort.
    map.landmarks[0]->numFound = 2;
    map.landmarks[0]->quality = 1.0;
    map.UpdateLandmarkQualityOrdering();
    addLandmark(map, Eigen::Vector3d(9, 9, 9));
    EXPECT_EQ(map.landmarkQualityOrder, (std::vector<int>{0, 1, 2, 3}));

    // Reset empties the landmarks, the keyframes and the quality order, but keeps the gravity flag
    // and the graph object. Code that reuses a map after Reset therefore has to deal with those
    // two itself.
    map.gravityAligned = true;
    map.covisibilityGraph = std::make_unique<OE::CovisibilityGraph>(map.keyframes);
    map.AddKeyframe(keyframeAt(Eigen::Vector3d::Zero()));
    map.Reset();
    EXPECT_TRUE(map.landmarks.empty());
    EXPECT_TRUE(map.keyframes.empty());
    EXPECT_TRUE(map.landmarkQualityOrder.empty());
    EXPECT_TRUE(map.gravityAligned);
    EXPECT_NE(map.covisibilityGraph, nullptr);
}

TEST(VisionMap, MaintenanceCountsInliersAndRenewsNormals) {
    Map map;
    Landmark& seenTwice = addLandmark(map, Eigen::Vector3d(0, 0, 0));
    Landmark& disabled = addLandmark(map, Eigen::Vector3d(1, 0, 0), 0);
    // Status 0 takes a landmark out of maintenance. Its counters, quality and normal are given
    // recognisable values so that any write to them shows, even though the front keyframe measures
    // it as an inlier.
    disabled.numAttempts = 7;
    disabled.numFound = 5;
    disabled.quality = 0.25;
    disabled.normal = Eigen::Vector3d(0, 1, 0);
    // Lies on the line between the front camera at z = -4 and the back camera at z = 20. The unit
    // directions to them are (0, 0, -1) and (0, 0, 1), which sum to zero, so there is no new
    // direction and the old normal must survive.
    Landmark& cancelled = addLandmark(map, Eigen::Vector3d(0, 0, 10));
    cancelled.normal = Eigen::Vector3d(1, 0, 0);
    Landmark& neverMeasured = addLandmark(map, Eigen::Vector3d(5, 5, 5));
    neverMeasured.numFound = 4;

    map.AddKeyframe(keyframeAt(Eigen::Vector3d(0, 0, -4)));
    map.AddKeyframe(keyframeAt(Eigen::Vector3d(3, 0, 0)));
    map.AddKeyframe(keyframeAt(Eigen::Vector3d(0, 0, 20)));
    map.AddKeyframe(keyframeAt(Eigen::Vector3d(0, 9, 0), 0));  // takes no part
    Keyframe& front = *map.keyframes[0];
    Keyframe& side = *map.keyframes[1];
    Keyframe& back = *map.keyframes[2];
    measure(front, seenTwice, true);
    measure(side, seenTwice, false);
    measure(front, disabled, true);
    measure(front, cancelled, true);
    measure(back, cancelled, true);
    measure(*map.keyframes[3], seenTwice, true);
    // A landmark the map does not own is ignored.
    Landmark stranger(Eigen::Vector3d(0, 0, 1), Eigen::Vector3d::Zero());
    // The keyframe now holds a pointer to a landmark on the stack, so maintenance has to run while
    // that landmark is in scope.
    measure(front, stranger, true);

    map.PerformMaintenance();
    // The front and side keyframes both count as attempts, but only the front sighting is an
    // inlier, giving 1 / 2 = 0.5. The normal comes from the inlier alone: from the origin towards
    // (0, 0, -4) is (0, 0, -1). The kind 0 keyframe would have made it three attempts and tilted
    // the normal towards +y.
    EXPECT_EQ(seenTwice.numAttempts, 2);
    EXPECT_EQ(seenTwice.numFound, 1);
    EXPECT_DOUBLE_EQ(seenTwice.quality, 0.5);
    EXPECT_LT((seenTwice.normal - Eigen::Vector3d(0, 0, -1)).norm(), 1e-12);

    EXPECT_EQ(disabled.numAttempts, 7);
    EXPECT_EQ(disabled.numFound, 5);
    EXPECT_DOUBLE_EQ(disabled.quality, 0.25);
    EXPECT_EQ(disabled.normal, Eigen::Vector3d(0, 1, 0));

    EXPECT_EQ(cancelled.numFound, 2);
    EXPECT_EQ(cancelled.normal, Eigen::Vector3d(1, 0, 0));

    // Without a measurement the ratio would be 0 / 0. The quality has to be a plain 0 here, not
    // NaN.
    EXPECT_EQ(neverMeasured.numAttempts, 0);
    EXPECT_EQ(neverMeasured.quality, 0.0);
    std::vector<int> sorted = map.landmarkQualityOrder;
    // Sorting a copy checks that the order is a permutation, with each index present once, apart
    // from which landmark ranks first.
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(sorted, (std::vector<int>{0, 1, 2, 3}));
    // The other keys are 1 x 0.5 = 0.5 for landmark 0, 5 x 0.25 = 1.25 for the disabled landmark
    // 1, and 0 for landmark 3.
    EXPECT_EQ(map.landmarkQualityOrder.front(), 2);  // 2 inliers x 1.0
}

TEST(VisionMap, QualityOrderIsATotalOrderEvenWithUnusableRatios) {
    struct Case {
        int found;
        double ratio;
    };
    // The sort key is found x ratio: 1.5, 2.0, NaN, 0, NaN, 1.5, 1.5. NaN compares false with
    // everything, which would break the strict weak ordering std::sort requires, so an unusable
    // ratio has to count as key 0. Ties fall back to the index, which makes the result unique.
    const std::vector<Case> cases = {{3, 0.5},
                                     {2, 1.0},
                                     {1, std::numeric_limits<double>::quiet_NaN()},
                                     {4, 0.0},
                                     {0, std::numeric_limits<double>::quiet_NaN()},
                                     {2, 0.75},
                                     {3, 0.5}};
    Map map;
    for (const Case& c : cases) {
        Landmark& l = addLandmark(map, Eigen::Vector3d::Zero());
        l.numFound = c.found;
        l.quality = c.ratio;
    }
    map.UpdateLandmarkQualityOrdering();
    // 2.0 first, then the three keys of 1.5 by index, then the zero keys by index.
    EXPECT_EQ(map.landmarkQualityOrder, (std::vector<int>{1, 0, 5, 6, 2, 3, 4}));
}

TEST(VisionMap, FixScaleUsesTheLowDecileDepthOfBundledLandmarks) {
    OE::Testing::VisionLogCapture log;
    Map empty;
    // With no keyframe there is no camera to measure depth from, so the call logs a message and
    // returns.
    empty.FixScaleUsingInitialLandmarks(1.0);

    Map map;
    map.AddKeyframe(keyframeAt(Eigen::Vector3d(0, 0, -1)));
    map.AddKeyframe(keyframeAt(Eigen::Vector3d(2, 0, -1)));
    addLandmark(map, Eigen::Vector3d(0, 0, 1), 3);  // not bundled
    map.FixScaleUsingInitialLandmarks(1.0);
    EXPECT_EQ(log.texts(), (std::vector<std::string>{"VaroRA: map has no keyframes\n\n",
                                                     "VaroRA: map has no bundled init landmarks\n\n"}));
    EXPECT_EQ(map.landmarks[0]->position, Eigen::Vector3d(0, 0, 1));

    // 25 bundled landmarks at depths 1..25 (shuffled); rank 2 is depth 3.
    std::vector<int> depths(25);
    // The depths run from 25 down to 1, with 22 and 5 exchanged. Insertion order is therefore no
    // help, and the function has to rank the depths itself.
    std::iota(depths.begin(), depths.end(), 1);
    std::reverse(depths.begin(), depths.end());
    std::swap(depths[3], depths[20]);
    for (const int d : depths) {
        // Keyframe 0 sits at z = -1, so a landmark at z = d - 1 has depth d in it. Odd depths get
        // status 2 and even ones status 3, and both must count as usable.
        Landmark& l = addLandmark(map, Eigen::Vector3d(0.5, 0, d - 1), d % 2 ? 2 : 3);
        l.initial = true;
    }
    // Status 1 excludes this landmark although it is marked initial. Its depth is 0.01, so if it
    // counted, rank 2 would fall on depth 2 and the scale would be 6 / 2 = 3 instead of 2.
    Landmark& notUsable = addLandmark(map, Eigen::Vector3d(0, 0, -0.99), 1);
    notUsable.initial = true;
    map.FixScaleUsingInitialLandmarks(6.0);
    // Still the two earlier messages: a successful rescale logs nothing.
    EXPECT_EQ(log.lines().size(), 2u);
    // The requested depth 6 divided by the low-decile depth 3. Camera centres and landmark
    // positions both grow by this factor.
    const double s = 2.0;
    EXPECT_LT((map.keyframes[0]->inversePose.Translation() - Eigen::Vector3d(0, 0, -s)).norm(), 1e-12);
    EXPECT_LT((map.keyframes[1]->inversePose.Translation() - Eigen::Vector3d(2 * s, 0, -s)).norm(), 1e-12);
    // Scaling must leave rotations alone. Eigen stores quaternion coefficients as x, y, z, w, so
    // this vector is the identity.
    EXPECT_LT((map.keyframes[1]->pose.Quaternion().coeffs() - Eigen::Vector4d(0, 0, 0, 1)).norm(), 1e-12);
    EXPECT_EQ(map.landmarks[0]->position, Eigen::Vector3d(0, 0, s));

    // A factor that is zero, negative, infinite or NaN would collapse, mirror or destroy the map.
    // Scale returns false and leaves the positions as they were.
    EXPECT_FALSE(map.Scale(0.0));
    EXPECT_FALSE(map.Scale(-1.0));
    EXPECT_FALSE(map.Scale(std::numeric_limits<double>::infinity()));
    EXPECT_FALSE(map.Scale(std::numeric_limits<double>::quiet_NaN()));
    EXPECT_EQ(map.landmarks[0]->position, Eigen::Vector3d(0, 0, s));
}

// Every coordinate change keeps each landmark's position in each camera.
TEST(VisionMap, CoordinateChangesKeepCameraCoordinatesAndRoundTrip) {
    Map map;
    map.AddKeyframe(
        std::make_unique<Keyframe>(smallFrame(), Pose(Eigen::Vector3d(0.2, -0.1, 0.3), Eigen::Vector3d(1, 2, 3)), 2.0));
    map.AddKeyframe(keyframeAt(Eigen::Vector3d(-1, 0.5, -2)));
    Landmark& a = addLandmark(map, Eigen::Vector3d(0.3, -0.2, 4));
    a.normal = Eigen::Vector3d(0, 0, -1);
    addLandmark(map, Eigen::Vector3d(-1, 1, 6));

    // Lists each landmark in each camera's frame, keyframes in the outer loop. The order is the
    // same on each call, so two lists can be compared entry by entry.
    const auto cameraPoints = [&map] {
        std::vector<Eigen::Vector3d> points;
        for (const auto& k : map.keyframes)
            for (const auto& l : map.landmarks)
                points.push_back(k->pose * l->position);
        return points;
    };
    const auto expectSame = [](const std::vector<Eigen::Vector3d>& x, const std::vector<Eigen::Vector3d>& y,
                               double scale) {
        for (std::size_t i = 0; i < x.size(); ++i)
            EXPECT_LT((x[i] * scale - y[i]).norm(), 1e-9) << i;
    };
    const std::vector<Eigen::Vector3d> before = cameraPoints();
    const Eigen::Vector3d start = a.position;
    // An oblique axis mixes all three coordinates, so a swapped axis or a reversed sign cannot
    // cancel out.
    const Eigen::Quaterniond q(Eigen::AngleAxisd(0.7, Eigen::Vector3d(1, 2, -1).normalized()));

    // Landmarks move by the offset and the keyframe poses have to absorb it. Comparing camera
    // points alone would also pass if nothing moved, hence the separate check on the world
    // position.
    map.Translate(Eigen::Vector3d(5, -3, 2));
    expectSame(before, cameraPoints(), 1.0);
    EXPECT_LT((a.position - start - Eigen::Vector3d(5, -3, 2)).norm(), 1e-12);
    map.Translate(Eigen::Vector3d(-5, 3, -2));
    EXPECT_LT((a.position - start).norm(), 1e-12);

    map.Rotate(q);
    expectSame(before, cameraPoints(), 1.0);
    EXPECT_LT((a.normal - q * Eigen::Vector3d(0, 0, -1)).norm(), 1e-12);
    map.Rotate(q.conjugate());
    EXPECT_LT((a.position - start).norm(), 1e-12);
    EXPECT_LT((a.normal - Eigen::Vector3d(0, 0, -1)).norm(), 1e-12);

    // Combines rotation and translation. Positions take both, whereas a normal is a direction and
    // takes only the rotation.
    const Pose t(Eigen::Vector3d(-0.4, 0.1, 0.9), Eigen::Vector3d(0.5, 7, -1));
    map.Transform(t);
    expectSame(before, cameraPoints(), 1.0);
    EXPECT_LT((a.position - t * start).norm(), 1e-12);
    EXPECT_LT((a.normal - t.rotationMatrix * Eigen::Vector3d(0, 0, -1)).norm(), 1e-12);

    // Scaling does change camera coordinates, by exactly the factor, so the list is taken afresh
    // and compared at 2.5. Normals keep their unit length.
    const std::vector<Eigen::Vector3d> moved = cameraPoints();
    ASSERT_TRUE(map.Scale(2.5));
    expectSame(moved, cameraPoints(), 2.5);
    EXPECT_LT((a.normal - t.rotationMatrix * Eigen::Vector3d(0, 0, -1)).norm(), 1e-12);
}

TEST(VisionCovisibility, CountsEachLandmarkOnceFromItsFirstMeasurer) {
    Map map;
    for (int i = 0; i < 4; ++i)
        map.AddKeyframe(keyframeAt(Eigen::Vector3d(i, 0, 0)));
    Keyframe& k0 = *map.keyframes[0];
    Keyframe& k1 = *map.keyframes[1];
    Keyframe& k2 = *map.keyframes[2];
    // Seen by k0, k1 and k2, measured twice by k1 and once by k2 as well.
    Landmark& shared = addLandmark(map, Eigen::Vector3d(0, 0, 5));
    measure(k0, shared, false);
    measure(k1, shared, true);
    measure(k2, shared, true);
    // Added on the keyframe only, with no second observation on the landmark. The repeat must not
    // raise the count between k0 and k1.
    Measurement again(&shared);
    k1.AddMeasurement(again);
    // Five more shared by k0 and k2 only; one more shared by k0 and k1.
    for (int i = 0; i < 5; ++i) {
        Landmark& l = addLandmark(map, Eigen::Vector3d(i, 1, 5));
        measure(k0, l, true);
        measure(k2, l, true);
    }
    Landmark& pair = addLandmark(map, Eigen::Vector3d(0, 2, 5));
    measure(k1, pair, true);
    measure(k0, pair, true);

    const OE::CovisibilityGraph graph(map.keyframes);
    // k0 and k1 share two landmarks (shared and pair), k0 and k2 share six (shared plus the five).
    // k1 and k2 stay at 0 although both measure the shared one, because it is counted only between
    // its first measurer k0 and the others. Measurements that are not inliers count too.
    const std::vector<std::vector<int>> expected = {{0, 2, 6, 0}, {2, 0, 0, 0}, {6, 0, 0, 0}, {0, 0, 0, 0}};
    EXPECT_EQ(graph.sharedLandmarkCounts, expected);
    // Sorted by falling count with ties by index, and the keyframe itself is listed with its own
    // count of 0. For k0 the counts are 6, 2, 0, 0, giving 2, 1, 0, 3.
    EXPECT_EQ(graph.neighbourOrder[0], (std::vector<int>{2, 1, 0, 3}));
    EXPECT_EQ(graph.neighbourOrder[3], (std::vector<int>{0, 1, 2, 3}));
    EXPECT_EQ(graph.keyframeIndex.at(&k2), 2u);
}

TEST(VisionCovisibility, RefusesDuplicatesUnknownKeyframesAndHugeMaps) {
    Map map;
    map.AddKeyframe(keyframeAt(Eigen::Vector3d::Zero()));
    OE::CovisibilityGraph graph(map.keyframes);
    // Pairing a keyframe with itself is ignored without an error, so the diagonal stays 0.
    graph.AddCovisibility(map.keyframes[0].get(), map.keyframes[0].get());
    EXPECT_EQ(graph.sharedLandmarkCounts, (std::vector<std::vector<int>>{{0}}));

    // Returns the exception text so the exact message can be compared. The fallback string makes a
    // call that did not throw show up as an ordinary mismatch.
    const auto message = [](const auto& call) -> std::string {
        try {
            call();
        } catch (const std::exception& e) {
            return e.what();
        }
        return "no exception";
    };
    EXPECT_EQ(message([&] { graph.RegisterKeyframe(map.keyframes[0].get()); }), "Attempted to add duplicate keyframe");
    const auto outsider = keyframeAt(Eigen::Vector3d::Ones());
    EXPECT_EQ(message([&] { graph.AddCovisibility(map.keyframes[0].get(), outsider.get()); }),
              "Attempted unknown keyframeName");

    Landmark& l = addLandmark(map, Eigen::Vector3d(0, 0, 3));
    measure(*map.keyframes[0], l, true);
    // The landmark now names a keyframe outside the list, which the constructor meets while
    // counting shared landmarks.
    l.AddObservation(outsider.get(), OE::Keypoint());
    EXPECT_EQ(message([&] { OE::CovisibilityGraph bad(map.keyframes); }), "Attempted unknown keyframeName");

    std::vector<std::unique_ptr<Keyframe>> twice;
    twice.push_back(keyframeAt(Eigen::Vector3d::Zero()));
    twice.push_back(nullptr);
    // Two unique_ptrs own the same keyframe on purpose, to put one address in the list twice. The
    // second must be released before the vector is destroyed, or the keyframe would be deleted
    // twice.
    twice[1].reset(twice[0].get());
    EXPECT_EQ(message([&] { OE::CovisibilityGraph bad(twice); }), "Attempted to add duplicate keyframe");
    (void)twice[1].release();

    // One entry over the limit, all of them null. Getting this message, and not the one for
    // duplicates, means the size is checked before the entries are registered.
    std::vector<std::unique_ptr<Keyframe>> many(OE::MapLimits::MAX_KEYFRAMES + 1);
    EXPECT_EQ(message([&] { OE::CovisibilityGraph bad(many); }), "Map has too many keyframes");
}

}  // namespace
