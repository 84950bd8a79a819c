/*
 * Adds the render units of one mesh visual, swapping or altering its passes when the frame asks
 * for a visualisation view. addMeshVisualUnits picks one view in a fixed order: replacement
 * material, mip level, depth only, shader complexity, and otherwise the visual's own passes.
 * Whatever it picks goes to the builder as a list of first-pass ids, one per material. The
 * complexity view edits passes in the frame's pass table, while replacement and depth-only hand
 * over other ids and leave the visual's passes untouched.
 */
#include "Src/Diorel/Rendering/RenderUnit.h"

#include <algorithm>
#include <cstdint>
#include <span>

#include "Src/Common/ExceptionBase.h"
#include "Src/Common/PooledString.h"
#include "Src/Diorel/Infrastructure/MipPassCache.h"
#include "Src/Diorel/Infrastructure/SharedResources.h"
#include "Src/Diorel/Primitives/BlendState/BlendState.h"
#include "Src/Diorel/Primitives/Material.h"
#include "Src/Diorel/Primitives/TextureProvider.h"
#include "Src/Diorel/Rendering/FlatContent.h"
#include "Src/Diorel/Rendering/FlatPass.h"
#include "Src/Diorel/Rendering/FlatScene.h"

namespace BV::Diorel::Rendering {

namespace {
// Values of meshMode; with any other value, the depth-only and complexity switches decide.
constexpr std::uint8_t VISUALIZE_REPLACEMENT = 2;
constexpr std::uint8_t VISUALIZE_MIP_LEVEL = 1;

// Every pass of every material of the visual, as ids of the frame's pass table.
template <typename Each>
void forEachPass(const FlatContent& content, std::span<const FlatPassId> materials, Each&& each) {
    // An entry names a material's first pass, and the rest follow it in the table: first index 5
    // with passCount 3 visits 5, 6 and 7. An entry of none is a material without passes and is
    // skipped.
    for (FlatPassId first : materials) {
        if (first.isNone())
            continue;
        const std::uint8_t count = content.getPass(first).passCount;
        for (std::uint8_t k = 0; k < count; ++k)
            each(FlatPassId(first.index() + k));
    }
}

// A visual that only writes depth: one material of one pass, colour off, depth writes on.
bool writesDepthOnly(const FlatContent& content, std::span<const FlatPassId> materials) {
    // The none test must come before getPass, which needs a real id.
    if (materials.size() != 1 || materials[0].isNone())
        return false;
    const FlatPass& pass = content.getPass(materials[0]);
    // The low four bits are the colour channels, so a zero there means no colour is written.
    return pass.passCount == 1 && (pass.colorMask & 0xF) == 0 && (pass.flags & FlatPass::DepthWrite);
}

// One unit drawing the visual's largest texture with the mip statistics material of its size.
void addMipLevelUnit(RenderUnitListBuilder& builder, FlatContent& content, FlatVisualId visual,
                     RenderUnit::VisualType type, Infrastructure::SharedResources* resources) {
    // at() throws for an id outside the table.
    const FlatVisualSrc& record = content.getSrc().visuals.at(visual.index());
    std::uint32_t bestSide = 0, bestWidth = 0, bestHeight = 0;
    bool found = false, mipmaps = false;
    forEachPass(content, record.passIds, [&](FlatPassId id) {
        for (const FlatTexParam& texture : content.getWritablePass(id).textures) {
            if (!texture.provider)
                continue;
            const std::uint32_t width = texture.provider->getWidth(), height = texture.provider->getHeight();
            const std::uint32_t side = std::max(width, height);
            // The longer side decides, and on a tie the first texture stays: 512x256 followed by
            // 256x512 keeps 512x256. Testing found first lets even a texture of size 0 become the
            // first candidate.
            if (found && side <= bestSide)
                continue;
            found = true;
            bestSide = side;
            bestWidth = width;
            bestHeight = height;
            // The mipmap setting must come from the same texture as the size, since all three form
            // the cache key.
            mipmaps = texture.sampler.mipmaps;
        }
    });
    // A visual without a texture, or a frame without shared resources, gets no unit, so it is
    // missing from this view.
    if (!found || !resources)
        return;
    const auto& material = resources->mipPassCache().get({bestWidth, bestHeight, mipmaps});
    // Without a material the id stays none, and the builder still receives a list of one entry.
    const FlatPassId passes = material ? content.findOrAddMaterialPasses(*material) : FlatPassId{};
    builder.addRenderUnitsForMaterials(content, visual, type, true, std::span<const FlatPassId>(&passes, 1));
}
}  // namespace

void addMeshVisualUnits(RenderUnitListBuilder& builder, FlatContent& content, FlatVisualId visual,
                        RenderUnit::VisualType type, Infrastructure::SharedResources* resources) {
    const FlatVisualSrc& record = content.getSrc().visuals.at(visual.index());
    // Noted before the view is chosen, so the request reaches the builder in every view, even when
    // no unit follows.
    if (record.flags & FlatVisualSrc::NeedsAntialiasing)
        builder.requiresAntialiasing = true;
    const FlatVisualizationMode& mode = content.getSrc().visualizationMode;
    std::span<const FlatPassId> passes = record.passIds;
    if (mode.meshMode == VISUALIZE_REPLACEMENT) {
        // The span points at the id stored in the mode itself, so nothing is copied and the
        // content must outlive the call.
        passes = std::span<const FlatPassId>(&mode.materialPassA, 1);
    } else if (mode.meshMode == VISUALIZE_MIP_LEVEL) {
        // This view adds its own unit, so returning here keeps the visual from being added a
        // second time.
        addMipLevelUnit(builder, content, visual, type, resources);
        // In depth-only mode, a visual that also writes colour fails the next test and can still
        // get the complexity view.
        return;
    } else if (mode.depthOnlyMode && writesDepthOnly(content, passes)) {
        passes = std::span<const FlatPassId>(&mode.materialPassB, 1);
    } else if (mode.shaderComplexity) {
        if (!mode.complexityMap)
            fail("Shader analyzer complexity map should not be null");
        // The analyzer's define and value names enter the pool on the first complexity frame,
        // so the analyzer's shaders find them without pooling them again per frame.
        static const PooledString ANALYZER_DEFINE("vl_ShaderComplexityAnalyzer");
        static const PooledString COMPLEXITY_VALUE("shaderComplexityValue");
        // Overdraw adds up: every blended pass draws additively; a pass without blending
        // keeps its state.
        forEachPass(content, passes, [&](FlatPassId id) {
            // The change stays in the pass table after this call. Reaching the same pass again
            // through another visual does no harm, because an additive pass becomes additive
            // again.
            FlatPass& pass = content.getWritablePass(id);
            if (pass.blendState.blendMode != Primitives::BlendMode::Disabled)
                pass.blendState = Primitives::BlendState::getPredefinedBlendState(Primitives::BlendMode::Add);
        });
    }
    builder.addRenderUnitsForMaterials(content, visual, type, true, passes);
}

// The builder's own resources win over the current ones. Both may be null, which matters only to
// the mip-level view.
void VisualizationRenderUnitListBuilder::acceptMeshVisual(FlatContent& content, FlatVisualId visual,
                                                          RenderUnit::VisualType type) {
    addMeshVisualUnits(*this, content, visual, type,
                       sharedResources ? sharedResources : Infrastructure::SharedResources::currentOrNull());
}

}  // namespace BV::Diorel::Rendering
