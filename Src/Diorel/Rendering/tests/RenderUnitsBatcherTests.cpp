// How the batcher groups one camera's sorted units for the rendering plug-ins.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Src/Diorel/Rendering/FlatContent.h"
#include "Src/Diorel/Rendering/RenderUnit.h"
#include "Src/Diorel/Rendering/RenderUnitsBatcher.h"

using namespace BV::Diorel::Rendering;
using Type = RenderUnit::VisualType;

namespace {

// Cases may leave out the trailing fields: {Type::Image, 1, 3, 2} is an image of order 1, pass 3,
// camera 2, while {Type::FaceStretch, 1} gets pass 0 and camera 0.
struct Spec {
    Type type;
    std::int32_t renderOrder;
    std::uint16_t pass = 0;    // the visual's one material pass
    std::uint16_t camera = 0;  // cameras 0 and 1 on layer 1, camera 2 on layer 2
};

// Batches the units and describes the result: one group per drawn unit, "<plug-in>:<members>",
// members by their index; ordinary units by their index alone.
class Batch {
public:
    // Fills the captured scene and a matching unit list, then batches at once, so a constructed
    // Batch is ready for describe(). Visual i and unit i both come from specs[i], which is why a
    // printed id can be read as a position in the case's list.
    Batch(std::int32_t version, std::uint8_t strategy, const std::vector<Spec>& specs) {
        auto& src = content.getSrc();
        src.constants.exporterCoreVersion = version;
        src.constants.faceStretchBatchingStrategy = strategy;
        src.cameras.resize(3);
        src.cameras[0].renderLayer = src.cameras[1].renderLayer = 1;
        src.cameras[2].renderLayer = 2;
        for (std::size_t i = 0; i < specs.size(); ++i) {
            FlatVisualSrc visual;
            visual.renderOrder = specs[i].renderOrder;
            visual.passIds = {FlatPassId(specs[i].pass)};
            src.visuals.push_back(visual);
            units.emplace_back(FlatVisualId(static_cast<std::uint16_t>(i)), FlatPassId(specs[i].pass),
                               specs[i].renderOrder, 0, 0.0f, false, FlatCameraId(specs[i].camera), specs[i].type, true,
                               true);
        }
        // Addresses are taken in a second loop because emplace_back may move the units while the
        // vector grows, which would leave earlier pointers dangling.
        for (auto& unit : units)
            pointers.push_back(&unit);
        batcher.process(content, pointers);
    }

    // Walks the list in order and reads what process() left in the units. For stretch, mesh,
    // stretch joined at version 75, unit 0 prints its members as "stretch:02", unit 1 prints "1",
    // and unit 2 is skipped as merged, giving "stretch:02 1".
    std::string describe() const {
        std::string out;
        for (const RenderUnit* unit : pointers) {
            // A merged unit is already printed as a member of its container; without the skip it
            // would appear twice.
            if (unit->mergedIntoBatch)
                continue;
            if (!out.empty())
                out += ' ';
            if (!unit->rendererPlugin) {
                out += std::to_string(unit->visualId.value);
                continue;
            }
            out += nameOf(unit->rendererPlugin) + ":";
            // A plug-in unit with no member list stands for itself and still has its own id, as in
            // the hair case. A container has lost its id, so there the members supply the numbers.
            if (unit->batched.empty())
                out += std::to_string(unit->visualId.value);
            // Members are joined without a separator, which stays readable only while a case has
            // at most ten units.
            for (const RenderUnit& member : unit->batched)
                out += std::to_string(member.visualId.value);
        }
        return out;
    }

    // Plug-ins are told apart by address, so a name is found only for those owned by this batcher.
    // The "?" fallback equals no expected text and makes a case fail visibly.
    std::string nameOf(const IRendererPlugin* plugin) const {
        if (plugin == batcher.getPlugin(RendererPluginKind::FaceStretch))
            return "stretch";
        if (plugin == batcher.getPlugin(RendererPluginKind::Liquify))
            return "liquify";
        if (plugin == batcher.getPlugin(RendererPluginKind::LegacyLiquify))
            return "legacy";
        if (plugin == batcher.getPlugin(RendererPluginKind::FaceStretchLiquify))
            return "stretch+liquify";
        if (plugin == batcher.getPlugin(RendererPluginKind::LiquifyFaceStretch))
            return "liquify+stretch";
        if (plugin == batcher.getPlugin(RendererPluginKind::Hair))
            return "hair";
        if (plugin == batcher.getPlugin(RendererPluginKind::Image))
            return "image";
        return "?";
    }

