#include "Src/Diorel/Rendering/Resolver.h"

#include "Src/Diorel/Rendering/IGraphics.h"

namespace BV::Diorel {

std::unique_ptr<Rendering::IGraphics> Resolver::createPlatformGraphics(Scene*) const { return nullptr; }

}  // namespace BV::Diorel
