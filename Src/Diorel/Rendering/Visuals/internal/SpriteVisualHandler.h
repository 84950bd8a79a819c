#pragma once
// Sprites and labels: quads sized by their main and secondary textures (a label's by its
// text) and laid out by their screen transforms before each camera draws them. Each one's
// layout is copied at flattening, so content replayed without its components lays out the
// kind's own quads. One template serves both kinds over a shared base.

#include <span>

#include "Src/Diorel/Rendering/FlatIds.h"
#include "Src/Diorel/Rendering/FlatScene.h"
#include "Src/Diorel/Rendering/Visuals/internal/AllShared.h"
#include "Src/Diorel/Rendering/internal/MeshVisualHandler.h"

namespace BV::Diorel::Components {
class Label;
class SpriteVisual;
}  // namespace BV::Diorel::Components

namespace BV::Diorel::Rendering {

struct SpriteVisualHandlerBase {
    static int present();
    static void* createSrcTable();
    static void copySrcTable(void* destination, const void* source);
    static void destroySrcTable(void* table);
    static void* createResTable(Scene* scene);
    static void destroyResTable(void* table);

protected:
    static void assignSprites(void* table, const Components::Visual* const* visuals, std::size_t count);
    static void updateSprites(FlatContent& content, std::span<const FlatVisualId> visuals, bool label);
};

template <typename VisualT, typename Handler>
struct SpriteVisualHandlerT : SpriteVisualHandlerBase {
    static void assignSrcTable(void* table, const Components::Visual* const* visuals, std::size_t count) {
        assignSprites(table, visuals, count);
    }
    static void updateSpriteVisuals(FlatContent& content, std::span<const FlatVisualId> visuals) {
        updateSprites(content, visuals, Handler::LABEL);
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
    static constexpr bool LABEL = false;
};
struct LabelVisualHandler {
    static constexpr bool LABEL = true;
};

using SpriteVisualHandlerRecord = SpriteVisualHandlerT<Components::SpriteVisual, SpriteVisualHandler>;
using LabelVisualHandlerRecord = SpriteVisualHandlerT<Components::Label, LabelVisualHandler>;

}  // namespace BV::Diorel::Rendering
