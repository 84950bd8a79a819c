// The visual handler table: one record per visual kind, the only way the renderer reaches
// a visual. Mesh-drawing kinds add one unit per material pass (the unit's visual type picks
// the plug-in that draws it); a clear screen adds one unit without a pass, which the back
// end draws as a clear; screen effects draw their materials on a quad the scene's flat
// resources keep; particles draw themselves.

#include "Src/Diorel/Rendering/FlatContent.h"
#include "Src/Diorel/Rendering/FlatScene.h"
#include "Src/Diorel/Rendering/RenderUnit.h"
#include "Src/Diorel/Rendering/Visuals/internal/AllShared.h"
#include "Src/Diorel/Rendering/Visuals/internal/BillboardVisualHandler.h"
#include "Src/Diorel/Rendering/Visuals/internal/DepthSetterVisualHandler.h"
#include "Src/Diorel/Rendering/Visuals/internal/EyeColorVisualHandler.h"
#include "Src/Diorel/Rendering/Visuals/internal/FaceInsetVisualHandler.h"
#include "Src/Diorel/Rendering/Visuals/internal/FaceMaskVisualHandler.h"
#include "Src/Diorel/Rendering/Visuals/internal/FaceStretchVisualHandler.h"
#include "Src/Diorel/Rendering/Visuals/internal/HairVisualHandler.h"
#include "Src/Diorel/Rendering/Visuals/internal/ImageVisualHandler.h"
#include "Src/Diorel/Rendering/Visuals/internal/RetouchVisualHandler.h"
#include "Src/Diorel/Rendering/Visuals/internal/SpriteVisualHandler.h"
#include "Src/Diorel/Rendering/Visuals/internal/LiquifyVisualHandler.h"
#include "Src/Diorel/Rendering/Visuals/internal/ParticlesVisualHandler.h"
#include "Src/Diorel/Rendering/internal/MeshVisualHandler.h"
#include "Src/Diorel/PluggedTypes.h"

namespace BV::Diorel::Rendering {

namespace {

// One unit without a pass, depth test and write off.
void addPasslessUnits(FlatContent& content, std::span<const FlatVisualId> visuals, RenderUnitListBuilder& builder) {
    for (FlatVisualId id : visuals)
        builder.addRenderUnitsForMaterials(content, id, RenderUnit::VisualType::Generic, false, {});
}

// Units only; the kinds below add their own steps.
constexpr VisualHandler unitsOnly() {
    VisualHandler handler;
    handler.addUnits = MeshVisualHandler::addUnits;
    return handler;
}

// The mesh kinds: bounds refreshed from skins, shapes and caches, culled by their boxes.
constexpr VisualHandler meshHandler() {
    VisualHandler handler = unitsOnly();
    handler.updateVisibilities = MeshVisualHandler::updateVisibilities;
    handler.checkVisibilities = MeshVisualHandler::checkVisibilities;
    handler.addVisualizationUnits = addVisualizationUnits;
    return handler;
}

constexpr VisualHandler screenQuadHandler() {
    VisualHandler handler = unitsOnly();
    handler.createResTable = createScreenQuadTable;
    handler.destroyResTable = destroyScreenQuadTable;
    handler.updateResources = drawOnScreenQuad;
    handler.addVisualizationUnits = addPostVisualizationUnits;
    return handler;
}

constexpr VisualHandler passlessHandler() {
    VisualHandler handler;
    handler.addUnits = addPasslessUnits;
    return handler;
}

constexpr VisualHandler particlesHandler() {
    VisualHandler handler = passlessHandler();
    handler.present = ParticlesVisualHandler::present;
    handler.createSrcTable = ParticlesVisualHandler::createSrcTable;
    handler.assignSrcTable = ParticlesVisualHandler::assignSrcTable;
    handler.copySrcTable = ParticlesVisualHandler::copySrcTable;
    handler.destroySrcTable = ParticlesVisualHandler::destroySrcTable;
    handler.createResTable = ParticlesVisualHandler::createResTable;
    handler.destroyResTable = ParticlesVisualHandler::destroyResTable;
    handler.updateResources = ParticlesVisualHandler::updateResources;
    handler.customRenderVisuals = ParticlesVisualHandler::customRenderVisuals;
    return handler;
}

constexpr std::array<VisualHandler, VISUAL_HANDLER_TYPE_COUNT> makeHandlers() {
    using T = VisualHandlerType;
    std::array<VisualHandler, VISUAL_HANDLER_TYPE_COUNT> handlers{};
    const auto set = [&](T type, const VisualHandler& handler) { handlers[static_cast<std::size_t>(type)] = handler; };
    for (T type : {T::BaseMeshVisual, T::MaterialMeshVisual, T::RenderMeshVisual})
        set(type, meshHandler());
    set(T::BillboardVisual, BillboardVisualHandler::handler());
    set(T::ClearScreen, passlessHandler());
    set(T::DepthSetter, DepthSetterVisualHandler::handler());
    set(T::FaceMaskVisual, FaceMaskVisualHandler::handler());
    set(T::Image, ImageVisualHandler::handler());
    set(T::Inpainting, screenQuadHandler());
    set(T::LiquifyVisual, LiquifyVisualHandler::handler());
    set(T::ParticlesVisual, particlesHandler());
    set(T::PostEffectVisual, screenQuadHandler());
    set(T::RetouchVisual, RetouchVisualHandler::handler());
    set(T::SpriteVisual, SpriteVisualHandlerRecord::handler());
    set(T::EyeColorVisual, EyeColorVisualHandler::handler());
    set(T::FaceInsetVisual, FaceInsetVisualHandler::handler());
    set(T::FaceStretchVisual, FaceStretchVisualHandler::handler());
    set(T::HairVisual, HairVisualHandler::handler());
    return handlers;
}

// Constant-initialised: no start-up order reaches an empty table, and the installers that
// plug kinds in write into one already filled.
constinit std::array<VisualHandler, VISUAL_HANDLER_TYPE_COUNT> handlers = makeHandlers();

}  // namespace

constinit const std::array<VisualHandler, VISUAL_HANDLER_TYPE_COUNT>& kVisualHandlers = handlers;

}  // namespace BV::Diorel::Rendering

namespace BV::Diorel {

void plugVisualHandler(Rendering::VisualHandlerType type, const Rendering::VisualHandler& handler) {
    Rendering::handlers[static_cast<std::size_t>(type)] = handler;
}

}  // namespace BV::Diorel
