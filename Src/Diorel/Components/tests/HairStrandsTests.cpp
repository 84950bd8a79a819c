/*
 * Exercises hair strand loading, resampling, cutting and neighbour search on strands built in
 * code, so each expected value can be worked out by hand. Strands sit in a map keyed by their
 * point count, and a neighbour index is a position within one such group, with -1 for an empty
 * slot. The loading test goes through a scene of spline objects, while the others fill the map
 * directly and pass it to the static functions. Output maps are at times reused or are the input
 * itself, because both uses must give the same result as a fresh map.
 */
#include <gtest/gtest.h>

#include <glm/gtc/matrix_transform.hpp>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "Src/Diorel/Components/FaceVisuals/HairStrandNeighbours.h"
#include "Src/Diorel/Components/FaceVisuals/HairStrands.h"
#include "Src/Diorel/Components/Animation/SplineComponent.h"
#include "Src/Diorel/Core/Scene.h"
#include "Src/Diorel/Core/SceneObject.h"
#include "Src/Diorel/tests/support/SceneTestSupport.h"

namespace BV::Diorel::Components {
namespace {

// With y and z at zero a strand is fully described by its x values, which are then also its
// distances along the path when they start at 0 and rise.
std::vector<glm::vec3> alongX(std::vector<float> xs) {
    std::vector<glm::vec3> points;
    for (const float x : xs) {
        points.emplace_back(x, 0.0f, 0.0f);
    }
    return points;
}

// A strand hanging along −y from `root`, `count` points one apart.
std::vector<glm::vec3> hanging(glm::vec3 root, int count, float step = 1.0f) {
    std::vector<glm::vec3> points;
    for (int i = 0; i < count; ++i) {
        // The root is point 0. With step 2 and three points the y values are 0, -2 and -4 below
        // it.
        points.push_back(root + glm::vec3(0.0f, -step * static_cast<float>(i), 0.0f));
    }
    return points;
}

// Compares x within the tolerance and y exactly, and leaves z unchecked. A wrong size ends this
// helper before it indexes past the end, but the calling test carries on.
void expectPoints(const std::vector<glm::vec3>& actual, const std::vector<float>& xs, float tolerance) {
    ASSERT_EQ(actual.size(), xs.size());
    for (size_t i = 0; i < xs.size(); ++i) {
        EXPECT_NEAR(actual[i].x, xs[i], tolerance) << i;
        EXPECT_EQ(actual[i].y, 0.0f);
    }
}

// The five objects give two groups. The two-point strand is too short and is left out, and the
// object whose first spline is disabled adds nothing, although its second one is enabled. Its
// child is still visited, which gives the five-point group.
TEST(HairStrands, LoadsTheFirstSplineOfEveryObjectInTheTree) {
    auto scene = Testing::makeScene();
    auto root = scene->addSceneObject("strands");
    auto addSpline = [](SceneObject& object, std::vector<glm::vec3> points) {
        auto spline = std::dynamic_pointer_cast<SplineComponent>(
            object.createComponent(std::string(SplineComponent::typeNameString)));
        spline->addPoints(points);
        // The spline is returned so that a caller can disable it after its points are in.
        return spline;
    };
    addSpline(*root, hanging({0, 0, 0}, 3));
    auto twoPoints = scene->addSceneObject("two");
    twoPoints->setParent(root.get(), false);
    addSpline(*twoPoints, hanging({1, 0, 0}, 2));
    auto disabledFirst = scene->addSceneObject("disabledFirst");
    disabledFirst->setParent(root.get(), false);
    addSpline(*disabledFirst, hanging({2, 0, 0}, 3))->setEnabled(false);
    addSpline(*disabledFirst, hanging({2, 0, 0}, 4));
    auto grandchild = scene->addSceneObject("grandchild");
    grandchild->setParent(disabledFirst.get(), false);
    addSpline(*grandchild, hanging({3, 0, 0}, 5));
    auto sibling = scene->addSceneObject("sibling");
    sibling->setParent(root.get(), false);
    addSpline(*sibling, hanging({4, 0, 0}, 3));

    HairStrandMap strands;
    // The matrix is not applied: points keep their stored coordinates.
    HairStrands::populateLoadedStrands(*root, glm::translate(glm::mat4(1.0f), glm::vec3(10, 0, 0)), strands);
    // Keys 2 and 4 must be absent: 2 would mean the short strand was kept, 4 that the second
    // spline stood in for the disabled first.
    ASSERT_EQ(strands.size(), 2u);
    ASSERT_EQ(strands.at(3).size(), 2u);
    EXPECT_EQ(strands.at(3)[0][0].x, 0.0f);  // depth first, children in order
    EXPECT_EQ(strands.at(3)[1][0].x, 4.0f);
    ASSERT_EQ(strands.at(5).size(), 1u);
    EXPECT_EQ(strands.at(5)[0][0].x, 3.0f);
}

// A requested point count of 0, 1 or 2 copies the groups unchanged. From 3 on, every strand is
// resampled to that count and lands in a single group.
TEST(HairStrands, GroupsPassThroughOrResampleIntoOne) {
    HairStrandMap input;
    input[5].push_back(alongX({0, 1, 2, 3, 4}));
    input[8].push_back(alongX({0, 1, 2, 3, 4, 5, 6, 7}));
    input[3].push_back(alongX({0, 1, 2}));
    for (const std::uint32_t keep : {0u, 1u, 2u}) {
        HairStrandMap output;
        HairStrands::buildStrandsForProcessing(keep, input, output);
        EXPECT_EQ(output, input) << keep;
    }
    HairStrandMap four;
    HairStrands::buildStrandsForProcessing(4, input, four);
    ASSERT_EQ(four.size(), 1u);
    // The former five-point strand is at index 1, although it was inserted first, because groups
    // are taken by rising key. Its ends stay at 0 and 4, and the inner points are 1 and 2, not the
    // evenly spaced 1.33 and 2.67.
    ASSERT_EQ(four.at(4).size(), 3u);
    // Group order: 3, 5, 8.
    expectPoints(four.at(4)[1], {0, 1, 2, 4}, 1e-5f);
    HairStrandMap five;
    HairStrands::buildStrandsForProcessing(5, input, five);
    // The expected values are rounded to three decimals, hence the wider tolerance. The strand
    // that already has five points must come through exactly, so the next check allows none.
    expectPoints(five.at(5)[0], {0, 0.328f, 0.784f, 1.216f, 2}, 1e-3f);
    expectPoints(five.at(5)[1], {0, 1, 2, 3, 4}, 0.0f);
}

TEST(HairStrands, CutsAlongTheirOwnPath) {
    // In relative mode the scale acts as a cap taken from the longest strand: 0.5 × 4 gives 2, so
    // the strand of length 4 is cut to 2 and the one of length 1 stays whole. In absolute mode
    // each strand is scaled by its own length.
    struct Case {
        const char* name;
        bool relative;
        float scale;
        std::vector<float> longStrand;   // was 0, 1, 2, 3, 4
        std::vector<float> shortStrand;  // was 0, 0.5, 1
    };
    const Case cases[] = {
        {"half", false, 0.5f, {0, 0.5f, 1, 1.5f, 2}, {0, 0.25f, 0.5f}},
        {"unchanged", false, 1.0f, {0, 1, 2, 3, 4}, {0, 0.5f, 1}},
        {"longer", false, 1.5f, {0, 1.5f, 3, 4.5f, 6}, {0, 0.75f, 1.5f}},
        {"relativeHalf", true, 0.5f, {0, 0.5f, 1, 1.5f, 2}, {0, 0.5f, 1}},
    };
    for (const auto& item : cases) {
        HairStrandMap strands;
        strands[5].push_back(alongX({0, 1, 2, 3, 4}));
        strands[3].push_back(alongX({0, 0.5f, 1}));
        SCOPED_TRACE(item.name);
        // Into a separate map the input stays as read; in place gives the same strands.
        HairStrandMap cut;
        HairStrands::cutStrands(strands, cut, item.relative, item.scale);
        expectPoints(cut.at(5)[0], item.longStrand, 1e-5f);
        expectPoints(cut.at(3)[0], item.shortStrand, 1e-5f);
        expectPoints(strands.at(5)[0], {0, 1, 2, 3, 4}, 0.0f);
        expectPoints(strands.at(3)[0], {0, 0.5f, 1}, 0.0f);
        // Input and output are the same map here, so the function may not empty the output before
        // it has read the input. The comparison is exact.
        HairStrands::cutStrands(strands, strands, item.relative, item.scale);
        EXPECT_EQ(strands, cut);
    }
    // A reused output map holding stale groups gets exactly the input's strands.
    HairStrandMap source;
    source[3].push_back(alongX({0, 1, 2}));
    HairStrandMap reused;
    reused[7].push_back(alongX({0, 1, 2, 3, 4, 5, 6}));
    HairStrands::cutStrands(source, reused, false, 0.5f);
    ASSERT_EQ(reused.size(), 1u);
    expectPoints(reused.at(3)[0], {0, 0.5f, 1}, 1e-5f);
    // A bent strand keeps its root and ends at half its length along the bend.
    HairStrandMap bent;
    // The path is 2 long, so half of it ends at the corner (1, 0, 0) with the middle point at 0.5.
    // Scaling straight towards the root would put the tip at (0.5, 0.5, 0) instead.
    bent[3].push_back({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}});
    HairStrands::cutStrands(bent, bent, false, 0.5f);
    EXPECT_EQ(bent.at(3)[0][0], glm::vec3(0.0f));
    EXPECT_NEAR(glm::length(bent.at(3)[0][2] - glm::vec3(1, 0, 0)), 0.0f, 1e-5f);
    EXPECT_NEAR(glm::length(bent.at(3)[0][1] - glm::vec3(0.5f, 0, 0)), 0.0f, 1e-5f);
    // Coincident points have no length: the strand stays as it is.
    HairStrandMap still;
    still[3].push_back({{1, 1, 1}, {1, 1, 1}, {1, 1, 1}});
    HairStrands::cutStrands(still, still, false, 0.5f);
    EXPECT_EQ(still.at(3)[0], std::vector<glm::vec3>(3, glm::vec3(1.0f)));
    // A tip that coincides with the point before it: lengthening moves no point to NaN.
    HairStrandMap tip;
    // The last segment has zero length and gives no direction to extend along, so the tip stays at
    // 2 while the point before it moves from 2 to 3.
    tip[4].push_back(alongX({0, 1, 2, 2}));
    HairStrands::cutStrands(tip, tip, false, 1.5f);
    for (const glm::vec3& point : tip.at(4)[0])
        EXPECT_TRUE(std::isfinite(point.x) && std::isfinite(point.y) && std::isfinite(point.z));
    expectPoints(tip.at(4)[0], {0, 1.5f, 3, 2}, 1e-5f);
}

// This search accepts only roots farther apart than the radius. With roots at 0, 2 and 4 and
// radius 3, only strands 0 and 2 qualify, and the pair is noted on strand 0 alone.
TEST(HairStrandNeighbours, TriangleGridsPairStrandsBeyondTheRadiusOnce) {
    HairStrandMap strands;
    strands[3] = {hanging({0, 0, 0}, 3), hanging({2, 0, 0}, 3), hanging({4, 0, 0}, 3)};
    // Groups are searched separately: this root is 4 away from the last strand of the three-point
    // group, yet they do not pair.
    strands[4] = {hanging({0, 0, 0}, 4)};
    HairStrandNeighbourMap neighbours;
    HairStrandNeighbours::populateStrandNeigbours(strands, neighbours, 3.0f, 0.0f, 0.5f);
    const HairStrandNeighbourList expected{{2, -1}, {-1, -1}, {-1, -1}};
    EXPECT_EQ(neighbours.at(3), expected);
    EXPECT_EQ(neighbours.at(4), (HairStrandNeighbourList{{-1, -1}}));

    // Root directions exactly at the threshold are rejected; above it they pair.
    HairStrandMap tilted;
    tilted[3] = {hanging({0, 0, 0}, 3), {{5, 0, 0}, {5, 0, 1}, {5, 0, 2}}};
    // The root directions -y and +z have a dot product of 0, which must exceed the last argument.
    // The map is reused, and the old list of three entries for this group is replaced by one of
    // two.
    HairStrandNeighbours::populateStrandNeigbours(tilted, neighbours, 3.0f, 0.0f, 0.0f);
    EXPECT_EQ(neighbours.at(3), (HairStrandNeighbourList{{-1, -1}, {-1, -1}}));
    HairStrandNeighbours::populateStrandNeigbours(tilted, neighbours, 3.0f, 0.0f, -0.01f);
    EXPECT_EQ(neighbours.at(3)[0].first, 1);

    // Lengths: squared-segment sums 2 and 8 differ by more than 1².
    HairStrandMap lengths;
    lengths[3] = {hanging({0, 0, 0}, 3), hanging({5, 0, 0}, 3, 2.0f)};
    HairStrandNeighbours::populateStrandNeigbours(lengths, neighbours, 3.0f, 1.0f, 0.5f);
    EXPECT_EQ(neighbours.at(3)[0].first, -1);
    // A length limit of 0 turns the length check off. Taken literally, it would reject this pair,
    // whose sums differ by 6.
    HairStrandNeighbours::populateStrandNeigbours(lengths, neighbours, 3.0f, 0.0f, 0.5f);
    EXPECT_EQ(neighbours.at(3)[0].first, 1);
}

TEST(HairStrandNeighbours, TriangleGridsKeepTheTwoNearest) {
    HairStrandMap strands;
    // Strand 0 sees distances 9, 5 and 7 in index order. The 9 is met first and has to give way to
    // 5 and 7, with the nearest in the first slot.
    strands[3] = {hanging({0, 0, 0}, 3), hanging({9, 0, 0}, 3), hanging({5, 0, 0}, 3), hanging({7, 0, 0}, 3)};
    HairStrandNeighbourMap neighbours;
    HairStrandNeighbours::populateStrandNeigbours(strands, neighbours, 3.0f, 0.0f, 0.5f);
    EXPECT_EQ(neighbours.at(3)[0], (std::pair<std::int32_t, std::int32_t>{2, 3}));
}

// Here the radius is an upper limit, the reverse of the triangle grid search. Strands 0 and 1 are
// 2 apart and name each other in their first slots.
TEST(HairStrandNeighbours, ChainsLinkWithinTheRadius) {
    for (const auto type :
         {HairStrandNeighbourSearchType::NearestOnCurrent, HairStrandNeighbourSearchType::NearestOnNext}) {
        HairStrandMap strands;
        strands[3] = {hanging({0, 0, 0}, 3), hanging({2, 0, 0}, 3), hanging({6, 0, 0}, 3)};
        strands[5] = {hanging({1, 0, 0}, 5)};
        HairStrandNeighbourMap neighbours;
        HairStrandNeighbours::populateStrandNeigboursOld(type, strands, 3.0f, 0.5f, neighbours);
        const auto& list = neighbours.at(3);
        EXPECT_EQ(list[0].first, 1);
        EXPECT_EQ(list[1].first, 0);
        // 4 apart: beyond the radius, never linked.
        EXPECT_EQ(list[2], (std::pair<std::int32_t, std::int32_t>{-1, -1}));
        EXPECT_NE(list[1].second, 2);
        EXPECT_EQ(neighbours.at(5), (HairStrandNeighbourList{{-1, -1}}));
    }

    // A long row walks as a chain, each strand naming the next.
    HairStrandMap row;
    for (int i = 0; i < 200; ++i) {
        row[3].push_back(hanging({2.0f * static_cast<float>(i), 0, 0}, 3));
    }
    HairStrandNeighbourMap neighbours;
    HairStrandNeighbours::populateStrandNeigboursOld(HairStrandNeighbourSearchType::NearestOnNext, row, 2.5f, 0.5f,
                                                     neighbours);
    // Strand 2 is 4 away from strand 0, beyond the radius of 2.5, yet fills its second slot: in
    // this mode that distance is measured from strand 1, which is 2 away.
    EXPECT_EQ(neighbours.at(3)[0], (std::pair<std::int32_t, std::int32_t>{1, 2}));
    EXPECT_EQ(neighbours.at(3)[100].first, 101);
}

// Strand 4 has the closest root, but its direction is opposite to that of strand 0, a dot product
// of -1 against the threshold 0.5, so strand 1 is the first real candidate.
TEST(HairStrandNeighbours, TheNearestStrandSkipsLinkedVisitedFarAndTurnedOnes) {
    // Roots at x = 0, 1, 2 and 10 hanging down; strand 4 at x = 0.5 points up.
    HairStrandCollection group{hanging({0, 0, 0}, 3),
                               hanging({1, 0, 0}, 3),
                               hanging({2, 0, 0}, 3),
                               hanging({10, 0, 0}, 3),
                               {{0.5f, 0, 0}, {0.5f, 1, 0}, {0.5f, 2, 0}}};
    // A nearest value of -1 means that no strand qualifies.
    struct Case {
        const char* name;
        HairStrandNeighbourList list;
        std::vector<std::int32_t> visited;
        float radius;
        std::int32_t nearest;
    };
    const HairStrandNeighbourList none(group.size(), {-1, -1});
    HairStrandNeighbourList linked = none;
    linked[0].first = 1;
    HairStrandNeighbourList full = none;
    full[0] = {1, 2};
    const Case cases[] = {
        {"the nearest", none, {}, 3.0f, 1},
        {"its first neighbour is skipped", linked, {}, 3.0f, 2},
        {"a visited strand is skipped", none, {1}, 3.0f, 2},
        {"both neighbours set", full, {}, 3.0f, -1},
        {"beyond the radius", none, {}, 0.5f, -1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(HairStrandNeighbours::findNearestNeighbourStrand(group, c.list, c.visited, 0, c.radius, 0.5f),
                  c.nearest)
            << c.name;

    HairStrandNeighbourList list = none;
    std::vector<std::int32_t> visited;
    HairStrandNeighbours::findAndSetNextNeigbourStrand(HairStrandNeighbourSearchType::NearestOnCurrent, group, 0, 1,
                                                       visited, 3.0f, 0.5f, list);
    // One call fills both slots of strand 0, at distances 1 and 2, and the starting strand is the
    // first to be recorded as visited.
    EXPECT_EQ(list[0], (std::pair<std::int32_t, std::int32_t>{1, 2}));
    EXPECT_EQ(visited.front(), 0);
}

}  // namespace
}  // namespace BV::Diorel::Components
