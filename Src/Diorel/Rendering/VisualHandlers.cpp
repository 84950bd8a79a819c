// The visual handlers' entry points: how each kind of visual becomes render
// units. Mesh-drawing visuals add one unit per material pass; a clear screen
// adds one unit without a pass, which the back end draws as a clear.

#include <initializer_list>

#include "Src/Diorel/Rendering/FlatContent.h"
#include "Src/Diorel/Rendering/FlatScene.h"
#include "Src/Diorel/Rendering/MeshVisualHandler.h"
#include "Src/Diorel/Rendering/RenderUnit.h"

namespace BV::Diorel::Rendering {

namespace {

// One unit without a pass, depth test and write off.
void addPasslessUnits(const FlatContent& content, std::span<const FlatVisualId> visuals,
                      RenderUnitListBuilder& builder) {
    for (FlatVisualId id : visuals)
        builder.addRenderUnitsForMaterials(content, id, RenderUnit::VisualType::Generic, false, {});
}

constexpr VisualHandler meshHandler() {
    VisualHandler handler;
    handler.addUnits = MeshVisualHandler::addUnits;
    return handler;
}

constexpr VisualHandler passlessHandler() {
    VisualHandler handler;
    handler.addUnits = addPasslessUnits;
    return handler;
}

constexpr std::array<VisualHandler, VISUAL_HANDLER_TYPE_COUNT> makeHandlers() {
    std::array<VisualHandler, VISUAL_HANDLER_TYPE_COUNT> handlers{};
    for (auto& handler : handlers)
        handler = meshHandler();
    // Refreshed bounds for the mesh visuals, and frustum culling for those that draw a mesh of
    // their own. Render mesh visuals carry skins and blend shapes too, so their bounds are
    // refreshed like generic ones.
    for (auto type : {VisualHandlerType::BaseMeshVisual, VisualHandlerType::RenderMeshVisual})
        handlers[static_cast<std::size_t>(type)].updateVisibilities = MeshVisualHandler::updateVisibilities;
    for (auto type :
         {VisualHandlerType::BaseMeshVisual, VisualHandlerType::Image, VisualHandlerType::Label,
          VisualHandlerType::MaterialMeshVisual, VisualHandlerType::RenderMeshVisual, VisualHandlerType::SpriteVisual})
        handlers[static_cast<std::size_t>(type)].checkVisibilities = MeshVisualHandler::checkVisibilities;
    handlers[static_cast<std::size_t>(VisualHandlerType::ClearScreen)] = passlessHandler();
    handlers[static_cast<std::size_t>(VisualHandlerType::ParticlesVisual)] = passlessHandler();
    return handlers;
}

}  // namespace

const std::array<VisualHandler, VISUAL_HANDLER_TYPE_COUNT> kVisualHandlers = makeHandlers();

}  // namespace BV::Diorel::Rendering
