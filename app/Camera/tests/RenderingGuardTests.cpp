// The rendering guard around a window that renders on a thread of its own.
#include <QObject>
#include <atomic>
#include <functional>
#include <thread>

#include <gtest/gtest.h>

#include "app/Camera/internal/RenderingGuard.h"
#include "app/Camera/RenderingGuardHandler.h"
#include "testing/base/Eventually.h"
#include "testing/qt/QtApplication.h"

namespace {

// A stand-in for a Qt Quick window whose scene graph renders on its own thread.
class RenderingWindow : public QObject {
    Q_OBJECT
signals:
    void beforeRendering();
    void afterRendering();
};

// One rendering on a thread of its own; `during` runs on the test's thread while it renders,
// `midway` on the rendering thread between its two signals.
void renderOnce(
    RenderingWindow& window, const std::function<void()>& during, const std::function<void()>& midway = [] {}) {
    std::atomic<bool> rendering{false}, done{false};
    std::thread renderThread([&] {
        emit window.beforeRendering();
        midway();
        rendering = true;
        QuorTesting::eventually([&] { return done.load(); });
        emit window.afterRendering();
    });
    ASSERT_TRUE(QuorTesting::eventually([&] { return rendering.load(); }));
    during();
    done = true;
    renderThread.join();
}

bool guardIsFree() {
    if (!VCam::RenderingGuard::tryLock())
        return false;
    VCam::RenderingGuard::unlock();
    return true;
}

TEST(RenderingGuard, AWindowRenderingOnItsOwnThreadHoldsTheGuardWhileItRendersEngineFrames) {
    QuorTesting::qtApplication();
    RenderingWindow window;
    auto* handler = VCam::RenderingGuardHandler::bracketRendering(&window);
    // Before its first engine frame the window draws nothing of the engine's: the engine
    // need not wait for it.
    renderOnce(window, [] { EXPECT_TRUE(guardIsFree()) << "the engine waits for a window without its frames"; });
    // Asked for in the middle of a rendering, the guard is taken from the next one on, and
    // the rendering that did not take it does not give it back.
    renderOnce(
        window, [] { EXPECT_TRUE(guardIsFree()); }, [handler] { handler->guardFromNowOn(); });
    renderOnce(window, [] { EXPECT_FALSE(guardIsFree()) << "the engine could render while the preview renders"; });
    EXPECT_TRUE(guardIsFree());
}

}  // namespace

#include "RenderingGuardTests.moc"
