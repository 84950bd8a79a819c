#pragma once
// Helpers every drawing visual handler shares: the choice of a material's main texture and
// the render units of one visual, with the renderer's visualisation views applied.

#include <cstddef>
#include <memory>
#include <span>
#include <utility>

#include "Src/Diorel/Graphics/FlatIds.h"
#include "Src/Diorel/Rendering/FlatPass.h"
#include "Src/Diorel/Rendering/RenderUnit.h"

namespace BV::Diorel::Rendering {

class FlatContent;
}  // namespace BV::Diorel::Rendering
namespace BV::Diorel {
class Scene;
}
namespace BV::Diorel::Components {
class BaseMeshVisual;
}
namespace BV::Diorel::Resources {
class MeshRenderObjectProvider;
class RenderObjectProvider;
class TextureProvider;
}  // namespace BV::Diorel::Resources
namespace BV::Diorel::Rendering {

// Index of the main texture: the last "mainTexture", else the last "baseTex". Without
// either, the size of the list when `logWhenMissing` (after a debug message), else the
// parameter of the smallest name. An empty list gives 0.
std::size_t findMainTextureParameter(std::span<const FlatTexParam> textures, bool logWhenMissing);

// Adds the units that draw one visual for the builder's camera: its own passes, or the
// replacement, depth-only, mip-level or complexity view the content asks for.
// Points the visual's frame render object at `provider`: the draw and the culling read it.
void setFrameRenderObjectProvider(FlatContent& content, FlatVisualId visual, Resources::RenderObjectProvider* provider);
// While the visual has a frame render object: its model matrix from the component's world
// matrix and internal transform.
void updateFrameModelMatrix(FlatContent& content, FlatVisualId visual, const Components::BaseMeshVisual& component);

// Screen effects draw their materials on one quad over the whole target, kept per scene:
// positions in device units from -1 to 1 and texture coordinates from 0 to 1, (0, 0) at the
// bottom left (device (-1, -1)).
struct ScreenQuadTable {
    ScreenQuadTable();
    explicit ScreenQuadTable(Scene* scene);
    virtual ~ScreenQuadTable();
    std::shared_ptr<Resources::MeshRenderObjectProvider> quad;
};
void* createScreenQuadTable(Scene* scene);
void destroyScreenQuadTable(void* table);
// Entry 9 of the screen effects: every visual of the call draws on its scene's quad.
void drawOnScreenQuad(FlatContent& content, std::span<const FlatVisualId> visuals);

// The textures that size a quad: the main texture of the first pass of the list, and one
// other texture of that pass. Several other textures leave the secondary unchosen (with a
// warning) above core version 113; up to it the smallest name wins.
std::pair<Resources::TextureProvider*, Resources::TextureProvider*> findMainAndSecondaryTextures(
    const FlatContent& content, std::span<const FlatPassId> passes);

// Gives a frame copy of a pass parameters and defines of its own, kept in `parameters` and
// `defines`, so that changing them leaves the material's pass alone.
void detachPassState(FlatPass& frameCopy, Primitives::PassParameterMap& parameters, Primitives::PassDefineSet& defines);

// Visualisation units: one visual's units through the views, unit type 1. The filtered
// forms skip all visuals of the call when the content's visualisation screen mode leaves out
// screen effects (2, 3) or sprites and images (1, 3).
void addVisualizationUnits(FlatContent& content, std::span<const FlatVisualId> visuals,
                           VisualizationRenderUnitListBuilder& builder);
void addPostVisualizationUnits(FlatContent& content, std::span<const FlatVisualId> visuals,
                               VisualizationRenderUnitListBuilder& builder);
void addSpriteVisualizationUnits(FlatContent& content, std::span<const FlatVisualId> visuals,
                                 VisualizationRenderUnitListBuilder& builder);

// A visual's units through any builder: the visualisation builder's views, or the plain
// builder's own passes.
void addVisualRenderUnits(RenderUnitListBuilder& builder, FlatContent& content, FlatVisualId visual,
                          RenderUnit::VisualType type);

}  // namespace BV::Diorel::Rendering
