#pragma once
// Helpers every drawing visual handler shares: the choice of a material's main texture and
// the render units of one visual, with the renderer's visualisation views applied.

#include <cstddef>
#include <span>

#include "Src/Diorel/Rendering/FlatIds.h"
#include "Src/Diorel/Rendering/RenderUnit.h"

namespace BV::Diorel::Rendering {

class FlatContent;
struct FlatTexParam;

// Index of the main texture: the last "mainTexture", else the last "baseTex". Without
// either, the size of the list when `logWhenMissing` (after a debug message), else the
// parameter of the smallest name. An empty list gives 0.
std::size_t findMainTextureParameter(std::span<const FlatTexParam> textures, bool logWhenMissing);

// Adds the units that draw one visual for the builder's camera: its own passes, or the
// replacement, depth-only, mip-level or complexity view the content asks for.
void addVisualRenderUnits(RenderUnitListBuilder& builder, FlatContent& content, FlatVisualId visual,
                          RenderUnit::VisualType type);

}  // namespace BV::Diorel::Rendering
