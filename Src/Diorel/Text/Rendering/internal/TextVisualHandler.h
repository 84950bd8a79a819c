#pragma once
// Draws text components: captures each text's settings at flattening, keeps one runtime
// state per text across frames, and for every camera drives the text's frame pipeline and
// hands its mesh to the renderer.

#include <span>
#include <vector>

#include <glm/vec3.hpp>

#include "Src/Diorel/Graphics/FlatIds.h"
#include "Src/Diorel/Rendering/FlatScene.h"
#include "Src/Diorel/SceneRendering/MeshVisualHandler.h"
#include "Src/Diorel/Text/Components/TextFrame.h"

namespace BV::Diorel {
class Scene;
namespace Components {
class Visual;
}
}  // namespace BV::Diorel

namespace BV::Diorel::Rendering {

class ForwardRenderer;

namespace TextVisualHandler {
// The handler's table in the scene's flat resources.
struct ResTable {
    Scene* scene = nullptr;
    // Grows on demand; records live as long as the scene's flat resources.
    std::vector<Components::Text::RuntimeState> runtimes;
};

void* createSrcTable();
void assignSrcTable(void* table, const Components::Visual* const* visuals, std::size_t count);
void copySrcTable(void* destination, const void* source);
void destroySrcTable(void* table);
void* createResTable(Scene* scene);
void destroyResTable(void* table);
FlatVisualId* checkVisibilities(const FlatContent& content, std::span<const FlatVisualId> visuals,
                                const Frustum& frustum, const glm::vec3& cameraAxis, FlatVisualId* out);
// Each visual's units through the shared helper, so the visualisation views reach text.
void addUnits(FlatContent& content, std::span<const FlatVisualId> visuals, RenderUnitListBuilder& builder);
void onRenderVisuals(ForwardRenderer& renderer, FlatCameraId camera, std::span<const FlatVisualId> visuals,
                     std::span<bool> drawn);

constexpr VisualHandler handler() {
    VisualHandler handler;
    handler.createSrcTable = createSrcTable;
    handler.assignSrcTable = assignSrcTable;
    handler.copySrcTable = copySrcTable;
    handler.destroySrcTable = destroySrcTable;
    handler.createResTable = createResTable;
    handler.destroyResTable = destroyResTable;
    handler.checkVisibilities = checkVisibilities;
    handler.addUnits = addUnits;
    handler.addVisualizationUnits = MeshVisualHandler::addVisualizationUnits;
    handler.onRenderVisuals = onRenderVisuals;
    return handler;
}
}  // namespace TextVisualHandler

}  // namespace BV::Diorel::Rendering
