// The helpers the drawing handlers share: the main texture of a pass and the units of a
// visual under each visualisation view.

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "Src/Common/ExceptionBase.h"
#include "Src/Diorel/Infrastructure/MipPassCache.h"
#include "Src/Diorel/Primitives/Material.h"
#include "Src/Diorel/Primitives/Pass/Pass.h"
#include "Src/Diorel/Rendering/FlatContent.h"
#include "Src/Diorel/Rendering/FlatPass.h"
#include "Src/Diorel/SceneRendering/Visuals/AllShared.h"
#include "Src/Diorel/Text/Rendering/internal/TextVisualHandler.h"
#include "Src/Diorel/Primitives/TextureProvider.h"
#include "Src/Diorel/Resources/tests/TextureTestSupport.h"

namespace BV::Diorel::Rendering {
namespace {

using Primitives::BlendMode;
using Primitives::BlendState;
using Format = Graphics::INativeTexture::Format;

// The name mainTexture wins over baseTex, and the last of several equal main names is taken. With
// neither present the flag decides: when set, the result is the number of textures, meaning none
// was found; when clear, it is the index of the alphabetically smallest name, the first one among
// equals. So {"zeta", "alpha"} gives 2 with the flag and 1 without, and an empty list gives 0, its
// own size.
TEST(FindMainTextureParameter, PicksTheNamedMainTextureElseTheSmallestName) {
    struct Case {
        std::vector<std::string> names;
        bool log;
        std::size_t expected;
    };
    const Case cases[] = {
        {{}, true, 0},
        {{"baseTex", "mainTexture", "baseTex"}, true, 1},
        {{"mainTexture", "other", "mainTexture"}, false, 2},
        {{"baseTex", "zeta", "baseTex"}, true, 2},
        {{"zeta", "alpha"}, true, 2},
        {{"zeta", "alpha"}, false, 1},
        {{"ab", "a", "a"}, false, 1},
    };
    for (const Case& c : cases) {
        std::vector<FlatTexParam> textures(c.names.size());
        for (std::size_t i = 0; i < c.names.size(); ++i)
            textures[i].name = PooledString(c.names[i]);
        EXPECT_EQ(findMainTextureParameter(textures, c.log), c.expected)
            << ::testing::PrintToString(c.names) << " log " << c.log;
    }
}

// A texture of a given size, never loaded.
class SizedProvider final : public Resources::TextureProvider {
public:
    SizedProvider(std::uint32_t width, std::uint32_t height) : TextureProvider(nullptr) {
        // The size is set without loading anything, which is enough for the mip level view: it
        // chooses by width and height.
        initInternal(width, height, Format::RGBA8, 0, 0);
    }
    std::string_view getTypeName() const override { return "Provider.SizedProvider"; }
    void write(Serialization::ISerializationContext*) override {}
    void load(Resources::LoadHint) override {}
    void visit(Resources::IResourceProviderVisitor*) override {}
    void clear() override {}
    Graphics::INativeTexture* acquireInternal() override { return nullptr; }
    // Overriding this overload hides the base's others of the same name; the using declaration
    // below brings back the one the constructor calls.
    void initInternal() override {}
    using TextureProvider::initInternal;
};

class VisualRenderUnits : public ::testing::Test {
protected:
    // These are indices into the captured passes and must follow the order of the pass() calls in
    // the constructor. DEPTH_ONLY is the highest, so a larger id means a pass added later for the
    // frame.
    enum : std::uint16_t { NORMAL = 0, OPAQUE = 1, REPLACEMENT = 2, DEPTH_REPLACEMENT = 3, DEPTH_ONLY = 4 };

