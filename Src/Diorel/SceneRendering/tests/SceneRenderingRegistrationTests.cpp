// What the package's registration puts into the renderer of a program that links it: a record
// for every visual kind of the scene's own, and a full set of rendering plug-ins in every
// batcher, each reached the way the renderer reaches it (by kind).

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "Src/Diorel/Rendering/FlatScene.h"
#include "Src/Diorel/Rendering/RenderUnitsBatcher.h"
#include "Src/Diorel/SceneRendering/Plugins/FaceStretchRenderingPlugin.h"
#include "Src/Diorel/SceneRendering/Plugins/HairRenderingPlugin.h"
#include "Src/Diorel/SceneRendering/Plugins/ImageRenderingPlugin.h"
#include "Src/Diorel/SceneRendering/Plugins/LiquifyRenderingPlugin.h"
#include "Src/Diorel/SceneRendering/Plugins/ScenePlugins.h"

using namespace BV::Diorel::Rendering;

namespace {

TEST(SceneRenderingRegistration, EveryKindButTheTextPackagesHasAHandler) {
    for (std::uint8_t i = 0; i < VISUAL_HANDLER_TYPE_COUNT; ++i) {
        const auto type = static_cast<VisualHandlerType>(i);
        if (type == VisualHandlerType::Text || type == VisualHandlerType::Label)
            continue;
        SCOPED_TRACE(static_cast<int>(i));
        EXPECT_NE(kVisualHandlers[i].addUnits, nullptr);
    }
    // The text package fills its own two; this one leaves them to it.
    EXPECT_EQ(kVisualHandlers[static_cast<std::size_t>(VisualHandlerType::Text)].addUnits, nullptr);
    // Kinds with steps of their own beyond adding units.
    EXPECT_NE(kVisualHandlers[static_cast<std::size_t>(VisualHandlerType::ParticlesVisual)].customRenderVisuals,
              nullptr);
    EXPECT_NE(kVisualHandlers[static_cast<std::size_t>(VisualHandlerType::BaseMeshVisual)].checkVisibilities, nullptr);
    EXPECT_NE(kVisualHandlers[static_cast<std::size_t>(VisualHandlerType::PostEffectVisual)].createResTable, nullptr);
}

TEST(SceneRenderingRegistration, EachBatcherHasItsOwnPluginOfEveryKind) {
    RenderUnitsBatcher first;
    RenderUnitsBatcher second;
    std::set<const IRendererPlugin*> seen;
    for (std::size_t i = 0; i < RENDERER_PLUGIN_KIND_COUNT; ++i) {
        const auto kind = static_cast<RendererPluginKind>(i);
        seen.insert(first.getPlugin(kind));
        seen.insert(second.getPlugin(kind));
    }
    EXPECT_EQ(seen.size(), 2 * RENDERER_PLUGIN_KIND_COUNT) << "no kind falls back to the base, none is shared";
    EXPECT_NE(faceStretchPlugin(first), nullptr);
    EXPECT_NE(hairPlugin(first), nullptr);
    EXPECT_NE(imagePlugin(first), nullptr);
}

TEST(SceneRenderingRegistration, ASwappedImagePluginDrawsAndTheOldOneComesBack) {
    RenderUnitsBatcher batcher;
    ImageRenderingPlugin* before = imagePlugin(batcher);
    ASSERT_NE(before, nullptr);
    auto replacement = std::make_unique<ImageRenderingPlugin>(true);
    ImageRenderingPlugin* made = replacement.get();
    auto replaced = setImagePlugin(batcher, std::move(replacement));
    EXPECT_EQ(replaced.get(), before);
    EXPECT_EQ(imagePlugin(batcher), made);
    EXPECT_EQ(batcher.getPlugin(RendererPluginKind::Image), made);
}

// The face-stretch plug-in's pool slot, which its end of a frame advances.
struct FaceStretchSlot : FaceStretchRenderingPlugin {
    int slot() const { return poolSlot; }
};

// A liquify plug-in noting the end of a frame under its kind's name, with the slot the
// face-stretch plug-in is on at that moment.
struct LiquifyEndNoter : LiquifyRenderingPlugin {
    LiquifyEndNoter(std::vector<std::string>& log, std::string name, const FaceStretchSlot& faceStretch)
        : log(log), name(std::move(name)), faceStretch(faceStretch) {}
    void endFrame() override {
        LiquifyRenderingPlugin::endFrame();
        log.push_back(name + " " + std::to_string(faceStretch.slot()));
    }
    std::vector<std::string>& log;
    std::string name;
    const FaceStretchSlot& faceStretch;
};

TEST(SceneRenderingRegistration, TheFramesEndReachesTheLiquifyKindsThenTheFaceStretchOne) {
    using Kind = RendererPluginKind;
    RenderUnitsBatcher batcher;
    std::vector<std::string> log;
    auto faceStretch = std::make_unique<FaceStretchSlot>();
    const FaceStretchSlot& slot = *faceStretch;
    batcher.setPlugin(Kind::FaceStretch, std::move(faceStretch));
    for (const auto& [kind, name] : {std::pair{Kind::Liquify, "liquify"}, std::pair{Kind::LegacyLiquify, "legacy"},
                                     std::pair{Kind::FaceStretchLiquify, "faceStretchLiquify"},
                                     std::pair{Kind::LiquifyFaceStretch, "liquifyFaceStretch"}})
        batcher.setPlugin(kind, std::make_unique<LiquifyEndNoter>(log, name, slot));
    batcher.endFrame();
    EXPECT_EQ(log, (std::vector<std::string>{"liquify 0", "faceStretchLiquify 0", "liquifyFaceStretch 0", "legacy 0"}));
    EXPECT_EQ(slot.slot(), 1);
    log.clear();
    batcher.endFrame();
    batcher.endFrame();
    EXPECT_EQ(log.back(), "legacy 2");
    EXPECT_EQ(slot.slot(), 0) << "three frames bring the pool back to its first slot";
}

}  // namespace
