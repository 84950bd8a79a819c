/*
 * Answers for a back end that does not override these creators: graphics and renderer come back
 * null, which callers have to test, while a request for a shader library throws instead.
 */
#include "Src/Diorel/Graphics/Resolver.h"

#include "Src/Common/ExceptionBase.h"
#include "Src/Diorel/Graphics/IGraphics.h"
#include "Src/Diorel/Graphics/IRenderer.h"

namespace BV::Diorel {

std::unique_ptr<Rendering::IGraphics> Resolver::createPlatformGraphics(Scene*) const { return nullptr; }

std::unique_ptr<Rendering::IRenderer> Resolver::createRenderStrategy() const { return nullptr; }

std::shared_ptr<Rendering::INativeShaderLibrary> Resolver::createPlatformShaderLibrary(
    const std::shared_ptr<const std::string>&) const {
    throw Exception("This render back end has no shader library");
}

}  // namespace BV::Diorel
