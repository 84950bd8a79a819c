#include "app/Foundation/GLContextConverter.h"

#include <QOpenGLContext>
#include <EGL/egl.h>  // before the Qt header, which needs its types
#include <QtPlatformHeaders/QEGLNativeContext>

namespace VCam::GLContextConverter {

void* convertQOpenGLContextToNS(QOpenGLContext* context) {
    if (!context)
        return nullptr;
    const QVariant handle = context->nativeHandle();
    if (!handle.canConvert<QEGLNativeContext>())
        return nullptr;
    return handle.value<QEGLNativeContext>().context();
}

void* eglDisplayOf(QOpenGLContext* context) {
    if (!context)
        return nullptr;
    const QVariant handle = context->nativeHandle();
    if (!handle.canConvert<QEGLNativeContext>())
        return nullptr;
    return handle.value<QEGLNativeContext>().display();
}

}  // namespace VCam::GLContextConverter
