#pragma once
// Face masks: a landmark mesh rebuilt from the frame's faces, seen only while the face it
// follows is tracked. A mask may take its texture coordinates from a face its main texture
// shows.

#include <span>

#include <glm/vec3.hpp>

#include "Src/Diorel/Graphics/FlatIds.h"
#include "Src/Diorel/Rendering/FlatScene.h"
#include "Src/Diorel/SceneRendering/Visuals/AllShared.h"
#include "Src/Diorel/SceneRendering/MeshVisualHandler.h"

namespace BV::Diorel::Rendering {

namespace FaceMaskVisualHandler {
void* createSrcTable();
void assignSrcTable(void* table, const Components::Visual* const* visuals, std::size_t count);
void copySrcTable(void* destination, const void* source);
void destroySrcTable(void* table);
void updateResources(FlatContent& content, std::span<const FlatVisualId> visuals);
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
    handler.updateResources = updateResources;
    handler.checkVisibilities = checkVisibilities;
    handler.addUnits = MeshVisualHandler::addUnits;
    handler.addVisualizationUnits = MeshVisualHandler::addVisualizationUnits;
    return handler;
}
}  // namespace FaceMaskVisualHandler

}  // namespace BV::Diorel::Rendering
