#pragma once
// The scene's graphics service as the assets ask for it; the texture forms of its reads and
// copies take texture assets directly (Src/Diorel/Graphics/IGraphicsTexture.h).

#include "Src/Diorel/Graphics/IGraphics.h"

namespace BV::Diorel::Primitives {

// The scene's graphics service; "Graphics cannot be nullptr" when the back end has none.
Rendering::IGraphics& requireGraphics(Scene* scene);

}  // namespace BV::Diorel::Primitives
