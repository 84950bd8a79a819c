#pragma once
// The texture-asset forms of the graphics service: they check the texture, acquire it (a
// read-back first brings an on-demand provider up to date) and then read back or copy its
// native texture through the provider's size and texture-coordinate transform.

#include <memory>

#include "Src/Diorel/Graphics/IGraphics.h"

namespace BV::Diorel::Primitives {
class Texture;
}

namespace BV::Diorel::Primitives {

// "texture cannot be nullptr", "provider cannot be nullptr", "texture should be loaded".
std::shared_ptr<ImageObjC> readTexture(Rendering::IGraphics& graphics, const std::shared_ptr<Texture>& texture,
                                       bool matchSourceColorSpace);
void readTextureAsync(Rendering::IGraphics& graphics, const std::shared_ptr<Texture>& texture,
                      Rendering::IGraphics::ReadCallback callback);
// The source clipped by its provider's UV rectangle over the destination's whole rectangle,
// through the source's transform; both must be loaded already ("'from' texture should be
// loaded" / "'to' texture should be loaded").
void copyTexture(Rendering::IGraphics& graphics, const std::shared_ptr<Texture>& from,
                 const std::shared_ptr<Texture>& to);
// The scene's graphics service; "Graphics cannot be nullptr" when the back end has none.
Rendering::IGraphics& requireGraphics(Scene* scene);

}  // namespace BV::Diorel::Primitives
