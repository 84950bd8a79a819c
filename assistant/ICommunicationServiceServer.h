// The relay's message routing, as the listener's peers reach it.
#pragma once
#include <memory>

#include "platform/xpc/xpc.h"

namespace VCam::Infrastructure {

class ICommunicationServiceServer {
public:
    virtual ~ICommunicationServiceServer() = default;
    virtual void processMessage(xpc_connection_t peer, xpc_object_t message) = 0;
    virtual void connectionLost(xpc_connection_t peer) = 0;
};

using ICommunicationServiceServerUnique = std::unique_ptr<ICommunicationServiceServer>;

}  // namespace VCam::Infrastructure
