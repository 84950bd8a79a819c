/*
 * Checks the order in which render units are sorted for drawing, and what a unit derives from its
 * constructor arguments and prints. Each case is a row of plain values that is turned into a unit;
 * the sort then moves indices, not units, and the indices are read back as names. Expected orders
 * can thus be written as lists of names. The last tests build units directly and look at their
 * flags and text.
 */
#include "Src/Diorel/Primitives/Material.h"
#include "Src/Diorel/Primitives/Pass/Pass.h"
#include "Src/Diorel/Rendering/FlatContent.h"
#include "Src/Diorel/Rendering/RenderUnit.h"

#include "testing/base/CommaLocale.h"

#include <gtest/gtest.h>

#include <glm/gtc/matrix_transform.hpp>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>
#include <random>
#include <string>
#include <vector>

namespace {

using namespace BV::Diorel::Rendering;
using VisualType = RenderUnit::VisualType;

// One row of a test table. The name is a borrowed pointer, so its characters must outlive the row.
// The last two fields have defaults, so most rows can leave them out.
struct UnitCase {
    const char* name;
    std::uint16_t visual;
    std::uint16_t pass;  // 0xFFFF: no pass
    std::int32_t renderOrder;
    std::int32_t internalOrder;
    float depth;
    bool opaqueBlend;
    bool writesRgb;
    VisualType type = VisualType::Generic;
    std::uint8_t sequence = 0;
};

// A default FlatPassId means no pass and differs from FlatPassId(0), which is a usable id. The
// sequence is not a constructor argument and has to be set afterwards.
RenderUnit makeUnit(const UnitCase& c) {
    RenderUnit unit(FlatVisualId(c.visual), c.pass == 0xFFFF ? FlatPassId{} : FlatPassId(c.pass), c.renderOrder,
                    c.internalOrder, c.depth, false, FlatCameraId(0), c.type, c.opaqueBlend, c.writesRgb);
    unit.passSequence = c.sequence;
    return unit;
}

std::vector<std::string> sortedNames(const std::vector<UnitCase>& cases) {
    std::vector<RenderUnit> units;
    for (const auto& c : cases)
        units.push_back(makeUnit(c));
    // The sort expects one index per unit, starting as 0 to n - 1. The scratch buffer is handed
    // over empty.
    std::vector<std::uint64_t> order(units.size()), scratch;
    std::iota(order.begin(), order.end(), 0);
    stableSortUnits(units, order, scratch);
    std::vector<std::string> names;
    // Units were added in the order of the cases, so an index into one is valid for the other.
    for (auto index : order)
        names.emplace_back(cases[index].name);
    return names;
}

// Every rule of the draw order, with ties, in one table given in scrambled order.
TEST(RenderUnitOrder, FollowsEveryRuleAndKeepsTiesInInsertionOrder) {
    const std::vector<UnitCase> cases = {
        {"late", 1, 1, 5, 0, 0.0f, true, true},
        {"transparentNear", 2, 2, 0, 0, 1.0f, false, true},
        {"liquify", 3, 3, 0, 0, 0.0f, true, true, VisualType::Liquify},
        {"transparentFar", 4, 3, 0, 0, 9.0f, false, true},
        {"opaqueB", 5, 7, 0, 0, 50.0f, true, true},
        {"passless", 6, 0xFFFF, 0, 0, 0.0f, false, false},
        {"opaqueA", 7, 4, 0, 0, -50.0f, true, true},
        {"depthOnly", 8, 9, 0, 0, 0.0f, true, false},
        {"internalLater", 9, 0, 0, 1, 0.0f, true, true},
        {"early", 10, 8, -1, 0, 0.0f, false, true},
        {"tieFirst", 11, 6, 0, 0, 3.0f, false, true},
        {"tieSecond", 12, 6, 0, 0, 3.0f, false, true},
    };
    // Render order comes first (-1 for early, 5 for late), then internal order, which puts
    // internalLater behind even liquify. Among the transparent units the larger depth goes first:
    // 9, 3, 3, 1. The opaque pair ignores depth: opaqueA has pass 4 and precedes opaqueB with pass
    // 7, despite -50 against 50. The two ties share pass and depth, so they keep their insertion
    // order.
    EXPECT_EQ(sortedNames(cases), (std::vector<std::string>{"early", "passless", "depthOnly", "opaqueA", "opaqueB",
                                                            "transparentFar", "tieFirst", "tieSecond",
                                                            "transparentNear", "liquify", "internalLater", "late"}));
}

TEST(RenderUnitOrder, DepthsWithinEpsilonAndNaNCountAsEqual) {
    // This is the gap between 1.0f and the next float, so 1.0f + 4 * eps is exact and clearly
    // beyond the tolerance.
    const float eps = std::numeric_limits<float>::epsilon();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Same visual: the pass sequence decides; other visuals: the pass id.
    EXPECT_EQ(sortedNames({{"second", 1, 5, 0, 0, 1.0f, false, true, VisualType::Generic, 1},
                           {"first", 1, 9, 0, 0, 1.0f + eps * 0.5f, false, true, VisualType::Generic, 0}}),
              (std::vector<std::string>{"first", "second"}));
    // NaN gives no order by depth, so pass 5 goes before pass 9, against the insertion order.
    EXPECT_EQ(sortedNames({{"high", 1, 9, 0, 0, nan, false, true}, {"low", 2, 5, 0, 0, 4.0f, false, true}}),
              (std::vector<std::string>{"low", "high"}));
    // Here depth decides: the unit 4 * eps farther away goes first, although its pass id is
    // higher.
    EXPECT_EQ(sortedNames({{"far", 1, 9, 0, 0, 1.0f + 4 * eps, false, true}, {"near", 2, 5, 0, 0, 1.0f, false, true}}),
              (std::vector<std::string>{"far", "near"}));
}

// Rules 8 and 9 are not transitive across visuals: the sort must stay in bounds and keep every unit.
TEST(RenderUnitOrder, CyclicTiesStillGiveAPermutation) {
    // A fixed seed, with plain remainders instead of a library distribution, gives the same cases
    // on every platform.
    std::mt19937 random(7);
    std::vector<UnitCase> cases;
    std::vector<std::string> names;
    // Only 3 * 5 * 4 = 60 combinations exist for 200 units, so exact duplicates are certain.
    for (int i = 0; i < 200; ++i) {
        names.push_back("u");
        names.back() += std::to_string(i);  // not "u" + ...: GCC 12 takes that prepend for an overlapping copy
        cases.push_back({names.back().c_str(), static_cast<std::uint16_t>(random() % 3),
                         static_cast<std::uint16_t>(random() % 5), 0, 0, 0.0f, false, true, VisualType::Generic,
                         static_cast<std::uint8_t>(random() % 4)});
    }
    // Growing the vector may move the strings and leave earlier c_str() pointers dangling. They
    // are taken again once all names are in, before the sort reads them.
    for (std::size_t i = 0; i < cases.size(); ++i)
        cases[i].name = names[i].c_str();
    auto sorted = sortedNames(cases);
    // The order itself is not checked. Both lists are sorted by text, so they match only if no
    // unit was lost or doubled.
    std::sort(sorted.begin(), sorted.end());
    // A copy is sorted because the cases still point into the names.
    auto expected = names;
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(sorted, expected);
}

TEST(RenderUnitOrder, ConstructionDerivesOpacityAndColourWrites) {
    const RenderUnit passless(FlatVisualId(0), FlatPassId{}, 0, 0, 0.0f, false, FlatCameraId(0), VisualType::Generic,
                              false, false);
    // Without a pass the unit counts as opaque and as writing colour, although both arguments are
    // false.
    EXPECT_TRUE(passless.isOpaque);
    EXPECT_TRUE(passless.writesColor);
    const RenderUnit forced(FlatVisualId(0), FlatPassId(1), 0, 0, 0.0f, true, FlatCameraId(0), VisualType::Generic,
                            true, false);
    // The true after the depth outweighs the opaque blend argument.
    EXPECT_FALSE(forced.isOpaque);
    EXPECT_TRUE(forced.writesColor);
    EXPECT_NE(passless.toString().find("batched size: 0 \n"), std::string::npos);
}

TEST(RenderUnitOrder, TheTextOfAUnitListsItsBatchedUnitsAndIgnoresTheLocale) {
    RenderUnit group(FlatVisualId{}, FlatPassId{}, 0, 0, 2.5f, false, FlatCameraId(0), VisualType::Liquify, false,
                     false);
    group.batched.emplace_back(FlatVisualId(3), FlatPassId(4), 0, 0, 0.25f, false, FlatCameraId(0), VisualType::Liquify,
                               false, true);
    // Set up before the text is made: a number formatted through this locale would read 2,500000.
    QuorTesting::CommaLocale comma;
    const std::string text = group.toString();
    EXPECT_NE(text.find("cameraDepth: 2.500000\n"), std::string::npos) << text;
    EXPECT_NE(text.find("batched size: 1 \n==child of: "), std::string::npos) << text;
    // The group has default ids, so 3 and 4 can only come from the batched unit.
    EXPECT_NE(text.find("visualId: 3\npassId: 4\n"), std::string::npos) << text;
    EXPECT_NE(text.find("cameraDepth: 0.250000\n"), std::string::npos) << text;
}

}  // namespace
