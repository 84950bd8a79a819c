#pragma once
// Takes the rendering guard around a window's rendering: the handlers are
// connected directly, so they run on the thread that renders (Qt Quick's
// render thread) and really bracket the rendering. Connected with the
// automatic type they would be queued to the window's thread and run at some
// later moment, leaving the rendering unguarded.

#include <QObject>

namespace VCam {

class RenderingGuardHandler : public QObject {
    Q_OBJECT
public:
    // `window` has the signals beforeRendering() and afterRendering() (a QQuickWindow).
    // The handler belongs to the window.
    static RenderingGuardHandler* bracketRendering(QObject* window);

public slots:
    void lock();
    void unlock();

private:
};

}  // namespace VCam
