#include "app/Application/internal/NonBlockingPressCatcher.h"

namespace VCam {

QQuickNonBlockingPressCatcher::QQuickNonBlockingPressCatcher(QQuickItem* parent) : QQuickItem(parent) {
    setAcceptedMouseButtons(Qt::AllButtons);
}

void QQuickNonBlockingPressCatcher::mousePressEvent(QMouseEvent* event) {
    emit pressed();
    // The base leaves the event unaccepted, so the press goes on to the items below.
    QQuickItem::mousePressEvent(event);
}

}  // namespace VCam
