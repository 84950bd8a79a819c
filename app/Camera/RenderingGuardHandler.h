#pragma once
// Takes the rendering guard around a window's rendering: the handlers are
// connected directly, so they run on the thread that renders (Qt Quick's
// render thread) and really bracket the rendering. Connected with the
// automatic type they would be queued to the window's thread and run at some
// later moment, leaving the rendering unguarded.
//
// Until the window is handed its first engine frame it draws nothing of the
// engine's, so it renders without the guard: its first pictures (and the GUI
// thread, which waits for the first one) do not wait for the engine's first
// frame, the slowest of all.

#include <QObject>
#include <atomic>

namespace VCam {

class RenderingGuardHandler : public QObject {
    Q_OBJECT
public:
    // `window` has the signals beforeRendering() and afterRendering() (a QQuickWindow).
    // The handler belongs to the window.
    static RenderingGuardHandler* bracketRendering(QObject* window);

    // From the window's next rendering on, the guard is taken: call before the window
    // is given an engine texture (on any thread).
    void guardFromNowOn() { guarding_ = true; }

public slots:
    void lock();
    void unlock();

private:
    std::atomic<bool> guarding_{false};
    bool locked_ = false;  // on the rendering thread only
};

}  // namespace VCam
