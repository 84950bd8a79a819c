// The relay service: the listener on the service's socket and its peers.
#pragma once
#include <memory>
#include <mutex>
#include <set>
#include <string_view>

#include "CommunicationServiceClient/XPCConnection.h"
#include "assistant/ICommunicationServiceServer.h"

namespace VCam::Infrastructure {

class IAssistant {
public:
    virtual ~IAssistant() = default;
    // Serves until the main run loop is stopped (CFRunLoopStop).
    virtual void startServiceSync() = 0;
};

using AssistantService = std::unique_ptr<IAssistant>;

class Assistant : public IAssistant {
public:
    Assistant(ConnectionHandle listener, ICommunicationServiceServerUnique server);
    ~Assistant() override;
    void startServiceSync() override;

private:
    void xpcEventHandler(xpc_object_t event);
    void xpcMessageHandler(xpc_connection_t peer, xpc_object_t event);

    ConnectionHandle listener_;
    ICommunicationServiceServerUnique server_;
    // Peers are kept only so that teardown can cancel them (and join their
    // threads) before the server goes.
    std::mutex peersMutex_;
    std::set<xpc_connection_t> peers_;
};

namespace Builders {

// Empty when the service's socket cannot be taken over or bound.
AssistantService createAssistantService(std::string_view serviceName);

}  // namespace Builders
}  // namespace VCam::Infrastructure
