#include "Src/Diorel/Graphics/CurrentGraphics.h"

#include "Src/Common/ExceptionBase.h"

namespace BV::Diorel::Rendering {

namespace {
CurrentGraphicsHooks& installed() {
    static CurrentGraphicsHooks hooks;
    return hooks;
}
}  // namespace

void registerCurrentGraphics(const CurrentGraphicsHooks& hooks) { installed() = hooks; }

Resolver& currentResolver() {
    if (!installed().resolver)
        throw Exception("resolver cannot be nullptr");
    return installed().resolver();
}

IRenderer* currentRenderer(Scene* scene) { return installed().renderer ? installed().renderer(scene) : nullptr; }

}  // namespace BV::Diorel::Rendering
