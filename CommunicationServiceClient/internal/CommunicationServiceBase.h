// The connection side shared by the reader and the writer roles.
#pragma once
#include "CommunicationServiceClient/ICommunicationServiceClient.h"
#include "CommunicationServiceClient/XPCConnection.h"

namespace VCam::Infrastructure {

// Opens a (suspended, handler-less) connection to the relay service; empty
// when none can be made.
ConnectionHandle createConnection();

class CommunicationServiceBase {
public:
    CommunicationServiceBase(ConnectionHandle connection, bool asWriter);
    virtual ~CommunicationServiceBase();

protected:
    virtual void processMessageImpl(Types::Commands command, xpc_object_t message) = 0;
    // The relay went away and the connection is coming back to a new one,
    // which knows nothing of this client: tell it again what the old one knew.
    virtual void onConnectionInterrupted() { subscribe(); }

    bool connectToService();
    bool subscribe();
    void sendMessage(xpc_object_t message);
    bool getFormats(Types::VideoFormatList& formats);
    void xpcMessageHandler(xpc_object_t event);
    void processMessage(xpc_object_t event);

    ConnectionHandle connection_;
    const bool asWriter_;
};

}  // namespace VCam::Infrastructure
