#pragma once
// Sprites and labels: quads sized by their main and secondary textures (a label's by its
// text) and laid out by their screen transforms before each camera draws them. Each one's
// layout is copied at flattening, so content replayed without its components lays out the
// kind's own quads. One template serves both kinds over a shared base; the label's record
// is the text package's (Src/Diorel/Text/Rendering/LabelVisualHandler.cpp).

#include <span>

#include <glm/vec2.hpp>

#include "Src/Diorel/Components/EffectVisuals/SpriteVisual.h"

#include "Src/Diorel/Graphics/FlatIds.h"
#include "Src/Diorel/Rendering/FlatScene.h"
#include "Src/Diorel/SceneRendering/Visuals/AllShared.h"
#include "Src/Diorel/SceneRendering/MeshVisualHandler.h"

namespace BV::Diorel::Resources {
class TextureProvider;
}

namespace BV::Diorel::Rendering {

// Sizes the quad of a kind whose size follows its main texture rather than the quad's
// pivot: given the pivot the visual was given and that texture. Null for sprites.
using SpriteQuadFitter = void (*)(Components::SpriteVisual::QuadConfig& config, const glm::vec2& pivot,
                                  Resources::TextureProvider* main);

struct SpriteVisualHandlerBase {
    static int present();
    static void* createSrcTable();
    static void copySrcTable(void* destination, const void* source);
    static void destroySrcTable(void* table);
    static void* createResTable(Scene* scene);
    static void destroyResTable(void* table);

protected:
    static void assignSprites(void* table, const Components::Visual* const* visuals, std::size_t count);
    static void updateSprites(FlatContent& content, std::span<const FlatVisualId> visuals, SpriteQuadFitter fit);
};

template <typename VisualT, typename Handler>
struct SpriteVisualHandlerT : SpriteVisualHandlerBase {
    static void assignSrcTable(void* table, const Components::Visual* const* visuals, std::size_t count) {
        assignSprites(table, visuals, count);
    }
    static void updateSpriteVisuals(FlatContent& content, std::span<const FlatVisualId> visuals) {
        updateSprites(content, visuals, Handler::FIT_QUAD);
    }

    static constexpr VisualHandler handler() {
        VisualHandler handler;
        handler.present = present;
        handler.createSrcTable = createSrcTable;
        handler.assignSrcTable = assignSrcTable;
        handler.copySrcTable = copySrcTable;
        handler.destroySrcTable = destroySrcTable;
        handler.createResTable = createResTable;
        handler.destroyResTable = destroyResTable;
        handler.updateVisibilities = updateSpriteVisuals;
        handler.checkVisibilities = MeshVisualHandler::checkVisibilities;
        handler.addUnits = MeshVisualHandler::addUnits;
        handler.addVisualizationUnits = addSpriteVisualizationUnits;
        return handler;
    }
};

struct SpriteVisualHandler {
    static constexpr SpriteQuadFitter FIT_QUAD = nullptr;
};

using SpriteVisualHandlerRecord = SpriteVisualHandlerT<Components::SpriteVisual, SpriteVisualHandler>;

}  // namespace BV::Diorel::Rendering
