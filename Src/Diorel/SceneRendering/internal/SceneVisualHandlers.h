#pragma once
// What the package's installer plugs into the renderer.

#include "Src/Diorel/Rendering/RendererPlugins.h"

namespace BV::Diorel::Rendering {

// Fills the visual handler table's records of the scene's own visual kinds.
void plugSceneVisualHandlers();

}  // namespace BV::Diorel::Rendering
