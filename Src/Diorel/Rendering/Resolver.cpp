/*
 * Both factories return null and create nothing, so callers must handle a missing graphics object
 * or renderer.
 */
#include "Src/Diorel/Rendering/Resolver.h"

#include "Src/Diorel/Rendering/IGraphics.h"
#include "Src/Diorel/Rendering/IRenderer.h"

namespace BV::Diorel {

std::unique_ptr<Rendering::IGraphics> Resolver::createPlatformGraphics(Scene*) const { return nullptr; }

std::unique_ptr<Rendering::IRenderer> Resolver::createRenderer() const { return nullptr; }

}  // namespace BV::Diorel
