// A relay that ends lets its peers go only after its server: the server's
// frame thread sends to them until the server's destructor has joined it.
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "CommunicationServiceClient/ICommunicationServiceClient.h"
#include "CommunicationServiceClient/XPCConnection.h"
#include "assistant/Assistant.h"
#include "platform/coremediaio/CoreFoundation.h"
#include "testing/base/TempSocketFolder.h"
#include "testing/relay/RelayClients.h"

namespace {

using namespace QuorTesting;
using namespace VCam::Infrastructure;

using Peers = std::vector<xpc_connection_t>;

// Sends to every peer it has heard from as its destructor runs, as the real
// server's frame thread may (AddressSanitizer reports a send to a released one).
class LastWordServer : public ICommunicationServiceServer {
public:
    explicit LastWordServer(Recorder<Peers>& heard) : heard_(heard) {}
    ~LastWordServer() override {
        XpcPtr message{xpc_dictionary_create(nullptr, nullptr, 0)};
        for (auto peer : heard_.snapshot())
            xpc_connection_send_message(peer, message.get());
    }
    void processMessage(xpc_connection_t peer, xpc_object_t) override {
        heard_.update([&](Peers& peers) { peers.push_back(peer); });
    }
    void connectionLost(xpc_connection_t) override {}

private:
    Recorder<Peers>& heard_;
};

TEST(RelayTeardown, TheServerGoesBeforeThePeersItKnows) {
    TempSocketFolder folder;
    Recorder<Peers> heard;
    xpc_connection_t listener = xpc_connection_create_mach_service(VCam::Constants::Relay::SERVICE_NAME, nullptr,
                                                                   XPC_CONNECTION_MACH_SERVICE_LISTENER);
    ASSERT_TRUE(listener);
    auto relay =
        std::make_unique<Assistant>(std::make_unique<XPCConnection>(listener), std::make_unique<LastWordServer>(heard));
    std::thread runner([&] { relay->startServiceSync(); });

    ICommunicationServiceReader::CommunicationServiceReaderProfile profile;
    profile.frameCallback = [](const VCam::Types::VideoFrame&) {};
    auto reader = Builders::createCommunicationServiceClientReader(std::move(profile), "Cheese");
    ASSERT_TRUE(reader && reader->connectToService());  // subscribes
    EXPECT_TRUE(heard.waitFor([](const Peers& peers) { return !peers.empty(); }));

    CFRunLoopStop(CFRunLoopGetMain());
    runner.join();
    relay.reset();
}

}  // namespace
