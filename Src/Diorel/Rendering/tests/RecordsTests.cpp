// The render-order merge of a unit list and the replay records of flat passes.

#include "Src/Diorel/Primitives/Pass/Parameter.h"
#include "Src/Diorel/Primitives/Pass/Pass.h"
#include "Src/Diorel/Rendering/FlatPass.h"
#include "Src/Diorel/Rendering/internal/FlatReplay.h"
#include "Src/Diorel/Rendering/FlatScene.h"
#include "Src/Diorel/Rendering/internal/RenderOrderMerge.h"

#include <gtest/gtest.h>

#include <glm/mat2x2.hpp>

#include <cstdint>
#include <string>
#include <vector>

namespace {

using namespace BV::Diorel;
using namespace BV::Diorel::Rendering;
using BV::PooledString;

// Checks render-order merging and the flat pass and camera records on plain values, without
// drawing anything. The units and orders helpers turn pairs of render order and internal order
// into render units and back, so a whole list can be compared at once. For the replay records,
// assign first copies a live object into the record, and bindResources then fills another object
// from it. A pass bound this way points into the record, so the record has to outlive it.
std::vector<RenderUnit> units(std::initializer_list<std::pair<int, int>> orders) {
    std::vector<RenderUnit> list;
    // Everything but the two orders is the same in each unit, so a difference in the result can
    // only come from them.
    for (auto [order, internal] : orders)
        list.emplace_back(FlatVisualId(0), FlatPassId(0), order, internal, 0.0f, false, FlatCameraId(0),
                          RenderUnit::VisualType::Generic, true, true);
    return list;
}

std::vector<std::pair<int, int>> orders(const std::vector<RenderUnit>& list) {
    std::vector<std::pair<int, int>> out;
    for (const RenderUnit& unit : list)
        out.emplace_back(unit.renderOrder, unit.internalRenderOrder);
    return out;
}

TEST(RenderOrderMerge, UnitsSortAsOneGroupAndGetTheirOwnOrderBack) {
    auto list = units({{5, 0}, {2, 1}, {9, 2}});
    mergeRenderOrders(list);
    // The first unit's order, 5, becomes the render order of the whole group, and each unit's own
    // order moves to the internal place: {2, 1} turns into {5, 2}.
    EXPECT_EQ(orders(list), (std::vector<std::pair<int, int>>{{5, 5}, {5, 2}, {5, 9}}));
    // Restoring swaps the two values, so {5, 2} becomes {2, 5}. The internal order now holds the
    // group's 5, and the 1 from the start can't be recovered.
    restoreRenderOrders(list);
    // The internal orders from before the merge are gone.
    EXPECT_EQ(orders(list), (std::vector<std::pair<int, int>>{{5, 5}, {2, 5}, {9, 5}}));
    std::vector<RenderUnit> empty;
    mergeRenderOrders(empty);
    restoreRenderOrders(empty);
    EXPECT_TRUE(empty.empty());
}

TEST(FlatPass, AssignCopiesEachDepthFlagToItsOwnBit) {
    struct Row {
        bool depthTest, depthWrite, twoSided;
    };
    // The rows hold all four combinations of depth test and depth write, so exchanging the two
    // bits would fail in the rows where they differ.
    for (const Row row :
         {Row{false, false, false}, Row{true, false, false}, Row{false, true, true}, Row{true, true, false}}) {
        Primitives::Pass source(nullptr, "shaders/a.glsl", false);
        source.setDepthTest(row.depthTest);
        source.setDepthWrite(row.depthWrite);
        source.setTwoSided(row.twoSided);
        FlatPass pass;
        // Bits 4 to 7 belong to the renderer and survive the copy; the state bits do not.
        pass.flags = 0xF0 | FlatPass::DepthTest | FlatPass::DepthWrite | FlatPass::TwoSided | FlatPass::Broken;
        pass.assign(source);
        // Broken was set before the call and is missing here, so assign has to clear it. For the
        // second row the result is 0xF0 with DepthTest alone.
        const std::uint8_t expected = 0xF0 | (row.depthTest ? FlatPass::DepthTest : 0) |
                                      (row.depthWrite ? FlatPass::DepthWrite : 0) |
                                      (row.twoSided ? FlatPass::TwoSided : 0);
        EXPECT_EQ(pass.flags, expected) << "test " << row.depthTest << " write " << row.depthWrite;
        EXPECT_NE(pass.toString().find(std::string(" usesDepth=") + (row.depthTest ? "1" : "0") +
                                       " usesDepthWrite=" + (row.depthWrite ? "1" : "0")),
                  std::string::npos)
            << pass.toString();
    }
}

TEST(FlatPass, SettersCreateAMissingParameterOfTheirKindAndLeaveOneOfAnotherKind) {
    Primitives::Pass::ParameterMap parameters;
    FlatPass pass;
    // The pass holds just a pointer to the map, so its setters change this local map, which must
    // outlive their use.
    pass.parameters = &parameters;
    // A quarter turn about z. It is not symmetric, so swapping rows and columns on the way would
    // show.
    const glm::mat3 turn(0, 1, 0, -1, 0, 0, 0, 0, 1);
    pass.setMat3Parameter(PooledString("m"), turn);
    pass.setVec4Parameter(PooledString("v"), glm::vec4(1, 2, 3, 4));
    pass.setVec2Parameter(PooledString("w"), glm::vec2(5, 6));
    EXPECT_EQ(parameters.at(PooledString("m"))->getType(), Primitives::DataType::Matrix3);
    EXPECT_EQ(parameters.at(PooledString("m"))->getValue<glm::mat3>(), turn);
    EXPECT_EQ(parameters.at(PooledString("v"))->getType(), Primitives::DataType::Vec4f);
    EXPECT_EQ(parameters.at(PooledString("w"))->getValue<glm::vec2>(), glm::vec2(5, 6));
    // Overwritten with its own kind, left alone with another.
    pass.setVec4Parameter(PooledString("v"), glm::vec4(7));
    // The entry v holds a Vec4f, so the matrix is dropped without an error and the sevens stay.
    pass.setMat3Parameter(PooledString("v"), turn);
    EXPECT_EQ(parameters.at(PooledString("v"))->getValue<glm::vec4>(), glm::vec4(7));
    EXPECT_EQ(Primitives::Parameter::createVec4(PooledString("c"), glm::vec4(2))->getValue<glm::vec4>(), glm::vec4(2));
}

TEST(FlatCameraSrc, TextGivesEachFieldInOrderAndAnEmptyNameWithoutOne) {
    FlatCameraSrc camera;
    camera.flags = FlatCameraSrc::EnabledInHierarchy | FlatCameraSrc::EnableClearDepth;
    camera.config.fov = 0.5f;
    camera.config.aspect = 1.5f;
    // The text prints this option as a number under enableClearColor, unlike the two flags, which
    // print as 0 or 1.
    camera.clearColorOption = 3;
    EXPECT_EQ(camera.toString(),
              "Camera '': isEnabledInHierarchy=1 fov=0.500000 aspect=1.500000 "
              "enableClearColor=3 enableClearDepth=1");
    const std::string name = "Main";
    // The name is a pointer to a string owned elsewhere; while it is null, the text shows empty
    // quotes.
    camera.name = &name;
    camera.flags = 0;
    // Forty characters end inside the word fov, so this compares the name and the first flag and
    // leaves out the numbers.
    EXPECT_EQ(camera.toString().substr(0, 40), "Camera 'Main': isEnabledInHierarchy=0 fo");
}

TEST(FlatPassReplay, ValuesRoundTripAndTexturesBindAsNamesOnly) {
    Primitives::Pass::ParameterMap parameters;
    // All four entries differ, so a transposed or shortened copy can't pass the comparison below.
    const glm::mat2 rotation(0.0f, 1.0f, -1.0f, 0.5f);
    parameters.emplace(PooledString("tint"),
                       std::make_shared<Primitives::Parameter>(PooledString("tint"), glm::vec4(1, 2, 3, 4)));
    parameters.emplace(PooledString("rotation"),
                       std::make_shared<Primitives::Parameter>(PooledString("rotation"), rotation));
    parameters.emplace(PooledString("enabled"), std::make_shared<Primitives::Parameter>(PooledString("enabled"), true));
    // This parameter has a texture type but no texture, and it still counts as one of the four
    // entries.
    parameters.emplace(PooledString("mainTexture"), std::make_shared<Primitives::Parameter>(
                                                        PooledString("mainTexture"), Primitives::DataType::Texture2D));
    Primitives::Pass::DefineSet defines{PooledString("A_DEFINE")};
    FlatPass pass;
    pass.parameters = &parameters;
    pass.defines = &defines;

    FlatPassReplay record;
    // A record used before keeps exactly as many entries as the pass has now.
    record.params.resize(9);
    BV::Diorel::ReplayResourceRegistry registry;
    record.assign(pass, nullptr, registry);
    // The nine entries from before shrink to four; any left over would come back as extra
    // parameters when the record is bound.
    ASSERT_EQ(record.params.size(), 4u);
    ASSERT_EQ(record.defines.size(), 1u);
    EXPECT_EQ(record.defines[0].name, "A_DEFINE");

    FlatPass bound;
    BV::Diorel::ReplayResourceLoader loader;
    record.bindResources(loader, bound);
    // The bound pass borrows the record's own map rather than getting a copy.
    ASSERT_EQ(bound.parameters, &record.boundParameters);
    ASSERT_EQ(bound.parameters->size(), 4u);
    const auto& tint = bound.parameters->at(PooledString("tint"));
    ASSERT_TRUE(tint);
    EXPECT_EQ(tint->getValue<glm::vec4>(), glm::vec4(1, 2, 3, 4));
    const auto& boundRotation = bound.parameters->at(PooledString("rotation"));
    ASSERT_TRUE(boundRotation);
    EXPECT_EQ(boundRotation->getType(), Primitives::DataType::Matrix2);
    EXPECT_EQ(boundRotation->getValue<glm::mat2>(), rotation);
    EXPECT_TRUE(bound.parameters->at(PooledString("enabled"))->getValue<bool>());
    // The name is present but its pointer is null, so code that walks a replayed map must test
    // each entry before using it.
    EXPECT_EQ(bound.parameters->at(PooledString("mainTexture")), nullptr);
    EXPECT_EQ(*bound.defines, defines);

    // Binding a record without defines leaves the pass on an empty set.
    FlatPassReplay none;
    // The same pass is bound again, so the define from the first record has to be replaced, not
    // kept.
    none.bindResources(loader, bound);
    ASSERT_NE(bound.defines, nullptr);
    EXPECT_TRUE(bound.defines->empty());
}

TEST(FlatUseRenderingReplay, UsersOfRenderingAreNeverReplayed) {
    FlatUseRenderingReplay record;
    BV::Diorel::ReplayResourceRegistry registry;
    // The cast address only serves as a value that is not null. It points to no real IUseRendering
    // and must never be called through.
    record.assign(FlatUseRendering{reinterpret_cast<IUseRendering*>(&record)}, registry);
    EXPECT_EQ(record.uid, BV::Diorel::NO_REPLAY_UID);
    FlatUseRendering out{reinterpret_cast<IUseRendering*>(&record)};
    BV::Diorel::ReplayResourceLoader loader;
    record.bindResources(loader, out);
    // Binding overwrites the pointer that out held before, so a stale user can't survive a replay.
    EXPECT_EQ(out.useRendering, nullptr);
}

}  // namespace