    FlatContent content;
    // pointers holds addresses into this vector, so it must not grow or be reordered after
    // construction.
    std::vector<RenderUnit> units;
    std::vector<RenderUnit*> pointers;
    RenderUnitsBatcher batcher;
};

}  // namespace

TEST(RenderUnitsBatcher, GroupsByTypeOrderStrategyAndVersion) {
    constexpr std::uint8_t EQUAL = 0, NON_EQUAL = 1, UNIFY = 2;
    // The digit in each name is the render order, not an index.
    const Spec stretch1{Type::FaceStretch, 1}, stretch2{Type::FaceStretch, 2}, mesh1{Type::Generic, 1},
        mesh2{Type::Generic, 2}, liquify1{Type::Liquify, 1}, liquify2{Type::Liquify, 2};
    struct Case {
        const char* name;
        std::int32_t version;
        std::uint8_t strategy;
        std::vector<Spec> units;
        std::string expected;
    };
    // Versions 74, 75 and 76 sit on both sides of two thresholds: joining stretches of any order
    // starts at 75, liquify's own plug-in and the combined ones at 76. With equal orders required,
    // a mesh of order 1 between two stretches is stepped over, but one of order 2 stops the search
    // before the second stretch.
    const std::vector<Case> cases = {
        {"a lone face stretch", 80, EQUAL, {stretch1}, "stretch:0"},
        {"any order at 75", 75, NON_EQUAL, {stretch1, mesh1, stretch2}, "stretch:02 1"},
        {"not at 74", 74, NON_EQUAL, {stretch1, mesh1, stretch2}, "stretch:0 1 stretch:2"},
        {"equal orders only", 75, EQUAL, {stretch1, mesh1, stretch2}, "stretch:0 1 stretch:2"},
        {"unify behaves as equal", 75, UNIFY, {stretch1, mesh1, stretch2}, "stretch:0 1 stretch:2"},
        {"equal orders join across others", 80, EQUAL, {stretch1, mesh1, stretch1}, "stretch:02 1"},
        {"another order ends the walk", 80, EQUAL, {stretch1, mesh2, stretch1}, "stretch:0 1 stretch:2"},
        {"legacy liquify at 75", 75, EQUAL, {liquify1, liquify1}, "legacy:01"},
        {"liquify at 76", 76, EQUAL, {liquify1}, "liquify:0"},
        {"stretch then liquify at 76", 76, EQUAL, {stretch1, liquify2}, "stretch+liquify:01"},
        {"never combined at 75", 75, EQUAL, {stretch1, liquify2}, "stretch:0 legacy:1"},
        {"liquify then stretch", 76, EQUAL, {liquify1, stretch2}, "liquify+stretch:01"},
        {"a mesh between", 76, EQUAL, {liquify1, mesh1, stretch2}, "liquify:0 1 stretch:2"},
        {"hair keeps its ids", 80, EQUAL, {{Type::Hair, 1}, mesh1}, "hair:0 1"},
        {"images of one order and materials", 80, EQUAL, {{Type::Image, 1, 3}, {Type::Image, 1, 3}}, "image:01"},
        {"other materials", 80, EQUAL, {{Type::Image, 1, 3}, {Type::Image, 1, 4}}, "image:0 image:1"},
        {"other order", 80, EQUAL, {{Type::Image, 1, 3}, {Type::Image, 2, 3}}, "image:0 image:1"},
        {"other camera layer", 80, EQUAL, {{Type::Image, 1, 3, 0}, {Type::Image, 1, 3, 2}}, "image:0 image:1"},
        {"same layer, other camera", 80, EQUAL, {{Type::Image, 1, 3, 0}, {Type::Image, 1, 3, 1}}, "image:01"},
    };
    for (const Case& c : cases) {
        Batch batch(c.version, c.strategy, c.units);
        EXPECT_EQ(batch.describe(), c.expected) << c.name;
    }
}

TEST(RenderUnitsBatcher, ContainersHoldCopiesAndLoseTheirIds) {
    Batch batch(80, 0, {{Type::Image, 1, 3}, {Type::Image, 1, 3}, {Type::Generic, 1}});
    // The first unit of the group is turned into the container in place, so it keeps its position
    // in the list.
    const RenderUnit& container = batch.units[0];
    EXPECT_TRUE(container.visualId.isNone());
    EXPECT_TRUE(container.passId.isNone());
    ASSERT_EQ(container.batched.size(), 2u);
    // The copies inside the container keep their ids even though the container's own were cleared.
    EXPECT_EQ(container.batched[1].visualId.value, 1u);
    EXPECT_TRUE(batch.units[1].mergedIntoBatch);
    EXPECT_FALSE(batch.units[2].mergedIntoBatch);
    EXPECT_EQ(batch.pointers.size(), 3u) << "the list itself is never shortened";
}
