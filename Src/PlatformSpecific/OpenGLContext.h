#pragma once
// The engine's platform OpenGL context calls: create, share, make current,
// retain, release and delete contexts. A context handle is a reference-counted
// platform record; the null handle means no context.

#include <functional>

namespace Platform::GL {
struct ContextRecord;
}

namespace BV::OpenGL {

using Context = ::Platform::GL::ContextRecord*;

// A new context sharing objects with `shareContext` (null: with nothing); not
// made current. The caller owns the returned handle; null when the system refuses.
Context createOpenGLContext(Context shareContext);
// Wraps a context that someone else owns (a toolkit's global share context)
// so that engine contexts can share with it. nativeEGLContext identifies it
// when the toolkit makes it current itself. The caller owns the handle.
Context adoptOpenGLContext(void* nativeEGLContext, std::function<bool()> makeCurrent,
                           std::function<void()> doneCurrent);
// Fills an empty slot with a new context sharing with `shareContext`, then
// makes the slot's context current unless it already is.
void createOrSetOpenGLContext(Context& slot, Context shareContext);
// Makes the context current on the calling thread unless it already is; null
// changes nothing (releaseOpenGLThread leaves a thread without one).
void setOpenGLContext(Context context);
// The context current on the calling thread, null when none.
Context getOpenGLContext();
void retainOpenGLContext(Context context);
// Drops one reference; the caller's handle is left as it was.
void releaseOpenGLContext(Context& context);
// Deletes the engine context kept for the handle, unbinds it when it is the
// calling thread's current context, then drops the caller's reference.
void deleteOpenGLContext(Context context);
// Leaves the calling thread with no current context (worker exit hook).
void releaseOpenGLThread();

}  // namespace BV::OpenGL
