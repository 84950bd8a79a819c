#pragma once
// Base of every OpenGL object of the render back end: keeps the state cache of
// the context that was current when it was made, and sends its GL state
// changes through it.

#include "Src/Diorel/Core/Object.h"
#include "Src/OpenGL/GLRenderContext.h"

namespace BV::Diorel::Rendering {

class GLObject : public virtual Object {
public:
    GLObject() : renderContext(GLRenderContext::getCurrent()) {}
    ~GLObject() override = default;

    GLRenderContext* getRenderContext() const { return renderContext; }

protected:
    GLRenderContext* renderContext;
};

}  // namespace BV::Diorel::Rendering
