#pragma once
// Which OpenGL context is current: a per-thread stack so engine code can make
// a context current for a while and give the thread back what it had before.

#include "Src/PlatformSpecific/OpenGLContext.h"

#include <cstddef>

namespace BV::OpenGL {

// Remembers one context and holds one platform reference to it.
class OpenGLContextState {
public:
    OpenGLContextState() = default;
    explicit OpenGLContextState(Context context);
    OpenGLContextState(const OpenGLContextState& other);
    OpenGLContextState& operator=(const OpenGLContextState& other);
    ~OpenGLContextState();

    void setContext(Context context);
    Context getContext() const { return context_; }

private:
    Context context_ = nullptr;
};

enum class PushOpenGLContextMode : int {
    QueryCurrentContext = 0,  // save / compare with what the platform reports current
    UseStackTop = 1,          // save / compare with the stack's top entry
};

void dumpCurrentOpenGLState(OpenGLContextState& state);
void restoreOpenGLState(const OpenGLContextState& state);
void setAndDumpOpenGLContext(Context context, OpenGLContextState& state);

void pushOpenGLContext(Context context, PushOpenGLContextMode mode);
void popOpenGLContext(PushOpenGLContextMode mode);
inline void pushOpenGLContext(Context context, int mode) {
    pushOpenGLContext(context, static_cast<PushOpenGLContextMode>(mode));
}
inline void popOpenGLContext(int mode) { popOpenGLContext(static_cast<PushOpenGLContextMode>(mode)); }

// Depth of the calling thread's stack (diagnostics and tests).
std::size_t openGLContextStackDepth();

}  // namespace BV::OpenGL
