#pragma once
// Makes a context current for a scope on the calling thread's context stack, and gives the
// thread back what it had when the scope ends, thrown or not; nothing for a null context.

#include "Src/OpenGL/OpenGLContextStack.h"

namespace BV::OpenGL {

class OpenGLContextScope {
public:
    explicit OpenGLContextScope(Context context) : context_(context) {
        if (context_)
            pushOpenGLContext(context_, PushOpenGLContextMode::UseStackTop);
    }
    ~OpenGLContextScope() {
        if (context_)
            popOpenGLContext(PushOpenGLContextMode::UseStackTop);
    }
    OpenGLContextScope(const OpenGLContextScope&) = delete;
    OpenGLContextScope& operator=(const OpenGLContextScope&) = delete;

private:
    Context context_;
};

}  // namespace BV::OpenGL
