/*
 * Lays out image visuals against the aspect of their main texture and gives each a model matrix
 * for the frame. Flips and layout input are captured into a source table, and the quads live in a
 * resource table that belongs to a scene; both are indexed by the visual's handlerIndex. An image
 * that still has its component gets the layout applied to that component, while one without it is
 * drawn with a quad made and updated here. The tables pass through the callers as void pointers,
 * so each create function is paired with the destroy function of the same table.
 */
#include "Src/Diorel/SceneRendering/Visuals/internal/ImageVisualHandler.h"

#include <memory>
#include <vector>

#include <glm/gtc/matrix_transform.hpp>

#include "Src/Diorel/Components/EffectVisuals/Image.h"
#include "Src/Diorel/Primitives/RenderMesh.h"
#include "Src/Diorel/Rendering/FlatContent.h"
#include "Src/Diorel/Rendering/ProceduralMeshRenderObjectProvider.h"
#include "Src/Diorel/Primitives/TextureProvider.h"
#include "Src/Diorel/Core/Transform.h"

namespace BV::Diorel::Rendering::ImageVisualHandler {

namespace {

// Aspects at or below this are taken as 1, as the image component itself does.
constexpr float MIN_TEXTURE_ASPECT = 1e-6f;

// A default entry, with no flips and default layout input, stands in for a visual that is not an
// image, so positions in the table still match the visuals.
struct EntrySrc {
    enum Flag : std::uint8_t { FlipX = 1, FlipY = 2 };
    std::uint8_t flags = 0;
    Components::Image::InternalTransformIn transformIn;
};
using TableSrc = std::vector<EntrySrc>;

// The quads the images of one scene are drawn with, by their index within the kind: the
// component's own, or one of the kind's for an image without its component.
struct TableRes {
    // For a quad made here, provider and ownProvider share one object: the first is handed to the
    // frame, the second keeps the concrete type needed for update(). For a component's mesh only
    // provider is set, so ownQuad tells the two cases apart.
    struct Slot {
        std::shared_ptr<Resources::RenderObjectProvider> provider;
        std::shared_ptr<Resources::ProceduralMeshRenderObjectProvider> ownProvider;
        std::shared_ptr<Primitives::Quad> ownQuad;
    };
    Scene* scene = nullptr;
    std::vector<Slot> slots;
};

// Finds or fills the slot of a visual, growing the table on demand; index 5 in an empty table
// makes six slots. The pointer leads into the vector, so a later call that grows the table can
// invalidate it. Null means that there is no resource table.
TableRes::Slot* slotOf(FlatContent& content, const FlatVisualSrc& visual) {
    FlatSceneRes* resources = content.getResources();
    auto* table = resources ? static_cast<TableRes*>(resources->visualTables.get(VisualHandlerType::Image)) : nullptr;
    if (!table)
        return nullptr;
    if (table->slots.size() <= visual.handlerIndex)
        table->slots.resize(visual.handlerIndex + std::size_t{1});
    TableRes::Slot& slot = table->slots[visual.handlerIndex];
    if (slot.provider)
        return &slot;
    // A component without a render mesh leaves the provider empty, so the lookup is tried again on
    // the next call.
    if (const auto* image = dynamic_cast<const Components::Image*>(visual.visual)) {
        if (const auto& mesh = image->getRenderMesh())
            slot.provider = mesh->getProvider();
    } else {
        slot.ownQuad = Components::Image::createQuad();
        slot.ownProvider = std::make_shared<Resources::ProceduralMeshRenderObjectProvider>(table->scene, slot.ownQuad);
        slot.provider = slot.ownProvider;
    }
    return &slot;
}

// The scale acts on a point first and the translation second: with scale 2 and translation 3 along
// x, a point at 1 lands at 5.
glm::mat4 layoutMatrix(const Components::Image::InternalTransformOut& out) {
    return glm::scale(glm::translate(glm::mat4(1.0f), out.translation), out.scale);
}
}  // namespace

int present() { return 0; }

void* createSrcTable() { return new TableSrc(); }

void assignSrcTable(void* table, const Components::Visual* const* visuals, std::size_t count) {
    auto& entries = *static_cast<TableSrc*>(table);
    // Resets every entry before the loop, so nothing from an earlier capture stays behind when a
    // visual is skipped.
    entries.assign(count, EntrySrc{});
    for (std::size_t i = 0; i < count; ++i) {
        const auto* image = dynamic_cast<const Components::Image*>(visuals[i]);
        if (!image)
            continue;
        // Packs both flips into one byte: X alone gives 1, Y alone 2, both 3.
        entries[i].flags = static_cast<std::uint8_t>((image->getFlipX() ? EntrySrc::FlipX : 0) |
                                                     (image->getFlipY() ? EntrySrc::FlipY : 0));
        entries[i].transformIn = image->getInternalTransformIn();
    }
}

void copySrcTable(void* destination, const void* source) {
    *static_cast<TableSrc*>(destination) = *static_cast<const TableSrc*>(source);
}

void destroySrcTable(void* table) { delete static_cast<TableSrc*>(table); }

void* createResTable(Scene* scene) {
    auto* table = new TableRes();
    table->scene = scene;
    return table;
}

void destroyResTable(void* table) { delete static_cast<TableRes*>(table); }

// Computes the layout once for each image, then either applies it to the live component or shapes
// the quad kept in the slot. A visual without a captured entry is left untouched.
void updateImageVisuals(FlatContent& content, std::span<const FlatVisualId> visuals) {
    const auto* table = static_cast<const TableSrc*>(content.getSrc().visualTables.get(VisualHandlerType::Image));
    for (FlatVisualId id : visuals) {
        const FlatVisualSrc& visual = content.getSrc().visuals.at(id.index());
        if (!table || visual.handlerIndex >= table->size())
            continue;
        const EntrySrc& entry = (*table)[visual.handlerIndex];
        TableRes::Slot* slot = slotOf(content, visual);
        Resources::TextureProvider* main = findMainAndSecondaryTextures(content, visual.passIds).first;
        // As the image's own layout: a texture of no width has no aspect, and the quad refuses 0.
        const float textureAspect = main && main->getHeight() != 0 ? main->getAspect() : 1.0f;
        const float aspect = textureAspect > MIN_TEXTURE_ASPECT ? textureAspect : 1.0f;
        const Components::Image::InternalTransformOut out =
            Components::Image::getInternalTransformOut(entry.transformIn, aspect);
        FlatVisualTmp& frame = content.getTmp().visuals.at(id.index());
        if (const auto* image = dynamic_cast<const Components::Image*>(visual.visual)) {
            // The frame owns the scene's components while it is drawn.
            auto* live = const_cast<Components::Image*>(image);
            // Applied before the internal transform is read below, so the frame matrix is built
            // from this layout.
            live->applyInternalTransform(out);
            if (frame.renderObjectProvider) {
                const glm::mat4 world = live->getTransform() ? live->getTransform()->getMatrix() : glm::mat4(1.0f);
                const Transform* internal = live->getInternalTransform();
                // The internal matrix is on the right, so the layout acts in the image's own space
                // and the world transform follows; a missing transform counts as identity.
                frame.modelMatrix = world * (internal ? internal->getMatrix() : glm::mat4(1.0f));
            }
            continue;
        }
        // Without a component the image can only be drawn with a quad made by slotOf, which needs
        // the resource table.
        if (!slot || !slot->ownQuad)
            continue;
        Components::Image::QuadConfig config;
        config.flipX = entry.flags & EntrySrc::FlipX;
        config.flipY = entry.flags & EntrySrc::FlipY;
        config.textureStretchMode = out.textureStretchMode;
        config.textureAspect = out.textureAspect;
        config.scale = out.quadScale;
        Components::Image::updateQuad(*slot->ownQuad, config);
        // Follows updateQuad, so the provider is refreshed from the new shape before the frame
        // receives it.
        slot->ownProvider->update(false);
        setFrameRenderObjectProvider(content, id, slot->provider.get());
        frame.modelMatrix = visual.worldMatrix * layoutMatrix(out);
    }
}

}  // namespace BV::Diorel::Rendering::ImageVisualHandler
