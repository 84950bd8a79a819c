/*
 * Forwards a window's rendering signals to the rendering guard, whose mutex must be unlocked by
 * the thread that locked it.
 */
#include "app/Camera/RenderingGuardHandler.h"

#include "app/Camera/internal/RenderingGuard.h"

namespace VCam {

RenderingGuardHandler* RenderingGuardHandler::bracketRendering(QObject* window) {
    auto* handler = new RenderingGuardHandler;
    handler->setParent(window);
    // The signals are looked up by name at run time, so a plain QObject pointer is enough.
    QObject::connect(window, SIGNAL(beforeRendering()), handler, SLOT(lock()), Qt::DirectConnection);
    QObject::connect(window, SIGNAL(afterRendering()), handler, SLOT(unlock()), Qt::DirectConnection);
    return handler;
}

void RenderingGuardHandler::lock() { RenderingGuard::lock(); }

void RenderingGuardHandler::unlock() { RenderingGuard::unlock(); }

}  // namespace VCam
