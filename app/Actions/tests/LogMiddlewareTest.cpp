/*
 * Hands actions straight to the middleware, with no dispatcher between, and reads back the Qt
 * messages it caused.
 */
#include <gtest/gtest.h>

#include <QPointF>
#include <QStringList>

#include "app/Actions/ActionPayloads.h"
#include "app/Actions/LogMiddleware.h"
#include "testing/qt/QtApplication.h"
#include "testing/qt/QtLogCapture.h"

namespace {

class LogMiddlewareTest : public ::testing::Test {
protected:
    std::shared_ptr<Bureau::Action> pass(VCam::ActionType type, QVariant payload = {}) {
        auto action = std::make_shared<Bureau::Action>(static_cast<int>(type), std::move(payload));
        auto returned = middleware.process(action);
        EXPECT_EQ(returned, action);  // the same pointer, logged or not
        return returned;
    }

    // The order of the members counts: the Qt application comes first, and the capture starts
    // last, so nothing logged while the middleware is built is counted.
    QCoreApplication& application = QuorTesting::qtApplication();
    VCam::LogMiddleware middleware;
    QuorTesting::QtLogCapture log;  // what passing actions logs
};

TEST_F(LogMiddlewareTest, LogsTheTypeNameAndAPayloadWhenThereIsOne) {
    pass(VCam::ActionType::OpenSettingsPage);
    pass(VCam::ActionType::SetMirrorPreview, true);
    const QStringList captured = log.messages();
    ASSERT_EQ(captured.size(), 2);
    EXPECT_EQ(captured[0], "VCam::ActionType::OpenSettingsPage") << captured[0].toStdString();
    // Only the start is compared, which leaves open what follows the payload's text.
    EXPECT_TRUE(captured[1].startsWith("VCam::ActionType::SetMirrorPreview QVariant(bool, true)"))
        << captured[1].toStdString();
}

TEST_F(LogMiddlewareTest, FramesAndGesturesPassUnlogged) {
    // Sent without a payload: the type alone must be enough to keep it out of the log.
    pass(VCam::ActionType::UpdateFrame);
    pass(VCam::ActionType::GestureEvent, QVariant::fromValue(VCam::GestureEvent{VCam::Tap, QPointF(1, 2)}));
    EXPECT_TRUE(log.messages().isEmpty());
}

}  // namespace
