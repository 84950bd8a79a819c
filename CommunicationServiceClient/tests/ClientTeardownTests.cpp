// A client may be destroyed while its delivery thread still handles the loss
// of its relay, which sends through the connection (it subscribes again).
#include <unistd.h>

#include <atomic>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "CommunicationServiceClient/ICommunicationServiceClient.h"
#include "CommunicationServiceClient/XPCConnection.h"
#include "testing/base/Eventually.h"
#include "testing/base/TempSocketFolder.h"
#include "testing/base/ThreadState.h"
#include "testing/relay/RelayClients.h"

namespace {

using namespace QuorTesting;
using namespace VCam::Infrastructure;

// Takes connections on the relay's socket and never answers; it can go away
// under its clients.
class SilentRelay {
public:
    SilentRelay()
        : listener_(xpc_connection_create_mach_service(VCam::Constants::Relay::SERVICE_NAME, nullptr,
                                                       XPC_CONNECTION_MACH_SERVICE_LISTENER)) {
        xpc_connection_set_event_handler(listener_.get(), [this](xpc_object_t peer) {
            if (xpc_get_type(peer) != XPC_TYPE_CONNECTION)
                return;
            xpc_connection_set_event_handler(peer, [](xpc_object_t) {});
            xpc_connection_resume(peer);
            peers_.update([&](auto& peers) { peers.push_back(std::make_unique<XPCConnection>(xpc_retain(peer))); });
        });
        xpc_connection_resume(listener_.get());
    }
    bool waitForClients(size_t count) {
        return peers_.waitFor([count](auto& peers) { return peers.size() >= count; });
    }

private:
    Recorder<std::vector<ConnectionHandle>> peers_;
    XPCConnection listener_;  // goes first: it hands peers to the list
};

TEST(RelayClientTeardown, AWriterMayGoWhileItHandlesTheLossOfItsRelay) {
    TempSocketFolder folder;
    auto relay = std::make_unique<SilentRelay>();
    enum Stage { CONNECTED, HANDLING_THE_LOSS, GOING_ON };
    Recorder<Stage> stage;
    ICommunicationServiceWriter::CommunicationServiceWriterProfile profile;
    // Only the loss tells this relay's writer of a reader count; the writer
    // subscribes again once the callback returns.
    profile.readerListUpdatedCallback = [&](uint64_t) {
        stage.update([](Stage& s) { s = HANDLING_THE_LOSS; });
        stage.waitFor([](Stage s) { return s == GOING_ON; });
    };
    profile.sessionStatusCallback = [](bool, std::string_view) {};
    auto writer = Builders::createCommunicationServiceClientWriter(std::move(profile));
    ASSERT_TRUE(writer && writer->connectToService());
    ASSERT_TRUE(relay->waitForClients(1));
    relay.reset();
    ASSERT_TRUE(stage.waitFor([](Stage s) { return s == HANDLING_THE_LOSS; }));

    std::atomic<pid_t> destroying{0};
    std::thread going([&] {
        destroying = ::gettid();
        writer.reset();
    });
    // Asleep, the destroying thread waits for the delivery to end: the writer
    // is then in the middle of going while the delivery goes on.
    EXPECT_TRUE(eventually([&] { return destroying && threadIsAsleep(destroying); }));
    stage.update([](Stage& s) { s = GOING_ON; });
    going.join();
}

}  // namespace
