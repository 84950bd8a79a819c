#pragma once
// The GPU back end in use now, as the layers below the shared resources reach it: the
// renderer (vistrel_renderer), whose shared resources know it, installs how it is found. A
// program without the renderer fails naming it rather than finding no back end.

namespace BV::Diorel {
class Resolver;
class Scene;
}  // namespace BV::Diorel

namespace BV::Diorel::Rendering {

class IRenderer;

class ICurrentGraphics {
public:
    // The resolver of the shared resources current now, else of the scene framework's
    // OpenGL ones; throws when there are none or they have no resolver.
    virtual Resolver& resolver() const = 0;
    // The renderer of the shared resources current now, else of the scene's lens; null
    // without either.
    virtual IRenderer* renderer(Scene* scene) const = 0;

protected:
    ~ICurrentGraphics() = default;
};

inline constexpr char CURRENT_GRAPHICS_LIBRARY[] = "vistrel_renderer";

// `graphics` outlives every use.
void registerCurrentGraphics(const ICurrentGraphics& graphics);

// Throw BV::Exception naming the renderer library in a program that does not link it.
Resolver& currentResolver();
IRenderer* currentRenderer(Scene* scene);

}  // namespace BV::Diorel::Rendering
