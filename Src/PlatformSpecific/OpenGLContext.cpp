/*
 * Gives the engine its GL context calls on top of the platform's reference-counted records.
 * Creating and adopting a context first require the library's start-up; the other calls work on
 * handles that already exist. Being current is a matter of the calling thread, so binding and
 * unbinding affect that thread alone.
 */
#include "Src/PlatformSpecific/OpenGLContext.h"

#include "Src/Common/BrevantCoreContext.h"
#include "Src/Common/LibraryStartUp.h"
#include "Src/Common/Log.h"
#include "Src/PlatformSpecific/PlatformSpecificContext.h"
#include "platform/gl/GLContextRecord.h"

namespace BV::OpenGL {

namespace {
// The engine context finds a context's objects through the reader this library's
// initialiser installs: without it they would land in the thread's context-less one.
void requireStartUp() { StartUp::requireInitialised("vistrel_platform_specific", "An OpenGL context of the engine"); }
}  // namespace

Context createOpenGLContext(Context shareContext) {
    requireStartUp();
    return ::Platform::GL::createContext(shareContext);
}

Context adoptOpenGLContext(void* nativeEGLContext, std::function<bool()> makeCurrent,
                           std::function<void()> doneCurrent) {
    requireStartUp();
    return ::Platform::GL::adoptContext({nativeEGLContext, std::move(makeCurrent), std::move(doneCurrent)});
}

void createOrSetOpenGLContext(Context& slot, Context shareContext) {
    // An occupied slot keeps its context, and shareContext is then ignored.
    if (!slot)
        slot = createOpenGLContext(shareContext);
    setOpenGLContext(slot);
}

void setOpenGLContext(Context context) {
    // Leaving a thread without a context is releaseOpenGLThread's job.
    if (!context || ::Platform::GL::currentContext() == context)
        return;
    // A failure is only logged; a caller that must know compares getOpenGLContext with its handle
    // afterwards.
    if (!::Platform::GL::makeCurrent(context))
        BV_LOG_ERROR("CORE: Cannot make OpenGL context %p current\n", static_cast<void*>(context));
}

Context getOpenGLContext() { return ::Platform::GL::currentContext(); }

void retainOpenGLContext(Context context) { ::Platform::GL::retainContext(context); }

void releaseOpenGLContext(Context& context) { ::Platform::GL::releaseContext(context); }

void deleteOpenGLContext(Context context) {
    // Goes first, while the handle still identifies a live record and its context may still be
    // current.
    BrevantCoreContext::deleteContextForEglContext(context);
    if (context && getOpenGLContext() == context) {
        BV_LOG_INFO("Potential error - deleting currently bound context!\n");
        ::Platform::GL::makeCurrent(nullptr);
    }
    // Comes last because it may drop the final reference to the record used above.
    releaseOpenGLContext(context);
}

void releaseOpenGLThread() {
    if (::Platform::GL::currentContext())
        ::Platform::GL::makeCurrent(nullptr);
}

}  // namespace BV::OpenGL
