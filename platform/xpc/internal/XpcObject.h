// Internal object model of the message layer.
#pragma once
#include <atomic>
#include <map>
#include <string>
#include <vector>

#include "platform/xpc/XpcLinux.h"
#include "platform/xpc/xpc.h"

struct XpcTypeImpl {
    const char* name;
};

struct XpcObjectImpl {
    explicit XpcObjectImpl(xpc_type_t t) : type(t) {}
    XpcObjectImpl(const XpcObjectImpl&) = delete;
    XpcObjectImpl& operator=(const XpcObjectImpl&) = delete;
    virtual ~XpcObjectImpl();

    const xpc_type_t type;
    std::atomic<long> refs{1};
    bool immortal = false;

    // Scalars.
    int64_t int64Value = 0;
    uint64_t uint64Value = 0;
    bool boolValue = false;
    std::string stringValue;
    // Dictionary and error entries, array elements (all retained).
    std::map<std::string, xpc_object_t> entries;
    std::vector<xpc_object_t> elements;
    // Surface.
    int fd = -1;
    Platform::Xpc::SurfaceInfo surface;
    // Message metadata: a request waiting for a reply carries its token; a
    // reply carries the token of its request.
    uint64_t replyToken = 0;
    bool expectsReply = false;
    bool isReply = false;
    xpc_connection_t remote = nullptr;  // retained
};

namespace Platform::Xpc {

// Takes ownership of fd.
xpc_object_t surfaceAdopt(int fd, const SurfaceInfo& info);

}  // namespace Platform::Xpc
