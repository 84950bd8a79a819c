// The visual handlers' entry points: how each kind of visual becomes render
// units. Mesh-drawing visuals add one unit per material pass; a clear screen
// adds one unit without a pass, which the back end draws as a clear; screen
// effects draw their materials on a screen quad the scene's flat resources keep.

#include <initializer_list>

#include "Src/Diorel/Rendering/FlatContent.h"
#include "Src/Diorel/Rendering/FlatScene.h"
#include "Src/Diorel/Rendering/internal/MeshVisualHandler.h"
#include "Src/Diorel/Rendering/RenderUnit.h"
#include "Src/Diorel/Rendering/Visuals/internal/ParticlesVisualHandler.h"
#include "Src/Diorel/Rendering/Visuals/internal/TextVisualHandler.h"
#include "Src/Diorel/Primitives/Mesh.h"
#include "Src/Diorel/Resources/MeshRenderObjectProvider.h"

#include <cstring>
#include <memory>

namespace BV::Diorel::Rendering {

namespace {

// One unit without a pass, depth test and write off.
void addPasslessUnits(FlatContent& content, std::span<const FlatVisualId> visuals, RenderUnitListBuilder& builder) {
    for (FlatVisualId id : visuals)
        builder.addRenderUnitsForMaterials(content, id, RenderUnit::VisualType::Generic, false, {});
}

// Screen effects draw their materials on one quad over the whole target, kept per scene:
// positions in device units from -1 to 1 and texture coordinates from 0 to 1, (0, 0) at the
// first row of the target.
struct ScreenQuadTable {
    std::shared_ptr<Resources::MeshRenderObjectProvider> quad;
};

void* createScreenQuad(Scene* scene) {
    // Clockwise: the renderer draws targets with flipped rows and clockwise front faces.
    constexpr float VERTICES[4][5] = {{-1, -1, 0, 0, 0}, {-1, 1, 0, 0, 1}, {1, 1, 0, 1, 1}, {1, -1, 0, 1, 0}};
    auto mesh = std::make_shared<Primitives::Mesh>();
    mesh->layout.addAttribute(Primitives::defaultPositionAttribute());
    mesh->layout.addAttribute(Primitives::defaultTexture0Attribute());
    mesh->layout.calculateVertexSize();
    mesh->topology = Primitives::Topology::TriangleFan;
    mesh->vertices.resize(sizeof VERTICES);
    std::memcpy(mesh->vertices.data(), VERTICES, sizeof VERTICES);
    mesh->updateAABBox();
    auto table = std::make_unique<ScreenQuadTable>();
    table->quad = std::make_shared<Resources::MeshRenderObjectProvider>(scene, std::move(mesh));
    return table.release();
}

void destroyScreenQuad(void* table) { delete static_cast<ScreenQuadTable*>(table); }

void drawOnScreenQuad(FlatContent& content, std::span<const FlatVisualId> visuals) {
    FlatSceneRes* resources = content.getResources();
    if (!resources)
        return;
    for (FlatVisualId id : visuals) {
        FlatVisualSrc& visual = content.getSrc().visuals.at(id.index());
        if (auto* table = static_cast<ScreenQuadTable*>(resources->visualTables.get(visual.handlerType)))
            visual.renderObjectProvider = table->quad.get();
    }
}

constexpr VisualHandler screenQuadHandler() {
    VisualHandler handler;
    handler.createResTable = createScreenQuad;
    handler.destroyResTable = destroyScreenQuad;
    handler.updateResources = drawOnScreenQuad;
    handler.addUnits = MeshVisualHandler::addUnits;
    return handler;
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

// Particles draw themselves when the renderer reaches their pass-less unit.
constexpr VisualHandler particlesHandler() {
    VisualHandler handler = passlessHandler();
    handler.customRenderVisuals = ParticlesVisualHandler::customRenderVisuals;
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
    handlers[static_cast<std::size_t>(VisualHandlerType::ParticlesVisual)] = particlesHandler();
    handlers[static_cast<std::size_t>(VisualHandlerType::Text)] = TextVisualHandler::handler();
    for (auto type :
         {VisualHandlerType::PostEffectVisual, VisualHandlerType::Inpainting, VisualHandlerType::DepthSetter})
        handlers[static_cast<std::size_t>(type)] = screenQuadHandler();
    return handlers;
}

}  // namespace

const std::array<VisualHandler, VISUAL_HANDLER_TYPE_COUNT> kVisualHandlers = makeHandlers();

}  // namespace BV::Diorel::Rendering
