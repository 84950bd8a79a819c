/*
 * Assembles the handler record for face insets: the source table and the visibility check are the
 * kind's own, while the visibility update and the adding of units are shared with ordinary meshes.
 * The table travels as void*, so these functions must agree on its real type.
 */
#pragma once
// Face insets: a mesh of a face region, seen while the component found its face.

#include <span>

#include <glm/vec3.hpp>

#include "Src/Diorel/Graphics/FlatIds.h"
#include "Src/Diorel/Rendering/FlatScene.h"
#include "Src/Diorel/SceneRendering/Visuals/AllShared.h"
#include "Src/Diorel/SceneRendering/MeshVisualHandler.h"

namespace BV::Diorel::Rendering {

namespace FaceInsetVisualHandler {
void* createSrcTable();
void assignSrcTable(void* table, const Components::Visual* const* visuals, std::size_t count);
void copySrcTable(void* destination, const void* source);
void destroySrcTable(void* table);
FlatVisualId* checkVisibilities(const FlatContent& content, std::span<const FlatVisualId> visuals,
                                const Frustum& frustum, const glm::vec3& cameraAxis, FlatVisualId* out);
int present();

// Hooks not assigned here keep VisualHandler's defaults; the resource table hooks are among them.
// Being constexpr, the record can be built at compile time.
constexpr VisualHandler handler() {
    VisualHandler handler;
    handler.present = present;
    handler.createSrcTable = createSrcTable;
    handler.assignSrcTable = assignSrcTable;
    handler.copySrcTable = copySrcTable;
    handler.destroySrcTable = destroySrcTable;
    handler.updateVisibilities = MeshVisualHandler::updateVisibilities;
    handler.checkVisibilities = checkVisibilities;
    handler.addUnits = MeshVisualHandler::addUnits;
    handler.addVisualizationUnits = MeshVisualHandler::addVisualizationUnits;
    return handler;
}
}  // namespace FaceInsetVisualHandler

}  // namespace BV::Diorel::Rendering
