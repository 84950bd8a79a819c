#include "assistant/Assistant.h"

#include <cstdlib>
#include <string>

#include "CommunicationServiceClient/RelayLog.h"
#include "assistant/internal/CommunicationServiceServer.h"
#include "platform/coremediaio/CoreFoundation.h"

namespace VCam::Infrastructure {

namespace Builders {

AssistantService createAssistantService(std::string_view serviceName) {
    VCAM_TRACE("");
    std::string name(serviceName);
    VCAM_NOTE(": 'Connect to '%s''", name.c_str());
    xpc_connection_t listener =
        xpc_connection_create_mach_service(name.c_str(), nullptr, XPC_CONNECTION_MACH_SERVICE_LISTENER);
    if (!listener) {
        VCAM_ERROR(": ERROR: 'Can't create a service'");
        return nullptr;
    }
    return std::make_unique<Assistant>(std::make_unique<XPCConnection>(listener),
                                       std::make_unique<CommunicationServiceServer>());
}

}  // namespace Builders

Assistant::Assistant(ConnectionHandle l, ICommunicationServiceServerUnique s)
    : listener_(std::move(l)), server_(std::move(s)) {}

Assistant::~Assistant() {
    listener_.reset();  // no new peers from here on
    std::set<xpc_connection_t> remaining;
    {
        std::lock_guard lock(peersMutex_);
        remaining.swap(peers_);
    }
    for (auto peer : remaining)
        xpc_connection_cancel(peer);
    // The server goes before the peers it knows: its frame thread sends to
    // them until its destructor has joined it.
    server_.reset();
    for (auto peer : remaining)
        xpc_release(peer);
}

void Assistant::startServiceSync() {
    VCAM_TRACE("");
    VCAM_NOTE(": 'Set eventHandler for xpc events'");
    xpc_connection_set_event_handler(listener_->get(), [this](xpc_object_t event) {
        try {
            xpcEventHandler(event);
        } catch (...) {
            VCAM_ERROR(": ERROR: 'Unexpected failure while handling a connection'");
        }
    });
    xpc_connection_resume(listener_->get());
    VCAM_NOTE(": 'Call RunLoop'");
    CFRunLoopRun();
}

void Assistant::xpcEventHandler(xpc_object_t event) {
    VCAM_TRACE(": 'event=%p'", static_cast<void*>(event));
    if (xpc_get_type(event) == XPC_TYPE_ERROR) {
        VCAM_ERROR(": ERROR: 'ERROR with XPC-Event type'");
        const char* description = xpc_dictionary_get_string(event, XPC_ERROR_KEY_DESCRIPTION);
        VCAM_NOTE(": 'STR='%s''", description ? description : "");
        return;
    }
    xpc_connection_t peer = event;
    VCAM_TRACE(": 'Start to process message...'");
    {
        std::lock_guard lock(peersMutex_);
        peers_.insert(xpc_retain(peer));
    }
    xpc_connection_set_event_handler(peer, [this, peer](xpc_object_t message) {
        VCAM_TRACE("");
        try {
            xpcMessageHandler(peer, message);
        } catch (...) {
            VCAM_ERROR(": ERROR: 'Unexpected failure while handling a message'");
        }
        VCAM_TRACE("");
    });
    VCAM_TRACE("");
    xpc_connection_resume(peer);
}

void Assistant::xpcMessageHandler(xpc_connection_t peer, xpc_object_t event) {
    VCAM_TRACE(": 'client=%p, event=%p'", static_cast<void*>(peer), static_cast<void*>(event));
    if (xpc_get_type(event) != XPC_TYPE_ERROR) {
        VCAM_TRACE(": 'Process message'");
        server_->processMessage(peer, event);
        return;
    }
    VCAM_ERROR(": ERROR: 'ERROR with XPC-Event type'");
    if (event != XPC_ERROR_CONNECTION_INVALID)
        return;
    VCAM_NOTE(": 'XPC connection is lost'");
    server_->connectionLost(peer);
    bool owned;
    {
        std::lock_guard lock(peersMutex_);
        owned = peers_.erase(peer) > 0;
    }
    if (owned)
        xpc_release(peer);  // the last reference may go here, on the peer's own thread
}

}  // namespace VCam::Infrastructure
