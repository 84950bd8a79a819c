/*
 * Sizes sprite quads to their textures and places them before they are drawn. assignSprites copies
 * the components' layout settings into a source table, and updateSprites combines an entry of it
 * with the frame's textures to get the aspect and the internal transform. The result goes to the
 * live component when the visual has one, otherwise to a quad kept in the scene's resource table.
 * Both tables are indexed by handlerIndex.
 */
#include "Src/Diorel/SceneRendering/Visuals/SpriteVisualHandler.h"

#include <memory>
#include <vector>

#include <glm/gtc/matrix_transform.hpp>

#include "Src/Diorel/Components/EffectVisuals/SpriteVisual.h"
#include "Src/Diorel/Primitives/RenderMesh.h"
#include "Src/Diorel/Rendering/FlatContent.h"
#include "Src/Diorel/Rendering/ProceduralMeshRenderObjectProvider.h"
#include "Src/Diorel/Core/Transform.h"

namespace BV::Diorel::Rendering {

namespace {
using Sprite = Components::SpriteVisual;

// The defaults also serve an entry whose visual is not a sprite: no flips, unit size and scale,
// zero pivot.
struct EntrySrc {
    enum Flag : std::uint8_t { FlipX = 1, FlipY = 2 };
    std::uint8_t flags = 0;
    Sprite::TextureStretchMode textureStretchMode = Sprite::TextureStretchMode::Fit;
    glm::vec2 pivot{0.0f};
    glm::vec2 baseSize{1.0f};
    glm::vec2 localScale{1.0f};
    Sprite::InternalTransformIn transformIn;
};
using TableSrc = std::vector<EntrySrc>;

// Per kind and scene, the quads by index within the kind (the component's own, or one of
// the kind's for a sprite without its component).
struct TableRes {
    // `provider` is the one to draw with. The two own members are set only for a visual without a
    // sprite component, so a non-null ownQuad marks geometry this handler may rewrite.
    struct Slot {
        std::shared_ptr<Resources::RenderObjectProvider> provider;
        std::shared_ptr<Resources::ProceduralMeshRenderObjectProvider> ownProvider;
        std::shared_ptr<Primitives::Quad> ownQuad;
    };
    Scene* scene = nullptr;
    std::vector<Slot> slots;
};

// Null when the content has no resources or the kind has no table. The pointer leads into a vector
// that a later call may resize, so do not keep it across calls.
TableRes::Slot* slotOf(FlatContent& content, const FlatVisualSrc& visual) {
    FlatSceneRes* resources = content.getResources();
    auto* table = resources ? static_cast<TableRes*>(resources->visualTables.get(visual.handlerType)) : nullptr;
    if (!table)
        return nullptr;
    // Slots grow on demand: index 4 in a table of 2 makes 5 slots, the new ones empty. Adding a
    // size_t keeps a narrower index from wrapping.
    if (table->slots.size() <= visual.handlerIndex)
        table->slots.resize(visual.handlerIndex + std::size_t{1});
    TableRes::Slot& slot = table->slots[visual.handlerIndex];
    if (slot.provider)
        return &slot;
    // A sprite without a mesh leaves the provider null, so the next call tries again.
    if (const auto* sprite = dynamic_cast<const Sprite*>(visual.visual)) {
        if (const auto& mesh = sprite->getRenderMesh())
            slot.provider = mesh->getProvider();
    } else {
        slot.ownQuad = Sprite::createQuad();
        slot.ownProvider = std::make_shared<Resources::ProceduralMeshRenderObjectProvider>(table->scene, slot.ownQuad);
        slot.provider = slot.ownProvider;
    }
    return &slot;
}
}  // namespace

int SpriteVisualHandlerBase::present() { return 0; }

void* SpriteVisualHandlerBase::createSrcTable() { return new TableSrc(); }

void SpriteVisualHandlerBase::copySrcTable(void* destination, const void* source) {
    *static_cast<TableSrc*>(destination) = *static_cast<const TableSrc*>(source);
}

void SpriteVisualHandlerBase::destroySrcTable(void* table) { delete static_cast<TableSrc*>(table); }

// The scene pointer is not owned. It is kept because slotOf creates quad providers later, so the
// scene must still exist then.
void* SpriteVisualHandlerBase::createResTable(Scene* scene) {
    auto* table = new TableRes();
    table->scene = scene;
    return table;
}

void SpriteVisualHandlerBase::destroyResTable(void* table) { delete static_cast<TableRes*>(table); }

void SpriteVisualHandlerBase::assignSprites(void* table, const Components::Visual* const* visuals, std::size_t count) {
    auto& entries = *static_cast<TableSrc*>(table);
    // Refilling drops values of an earlier capture, and a skipped visual still holds its place, so
    // later indices do not shift.
    entries.assign(count, EntrySrc{});
    for (std::size_t i = 0; i < count; ++i) {
        const auto* sprite = dynamic_cast<const Sprite*>(visuals[i]);
        if (!sprite)
            continue;
        EntrySrc& entry = entries[i];
        const Sprite::QuadConfig& config = sprite->getQuadConfig();
        entry.flags =
            static_cast<std::uint8_t>((config.flipX ? EntrySrc::FlipX : 0) | (config.flipY ? EntrySrc::FlipY : 0));
        entry.textureStretchMode = config.textureStretchMode;
        // A label keeps the pivot it was given; its quad's pivot follows its text.
        entry.pivot = sprite->getPivot();
        entry.baseSize = config.baseSize;
        if (const Transform* transform = sprite->getTransform())
            entry.localScale = glm::vec2(transform->getLocalScale());
        entry.transformIn = sprite->getInternalTransformIn();
    }
}

void SpriteVisualHandlerBase::updateSprites(FlatContent& content, std::span<const FlatVisualId> visuals,
                                            SpriteQuadFitter fit) {
    for (FlatVisualId id : visuals) {
        const FlatVisualSrc& visual = content.getSrc().visuals.at(id.index());
        const auto* table = static_cast<const TableSrc*>(content.getSrc().visualTables.get(visual.handlerType));
        if (!table || visual.handlerIndex >= table->size())
            continue;
        const EntrySrc& entry = (*table)[visual.handlerIndex];
        TableRes::Slot* slot = slotOf(content, visual);

        Sprite::QuadConfig config;
        config.flipX = entry.flags & EntrySrc::FlipX;
        config.flipY = entry.flags & EntrySrc::FlipY;
        config.textureStretchMode = entry.textureStretchMode;
        // With a fitter the quad starts from a zero pivot, and the visual's pivot is handed to the
        // fitter instead.
        config.pivot = fit ? glm::vec2(0.0f) : entry.pivot;
        config.baseSize = entry.baseSize;
        config.scale = entry.localScale;
        const auto [main, secondary] = findMainAndSecondaryTextures(content, visual.passIds);
        // This comes before the fitter, which may then change the config, and both come before the
        // transform below, which reads the config's scale and texture aspect.
        Sprite::getQuadAspect(config, main, secondary);
        if (fit)
            fit(config, entry.pivot, main);
        Sprite::InternalTransformIn in = entry.transformIn;
        // The copied input is overwritten with the config's values, so a size changed by the
        // fitter reaches the transform too.
        in.baseSize = config.baseSize;
        in.textureStretchMode = config.textureStretchMode;
        const Sprite::InternalTransformOut out =
            Sprite::getInternalTransformOut(in, config.scale, config.textureAspect);

        FlatVisualTmp& frame = content.getTmp().visuals.at(id.index());
        if (const auto* sprite = dynamic_cast<const Sprite*>(visual.visual)) {
            // The frame owns the scene's components while it is drawn.
            auto* live = const_cast<Sprite*>(sprite);
            live->updateRenderMesh();
            live->applyInternalTransform(out);
            // The matrix is read after applyInternalTransform, so it includes this frame's layout.
            // The internal matrix is on the right and acts on the quad before the world matrix.
            if (frame.renderObjectProvider) {
                const glm::mat4 world = live->getTransform() ? live->getTransform()->getMatrix() : glm::mat4(1.0f);
                const Transform* internal = live->getInternalTransform();
                frame.modelMatrix = world * (internal ? internal->getMatrix() : glm::mat4(1.0f));
            }
            continue;
        }
        // Without resources, or with a slot filled from a component's mesh, there is no own quad
        // to lay out.
        if (!slot || !slot->ownQuad)
            continue;
        Sprite::updateQuad(*slot->ownQuad, config);
        // The provider is updated after the quad is rewritten, so that it works from the new
        // geometry.
        slot->ownProvider->update(false);
        setFrameRenderObjectProvider(content, id, slot->provider.get());
        // Scale acts first, then translation, then the world matrix: with scale 2 and translation
        // 3, a corner at x = 1 lands at 5 before the world matrix.
        frame.modelMatrix =
            visual.worldMatrix * glm::scale(glm::translate(glm::mat4(1.0f), out.translation), out.scale);
    }
}

}  // namespace BV::Diorel::Rendering
