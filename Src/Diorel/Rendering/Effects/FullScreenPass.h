#pragma once
// What every full-screen effect and texture processor shares: the render state
// of an effect pass, a pooled scratch texture, and the full-screen rectangle.

#include "Src/Common/Graphics/INativeTexture.h"

#include <cstdint>
#include <memory>

namespace BV::Diorel {
class Scene;
}
namespace BV::Diorel::Primitives {
class Pass;
class Texture;
}  // namespace BV::Diorel::Primitives
namespace BV::Diorel::Resources {
class RenderObjectProvider;
}

namespace BV::Diorel::Rendering {

// Blending off, two-sided, no depth test or write, filled, all colour channels written.
void setPassDefaults(Primitives::Pass* pass);

// A texture of the scene over a pooled native texture; the native texture goes back to
// the pool when the texture lets it go.
std::shared_ptr<Primitives::Texture> createTexture(Scene* scene, std::uint32_t width, std::uint32_t height,
                                                   Graphics::INativeTexture::Format format);

// The rectangle covering the whole target, of the current shared resources.
Resources::RenderObjectProvider* getScreenRectangle();

}  // namespace BV::Diorel::Rendering
