#include <gtest/gtest.h>

#include <QPointF>
#include <QStringList>

#include "app/Actions/ActionPayloads.h"
#include "app/Actions/LogMiddleware.h"
#include "testing/qt/QtApplication.h"

namespace {

QStringList captured;

void capture(QtMsgType, const QMessageLogContext&, const QString& message) { captured.append(message); }

class LogMiddlewareTest : public ::testing::Test {
protected:
    void SetUp() override {
        QuorTesting::qtApplication();
        captured.clear();
        previous_ = qInstallMessageHandler(capture);
    }
    void TearDown() override { qInstallMessageHandler(previous_); }

    std::shared_ptr<Bureau::Action> pass(VCam::ActionType type, QVariant payload = {}) {
        auto action = std::make_shared<Bureau::Action>(static_cast<int>(type), std::move(payload));
        auto returned = middleware.process(action);
        EXPECT_EQ(returned, action);  // the same pointer, logged or not
        return returned;
    }

    VCam::LogMiddleware middleware;

private:
    QtMessageHandler previous_ = nullptr;
};

TEST_F(LogMiddlewareTest, LogsTheTypeNameAndAPayloadWhenThereIsOne) {
    pass(VCam::ActionType::OpenSettingsPage);
    pass(VCam::ActionType::SetMirrorPreview, true);
    ASSERT_EQ(captured.size(), 2);
    EXPECT_EQ(captured[0], "VCam::ActionType::OpenSettingsPage") << captured[0].toStdString();
    EXPECT_TRUE(captured[1].startsWith("VCam::ActionType::SetMirrorPreview QVariant(bool, true)"))
        << captured[1].toStdString();
}

TEST_F(LogMiddlewareTest, FramesAndGesturesPassUnlogged) {
    pass(VCam::ActionType::UpdateFrame);
    pass(VCam::ActionType::GestureEvent, QVariant::fromValue(VCam::GestureEvent{VCam::Tap, QPointF(1, 2)}));
    EXPECT_TRUE(captured.isEmpty());
}

}  // namespace
