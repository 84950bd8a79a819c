// The plug-in may start before the relay has ever run: the relay's socket
// folder does not exist yet, and the plug-in must reach the relay all the same
// once it starts.
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "CommunicationServiceClient/ICommunicationServiceClient.h"
#include "CommunicationServiceClient/Types.h"
#include "platform/xpc/XpcLinux.h"
#include "platform/xpc/xpc.h"
#include "testing/base/TempSocketFolder.h"
#include "testing/relay/RelayClients.h"

namespace {

using namespace QuorTesting;
using namespace VCam::Infrastructure;
namespace Relay = VCam::Constants::Relay;

// Listens on the relay's socket and records the subscriptions it is sent.
class SubscriptionRecorder {
public:
    SubscriptionRecorder()
        : listener_(
              xpc_connection_create_mach_service(Relay::SERVICE_NAME, nullptr, XPC_CONNECTION_MACH_SERVICE_LISTENER)) {
        if (!listener_)
            return;
        xpc_connection_set_event_handler(listener_, [this](xpc_object_t peer) {
            if (xpc_get_type(peer) != XPC_TYPE_CONNECTION)
                return;
            peers_.push_back(xpc_retain(peer));
            xpc_connection_set_event_handler(peer, [this](xpc_object_t message) {
                if (xpc_get_type(message) == XPC_TYPE_DICTIONARY &&
                    xpc_dictionary_get_int64(message, Relay::KEY_COMMAND) ==
                        int64_t(VCam::Types::Commands::SUBSCRIBE)) {
                    const bool writer = xpc_dictionary_get_bool(message, Relay::KEY_AS_WRITER);
                    subscribed.update([&](std::vector<bool>& asWriter) { asWriter.push_back(writer); });
                }
            });
            xpc_connection_resume(peer);
        });
        xpc_connection_resume(listener_);
    }
    ~SubscriptionRecorder() {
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

    Recorder<std::vector<bool>> subscribed;  // asWriter of each subscription

private:
    xpc_connection_t listener_;
    std::vector<xpc_connection_t> peers_;  // touched on the listener's thread, then in the destructor
};

TEST(RelayClientStartOrder, AReaderAndAWriterMadeBeforeTheRelaysFolderExistsReachTheRelay) {
    TempSocketFolder parent;
    const std::string missing = parent.path + "/not-made-yet";
    ::setenv(Platform::Xpc::SOCKET_DIR_ENV, missing.c_str(), 1);

    ICommunicationServiceReader::CommunicationServiceReaderProfile readerProfile;
    readerProfile.frameCallback = [](const VCam::Types::VideoFrame&) {};
    auto reader = Builders::createCommunicationServiceClientReader(std::move(readerProfile), "start-order");
    ASSERT_NE(reader, nullptr);
    ICommunicationServiceWriter::CommunicationServiceWriterProfile writerProfile;
    writerProfile.readerListUpdatedCallback = [](uint64_t) {};
    writerProfile.sessionStatusCallback = [](bool, std::string_view) {};
    auto writer = Builders::createCommunicationServiceClientWriter(std::move(writerProfile));
    ASSERT_NE(writer, nullptr);
    EXPECT_TRUE(reader->connectToService());
    EXPECT_TRUE(writer->connectToService());

    {
        SubscriptionRecorder relay;  // makes the folder
        ASSERT_TRUE(relay.listening());
        EXPECT_TRUE(relay.subscribed.waitFor([](const std::vector<bool>& asWriter) { return asWriter.size() == 2; }));
        auto asWriter = relay.subscribed.snapshot();
        std::sort(asWriter.begin(), asWriter.end());
        EXPECT_EQ(asWriter, (std::vector<bool>{false, true}));
        reader.reset();
        writer.reset();
    }
    ::rmdir(missing.c_str());
}

}  // namespace
