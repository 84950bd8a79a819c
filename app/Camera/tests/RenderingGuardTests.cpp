// The rendering guard around a window that renders on a thread of its own.
#include <QObject>
#include <atomic>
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

TEST(RenderingGuard, AWindowRenderingOnItsOwnThreadHoldsTheGuardWhileItRenders) {
    QuorTesting::qtApplication();
    RenderingWindow window;
    VCam::RenderingGuardHandler::bracketRendering(&window);
    std::atomic<bool> rendering{false}, done{false};
    std::thread renderThread([&] {
        emit window.beforeRendering();
        rendering = true;
        QuorTesting::eventually([&] { return done.load(); });
        emit window.afterRendering();
    });
    ASSERT_TRUE(QuorTesting::eventually([&] { return rendering.load(); }));
    EXPECT_FALSE(VCam::RenderingGuard::tryLock()) << "the engine could render while the preview renders";
    done = true;
    renderThread.join();
    ASSERT_TRUE(VCam::RenderingGuard::tryLock());
    VCam::RenderingGuard::unlock();
}

}  // namespace

#include "RenderingGuardTests.moc"
