/*
 * Checks the upkeep of a list of hand tracks: creation from a detection, removal of duplicates and
 * lost tracks, capping, and smoothing over time. The list functions change the vector in place,
 * and a track's time to live decides whether it survives RemoveLostTracks. Tracks are built
 * through makeHandTrack and recognised by id afterwards. The smoothing cases recompute the
 * expected blend from its formula.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "src/OE/ObjectDetector/internal/HandTrack.h"

namespace OE::ObjectDetector {
namespace {

// The age is set afterwards because makeHandTrack starts it at 0. The box and the two unit
// directions also become the smoothed state, which the smoothing test then blends against.
HandTrack track(cv::Rect_<float> box, int age, int ttl, int id) {
    ObjectDetector::ObjectInfo info;
    info.box = box;
    info.id = id;
    info.directions = {{0, 0, 1}, {1, 0, 0}};
    HandTrack t = makeHandTrack(info, ttl);
    t.age = age;
    return t;
}

// Keeps the list's order, so comparing the result checks order as well as membership.
std::vector<int> idsOf(const std::vector<HandTrack>& tracks) {
    std::vector<int> ids;
    for (const HandTrack& t : tracks)
        ids.push_back(t.info.id);
    return ids;
}

TEST(HandTrackMaintenance, MakeTrackFromDetection) {
    struct Case {
        bool open, close, point;
        int poseIndex;
    };
    // The index is that of the first flag set in the order open, close, point, and -1 when none
    // is: close and point together give 1. The flags themselves are all kept.
    for (const Case c : {Case{false, false, false, -1}, Case{true, true, true, 0}, Case{false, true, true, 1},
                         Case{false, false, true, 2}}) {
        ObjectDetector::ObjectInfo info;
        info.box = {0.1f, 0.2f, 0.3f, 0.4f};
        info.isOpen = c.open;
        info.isClose = c.close;
        info.isPoint = c.point;
        info.directions = {{0, 1, 0}};
        const HandTrack t = makeHandTrack(info, 7);
        EXPECT_EQ(t.poseIndex, c.poseIndex);
        EXPECT_EQ(t.poseFlags, (std::array<bool, 3>{c.open, c.close, c.point}));
        EXPECT_EQ(t.timeToLive, 7);
        EXPECT_EQ(t.anchorBox, info.box);
        EXPECT_EQ(t.smoothedBox, info.box);
        EXPECT_EQ(t.smoothedDirections, info.directions);
        EXPECT_FALSE(t.refreshed);
        EXPECT_EQ(t.age, 0);
        // The detection's own box is not entered in the history.
        EXPECT_TRUE(t.boxHistory.empty());
    }
}

struct DuplicateCase {
    std::string name;
    std::vector<HandTrack> tracks;
    std::vector<int> survivors;  // ids, oldest first
};

// GoogleTest finds this by argument lookup and prints the case's name rather than its raw bytes.
void PrintTo(const DuplicateCase& c, std::ostream* out) { *out << c.name; }

class HandTrackDuplicates : public ::testing::TestWithParam<DuplicateCase> {};

TEST_P(HandTrackDuplicates, OlderWinsAndCollapsedBoxesDrop) {
    std::vector<HandTrack> tracks = GetParam().tracks;
    // Overlap is intersection over union: boxes 4 wide shifted by 1 share 3 of 4 + 4 - 3 = 5,
    // which is 0.6, and shifted by 0.95 they share 3.05 of 4.95. Only an overlap above the
    // threshold removes the younger track. The call also leaves the list sorted from oldest to
    // youngest, whatever order it came in.
    RemoveDuplicates(tracks, 0.6f);
    RemoveLostTracks(tracks);
    EXPECT_EQ(idsOf(tracks), GetParam().survivors);
}

// Boxes 4 × 1: x 1 overlaps x 0 by exactly 0.6, x 0.95 by about 0.616.
INSTANTIATE_TEST_SUITE_P(
    Cases, HandTrackDuplicates,
    ::testing::Values(
        DuplicateCase{
            "YoungerAboveThresholdRemoved", {track({0.95f, 0, 4, 1}, 1, 3, 2), track({0, 0, 4, 1}, 5, 3, 1)}, {1}},
        DuplicateCase{
            "OverlapAtThresholdKeepsBoth", {track({1, 0, 4, 1}, 1, 3, 2), track({0, 0, 4, 1}, 5, 3, 1)}, {1, 2}},
        DuplicateCase{"CollapsedBoxDroppedAlone",
                      {track({0, 0, 0.001f, 0.009f}, 1, 3, 1), track({0.5f, 0.5f, 0.002f, 0.01f}, 0, 3, 2)},
                      {2}},
        DuplicateCase{
            "LostTrackSuppressesNothing", {track({0.95f, 0, 4, 1}, 1, 3, 2), track({0, 0, 4, 1}, 5, 0, 1)}, {2}},
        DuplicateCase{"SuppressedTrackStillSuppresses",
                      // 3 kills 2 and 1; 2 would not have killed 1 anyway.
                      {track({0, 0, 4, 1}, 9, 3, 3), track({0.95f, 0, 4, 1}, 5, 3, 2), track({0.1f, 0, 4, 1}, 1, 3, 1)},
                      {3}}),
    [](const auto& info) { return info.param.name; });

TEST(HandTrackMaintenance, RemoveLostKeepsOrder) {
    // Zero and negative times to live both count as lost. The empty boxes do no harm here:
    // RemoveLostTracks looks at the time to live, not at the size.
    std::vector<HandTrack> tracks = {track({}, 0, 1, 1), track({}, 0, 0, 2), track({}, 0, -3, 3), track({}, 0, 2, 4)};
    RemoveLostTracks(tracks);
    EXPECT_EQ(idsOf(tracks), (std::vector<int>{1, 4}));
}

TEST(HandTrackMaintenance, CapByTimeToLiveThenRefreshedThenScore) {
    std::vector<HandTrack> tracks;
    for (int i = 0; i < 7; ++i)
        tracks.push_back(track({}, 0, 10, 100 + i));
    // Three tracks tie on time to live 5: refreshed 0.1 beats the two unrefreshed, 0.8 beats 0.2.
    HandTrack refreshedLow = track({}, 0, 5, 1);
    refreshedLow.refreshed = true;
    refreshedLow.info.score = 0.1f;
    HandTrack low = track({}, 0, 5, 2);
    low.info.score = 0.2f;
    HandTrack high = track({}, 0, 5, 3);
    high.info.score = 0.8f;
    // Placed in front of the longer-lived tracks, so merely cutting off the list's tail would keep
    // the wrong ones.
    tracks.insert(tracks.begin(), {low, refreshedLow, high});
    ASSERT_EQ(tracks.size(), 10u);

    std::vector<HandTrack> capped = tracks;
    // Seven tracks with time to live 10 fill seven places, and the refreshed track takes the
    // eighth despite its lowest score.
    capTracks(capped, 8);
    std::vector<int> ids = idsOf(capped);
    // Sorted before comparing, so the order left by a cut is not part of the check.
    std::sort(ids.begin(), ids.end());
    EXPECT_EQ(ids, (std::vector<int>{1, 100, 101, 102, 103, 104, 105, 106}));

    capped = tracks;
    // The ninth place goes by score between the two unrefreshed tracks: id 3 stays, id 2 goes.
    capTracks(capped, 9);
    ids = idsOf(capped);
    EXPECT_EQ(std::count(ids.begin(), ids.end(), 2), 0);
    EXPECT_EQ(std::count(ids.begin(), ids.end(), 3), 1);

    // A negative cap acts like zero; converted to an unsigned size it would become huge and keep
    // everything.
    for (const int cap : {0, -1}) {
        capped = tracks;
        capTracks(capped, cap);
        EXPECT_TRUE(capped.empty()) << cap;
    }
    capped = tracks;
    // A cap equal to the size must leave even the order untouched.
    capTracks(capped, 10);
    EXPECT_EQ(idsOf(capped), idsOf(tracks));
}

TEST(HandTrackMaintenance, SmoothValuesBlend) {
    // The result is previous + k x (new - previous), where k = 1 - exp(-d / sigma) but at least
    // alpha, here 0.1; d is the size of the change and sigma is 0.05.
    const cv::Scalar_<double> previous(0.2, 0.4, 0, 0);
    EXPECT_EQ(SmoothValues(previous, previous, 0.1f, 0.05f), previous);
    // A jump of 1 with sigma 0.05: k = 1 - exp(-20), the new value almost entirely.
    const cv::Scalar_<double> jumped = SmoothValues({1.2, 0.4, 0, 0}, previous, 0.1f, 0.05f);
    EXPECT_NEAR(jumped[0], 1.2, 1e-7);
    // A tiny step is damped to the floor alpha.
    const cv::Scalar_<double> damped = SmoothValues({0.2001, 0.4, 0, 0}, previous, 0.1f, 0.05f);
    // 1 - exp(-0.0001 / 0.05) is about 0.002, below the floor, so k is 0.1 and the result 0.20001.
    EXPECT_NEAR(damped[0], 0.2 + 0.0001 * 0.1, 1e-7);
    // Mid-range: d = 0.05 gives k = 1 - exp(-1).
    const cv::Scalar_<double> mid = SmoothValues({0.25, 0.4, 0, 0}, previous, 0.1f, 0.05f);
    EXPECT_NEAR(mid[0], 0.2 + 0.05 * (1.0 - std::exp(-1.0)), 1e-6);
}

TEST(HandTrackMaintenance, SmoothTrackBlendsCentreSizeAndUnitDirections) {
    HandTrack t = track({0.4f, 0.4f, 0.2f, 0.2f}, 0, 3, 1);
    t.info.box = {0.41f, 0.4f, 0.2f, 0.2f};  // centre moves 0.01, size unchanged
    // One direction more than the track has smoothed so far, to reach the case without a previous
    // value.
    t.info.directions = {{0, 0.1f, 1}, {0, 1, 0}, {1, 1, 1}};
    smoothTrack(t, 0.1f, 0.05f);
    // About 0.181, above the floor of 0.1, so the centre moves from 0.5 to about 0.5018.
    const double k = 1.0 - std::exp(-0.01 / 0.05);
    EXPECT_NEAR(t.smoothedBox.x + t.smoothedBox.width * 0.5, 0.5 + 0.01 * k, 1e-6);
    EXPECT_NEAR(t.smoothedBox.width, 0.2, 1e-6);
    EXPECT_NEAR(t.smoothedBox.height, 0.2, 1e-6);
    ASSERT_EQ(t.smoothedDirections.size(), 3u);
    for (std::size_t i = 0; i < 2; ++i) {
        const cv::Point3_<float>& d = t.smoothedDirections[i];
        // A blend of two unit vectors is shorter than 1 unless they agree, so it has to be
        // normalised again.
        EXPECT_NEAR(std::sqrt(d.dot(d)), 1.0f, 1e-6f) << i;
    }
    // The second direction turned by 90 degrees: taken almost entirely.
    EXPECT_NEAR(t.smoothedDirections[1].y, 1.0f, 1e-5f);
    // Beyond the previous smoothed list: copied raw.
    EXPECT_EQ(t.smoothedDirections[2], (cv::Point3_<float>(1, 1, 1)));
}

}  // namespace
}  // namespace OE::ObjectDetector
