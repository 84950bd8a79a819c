/*
 * Chooses the application's share context on first use, and makes a new one when Qt has none or
 * its native handle cannot be had.
 */
#include "app/Camera/ApplicationGLContext.h"

#include <QOpenGLContext>
#include <mutex>

#include "app/Foundation/GLContextConverter.h"
#include "platform/gl/GLContextRecord.h"

namespace VCam::ApplicationGLContext {

BV::OpenGL::Context shareContext() {
    static std::once_flag once;
    static BV::OpenGL::Context context = nullptr;
    // Concurrent first callers wait for a single choice. It is final, even when null, so Qt's
    // share context must exist before the first call to be picked.
    std::call_once(once, [] {
        if (QOpenGLContext* qt = QOpenGLContext::globalShareContext()) {
            if (void* native = GLContextConverter::convertQOpenGLContextToNS(qt)) {
                // Qt makes its own context current itself; the engine only shares with it.
                context = BV::OpenGL::adoptOpenGLContext(
                    native, [] { return false; }, [] {});
                return;
            }
        }
        context = BV::OpenGL::createOpenGLContext(nullptr);
    });
    return context;
}

bool useQtDisplay() {
    void* display = GLContextConverter::eglDisplayOf(QOpenGLContext::globalShareContext());
    return display && Platform::GL::useHostDisplay(display);
}

}  // namespace VCam::ApplicationGLContext
