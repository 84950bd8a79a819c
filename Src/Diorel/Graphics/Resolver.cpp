#include "Src/Diorel/Graphics/Resolver.h"

#include "Src/Diorel/Graphics/IGraphics.h"
#include "Src/Diorel/Graphics/IRenderer.h"

namespace BV::Diorel {

std::unique_ptr<Rendering::IGraphics> Resolver::createPlatformGraphics(Scene*) const { return nullptr; }

std::unique_ptr<Rendering::IRenderer> Resolver::createRenderer() const { return nullptr; }

}  // namespace BV::Diorel
