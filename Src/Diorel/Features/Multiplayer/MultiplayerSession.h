#pragma once
// One lens's membership in a real-time match of the games platform. The session gets an
// app instance and an auth token from the platform's HTTP API through the host's URI
// delegate, joins the match through the host's games client, runs the client's two loops
// on threads of its own (joined when it leaves), and turns every event and answer into a
// task on its queue. The multiplayer system flushes the queue once per frame on the
// processing thread, where the tasks call the script callbacks of the options. It also
// keeps persisted values and assets and calls server functions
// (MultiplayerSessionStorage.cpp).

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <thread>

#include "Src/Common/IGamesClient.h"
#include "Src/Diorel/Features/Multiplayer/MultiplayerCallbacks.h"
#include "Src/Diorel/Features/Multiplayer/StorageOptions.h"
#include "Src/Diorel/Scripting/ScriptObject.h"

namespace BV {
class UriDelegate;
class SafeCallbackHolder;
namespace Duk {
template <typename T>
struct DukTypedArray;
}
}  // namespace BV

namespace BV::Diorel {
class Scene;
}

namespace BV::Diorel::Scripting {
class Binder;
}

namespace BV::Diorel::Infrastructure {

class BaseMultiplayerSessionOptions;
class UnaryRequestRegistry;
struct SessionAnchor;

// What one setPersistedAsset call writes once its upload succeeds; the upload's success
// callable holds it.
struct PersistedAssetUploadContext {
    std::string collection;
    std::string key;
    int32_t writePermissions = 0;
    int32_t scope = 0;
    std::string dataPolicy;
    SetPersistedAssetCompleteCallback onSaved;
    UnaryRequestErrorCallback onError;
};

namespace ConnectionState {
constexpr int32_t CREATED = 0;
constexpr int32_t AUTHENTICATING = 1;
constexpr int32_t CONNECTED = 2;
constexpr int32_t LEFT = 4;
}  // namespace ConnectionState

class MultiplayerSession final : public ScriptObject, public std::enable_shared_from_this<MultiplayerSession> {
public:
    using Task = std::function<void(std::shared_ptr<MultiplayerSession>)>;

    // Without a scene the storage key is a fixed placeholder; with one, the lens's
    // cryptography delegate draws it (BV::Exception "Crypto delegate is not set" without
    // one). A null registry: the session makes its own.
    MultiplayerSession(Scene* scene, std::weak_ptr<UriDelegate> uriDelegate,
                       std::shared_ptr<quor::games_client::IGamesClient> gamesClient,
                       std::shared_ptr<BaseMultiplayerSessionOptions> options, SessionCallback onSessionCreated,
                       std::shared_ptr<UnaryRequestRegistry> requestRegistry);
    ~MultiplayerSession() override;
    bool isOfType(std::string_view name) const override {
        return name == "ScriptObject" || name == "MultiplayerSession";
    }

    // Processing thread.
    void authenticate();
    void joinAppInstance(const std::string& appInstanceId);
    void joinMatch(const std::string& host, const std::string& authToken, const std::string& matchId);
    void sendMessage(const std::string& message);
    void sendMessageWithTimeout(const std::string& message, int32_t timeout);
    void sendMessageBytes(const std::shared_ptr<Duk::DukTypedArray<unsigned char>>& data);
    void sendMessageBytesWithTimeout(const std::shared_ptr<Duk::DukTypedArray<unsigned char>>& data, int32_t timeout);
    void sendMessageBytes(const unsigned char* data, std::size_t size);
    void sendMessageBytesWithTimeout(const unsigned char* data, std::size_t size, int32_t timeout);
    void leave();
    // Leaves, then drops in-flight HTTP answers, the creation callback, the options'
    // callbacks and every pending request.
    void shutdown();
    // Runs the queued tasks, also those queued meanwhile. A task's exception leaves the
    // flush (the tasks behind it stay queued); std::bad_weak_ptr for a session no
    // shared_ptr owns.
    void flushPendingTasks();
    bool hasLeft() const;
    int32_t getConnectionState() const;
    const std::string& getMatchId() const { return matchId_; }
    const std::string& getUserId() const { return userId_; }
    // -1 unless connected.
    double getServerTimestamp() const;
    static bool isValidTimestamp(double timestamp) { return timestamp >= 0.0; }

