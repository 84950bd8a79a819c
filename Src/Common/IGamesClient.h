#pragma once
// The games client the host supplies for real-time matches and the games service's storage
// and server functions. Strings are NUL-terminated; they and the records passed in either
// direction live only during the call, so each side copies what it keeps. Callbacks are
// plain functions whose first argument is the context given to joinMatch or
// initRequestChannel; they may come on any thread.

#include <cstdint>

namespace quor::games_client {

struct Presence {
    const char* userId = nullptr;
    const char* sessionId = nullptr;
    const char* username = nullptr;
};

struct Match {
    const char* matchId = nullptr;
    const char* selfUserId = nullptr;
    const Presence* presences = nullptr;
    std::int32_t presenceCount = 0;
};

// Op code 1 carries text, 2 bytes.
struct MatchData {
    std::int64_t opCode = 0;
    const std::uint8_t* data = nullptr;
    const char* senderUserId = nullptr;
    std::int64_t length = 0;
};

struct MatchPresenceEvent {
    const Presence* joins = nullptr;
    std::int32_t joinCount = 0;
    const Presence* leaves = nullptr;
    std::int32_t leaveCount = 0;
};

struct ClientDisconnectInfo {
    std::uint16_t code = 0;
    const char* reason = nullptr;
};

struct Error {
    std::int32_t code = 0;
    const char* message = nullptr;
};

// 1 user, 2 session, 3 global; 0 is unset.
using StorageScope = std::int32_t;
using StorageWritePermission = std::int32_t;

struct StorageObjectId {
    const char* collection = nullptr;
    const char* key = nullptr;
    StorageScope scope = 0;
};

struct StorageMediaReference {
    const char* url = nullptr;
    const std::uint8_t* metadata = nullptr;
    std::uint64_t metadataLength = 0;
    const std::uint8_t* key = nullptr;
    std::uint64_t keyLength = 0;
};

struct StorageWriteObject {
    const char* collection = nullptr;
    const char* key = nullptr;
    const std::uint8_t* value = nullptr;
    std::uint64_t valueLength = 0;
    StorageScope scope = 0;
    StorageWritePermission writePermission = 0;
    const char* dataPolicy = nullptr;
    // Null for a plain value.
    const StorageMediaReference* mediaReference = nullptr;
};

template <typename T>
struct List {
    const T* items = nullptr;
    std::int32_t count = 0;
};

struct StorageObject {
    const char* collection = nullptr;
    const char* key = nullptr;
    const std::uint8_t* value = nullptr;
    std::uint64_t valueLength = 0;
    const char* userId = nullptr;
    const char* version = nullptr;
    const StorageMediaReference* mediaReference = nullptr;
};

struct StorageObjects {
    const StorageObject* objects = nullptr;
    std::int32_t count = 0;
};

struct RpcRequest {
    const char* id = nullptr;
    const std::uint8_t* payload = nullptr;
    std::uint64_t payloadLength = 0;
    std::int32_t hasPayload = 0;
};

struct RpcInfo {
    const char* id = nullptr;
    const std::uint8_t* payload = nullptr;
    std::uint64_t payloadLength = 0;
    std::int32_t hasPayload = 0;
};

using MatchJoinedCallback = void (*)(void* context, const Match& match);
using MatchDataCallback = void (*)(void* context, const MatchData& data);
using MatchPresenceCallback = void (*)(void* context, const MatchPresenceEvent& event);
using DisconnectCallback = void (*)(void* context, const ClientDisconnectInfo& info);
using ErrorCallback = void (*)(void* context, const Error& error);
using MatchLeftCallback = void (*)(void* context);

using RequestDoneCallback = void (*)(void* context, std::int32_t requestId);
using RequestErrorCallback = void (*)(void* context, std::int32_t requestId, const Error& error);
using StorageReadCallback = void (*)(void* context, std::int32_t requestId, const StorageObjects& objects);
using StorageListCallback = void (*)(void* context, std::int32_t requestId, const StorageObjects& objects,
                                     const char* cursor);
using RpcCallback = void (*)(void* context, std::int32_t requestId, const RpcInfo& info);

// One client serves one session. joinMatch and initRequestChannel only record; the two
// run loops block until disconnect and are where the client talks to its servers. The
// request operations return their id at once; its answer comes later with that id.
class IGamesClient {
public:
    virtual void sendMatchData(const char* text) = 0;
    virtual void joinMatch(const char* host, const char* matchId, const char* authToken, MatchJoinedCallback joined,
                           MatchDataCallback data, MatchPresenceCallback presence, DisconnectCallback disconnected,
                           ErrorCallback error, void* context) = 0;
    // Calls `left` with the context once the match is left.
    virtual void leaveMatch(MatchLeftCallback left) = 0;
    virtual std::int64_t getServerTimestamp() = 0;
    virtual void runMatchLoop() = 0;
    virtual void disconnect() = 0;
    virtual ~IGamesClient() = default;
    virtual void sendMatchDataWithTimeout(const char* text, std::int32_t timeout) = 0;
    virtual void sendMatchDataBytes(const std::uint8_t* data, std::int64_t length) = 0;
    virtual void sendMatchDataBytesWithTimeout(const std::uint8_t* data, std::int64_t length,
                                               std::uint32_t timeout) = 0;
    virtual void initRequestChannel(const char* host, const char* authToken, void* context) = 0;
    virtual std::int32_t writeStorageObjects(List<StorageWriteObject> objects, RequestDoneCallback done,
                                             RequestErrorCallback error) = 0;
    virtual std::int32_t deleteStorageObjects(List<StorageObjectId> ids, RequestDoneCallback done,
                                              RequestErrorCallback error) = 0;
    virtual std::int32_t readStorageObjects(List<StorageObjectId> ids, StorageReadCallback done,
                                            RequestErrorCallback error) = 0;
    virtual std::int32_t listStorageObjects(const char* collection, const char* cursor, std::int32_t limit,
                                            StorageScope scope, StorageListCallback done,
                                            RequestErrorCallback error) = 0;
    virtual void runRequestLoop() = 0;
    // Kept for the interface's layout; sessions never call it.
    virtual void reserved() = 0;
    virtual std::int32_t rpc(const RpcRequest& request, RpcCallback done, RequestErrorCallback error) = 0;
};

}  // namespace quor::games_client
