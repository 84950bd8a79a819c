// Persisted values and assets and server functions of a multiplayer session: each request
// is checked, sent through the games client and registered under the id the client
// returns; its answer comes back on the client's thread and is queued as a task that takes
// the request's entry out of the registry and calls its callback.

#include <utility>

#include "Src/Common/ExceptionBase.h"
#include "Src/Common/Log.h"
#include "Src/Common/RemoteAssetsDelegate.h"
#include "Src/Diorel/Core/Events/TypedJSStateCallback.h"
#include "Src/Diorel/Features/Multiplayer/MultiplayerSession.h"
#include "Src/Diorel/Features/Multiplayer/MultiplayerSessionOptions.h"
#include "Src/Diorel/Features/Multiplayer/UnaryRequestRegistry.h"
#include "Src/Diorel/Features/Multiplayer/internal/SessionAnchor.h"
#include "Src/Diorel/Infrastructure/AssetSystem.h"
#include "Src/Diorel/Core/Asset.h"
#include "Src/Diorel/Primitives/Prefab.h"
#include "Src/Diorel/Core/ISceneServices.h"
#include "lenses/games_asset_info.pb.h"

namespace BV::Diorel::Infrastructure {

namespace games = quor::games_client;

namespace {
// Error code given to the script when an asset record was found but its asset could not be
// delivered.
constexpr const char* ASSET_FETCH_FAILED = "AssetFetchFailed";
constexpr const char* NO_REMOTE_ASSET_LISTENER =
    "Asset failed to upload. It is possible no remote asset listener is set";

// Values 1 to 3 pass through unchanged; anything else is logged and becomes 0. For example, 2
// stays 2 and 7 becomes 0. Adding an enumerator above 3 means widening the range here as well.
games::StorageScope toGamesClientEnum(StorageOptions::StorageScope scope) {
    const auto value = static_cast<int32_t>(scope);
    if (value >= 1 && value <= 3)
        return value;
    BV_LOG_ERROR("Unrecognized StorageScope");
    return 0;
}

// Same mapping as for the scope, with its own range check, so the two enums can grow separately.
games::StorageWritePermission toGamesClientEnum(StorageOptions::WritePermissions permissions) {
    const auto value = static_cast<int32_t>(permissions);
    if (value >= 1 && value <= 3)
        return value;
    BV_LOG_ERROR("Unrecognized WritePermissions");
    return 0;
}

// Zero stands for a scope that was not given. The collection is not checked, so an empty one is
// passed on to the client.
void requireKeyAndScope(const std::string& key, StorageOptions::StorageScope scope) {
    if (key.empty())
        throw Exception("The key argument is required");
    if (static_cast<int32_t>(scope) == 0)
        throw Exception("The scope argument is required");
}

// The null test must come first, since the later checks read through options. The first failing
// check decides the message: with both the data policy and the key empty, the script hears about
// the data policy.
void requireWriteOptions(const std::shared_ptr<StorageOptions>& options, const std::string& key) {
    if (!options)
        throw Exception("The options argument is required");
    if (options->getDataPolicy().empty())
        throw Exception("The dataPolicy option is required");
    if (static_cast<int32_t>(options->getWritePermissions()) == 0)
        throw Exception("The writePermissions option is required");
    requireKeyAndScope(key, options->getScope());
}

// Borrows the string's buffer without copying: the pointer is good only while the string lives
// unchanged, and it needs the string's size beside it.
const std::uint8_t* bytesOf(const std::string& text) { return reinterpret_cast<const std::uint8_t*>(text.data()); }

// Copies by length, so zero bytes inside the data survive. A null pointer or a length of 0 gives
// an empty string.
std::string bytesText(const std::uint8_t* data, std::uint64_t length) {
    return data && length ? std::string(reinterpret_cast<const char*>(data), static_cast<std::size_t>(length))
                          : std::string();
}

// The null test is needed because building a std::string from a null pointer is undefined. Unlike
// bytesText, the copy stops at the first zero byte.
std::string text(const char* value) { return value ? std::string(value) : std::string(); }

// Callbacks are optional: a null one is skipped, and the request still completes normally.
template <typename Callback, typename... Args>
void callIfSet(const Callback& callback, const Args&... args) {
    if (callback)
        (*callback)(args...);
}

// The task of a success: the entry out of `map`, then its callback with `args`.
template <typename MapOf, typename... Args>
MultiplayerSession::Task completion(int32_t requestId, MapOf map, Args... args) {
    // The pointer to member selects the registry map, which lets one template serve maps with
    // different callback types. The arguments are captured by value because the task may run after
    // the caller has returned. If no entry is found for the id, nothing is called.
    return [requestId, map, args...](const SessionPtr& session) {
        auto& registry = *session->getRequestRegistry();
        if (auto info = registry.getAndClearRequestInfo_(requestId, registry.*map))
            callIfSet(info->callback, args...);
    };
}
}  // namespace

void MultiplayerSession::getPersistedValue(const std::string& collection, const std::string& key,
                                           StorageOptions::StorageScope scope, ValueRetrievedCallback onRetrieved,
                                           UnaryRequestErrorCallback onError) {
    // Arguments are checked before hasLeft(), so a missing key throws even after the session was
    // left. With valid arguments a left session returns quietly, and neither callback runs.
    requireKeyAndScope(key, scope);
    if (hasLeft())
        return;
    // Borrows the arguments' characters, so the strings must outlive the client call below; it is
    // sent as a batch of one.
    const games::StorageObjectId id{collection.c_str(), key.c_str(), toGamesClientEnum(scope)};
    const int32_t requestId =
        gamesClient_->readStorageObjects({&id, 1}, &storageReadCallback_, &unaryRequestErrorCallback_);
    // The id exists only once the request is sent, so registering has to come second. That order
    // relies on answers being queued as tasks: handling one directly on the client's thread could
    // look for the entry before it is stored here.
    requestRegistry_->addRequestInfo(requestId, requestRegistry_->valueReadRequests_,
                                     {collection, key, std::move(onRetrieved)}, std::move(onError));
}

// Sends the same storage read as getPersistedValue; only the registry map differs. The answer
// takes two stages: the stored record arrives first, then the asset it refers to is downloaded. On
// success the entry stays in assetReadRequests_ until the downloaded asset's task takes it out.
void MultiplayerSession::getPersistedAsset(const std::string& collection, const std::string& key,
                                           StorageOptions::StorageScope scope, AssetRetrievedCallback onRetrieved,
                                           UnaryRequestErrorCallback onError) {
    requireKeyAndScope(key, scope);
    if (hasLeft())
        return;
    const games::StorageObjectId id{collection.c_str(), key.c_str(), toGamesClientEnum(scope)};
    const int32_t requestId =
        gamesClient_->readStorageObjects({&id, 1}, &storageReadCallback_, &unaryRequestErrorCallback_);
    requestRegistry_->addRequestInfo(requestId, requestRegistry_->assetReadRequests_,
                                     {collection, key, std::move(onRetrieved)}, std::move(onError));
}

void MultiplayerSession::deletePersistedValue(const std::string& collection, const std::string& key,
                                              StorageOptions::StorageScope scope,
                                              SetPersistedAssetCompleteCallback onDeleted,
                                              UnaryRequestErrorCallback onError) {
    requireKeyAndScope(key, scope);
    if (hasLeft())
        return;
    const games::StorageObjectId id{collection.c_str(), key.c_str(), toGamesClientEnum(scope)};
    const int32_t requestId =
        gamesClient_->deleteStorageObjects({&id, 1}, &storageDeleteCallback_, &unaryRequestErrorCallback_);
    // Deletes have a map of their own although they share the callback type with writes;
    // storageDeleteCallback_ looks only there and calls onDeleted without arguments.
    requestRegistry_->addRequestInfo(requestId, requestRegistry_->deleteRequests_,
                                     {collection, key, std::move(onDeleted)}, std::move(onError));
}

void MultiplayerSession::listPersistedValues(const std::string& collection, StorageOptions::StorageScope scope,
                                             int32_t limit, const std::string& cursor, ValuesListedCallback onRetrieved,
                                             UnaryRequestErrorCallback onError) {
    if (static_cast<int32_t>(scope) == 0)
        throw Exception("The scope argument is required");
    // Rejects 0 and negative limits before anything is sent; 1 is the smallest page.
    if (limit < 1)
        throw Exception("Limit must be a positive integer");
    if (hasLeft())
        return;
    const int32_t requestId =
        gamesClient_->listStorageObjects(collection.c_str(), cursor.c_str(), limit, toGamesClientEnum(scope),
                                         &storageListCallback_, &unaryRequestErrorCallback_);
    // A listing has no single key, so that slot stays empty; the completion passes on only the
    // collection, the entries and the next cursor.
    requestRegistry_->addRequestInfo(requestId, requestRegistry_->listRequests_,
                                     {collection, std::string(), std::move(onRetrieved)}, std::move(onError));
}

void MultiplayerSession::setPersistedValue(const std::string& collection, const std::string& key,
                                           const std::string& value, const std::shared_ptr<StorageOptions>& options,
                                           SetPersistedAssetCompleteCallback onSaved,
                                           UnaryRequestErrorCallback onError) {
    // Checks options for null before they are read below, and throws before anything is sent or
    // registered.
    requireWriteOptions(options, key);
    if (hasLeft())
        return;
    // A view, not a copy: its pointers lead into the arguments and options, which must stay
    // unchanged until writeStorageObjects returns.
    games::StorageWriteObject object;
    object.collection = collection.c_str();
    object.key = key.c_str();
    object.value = bytesOf(value);
    // The explicit length lets the value hold zero bytes, which bytesText keeps when it is read
    // back.
    object.valueLength = value.size();
    object.scope = toGamesClientEnum(options->getScope());
    object.writePermission = toGamesClientEnum(options->getWritePermissions());
    object.dataPolicy = options->getDataPolicy().c_str();
    const int32_t requestId =
        gamesClient_->writeStorageObjects({&object, 1}, &storageWriteCallback_, &unaryRequestErrorCallback_);
    requestRegistry_->addRequestInfo(requestId, requestRegistry_->valueWriteRequests_,
                                     {collection, key, std::move(onSaved)}, std::move(onError));
}

// Makes no argument checks of its own: the name and payload, even if empty, go to the client as
// given.
void MultiplayerSession::sendRPC(const std::string& rpcName, const std::string& payload, RpcResponseCallback onResponse,
                                 UnaryRequestErrorCallback onError) {
    if (hasLeft())
        return;
    const games::RpcRequest request{rpcName.c_str(), bytesOf(payload), payload.size(), 1};
    const int32_t requestId = gamesClient_->rpc(request, &rpcCompleteCallback_, &unaryRequestErrorCallback_);
    // The entry holds the function name where storage requests hold a collection and key. The
    // response callback is given only the response.
    requestRegistry_->addRequestInfo(requestId, requestRegistry_->rpcRequests_, {rpcName, std::move(onResponse)},
                                     std::move(onError));
}

// Works in two steps: the asset is uploaded first, and only when its id and url are known does
// uploadSucceeded write the storage record that refers to it. The storage request, and with it a
// request id, does not exist until that second step.
void MultiplayerSession::setPersistedAsset(const std::string& collection, const std::string& key,
                                           std::shared_ptr<Primitives::Asset> asset,
                                           const std::shared_ptr<StorageOptions>& options,
                                           SetPersistedAssetCompleteCallback onSaved,
                                           UnaryRequestErrorCallback onError) {
    requireWriteOptions(options, key);
    // Without a scene there is no asset system to ask for, so assets becomes null and the check
    // below throws.
    AssetSystem* assets = scene_ ? servicesOf(scene_)->getSystem<Infrastructure::AssetSystem>() : nullptr;
    if (!assets || !asset)
        throw Exception("MultiplayerSession::createPrefabOrThrow. Input asset/scene is empty");
    std::shared_ptr<Primitives::Asset> prefab = asset;
    // An asset that is already a prefab is uploaded as it is; any other type is wrapped in a
    // prefab first.
    if (asset->getTypeName() != Primitives::Prefab::typeNameString) {
        prefab = assets->createPrefabFromAsset(asset);
        if (!prefab)
            throw Exception("MultiplayerSession::createPrefabOrThrow. Unable to create prefab from asset");
    }
    // Holds copies of what the storage write will need, because the reference parameters may be
    // gone when the upload ends. The enums are kept as plain integers and cast back in
    // uploadSucceeded. Sharing one const context makes copies of the lambda cheap.
    auto upload = std::make_shared<const PersistedAssetUploadContext>(PersistedAssetUploadContext{
        collection, key, static_cast<int32_t>(options->getWritePermissions()),
        static_cast<int32_t>(options->getScope()), options->getDataPolicy(), onSaved, onError});
    const std::string sessionId = options_->getSessionId();
    // Weak, so a pending upload does not keep the anchor alive; both handlers lock it and give up
    // if it has gone.
    std::weak_ptr<SessionAnchor> weakAnchor = anchor_;
    auto uploaded = [weakAnchor, upload](const std::string& assetId, const std::string& url,
                                         const std::vector<uint8_t>& metadata) {
        auto anchor = weakAnchor.lock();
        if (!anchor) {
            BV_LOG_ERROR("[MS] Received callback with no valid session ptr \n");
            return;
        }
        // Failures at this stage go to the session's errorCallback_, since there is no request id
        // yet to find an entry by; upload->onError is registered only with the storage write.
        if (assetId.empty()) {
            BV_LOG_ERROR("[MS] Invalid asset id on upload completion \n");
            const games::Error error{2, "Upload media failed, invalid asset id"};
            errorCallback_(anchor.get(), error);
            return;
        }
        if (url.empty()) {
            BV_LOG_ERROR("[MS] Invalid upload completion results \n");
            const games::Error error{2, "Upload media failed, invalid asset url"};
            errorCallback_(anchor.get(), error);
            return;
        }
        // Copies the id, url and metadata into the task, because the references passed to this
        // handler need not outlive it. The write then runs with a live session in hand.
        anchor->queue([=, bytes = std::string(metadata.begin(), metadata.end())](const SessionPtr& session) {
            session->uploadSucceeded(*upload, assetId, url, bytes);
        });
    };
    auto failed = [weakAnchor](const std::string& name) {
        auto anchor = weakAnchor.lock();
        if (!anchor)
            return;
        BV_LOG_ERROR("[MS] Upload failed for asset: %s", name.c_str());
        // Kept in a named string because the error borrows its characters; a temporary would be
        // destroyed before errorCallback_ reads them.
        const std::string message = "Upload media failed, asset id " + name;
        const games::Error error{2, message.c_str()};
        errorCallback_(anchor.get(), error);
    };
    // The storageKey_ passed here is also written into the record by uploadSucceeded, so a later
    // read finds the key next to the url. The two uses must stay in step.
    const std::string handle = assets->uploadAsset(prefab, storageKey_, std::string(), sessionId, true,
                                                   RemoteAssetsDelegate::AssetType::Persisted, uploaded, failed);
    // Not accepted: the request's own callbacks never run.
    if (handle.empty())
        BV_LOG_WARNING("%s", NO_REMOTE_ASSET_LISTENER);
}

// Second step of setPersistedAsset, run as a session task: writes a record whose value is the
// serialized asset id and whose media reference holds the url, metadata and key.
void MultiplayerSession::uploadSucceeded(const PersistedAssetUploadContext& upload, const std::string& assetId,
                                         const std::string& url, const std::string& metadata) {
    // The session may have been left while the upload ran; then no record is written and neither
    // onSaved nor onError is called.
    if (hasLeft())
        return;
    velmo::lenses::GamesAssetMetadata stored;
    stored.set_id(assetId);
    // Must stay a named local: object.value points into it until the write call returns.
    // parseSkiffAssetDataRead parses these same bytes to recover the id.
    const std::string value = stored.SerializeAsString();
    const games::StorageMediaReference media{url.c_str(), bytesOf(metadata), metadata.size(), bytesOf(storageKey_),
                                             storageKey_.size()};
    games::StorageWriteObject object;
    object.collection = upload.collection.c_str();
    object.key = upload.key.c_str();
    object.value = bytesOf(value);
    object.valueLength = value.size();
    object.scope = toGamesClientEnum(static_cast<StorageOptions::StorageScope>(upload.scope));
    object.writePermission = toGamesClientEnum(static_cast<StorageOptions::WritePermissions>(upload.writePermissions));
    object.dataPolicy = upload.dataPolicy.c_str();
    // This reference marks the record as an asset: on reading, storageReadCallback_ tests it to
    // choose between a download and a plain value.
    object.mediaReference = &media;
    // Uses its own completion callback, because the entry goes into assetWriteRequests_ and the
    // one for plain values searches valueWriteRequests_.
    const int32_t requestId =
        gamesClient_->writeStorageObjects({&object, 1}, &storageAssetWriteCallback_, &unaryRequestErrorCallback_);
    requestRegistry_->addRequestInfo(requestId, requestRegistry_->assetWriteRequests_,
                                     {upload.collection, upload.key, upload.onSaved}, upload.onError);
}

// Serves value and asset reads alike; the returned record, not the request, decides which path is
// taken.
void MultiplayerSession::storageReadCallback_(void* context, int32_t requestId, const games::StorageObjects& objects) {
    BV_LOG_INFO("[MS] Storage read request complete with requestId %i\n", requestId);
    // An empty result is reported as an error, so a script can tell a missing object from one
    // stored with an empty value, which reaches the success callback.
    if (objects.count <= 0 || !objects.objects) {
        requestErrorCallback_(context, requestId, "ObjectNotFound", "Object not found with supplied parameters");
        return;
    }
    // Reads ask for one object, so extra results are only logged and the first is used.
    if (objects.count > 1)
        BV_LOG_WARNING("[MS] Only 1 storage result is currently expected but %i results were returned\n",
                       objects.count);
    const games::StorageObject& first = objects.objects[0];
    if (first.mediaReference) {
        parseSkiffAssetDataRead(context, requestId, objects);
        return;
    }
    // The value is copied out now, as the task runs later and must not hold pointers into the
    // client's result.
    queueTask_(context, [requestId, value = bytesText(first.value, first.valueLength)](const SessionPtr& session) {
        auto& registry = *session->requestRegistry_;
        if (auto info = registry.getAndClearRequestInfo_(requestId, registry.valueReadRequests_))
            callIfSet(info->callback, info->collection, info->key, value);
    });
}

void MultiplayerSession::parseSkiffAssetDataRead(void* context, int32_t requestId,
                                                 const games::StorageObjects& objects) {
    const games::StorageObject& first = objects.objects[0];
    const games::StorageMediaReference* media = first.mediaReference;
    // The download needs both url and key, so a record lacking either fails here, before its value
    // is parsed.
    if (!media || !media->url || !media->key || media->keyLength == 0) {
        requestErrorCallback_(context, requestId, ASSET_FETCH_FAILED, "Invalid asset media reference in metadata");
        return;
    }
    velmo::lenses::GamesAssetMetadata stored;
    if (!stored.ParseFromArray(first.value, static_cast<int>(first.valueLength))) {
        requestErrorCallback_(context, requestId, ASSET_FETCH_FAILED, "Parsing metadata for asset failed");
        return;
    }
    // The asset system belongs to the processing thread: the download starts from a task.
    queueTask_(context, [requestId, assetId = stored.id(), key = bytesText(media->key, media->keyLength),
                         url = text(media->url)](const SessionPtr& session) {
        session->downloadPersistedAsset(requestId, assetId, key, url);
    });
}

// Runs as a task, after the record has been parsed. The key comes from the stored record, not from
// this session's storageKey_, so an asset saved under a different key can still be requested.
void MultiplayerSession::downloadPersistedAsset(int32_t requestId, const std::string& assetId, const std::string& key,
                                                const std::string& url) {
    AssetSystem* assets = scene_ ? servicesOf(scene_)->getSystem<Infrastructure::AssetSystem>() : nullptr;
    if (!assets) {
        requestErrorCallback_(context(), requestId, ASSET_FETCH_FAILED, "Downloading asset failed");
        return;
    }
    std::weak_ptr<SessionAnchor> weakAnchor = anchor_;
    // The download's end is queued once more, so the registry is touched and the script called
    // from a session task. If the anchor is gone, the asset is dropped.
    auto downloaded = [weakAnchor, requestId](const std::string&, const std::string&,
                                              const std::shared_ptr<Primitives::Asset>& asset) {
        if (auto anchor = weakAnchor.lock())
            anchor->queue([requestId, asset](const SessionPtr& session) {
                auto& registry = *session->requestRegistry_;
                if (auto info = registry.getAndClearRequestInfo_(requestId, registry.assetReadRequests_))
                    callIfSet(info->callback, info->collection, info->key, asset);
            });
    };
    // Reports by request id, unlike a failed upload, since this request has been registered from
    // the start.
    auto failed = [weakAnchor, requestId](const std::string&) {
        if (auto anchor = weakAnchor.lock())
            requestErrorCallback_(anchor.get(), requestId, ASSET_FETCH_FAILED, "Downloading asset failed");
    };
    assets->downloadAsset(assetId, RemoteAssetsDelegate::AssetType::Persisted, key, std::string(), downloaded, failed,
                          std::string(), url);
}

void MultiplayerSession::storageListCallback_(void* context, int32_t requestId, const games::StorageObjects& objects,
                                              const char* cursor) {
    BV_LOG_INFO("[MS] Storage list request complete with requestId %i\n", requestId);
    StorageEntries entries;
    // Testing objects.objects in the condition keeps a null array from being read, whatever the
    // count. With no objects the loop never runs and the script gets an empty list as a success,
    // where a single read would report ObjectNotFound.
    for (int32_t i = 0; i < objects.count && objects.objects; ++i) {
        const games::StorageObject& object = objects.objects[i];
        // Asset records are listed with their stored bytes; nothing is downloaded for them.
        entries.push_back({text(object.key), bytesText(object.value, object.valueLength)});
    }
    // A null cursor from the client becomes an empty string. The entries are moved into the task
    // to avoid a second copy.
    queueTask_(context, [requestId, entries = std::move(entries), next = text(cursor)](const SessionPtr& session) {
        auto& registry = *session->requestRegistry_;
        if (auto info = registry.getAndClearRequestInfo_(requestId, registry.listRequests_))
            callIfSet(info->callback, info->collection, entries, next);
    });
}

void MultiplayerSession::storageWriteCallback_(void* context, int32_t requestId) {
    queueTask_(context, [requestId](const SessionPtr& session) {
        BV_LOG_INFO("[MS] Storage write request complete with requestId %i\n", requestId);
        // completion() builds a task, and the trailing (session) runs it at once, already inside
        // the queued one. The saved callback gets no arguments.
        completion(requestId, &UnaryRequestRegistry::valueWriteRequests_)(session);
    });
}

void MultiplayerSession::storageAssetWriteCallback_(void* context, int32_t requestId) {
    queueTask_(context, [requestId](const SessionPtr& session) {
        BV_LOG_INFO("[MS] Storage write request complete with requestId %i\n", requestId);
        completion(requestId, &UnaryRequestRegistry::assetWriteRequests_)(session);
    });
}

void MultiplayerSession::storageDeleteCallback_(void* context, int32_t requestId) {
    queueTask_(context, [requestId](const SessionPtr& session) {
        BV_LOG_INFO("[MS] Storage delete request complete with requestId %i\n", requestId);
        completion(requestId, &UnaryRequestRegistry::deleteRequests_)(session);
    });
}

// Shared by the requests sent here, whatever their map: the id alone is handed to deliverError.
// The code becomes a name and the message is copied before queueing, because the error belongs to
// the client; a null message turns into an empty one.
void MultiplayerSession::unaryRequestErrorCallback_(void* context, int32_t requestId, const games::Error& error) {
    std::string code = errorCodeName(error.code);
    std::string message = text(error.message);
    BV_LOG_ERROR("[MS] Unary request error requestId: %i code: %s message: %s\n", requestId, code.c_str(),
                 message.c_str());
    queueTask_(context, [requestId, code = std::move(code), message = std::move(message)](const SessionPtr& session) {
        session->requestRegistry_->deliverError(requestId, code, message);
    });
}

void MultiplayerSession::rpcCompleteCallback_(void* context, int32_t requestId, const games::RpcInfo& info) {
    BV_LOG_INFO("[MS] Rpc request complete with requestId %i\n", requestId);
    // Without a payload the response is empty, yet the callback still runs, so a function that
    // returns nothing also completes.
    std::string response = info.hasPayload == 1 ? bytesText(info.payload, info.payloadLength) : std::string();
    queueTask_(context, [requestId, response = std::move(response)](const SessionPtr& session) {
        auto& registry = *session->requestRegistry_;
        // This info is the registry entry and hides the client's parameter of the same name, which
        // the task does not capture and must not use.
        if (auto info = registry.getAndClearRequestInfo_(requestId, registry.rpcRequests_))
            callIfSet(info->callback, response);
    });
}

}  // namespace BV::Diorel::Infrastructure
