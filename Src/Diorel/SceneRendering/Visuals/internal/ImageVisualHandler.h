#pragma once
// Images: a quad laid out from the image's settings and its main texture's aspect before
// each camera draws it; the image plug-in draws the units. Each image's layout is copied at
// flattening, so content replayed without its components lays out the kind's own quads.

#include <span>

#include "Src/Diorel/Graphics/FlatIds.h"
#include "Src/Diorel/Rendering/FlatScene.h"
#include "Src/Diorel/SceneRendering/Visuals/AllShared.h"
#include "Src/Diorel/SceneRendering/MeshVisualHandler.h"

namespace BV::Diorel::Rendering {

namespace ImageVisualHandler {
void* createSrcTable();
void assignSrcTable(void* table, const Components::Visual* const* visuals, std::size_t count);
void copySrcTable(void* destination, const void* source);
void destroySrcTable(void* table);
void* createResTable(Scene* scene);
void destroyResTable(void* table);
void updateImageVisuals(FlatContent& content, std::span<const FlatVisualId> visuals);
int present();

constexpr VisualHandler handler() {
    VisualHandler handler;
    handler.present = present;
    handler.createSrcTable = createSrcTable;
    handler.assignSrcTable = assignSrcTable;
    handler.copySrcTable = copySrcTable;
    handler.destroySrcTable = destroySrcTable;
    handler.createResTable = createResTable;
    handler.destroyResTable = destroyResTable;
    handler.updateVisibilities = updateImageVisuals;
    handler.checkVisibilities = MeshVisualHandler::checkVisibilities;
    handler.addUnits = MeshVisualHandler::addUnits;
    handler.addVisualizationUnits = addSpriteVisualizationUnits;
    return handler;
}
}  // namespace ImageVisualHandler

}  // namespace BV::Diorel::Rendering
