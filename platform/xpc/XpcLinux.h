// Linux-specific parts of the message layer: shared-memory surface values,
// the socket folder and the trusted peer.
#pragma once
#include <sys/types.h>

#include <string>

#include "platform/xpc/xpc.h"

namespace Platform::Xpc {

// Width, height, pixel format and allocation size travel beside the
// descriptor; a receiver must check them against the descriptor itself.
struct SurfaceInfo {
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t pixelFormat = 0;
    uint64_t allocSize = 0;
};

// A surface value holding a duplicate of fd (the caller keeps its own);
// NULL when the descriptor cannot be duplicated.
xpc_object_t surfaceCreate(int fd, const SurfaceInfo& info);
// The value's descriptor (owned by the value) or -1, and its description.
int surfaceGetFd(xpc_object_t surface);
SurfaceInfo surfaceGetInfo(xpc_object_t surface);

// Environment variable naming the folder that holds service sockets
// (otherwise $XDG_RUNTIME_DIR, otherwise /tmp/quor-xpc-<uid>).
constexpr const char* SOCKET_DIR_ENV = "QUOR_XPC_SOCKET_DIR";

// The socket path of a service; empty when the name is not usable. With
// create, a missing folder is made (mode 0700). The folder must be a real
// directory owned by this user that nobody else can open.
std::string serviceSocketPath(const char* serviceName, bool create, std::string* error = nullptr);
// The same for a client that waits for its service: the folder may not exist
// yet (the service makes it), but one that exists must pass the checks.
std::string awaitedServiceSocketPath(const char* serviceName, std::string* error = nullptr);
// Whether the folder holding a socket path exists and passes those checks.
bool socketFolderIsPrivate(const std::string& socketPath);
// Whether something accepts connections on a service's socket now (a connection is
// made and closed at once): a client that waits for its service can tell its user
// that nothing is there yet.
bool serviceIsListening(const char* serviceName);
// Whether a listener holds the service's socket: one that accepts, or one too busy to (its
// queue of connections full).
bool servicePathIsHeld(const char* serviceName);

// Peers one listener serves at once; a connection beyond them is closed as
// soon as it is accepted (each peer costs two threads and a descriptor).
constexpr size_t MAX_PEERS = 128;

// Listeners accept only peers of this user id (default: the effective user).
void setTrustedPeerUid(uid_t uid);
uid_t trustedPeerUid();

}  // namespace Platform::Xpc
