// The records of the scene's own visual kinds in the renderer's visual handler table, the
// only way the renderer reaches a visual. Mesh-drawing kinds add one unit per material
// pass (the unit's visual type picks the plug-in that draws it); a clear screen adds one
// unit without a pass, which the back end draws as a clear; screen effects draw their
// materials on a quad the scene's flat resources keep; particles draw themselves.

#include "Src/Diorel/Rendering/FlatContent.h"
#include "Src/Diorel/Rendering/FlatScene.h"
#include "Src/Diorel/Rendering/RenderUnit.h"
#include "Src/Diorel/SceneRendering/Visuals/AllShared.h"
#include "Src/Diorel/SceneRendering/Visuals/internal/BillboardVisualHandler.h"
#include "Src/Diorel/SceneRendering/Visuals/internal/DepthSetterVisualHandler.h"
#include "Src/Diorel/SceneRendering/Visuals/internal/EyeColorVisualHandler.h"
#include "Src/Diorel/SceneRendering/Visuals/internal/FaceInsetVisualHandler.h"
#include "Src/Diorel/SceneRendering/Visuals/internal/FaceMaskVisualHandler.h"
#include "Src/Diorel/SceneRendering/Visuals/internal/FaceStretchVisualHandler.h"
#include "Src/Diorel/SceneRendering/Visuals/internal/HairVisualHandler.h"
#include "Src/Diorel/SceneRendering/Visuals/internal/ImageVisualHandler.h"
#include "Src/Diorel/SceneRendering/Visuals/internal/RetouchVisualHandler.h"
#include "Src/Diorel/SceneRendering/Visuals/SpriteVisualHandler.h"
#include "Src/Diorel/SceneRendering/Visuals/internal/LiquifyVisualHandler.h"
#include "Src/Diorel/SceneRendering/Visuals/internal/ParticlesVisualHandler.h"
#include "Src/Diorel/SceneRendering/MeshVisualHandler.h"
#include "Src/Diorel/Core/PluggedTypes.h"
#include "Src/Diorel/SceneRendering/internal/SceneVisualHandlers.h"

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
    handler.addVisualizationUnits = MeshVisualHandler::addVisualizationUnits;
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

}  // namespace

void registerSceneVisualHandlers() {
    using T = VisualHandlerType;
    for (T type : {T::BaseMeshVisual, T::MaterialMeshVisual, T::RenderMeshVisual})
        registerVisualHandler(type, meshHandler());
    registerVisualHandler(T::BillboardVisual, BillboardVisualHandler::handler());
    registerVisualHandler(T::ClearScreen, passlessHandler());
    registerVisualHandler(T::DepthSetter, DepthSetterVisualHandler::handler());
    registerVisualHandler(T::FaceMaskVisual, FaceMaskVisualHandler::handler());
    registerVisualHandler(T::Image, ImageVisualHandler::handler());
    registerVisualHandler(T::Inpainting, screenQuadHandler());
    registerVisualHandler(T::LiquifyVisual, LiquifyVisualHandler::handler());
    registerVisualHandler(T::ParticlesVisual, particlesHandler());
    registerVisualHandler(T::PostEffectVisual, screenQuadHandler());
    registerVisualHandler(T::RetouchVisual, RetouchVisualHandler::handler());
    registerVisualHandler(T::SpriteVisual, SpriteVisualHandlerRecord::handler());
    registerVisualHandler(T::EyeColorVisual, EyeColorVisualHandler::handler());
    registerVisualHandler(T::FaceInsetVisual, FaceInsetVisualHandler::handler());
    registerVisualHandler(T::FaceStretchVisual, FaceStretchVisualHandler::handler());
    registerVisualHandler(T::HairVisual, HairVisualHandler::handler());
}

}  // namespace BV::Diorel::Rendering
