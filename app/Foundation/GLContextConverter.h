#pragma once
// The native OpenGL context behind a Qt one, for sharing objects with the lens
// engine. Here that is the EGL context (QT_XCB_GL_INTEGRATION=xcb_egl).

class QOpenGLContext;

namespace VCam::GLContextConverter {

// The EGLContext, or null for a null context or one not made over EGL.
void* convertQOpenGLContextToNS(QOpenGLContext* context);
// The EGLDisplay the context lives on; null when it is not an EGL context.
void* eglDisplayOf(QOpenGLContext* context);

}  // namespace VCam::GLContextConverter
