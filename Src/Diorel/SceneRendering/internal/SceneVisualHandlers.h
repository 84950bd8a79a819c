#pragma once
// What the package's registration plugs into the renderer.

#include "Src/Diorel/Rendering/RendererPlugins.h"

namespace BV::Diorel::Rendering {

// Fills the visual handler table's records of the scene's own visual kinds.
void registerSceneVisualHandlers();

}  // namespace BV::Diorel::Rendering