    // Persisted values, assets and server functions. Argument errors throw BV::Exception;
    // once the session has left, requests are dropped.
    void getPersistedValue(const std::string& collection, const std::string& key, StorageOptions::StorageScope scope,
                           ValueRetrievedCallback onRetrieved, UnaryRequestErrorCallback onError);
    void listPersistedValues(const std::string& collection, StorageOptions::StorageScope scope, int32_t limit,
                             const std::string& cursor, ValuesListedCallback onRetrieved,
                             UnaryRequestErrorCallback onError);
    void setPersistedValue(const std::string& collection, const std::string& key, const std::string& value,
                           const std::shared_ptr<StorageOptions>& options, SetPersistedAssetCompleteCallback onSaved,
                           UnaryRequestErrorCallback onError);
    void deletePersistedValue(const std::string& collection, const std::string& key, StorageOptions::StorageScope scope,
                              SetPersistedAssetCompleteCallback onDeleted, UnaryRequestErrorCallback onError);
    void getPersistedAsset(const std::string& collection, const std::string& key, StorageOptions::StorageScope scope,
                           AssetRetrievedCallback onRetrieved, UnaryRequestErrorCallback onError);
    void setPersistedAsset(const std::string& collection, const std::string& key,
                           std::shared_ptr<Primitives::Asset> asset, const std::shared_ptr<StorageOptions>& options,
                           SetPersistedAssetCompleteCallback onSaved, UnaryRequestErrorCallback onError);
    void sendRPC(const std::string& rpcName, const std::string& payload, RpcResponseCallback onResponse,
                 UnaryRequestErrorCallback onError);

    const std::shared_ptr<BaseMultiplayerSessionOptions>& getOptions() const { return options_; }
    const std::shared_ptr<UnaryRequestRegistry>& getRequestRegistry() const { return requestRegistry_; }
    const std::string& getStorageKey() const { return storageKey_; }

    // The games client's callbacks; `context` is what the session handed the client.
    static void joinMatchCallback_(void* context, const quor::games_client::Match& match);
    static void matchDataCallback_(void* context, const quor::games_client::MatchData& data);
    static void matchPresenceCallback_(void* context, const quor::games_client::MatchPresenceEvent& event);
    static void disconnectCallback_(void* context, const quor::games_client::ClientDisconnectInfo& info);
    static void leaveMatchCallback_(void* context);
    static void errorCallback_(void* context, const quor::games_client::Error& error);
    static void requestErrorCallback_(void* context, int32_t requestId, const std::string& code,
                                      const std::string& message);
    static void storageReadCallback_(void* context, int32_t requestId,
                                     const quor::games_client::StorageObjects& objects);
    static void storageListCallback_(void* context, int32_t requestId,
                                     const quor::games_client::StorageObjects& objects, const char* cursor);
    static void storageWriteCallback_(void* context, int32_t requestId);
    static void storageAssetWriteCallback_(void* context, int32_t requestId);
    static void storageDeleteCallback_(void* context, int32_t requestId);
    static void unaryRequestErrorCallback_(void* context, int32_t requestId, const quor::games_client::Error& error);
    static void rpcCompleteCallback_(void* context, int32_t requestId, const quor::games_client::RpcInfo& info);
    static void parseSkiffAssetDataRead(void* context, int32_t requestId,
                                        const quor::games_client::StorageObjects& objects);

    static void queueTask_(void* context, const Task& task);
    // -3 "InternalError" … 9 "RuntimeFunctionException"; any other code "Unhandled".
    static std::string errorCodeName(int32_t code);

    static void bindScript(Scripting::Binder& binder);

private:
    void handleLaunchResponse(uint32_t status, const std::string& body);
    void handleAuthTokenResponse(uint32_t status, const std::string& body, const std::string& host,
                                 const std::string& matchId);
    void onAuthenticated(const std::string& host, const std::string& authToken, const std::string& matchId);
    void onMatchJoined(const std::string& matchId, const std::string& selfUserId,
                       const std::vector<std::string>& presences);
    void reportError(int32_t code, const std::string& message);
    void sendAnalytics(const std::string& name, const std::string& value) const;
    void leaveSteps();
    // Waits for the client's loops, which return once it is disconnected.
    void joinLoops();
    // The queue overflowed: the script hears why, then the session leaves.
    void disconnectFlooded();
    void* context() const;
    void uploadSucceeded(const PersistedAssetUploadContext& upload, const std::string& assetId, const std::string& url,
                         const std::string& metadata);
    void downloadPersistedAsset(int32_t requestId, const std::string& assetId, const std::string& key,
                                const std::string& url);

    std::string matchId_;
    std::string userId_;
    Scene* scene_;
    std::weak_ptr<UriDelegate> uriDelegate_;
    std::shared_ptr<quor::games_client::IGamesClient> gamesClient_;
    std::shared_ptr<BaseMultiplayerSessionOptions> options_;
    std::shared_ptr<SafeCallbackHolder> callbackHolder_;
    SessionCallback sessionCreatedCallback_;
    std::shared_ptr<UnaryRequestRegistry> requestRegistry_;
    std::thread matchThread_;
    std::thread requestThread_;
    std::string storageKey_;
    // The task queue, the state and the client, shared with the other threads.
    std::shared_ptr<SessionAnchor> anchor_;
    bool overflowReported_ = false;
    bool joinedMatch_ = false;
};

}  // namespace BV::Diorel::Infrastructure
