#pragma once
// Depth setters write the depth map of the frame into the depth buffer through a screen
// quad. The handler keeps each setter's depth provider and, before its unit is drawn, sets
// the frame copy of its pass to the provider's scale and packing.

#include <span>

#include "Src/Diorel/Graphics/FlatIds.h"
#include "Src/Diorel/Rendering/FlatScene.h"

namespace BV::Diorel::Rendering {

namespace DepthSetterVisualHandler {
void* createSrcTable();
void assignSrcTable(void* table, const Components::Visual* const* visuals, std::size_t count);
void copySrcTable(void* destination, const void* source);
void destroySrcTable(void* table);
void* createResTable(Scene* scene);
void destroyResTable(void* table);
void updateResources(FlatContent& content, std::span<const FlatVisualId> visuals);
void addUnits(FlatContent& content, std::span<const FlatVisualId> visuals, RenderUnitListBuilder& builder);
void onRenderVisuals(ForwardRenderer& renderer, FlatCameraId camera, std::span<const FlatVisualId> visuals,
                     std::span<bool> draw);
int present();

void addPostUnits(FlatContent& content, std::span<const FlatVisualId> visuals,
                  VisualizationRenderUnitListBuilder& builder);

constexpr VisualHandler handler() {
    VisualHandler handler;
    handler.present = present;
    handler.createSrcTable = createSrcTable;
    handler.assignSrcTable = assignSrcTable;
    handler.copySrcTable = copySrcTable;
    handler.destroySrcTable = destroySrcTable;
    handler.createResTable = createResTable;
    handler.destroyResTable = destroyResTable;
    handler.updateResources = updateResources;
    handler.addUnits = addUnits;
    handler.addVisualizationUnits = addPostUnits;
    handler.onRenderVisuals = onRenderVisuals;
    return handler;
}
}  // namespace DepthSetterVisualHandler

}  // namespace BV::Diorel::Rendering
