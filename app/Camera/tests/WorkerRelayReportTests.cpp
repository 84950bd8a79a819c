// The worker with the application's own relay writer: what the window and the log are told
// about a relay that answers one message on each connection and goes.
#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

#include <gtest/gtest.h>

#include "CommunicationServiceClient/IVirtualCamService.h"
#include "CommunicationServiceClient/Types.h"
#include "app/Camera/CoreServiceWorker.h"
#include "platform/xpc/xpc.h"
#include "testing/base/Eventually.h"
#include "testing/base/TempSocketFolder.h"
#include "testing/gl/GLTestContext.h"
#include "testing/qt/QtApplication.h"
#include "testing/qt/QtLogCapture.h"

namespace {

namespace Relay = VCam::Constants::Relay;

// A stand-in on the relay's socket. On each of its first `closing` connections it answers
// the first message with a reader count and closes, as an echo or a relay that crashes right
// after answering would; from then on it answers every message (requests with their reply)
// and stays.
class AnswerOnceRelay {
public:
    explicit AnswerOnceRelay(int closing) : closing_(closing) {
        listener_ =
            xpc_connection_create_mach_service(Relay::SERVICE_NAME, nullptr, XPC_CONNECTION_MACH_SERVICE_LISTENER);
        if (!listener_)
            return;
        xpc_connection_set_event_handler(listener_, [this](xpc_object_t peer) {
            if (xpc_get_type(peer) != XPC_TYPE_CONNECTION)
                return;
            const bool stays = ++connections > closing_;
            {
                std::lock_guard lock(mutex_);
                peers_.push_back(xpc_retain(peer));
            }
            xpc_connection_set_event_handler(peer, [peer, stays](xpc_object_t event) {
                if (xpc_get_type(event) != XPC_TYPE_DICTIONARY)
                    return;
                xpc_object_t answer = xpc_dictionary_create_reply(event);
                if (!answer) {
                    answer = xpc_dictionary_create(nullptr, nullptr, 0);
                    xpc_dictionary_set_int64(answer, Relay::KEY_COMMAND,
                                             int64_t(VCam::Types::Commands::READER_LIST_UPDATED));
                    xpc_dictionary_set_uint64(answer, Relay::KEY_COUNT, 0);
                }
                xpc_connection_send_message(peer, answer);
                xpc_release(answer);
                if (!stays)
                    xpc_connection_cancel(peer);
            });
            xpc_connection_resume(peer);
        });
        xpc_connection_resume(listener_);
    }
    ~AnswerOnceRelay() {
        if (listener_) {
            xpc_connection_cancel(listener_);
            xpc_release(listener_);
        }
        for (auto peer : peers_) {
            xpc_connection_cancel(peer);
            xpc_release(peer);
        }
    }
    bool listening() const { return listener_ != nullptr; }
    std::atomic<int> connections{0};

private:
    const int closing_;
    xpc_connection_t listener_ = nullptr;
    std::mutex mutex_;
    std::vector<xpc_connection_t> peers_;
};

// Connection after connection answered once and closed is a relay that does not answer: the
// window and the log are told so once, not that it answers again and is gone on every
// attempt; a relay that stays and answers is told once.
TEST(WorkerRelayReport, ARelayThatAnswersOneMessageAndGoesIsReportedOnceAsNotAnswering) {
    BV_REQUIRE_GL();
    BV::Testing::GLTestContext::useRepositoryCoreResources();
    QuorTesting::qtApplication();
    QuorTesting::TempSocketFolder sockets;
    QuorTesting::QtLogCapture messages;
    constexpr int CLOSING = 4;
    AnswerOnceRelay relay(CLOSING);
    ASSERT_TRUE(relay.listening());
    std::mutex mutex;
    std::vector<bool> told;
    auto worker = std::make_unique<VCam::CoreServiceWorker>(nullptr, VCam::Builders::createVirtualCamService(L""));
    QObject::connect(worker.get(), &VCam::CoreServiceWorker::relayAnswersChanged, [&](bool answers) {
        std::lock_guard lock(mutex);
        told.push_back(answers);
    });
    worker->init();
    // The log line comes right after the window is told.
    EXPECT_TRUE(QuorTesting::eventually([&] { return messages.contains("answers again"); }));
    EXPECT_GT(relay.connections, CLOSING);
    {
        std::lock_guard lock(mutex);
        EXPECT_EQ(told, (std::vector<bool>{false, true}));
    }
    EXPECT_EQ(messages.count("No frame relay answers on"), 1u);
    EXPECT_EQ(messages.count("does not answer any more"), 0u);
    EXPECT_EQ(messages.count("answers again"), 1u);
    worker.reset();
}

}  // namespace
