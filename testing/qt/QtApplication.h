#pragma once
// The one Qt application of a test program, and waiting on its event loop.

#include <QCoreApplication>
#include <chrono>

namespace QuorTesting {

// The test program's QCoreApplication, made on first use and kept for the
// whole program (Qt allows one per process). A test that needs a GUI type
// makes its own QGuiApplication with QT_QPA_PLATFORM=offscreen instead.
QCoreApplication& qtApplication();

// Runs the event loop until `condition` holds; false once `timeout` has passed.
template <class Condition>
bool processEventsUntil(Condition condition, std::chrono::milliseconds timeout = std::chrono::seconds(30)) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

// Runs every event already posted (and those they post) once.
inline void drainEvents() {
    for (int i = 0; i < 10; ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents);
}

}  // namespace QuorTesting
