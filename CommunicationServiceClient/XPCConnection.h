// Owner of one message connection: cancels it (so no event reaches a
// destroyed owner, and its threads are joined) and releases it.
#pragma once
#include <memory>

#include "platform/xpc/xpc.h"

namespace VCam::Infrastructure {

class XPCConnection {
public:
    explicit XPCConnection(xpc_connection_t c) : connection_(c) {}
    XPCConnection(const XPCConnection&) = delete;
    XPCConnection& operator=(const XPCConnection&) = delete;
    ~XPCConnection() {
        cancel();
        if (connection_)
            xpc_release(connection_);
    }
    // Closes the connection and joins its threads; no event is delivered
    // afterwards. The handle stays valid (sends on it are dropped), so an
    // owner cancels before it lets the handle go: a delivery still running
    // meanwhile may send through it.
    void cancel() {
        if (connection_)
            xpc_connection_cancel(connection_);
    }
    xpc_connection_t get() const { return connection_; }

private:
    xpc_connection_t connection_;
};

using ConnectionHandle = std::unique_ptr<XPCConnection>;

// Releases a message object when it goes out of scope.
struct XpcRelease {
    void operator()(XpcObjectImpl* o) const { xpc_release(o); }
};
using XpcPtr = std::unique_ptr<XpcObjectImpl, XpcRelease>;

}  // namespace VCam::Infrastructure
