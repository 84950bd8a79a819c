/*
 * Draws depth setters on the scene's full-screen quad and feeds their passes from a depth texture
 * provider. The source table holds one provider per setter, found by the visual's handlerIndex,
 * and decides whether units are added at all. The resource table extends the shared quad table
 * with parameters and defines for the frame's pass copies. Just before the visuals render, each
 * pass copy is detached from its material and given the scale and packing of its provider.
 */
#include "Src/Diorel/SceneRendering/Visuals/internal/DepthSetterVisualHandler.h"

#include <vector>

#include "Src/Common/PooledString.h"
#include "Src/Diorel/Components/EffectVisuals/DepthSetter.h"
#include "Src/Diorel/Primitives/Pass/Pass.h"
#include "Src/Diorel/Rendering/FlatContent.h"
#include "Src/Diorel/Rendering/Infrastructure/ForwardRenderer.h"
#include "Src/Diorel/SceneRendering/MeshVisualHandler.h"
#include "Src/Diorel/SceneRendering/Visuals/AllShared.h"
#include "Src/Diorel/Resources/DepthTextureProvider.h"

namespace BV::Diorel::Rendering::DepthSetterVisualHandler {

namespace {
using TableSrc = std::vector<Resources::DepthTextureProvider*>;

// The scene's quad, and per setter the parameters and defines its frame pass copies own.
struct TableRes : ScreenQuadTable {
    using ScreenQuadTable::ScreenQuadTable;
    // A detached pass points into these two members, so they have to live as long as that pass is
    // in use.
    struct Owned {
        Primitives::Pass::ParameterMap parameters;
        Primitives::Pass::DefineSet defines;
    };
    std::vector<Owned> owned;
};

const TableSrc* sourceOf(const FlatContent& content) {
    return static_cast<const TableSrc*>(content.getSrc().visualTables.get(VisualHandlerType::DepthSetter));
}
}  // namespace

int present() { return 0; }

void* createSrcTable() { return new TableSrc(); }

// Entry i belongs to visuals[i], and a visual that isn't a depth setter keeps a null entry so that
// the later indices don't shift. The pointers are borrowed; the table doesn't keep the providers
// alive.
void assignSrcTable(void* table, const Components::Visual* const* visuals, std::size_t count) {
    auto& entries = *static_cast<TableSrc*>(table);
    entries.resize(count);
    for (std::size_t i = 0; i < count; ++i) {
        const auto* setter = dynamic_cast<const Components::DepthSetter*>(visuals[i]);
        entries[i] = setter ? setter->getDepthTextureProvider().get() : nullptr;
    }
}

void copySrcTable(void* destination, const void* source) {
    *static_cast<TableSrc*>(destination) = *static_cast<const TableSrc*>(source);
}

void destroySrcTable(void* table) { delete static_cast<TableSrc*>(table); }

// The cast to the base comes before the conversion to void, because the shared quad code reads the
// stored pointer back as a ScreenQuadTable.
void* createResTable(Scene* scene) { return static_cast<ScreenQuadTable*>(new TableRes(scene)); }

void destroyResTable(void* table) { delete static_cast<ScreenQuadTable*>(table); }

void updateResources(FlatContent& content, std::span<const FlatVisualId> visuals) {
    drawOnScreenQuad(content, visuals);
}

void addUnits(FlatContent& content, std::span<const FlatVisualId> visuals, RenderUnitListBuilder& builder) {
    const TableSrc* table = sourceOf(content);
    // This tests the whole table, not single entries: a setter with a null provider still gets its
    // units, and only the parameter step below passes over it.
    if (!table || table->empty())
        return;
    MeshVisualHandler::addUnits(content, visuals, builder);
}

void onRenderVisuals(ForwardRenderer& renderer, FlatCameraId, std::span<const FlatVisualId> visuals, std::span<bool>) {
    FlatContent& content = renderer.getFlatContent();
    const TableSrc* table = sourceOf(content);
    if (!table || table->empty())
        return;
    static const PooledString DEPTH_SCALE("depthScale"), NUMERATOR("depthToDisparityNumerator"),
        PACKED_DISPARITY("PACKED_DISPARITY");
    FlatSceneRes* resources = content.getResources();
    // The way back from void goes through the base, mirroring createResTable, and only then down
    // to TableRes.
    auto* owned = resources ? static_cast<TableRes*>(static_cast<ScreenQuadTable*>(
                                  resources->visualTables.get(VisualHandlerType::DepthSetter)))
                            : nullptr;
    for (FlatVisualId id : visuals) {
        const FlatVisualSrc& visual = content.getSrc().visuals.at(id.index());
        if (visual.passIds.empty() || visual.passIds.front().isNone() || visual.handlerIndex >= table->size())
            continue;
        Resources::DepthTextureProvider* provider = (*table)[visual.handlerIndex];
        if (!provider)
            continue;
        FlatPass& pass = content.getWritablePass(visual.passIds.front());
        if (owned) {
            if (owned->owned.size() <= visual.handlerIndex)
                owned->owned.resize(visual.handlerIndex + std::size_t{1});
            auto& own = owned->owned[visual.handlerIndex];
            // Detaching comes before the writes below, so that they land in this setter's own maps
            // and not in those the material shares with other users.
            detachPassState(pass, own.parameters, own.defines);
        }
        const float scale = provider->getScale();
        pass.setScalarParameter(DEPTH_SCALE, scale);
        const bool packed = provider->getDepthProcessingOptions()->getGuidedFilterEnabled();
        if (packed) {
            if (pass.defines)
                pass.defines->insert(PACKED_DISPARITY);
            // The numerator shrinks as the scale grows: a scale of 2 gives 5, a scale of 4 gives
            // 2.5.
            pass.setScalarParameter(NUMERATOR, 10.0f / scale);
        } else if (pass.defines) {
            // The defines copied from the material may already hold this name, so the unpacked
            // case has to remove it and not just leave it unset.
            pass.defines->erase(PACKED_DISPARITY);
        }
    }
}

void addPostUnits(FlatContent& content, std::span<const FlatVisualId> visuals,
                  VisualizationRenderUnitListBuilder& builder) {
    addPostVisualizationUnits(content, visuals, builder);
}

}  // namespace BV::Diorel::Rendering::DepthSetterVisualHandler
