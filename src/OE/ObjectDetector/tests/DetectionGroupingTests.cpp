/*
 * Checks the grouping step that turns overlapping scored boxes into final detections, calling it
 * directly through the inspection struct so that no network has to run. Small builders make
 * candidates that differ in box, score and id, and a table pairs each input list and four
 * parameters with the expected ids, scores and box positions in output order. One parameterised
 * body runs the table, covering selection, hard and soft suppression, and averaging. Separate
 * tests pin the copying of a record, the overlap measure and the limit below which a neighbour
 * stops pulling the average.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "src/OE/ObjectDetector/BoxOverlap.h"
#include "src/OE/ObjectDetector/internal/HandDetectorInspection.h"

namespace OE::ObjectDetector {
namespace {

using Info = ObjectDetector::ObjectInfo;

Info candidate(float x, float y, float w, float h, float score, int id) {
    Info info;
    info.box = {x, y, w, h};
    info.score = score;
    info.label = "hand";
    info.id = id;
    info.keypoints = {{0.1f, 0.2f}, {0.5f, 0.5f}};
    info.directions = {{0, 0, 1}, {1, 0, 0}};
    // Deliberately wrong for the boxes used here: the tests expect half of width plus height
    // afterwards, so a grouping that left the size untouched would fail.
    info.handSize = 99.0f;
    return info;
}

// Grouping reorders and drops records, so a copy must not share its keypoint or direction storage
// with the record it came from.
TEST(HandRecord, CopyOwnsItsLists) {
    const Info source = candidate(0, 0, 1, 1, 0.5f, 1);
    Info copy = source;
    copy.keypoints[0].x = 0.9f;
    copy.directions.push_back({0, 1, 0});
    EXPECT_FLOAT_EQ(source.keypoints[0].x, 0.1f);
    EXPECT_EQ(source.directions.size(), 2u);
}

TEST(DetectionGrouping, OverlapOfBoxes) {
    // The intersection is 1 × 2 = 2 and the union 4 + 4 - 2 = 6.
    EXPECT_FLOAT_EQ(jaccardOverlap({0, 0, 2, 2}, {1, 0, 2, 2}), 2.0f / 6.0f);
    EXPECT_FLOAT_EQ(jaccardOverlap({0, 0, 1, 1}, {1, 0, 1, 1}), 0.0f);  // touching
    EXPECT_FLOAT_EQ(jaccardOverlap({0, 0, 1, 1}, {0, 0, 1, 1}), 1.0f);
}

// Boxes 3 wide and 1 high: the one at x 1 overlaps the one at x 0 by exactly 0.5.
Info wide(float x, float score, int id) { return candidate(x, 0, 3, 1, score, id); }

struct GroupingCase {
    std::string name;
    std::vector<Info> input;
    // Passed on in this order as score threshold, eta and suppression threshold. The table uses
    // eta 0 for hard suppression and a negative eta for soft decay.
    float t, e, n;
    // Top count: 0 yields nothing, a negative value sets no limit.
    int k;
    // The three lists below run parallel, one entry per expected output; the test indexes all of
    // them by the length of this one.
    std::vector<int> ids;       // output order by id
    std::vector<float> scores;  // output scores
    std::vector<float> boxX;    // output box x
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of the case
// type; failures then print the case name.
void PrintTo(const GroupingCase& c, std::ostream* out) { *out << c.name; }

class DetectionGroupingTable : public ::testing::TestWithParam<GroupingCase> {};

TEST_P(DetectionGroupingTable, SelectsSuppressesAndAverages) {
    const GroupingCase& c = GetParam();
    // The parameter is const and grouping rewrites its list in place, so each run works on a copy.
    std::vector<Info> list = c.input;
    // True is expected even where the result is empty, so an empty result does not count as
    // failure.
    ASSERT_TRUE(HandDetectorInspection::groupObjectsNMS(list, c.t, c.e, c.n, c.k));
    // Fatal, because the loop would otherwise read past the expected lists.
    ASSERT_EQ(list.size(), c.ids.size());
    for (std::size_t i = 0; i < list.size(); ++i) {
        EXPECT_EQ(list[i].id, c.ids[i]) << i;
        EXPECT_NEAR(list[i].score, c.scores[i], 1e-6f) << i;
        EXPECT_NEAR(list[i].box.x, c.boxX[i], 1e-6f) << i;
        EXPECT_FLOAT_EQ(list[i].handSize, (list[i].box.width + list[i].box.height) * 0.5f) << i;
        EXPECT_EQ(list[i].keypoints.size(), 2u);
    }
}

// Averages here are plain means, not score-weighted: boxes at 0 and 0.04 overlap by 0.96 / 1.04 =
// 0.923 and give 0.02, where weights 0.9 and 0.8 would give about 0.0188, far outside the 1e-6
// tolerance. The last lambda names the tests, so case names must be unique and made of letters,
// digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, DetectionGroupingTable,
    ::testing::Values(
        GroupingCase{"TopCountZeroDetectsNothing", {candidate(0, 0, 1, 1, 0.9f, 1)}, 0, 0, 0.5f, 0, {}, {}, {}},
        GroupingCase{"NoNmsConfigDetectsNothing", {candidate(0, 0, 1, 1, 0.9f, 1)}, 0, 0, 0, 0, {}, {}, {}},
        GroupingCase{"NegativeTopCountKeepsAll",
                     {candidate(0, 0, 1, 1, 0.5f, 1), candidate(5, 0, 1, 1, 0.8f, 2), candidate(9, 0, 1, 1, 0.7f, 3)},
                     0,
                     0,
                     0.5f,
                     -1,
                     {2, 3, 1},
                     {0.8f, 0.7f, 0.5f},
                     {5, 9, 0}},
        GroupingCase{"TopCountKeepsBest",
                     {candidate(0, 0, 1, 1, 0.5f, 1), candidate(5, 0, 1, 1, 0.8f, 2), candidate(9, 0, 1, 1, 0.7f, 3)},
                     0,
                     0,
                     0.5f,
                     2,
                     {2, 3},
                     {0.8f, 0.7f},
                     {5, 9}},
        GroupingCase{"ScoreThresholdIsStrict",
                     {candidate(0, 0, 1, 1, 0.3f, 1), candidate(5, 0, 1, 1, 0.31f, 2)},
                     0.3f,
                     0,
                     0.5f,
                     -1,
                     {2},
                     {0.31f},
                     {5}},
        // Equal scores: one enters the map, both pull the average.
        GroupingCase{"EqualScoresOneSelectedBothAveraged",
                     {candidate(0, 0, 1, 1, 0.6f, 1), candidate(0.02f, 0, 1, 1, 0.6f, 2)},
                     0,
                     0,
                     0.5f,
                     -1,
                     {1},
                     {0.6f},
                     {0.01f}},
        // Hard suppression at 0.5 overlap: kept when the threshold is 0.5, gone below it.
        GroupingCase{"HardKeepsOverlapAtThreshold",
                     {wide(0, 0.9f, 1), wide(1, 0.8f, 2)},
                     0,
                     0,
                     0.5f,
                     -1,
                     {1, 2},
                     {0.9f, 0.8f},
                     {0, 1}},
        GroupingCase{"HardRemovesOverlapAboveThreshold",
                     {wide(0, 0.9f, 1), wide(1, 0.8f, 2)},
                     0,
                     0,
                     0.49f,
                     -1,
                     {1},
                     {0.9f},
                     {0}},
        // Soft: 0.9 overlapping by 0.5 continues with 0.9 exp(0.25 / -0.5) = 0.5458776,
        // so it is selected after an untouched 0.6 and keeps its own score.
        GroupingCase{"SoftDecaysOverlappingScore",
                     {wide(0, 0.95f, 1), wide(1, 0.9f, 2), wide(10, 0.6f, 3)},
                     0,
                     -0.5f,
                     0.5458f,
                     -1,
                     {1, 3, 2},
                     {0.95f, 0.6f, 0.9f},
                     {0, 10, 1}},
        GroupingCase{"SoftDropsDecayedBelowThreshold",
                     {wide(0, 0.95f, 1), wide(1, 0.9f, 2), wide(10, 0.6f, 3)},
                     0,
                     -0.5f,
                     0.5459f,
                     -1,
                     {1, 3},
                     {0.95f, 0.6f},
                     {0, 10}},
        // A suppressed near-duplicate (> 0.9 overlap) still pulls the average.
        GroupingCase{"SuppressedNearDuplicatePullsAverage",
                     {candidate(0, 0, 1, 1, 0.9f, 1), candidate(0.04f, 0, 1, 1, 0.8f, 2)},
                     0,
                     0,
                     0.5f,
                     -1,
                     {1},
                     {0.9f},
                     {0.02f}},
        GroupingCase{"DisjointBoxesBothSelected",
                     {candidate(0, 0, 0.2f, 0.4f, 0.7f, 1), candidate(0.5f, 0.5f, 0.2f, 0.2f, 0.9f, 2)},
                     0,
                     0,
                     0.0f,
                     -1,
                     {2, 1},
                     {0.9f, 0.7f},
                     {0.5f, 0}}),
    [](const auto& info) { return info.param.name; });

TEST(DetectionGrouping, OverlapJustBelowAveragingLimitDoesNotPull) {
    // Shift 0.06 gives IoU 0.887 (< 0.9): the box stays its own.
    std::vector<Info> list = {candidate(0, 0, 1, 1, 0.9f, 1), candidate(0.06f, 0, 1, 1, 0.8f, 2)};
    // The overlap of 0.94 / 1.06 still exceeds 0.5, so the second box is suppressed; had it also
    // been averaged, x would be 0.03.
    HandDetectorInspection::groupObjectsNMS(list, 0, 0, 0.5f, -1);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_FLOAT_EQ(list[0].box.x, 0.0f);
    // (1 + 1) / 2, replacing the 99 the builder stored.
    EXPECT_FLOAT_EQ(list[0].handSize, 1.0f);
}

}  // namespace
}  // namespace OE::ObjectDetector
