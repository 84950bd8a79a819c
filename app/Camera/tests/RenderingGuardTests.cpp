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

// One rendering on a thread of its own; `during` runs on the test's thread while it renders.
void renderOnce(RenderingWindow& window, const std::function<void()>& during) {
    std::atomic<bool> rendering{false}, done{false};
    std::thread renderThread([&] {
        emit window.beforeRendering();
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

TEST(RenderingGuard, AWindowRenderingOnItsOwnThreadHoldsTheGuardWhileItRenders) {
    QuorTesting::qtApplication();
    RenderingWindow window;
    VCam::RenderingGuardHandler::bracketRendering(&window);
    renderOnce(window, [] { EXPECT_FALSE(guardIsFree()) << "the engine could render while the window renders"; });
    EXPECT_TRUE(guardIsFree());
    renderOnce(window, [] { EXPECT_FALSE(guardIsFree()) << "a later rendering runs unguarded"; });
    EXPECT_TRUE(guardIsFree());
}

}  // namespace

#include "RenderingGuardTests.moc"
