#include "app/Camera/RenderingGuardHandler.h"

#include "app/Camera/internal/RenderingGuard.h"

namespace VCam {

RenderingGuardHandler* RenderingGuardHandler::bracketRendering(QObject* window) {
    auto* handler = new RenderingGuardHandler;
    handler->setParent(window);
    QObject::connect(window, SIGNAL(beforeRendering()), handler, SLOT(lock()), Qt::DirectConnection);
    QObject::connect(window, SIGNAL(afterRendering()), handler, SLOT(unlock()), Qt::DirectConnection);
    return handler;
}

void RenderingGuardHandler::lock() {
    if (!guarding_)
        return;
    RenderingGuard::lock();
    locked_ = true;
}

void RenderingGuardHandler::unlock() {
    // Only what this rendering took: the guard may have been asked for in its middle.
    if (!locked_)
        return;
    locked_ = false;
    RenderingGuard::unlock();
}

}  // namespace VCam