    // Builds two visuals: visual 0 has a material of two passes with textures and asks for
    // antialiasing, visual 1 has one pass that writes depth and no textures. The two remaining
    // passes are the replacements the views can substitute.
    VisualRenderUnits() {
        auto& src = content.getSrc();
        auto pass = [&](BlendMode blend, std::uint8_t count, std::uint8_t colorMask) {
            FlatPass p;
            p.blendState = BlendState::getPredefinedBlendState(blend);
            p.passCount = count;
            p.colorMask = colorMask;
            p.flags = FlatPass::DepthTest | FlatPass::DepthWrite;
            src.passes.push_back(p);
            // The table entry equals the pass's own index, so at the start every id leads straight
            // to its captured pass.
            content.getTmp().passTable.push_back(static_cast<std::uint16_t>(src.passes.size() - 1));
        };
        pass(BlendMode::Normal, 2, 0xF);  // a material of two passes...
        // The count stands on the material's first pass and the pass that continues it carries 0.
        // Visual 0 names just NORMAL below and is still drawn with NORMAL and OPAQUE.
        pass(BlendMode::Disabled, 0, 0xF);
        pass(BlendMode::Normal, 1, 0xF);
        // A colour mask of 0 writes no colour, which is what makes this pass and the next ones for
        // depth alone.
        pass(BlendMode::Disabled, 1, 0);
        pass(BlendMode::Disabled, 1, 0);  // a visual that only writes depth
        // The second slot is left without a provider, so the search for the largest texture has to
        // cope with an empty one.
        src.passes[NORMAL].textures.resize(2);
        src.passes[NORMAL].textures[0].provider = &small;
        src.passes[OPAQUE].textures.resize(1);
        src.passes[OPAQUE].textures[0].provider = &large;
        src.passes[OPAQUE].textures[0].sampler.mipmaps = true;
        FlatVisualSrc visual;
        visual.passIds = {FlatPassId(NORMAL)};
        visual.flags = FlatVisualSrc::NeedsAntialiasing;
        src.visuals.push_back(visual);
        visual.passIds = {FlatPassId(DEPTH_ONLY)};
        visual.flags = 0;
        src.visuals.push_back(visual);
        src.visualizationMode.materialPassA = FlatPassId(REPLACEMENT);
        src.visualizationMode.materialPassB = FlatPassId(DEPTH_REPLACEMENT);
        builder.units = &units;
        builder.sharedResources = &backend.resources;
    }

    // Returns the pass ids a visual is drawn with, in drawing order. Units are appended to the
    // list, so it is emptied first; changes made to the frame's passes and to the builder's flags
    // stay from call to call.
    std::vector<std::uint16_t> passesOf(std::uint16_t visual) {
        units.clear();
        addVisualRenderUnits(builder, content, FlatVisualId(visual), RenderUnit::VisualType::Generic);
        std::vector<std::uint16_t> passes;
        for (const RenderUnit& unit : units) {
            EXPECT_EQ(unit.visualId.index(), visual);
            passes.push_back(unit.passId.value);
        }
        return passes;
    }

