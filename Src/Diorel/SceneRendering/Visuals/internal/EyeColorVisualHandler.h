#pragma once
// Eye colour: the iris mesh of the visual's face, rebuilt from the frame's landmarks and seen
// only while that face is tracked with landmarks.

#include <span>

#include <glm/vec3.hpp>

#include "Src/Diorel/Graphics/FlatIds.h"
#include "Src/Diorel/Rendering/FlatScene.h"
#include "Src/Diorel/SceneRendering/Visuals/AllShared.h"
#include "Src/Diorel/SceneRendering/MeshVisualHandler.h"

namespace BV::Diorel::Rendering {

namespace EyeColorVisualHandler {
void* createSrcTable();
void assignSrcTable(void* table, const Components::Visual* const* visuals, std::size_t count);
void copySrcTable(void* destination, const void* source);
void destroySrcTable(void* table);
void updateVisibilities(FlatContent& content, std::span<const FlatVisualId> visuals);
FlatVisualId* checkVisibilities(const FlatContent& content, std::span<const FlatVisualId> visuals,
                                const Frustum& frustum, const glm::vec3& cameraAxis, FlatVisualId* out);
int present();

constexpr VisualHandler handler() {
    VisualHandler handler;
    handler.present = present;
    handler.createSrcTable = createSrcTable;
    handler.assignSrcTable = assignSrcTable;
    handler.copySrcTable = copySrcTable;
    handler.destroySrcTable = destroySrcTable;
    handler.updateVisibilities = updateVisibilities;
    handler.checkVisibilities = checkVisibilities;
    handler.addUnits = MeshVisualHandler::addUnits;
    handler.addVisualizationUnits = MeshVisualHandler::addVisualizationUnits;
    return handler;
}
}  // namespace EyeColorVisualHandler

}  // namespace BV::Diorel::Rendering
