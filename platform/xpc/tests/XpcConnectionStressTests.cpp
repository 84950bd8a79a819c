// One connection used from several threads while another cancels it: run
// under ThreadSanitizer by tools/tsan.sh; the ordinary build checks every
// caller gets a reply or an error and nothing hangs.
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/xpc/xpc.h"
#include "testing/base/TempSocketFolder.h"

namespace {

constexpr const char* SERVICE = "com.quor.StressTest";
constexpr int SENDERS = 4;
constexpr int REQUESTS = 50;

// Answers every request; peers are kept until the end of the test.
struct Answerer {
    Answerer() {
        listener = xpc_connection_create_mach_service(SERVICE, nullptr, XPC_CONNECTION_MACH_SERVICE_LISTENER);
        if (!listener)
            return;
        xpc_connection_set_event_handler(listener, [this](xpc_object_t peer) {
            if (xpc_get_type(peer) != XPC_TYPE_CONNECTION)
                return;
            {
                std::lock_guard lock(mutex);
                peers.push_back(xpc_retain(peer));
            }
            xpc_connection_set_event_handler(peer, [peer](xpc_object_t event) {
                if (xpc_object_t answer = xpc_dictionary_create_reply(event)) {
                    xpc_connection_send_message(peer, answer);
                    xpc_release(answer);
                }
            });
            xpc_connection_resume(peer);
        });
        xpc_connection_resume(listener);
    }
    ~Answerer() {
        if (listener) {
            xpc_connection_cancel(listener);
            xpc_release(listener);
        }
        std::lock_guard lock(mutex);
        for (auto p : peers) {
            xpc_connection_cancel(p);
            xpc_release(p);
        }
    }
    xpc_connection_t listener = nullptr;
    std::mutex mutex;
    std::vector<xpc_connection_t> peers;
};

TEST(XpcConnectionStress, RequestsFromManyThreadsWhileTheConnectionIsCancelled) {
    QuorTesting::TempSocketFolder folder;
    Answerer service;
    ASSERT_NE(service.listener, nullptr);
    for (int round = 0; round < 5; ++round) {
        xpc_connection_t client = xpc_connection_create_mach_service(SERVICE, nullptr, 0);
        ASSERT_NE(client, nullptr);
        xpc_connection_set_event_handler(client, [](xpc_object_t) {});
        std::vector<std::thread> senders;
        for (int s = 0; s < SENDERS; ++s)
            senders.emplace_back([&] {
                for (int i = 0; i < REQUESTS; ++i) {
                    xpc_object_t request = xpc_dictionary_create(nullptr, nullptr, 0);
                    xpc_dictionary_set_int64(request, "n", i);
                    xpc_release(xpc_connection_send_message_with_reply_sync(client, request));
                    xpc_connection_send_message(client, request);
                    xpc_release(request);
                }
            });
        // Resumed and cancelled while the senders are at work, from two threads.
        std::thread resumer([&] { xpc_connection_resume(client); });
        std::this_thread::sleep_for(std::chrono::milliseconds(round * 2));
        std::thread canceller([&] { xpc_connection_cancel(client); });
        xpc_connection_cancel(client);
        resumer.join();
        canceller.join();
        for (auto& sender : senders)
            sender.join();
        // Once cancelled, a request fails at once instead of waiting.
        xpc_object_t late = xpc_dictionary_create(nullptr, nullptr, 0);
        EXPECT_EQ(xpc_connection_send_message_with_reply_sync(client, late), XPC_ERROR_CONNECTION_INVALID);
        xpc_release(late);
        xpc_release(client);
    }
}

}  // namespace