    Testing::MemoryBackend backend;
    // Declared before content, so they outlive the passes that point at them.
    SizedProvider small{64, 32}, large{100, 300};
    FlatContent content;
    VisualizationRenderUnitListBuilder builder;
    std::vector<RenderUnit> units;
};

TEST_F(VisualRenderUnits, EachViewChoosesThePassesAVisualIsDrawnWith) {
    struct Case {
        const char* view;
        std::uint8_t meshMode, depthOnly, complexity;
        std::vector<std::uint16_t> visual0, visual1;
    };
    const std::unordered_map<BV::uid, float> table;
    // The rows fix the precedence. Mesh mode 2 replaces everything, even with the other views on,
    // and draws a single pass where visual 0 had two. Depth-only mode swaps the pass of the visual
    // that writes no colour and leaves visual 0 alone; it also goes ahead of complexity.
    // Complexity keeps the pass ids and changes their blending instead.
    const Case cases[] = {
        {"none", 0, 0, 0, {NORMAL, OPAQUE}, {DEPTH_ONLY}},
        {"replacement", 2, 1, 1, {REPLACEMENT}, {REPLACEMENT}},
        {"depth-only substitution", 0, 1, 0, {NORMAL, OPAQUE}, {DEPTH_REPLACEMENT}},
        {"depth-only before complexity", 0, 1, 1, {NORMAL, OPAQUE}, {DEPTH_REPLACEMENT}},
        {"complexity", 0, 0, 1, {NORMAL, OPAQUE}, {DEPTH_ONLY}},
    };
    for (const Case& c : cases) {
        auto& mode = content.getSrc().visualizationMode;
        mode.meshMode = c.meshMode;
        mode.depthOnlyMode = c.depthOnly;
        mode.shaderComplexity = c.complexity;
        // The table is empty but not null: a pass without an entry is accepted, while a null table
        // throws, as the next test shows.
        mode.complexityMap = &table;
        EXPECT_EQ(passesOf(0), c.visual0) << c.view;
        EXPECT_EQ(passesOf(1), c.visual1) << c.view;
    }
    // The last call was for visual 1, which does not ask for antialiasing, so the flag must stay
    // up once a visual has raised it.
    EXPECT_TRUE(builder.requiresAntialiasing) << "the visual's antialiasing request reaches the builder";
}

TEST_F(VisualRenderUnits, ComplexityDrawsBlendedPassesAdditivelyForTheFrameOnly) {
    const std::unordered_map<BV::uid, float> table;
    auto& mode = content.getSrc().visualizationMode;
    mode.shaderComplexity = 1;
    mode.complexityMap = &table;
    // Called for its effect on the frame's passes; the returned ids are not needed.
    passesOf(0);
    EXPECT_EQ(content.getPass(FlatPassId(NORMAL)).blendState.blendMode, BlendMode::Add);
    // A pass that does not blend keeps its state, so just NORMAL changes to additive.
    EXPECT_EQ(content.getPass(FlatPassId(OPAQUE)).blendState.blendMode, BlendMode::Disabled);
    EXPECT_EQ(content.getSrc().passes[NORMAL].blendState.blendMode, BlendMode::Normal) << "the captured pass stands";

    mode.complexityMap = nullptr;
    try {
        passesOf(0);
        ADD_FAILURE() << "no complexity table";
    } catch (const BV::Exception& e) {
        // Searches within the message, so text around it does not matter.
        EXPECT_NE(std::string(e.what()).find("Shader analyzer complexity map should not be null"), std::string::npos);
    }
}

TEST_F(VisualRenderUnits, MipLevelViewDrawsTheLargestTextureWithItsSizesMaterial) {
    content.getSrc().visualizationMode.meshMode = 1;
    const std::vector<std::uint16_t> passes = passesOf(0);
    // One unit comes back although the visual has two passes. The largest texture is sought across
    // both: 100 x 300 from the second beats 64 x 32 from the first.
    ASSERT_EQ(passes.size(), 1u);
    EXPECT_GT(passes[0], DEPTH_ONLY) << "a pass of the cache's material, flattened for the frame";
    // The key is width, height and whether the sampler uses mipmaps. A material is made for the
    // chosen size and none for the smaller texture.
    EXPECT_TRUE(backend.resources.mipPassCache().contains({100, 300, true}));
    EXPECT_FALSE(backend.resources.mipPassCache().contains({64, 32, false}));
    EXPECT_EQ(content.getPass(FlatPassId(passes[0])).pass->getName(), "mipmap_pass_100x300");

    EXPECT_TRUE(passesOf(1).empty()) << "a visual without textures adds nothing";
}

// The text handler has two entries, one for plain units and one for the visualisation views. Both
// must follow the view, so mesh mode 2 has to give one replacement unit per visual through either.
TEST_F(VisualRenderUnits, TextVisualsTakeTheViewsToo) {
    constexpr VisualHandler text = TextVisualHandler::handler();
    content.getSrc().visualizationMode.meshMode = 2;
    const FlatVisualId ids[] = {FlatVisualId(0), FlatVisualId(1)};
    ASSERT_NE(text.addUnits, nullptr);
    ASSERT_NE(text.addVisualizationUnits, nullptr);
    for (bool visualization : {false, true}) {
        SCOPED_TRACE(visualization ? "visualization entry" : "units entry");
        // Both entries append to the same list, so without this the second round would count four
        // units.
        units.clear();
        if (visualization)
            text.addVisualizationUnits(content, std::span<const FlatVisualId>(ids), builder);
        else
            text.addUnits(content, std::span<const FlatVisualId>(ids), builder);
        ASSERT_EQ(units.size(), 2u);
        EXPECT_EQ(units[0].passId.value, REPLACEMENT);
        EXPECT_EQ(units[1].passId.value, REPLACEMENT);
    }
}

}  // namespace
}  // namespace BV::Diorel::Rendering
