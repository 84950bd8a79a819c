// Face record parts written again keep their storage and give the values of new ones:
// trigger names and recycled landmark sets.
#include "Src/FaceModel/Expressions/TriggerNames.h"
#include "Src/FaceModel/Landmarks/LandmarksRecycler.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace BV {
namespace {

TEST(TriggerNames, ShrinkingAndAssigningKeepTheTextsAndCompareByTheNamesInUse) {
    TriggerNames names = {"browsWereJustReturnedToNormal", "neutralEmotionDeactivated"};
    const char* text = names[0].data();
    names.clear();
    EXPECT_TRUE(names.empty());
    EXPECT_EQ(names, std::vector<std::string>{});
    names.push_back("surprisedEmotionDeactivated");
    EXPECT_EQ(names[0].data(), text);
    EXPECT_EQ(names, std::vector<std::string>{"surprisedEmotionDeactivated"});
    EXPECT_EQ(names.toVector(), std::vector<std::string>{"surprisedEmotionDeactivated"});

    // Assigned over a longer list: the first text is written in place (its room suffices),
    // the rest unused.
    TriggerNames target = {"browsWereJustReturnedToNormal", "neutralEmotionDeactivated", "mouthWasJustOpened"};
    const char* kept = target[0].data();
    target = names;
    EXPECT_EQ(target.size(), 1u);
    EXPECT_EQ(target[0].data(), kept);
    EXPECT_EQ(target, names);
    EXPECT_FALSE(target == TriggerNames({"surprisedEmotionDeactivated", "kissActivated"}));
    // A copy holds the names in use only.
    EXPECT_EQ(TriggerNames(target), names);
}

// 93 points (68 face points and both iris sets) on a slanted grid.
std::vector<float> face93() {
    std::vector<float> xy;
    for (int i = 0; i < 93; ++i) {
        xy.push_back(200.0f + 7.0f * static_cast<float>(i % 10) + 0.5f * static_cast<float>(i / 10));
        xy.push_back(150.0f + 9.0f * static_cast<float>(i / 10));
    }
    return xy;
}

TEST(LandmarksRecycler, AKeptSetComesBackAsANewOneWithItsStorageAndIsRebuiltAsTheConstructorBuildsIt) {
    NonrigidModelData candide;
    candide.transform.at(0, 3) = 12.0f;
    candide.shapeUnits = {0.1f, 0.2f};
    candide.actionUnits = {0.3f, 0.4f, 0.5f};
    const Size<int> size{640, 480};
    const Landmarks built(face93(), candide, size);

    std::vector<Landmarks> sets;
    sets.push_back(built);
    sets.back().expressions.triggers = {"browsWereJustReturnedToNormal"};
    sets.back().isPerspectiveCandideSet = true;
    const glm::vec2* points = sets.back().points.data();
    LandmarksRecycler::keep(sets);
    EXPECT_TRUE(sets.empty());

    Landmarks reused = LandmarksRecycler::take();
    EXPECT_EQ(reused, Landmarks());
    EXPECT_EQ(reused.points.data(), points);
    reused.candideData = candide;
    reused.setPoints(face93(), size);
    EXPECT_EQ(reused, built);
    EXPECT_EQ(reused.points.data(), points);
}

}  // namespace
}  // namespace BV
