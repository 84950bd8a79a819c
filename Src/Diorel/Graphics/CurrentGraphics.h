#pragma once
// The GPU back end in use now, as the layers below the shared resources reach it: the shared
// resources (Src/Diorel/Infrastructure/SharedResources.h) install how theirs are found from a
// static registration file.

namespace BV::Diorel {
class Resolver;
class Scene;
}  // namespace BV::Diorel

namespace BV::Diorel::Rendering {

class IRenderer;

struct CurrentGraphicsHooks {
    // The resolver of the shared resources current now, else of the scene framework's
    // OpenGL ones; throws when there are none or they have no resolver.
    Resolver& (*resolver)() = nullptr;
    // The renderer of the shared resources current now, else of the scene's lens; null
    // without either.
    IRenderer* (*renderer)(Scene* scene) = nullptr;
};

// Static registration only.
void registerCurrentGraphics(const CurrentGraphicsHooks& hooks);

// Throws "resolver cannot be nullptr" in a program without shared resources.
Resolver& currentResolver();
// Null in a program without shared resources.
IRenderer* currentRenderer(Scene* scene);

}  // namespace BV::Diorel::Rendering
