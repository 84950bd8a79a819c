#pragma once
// A session's pending storage and server-function requests by the id the games client
// returned: what each answer needs (collection and key or function name, the success
// callback) and the request's error callback. The processing thread only; no lock.

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>

#include "Src/Diorel/Features/Multiplayer/MultiplayerCallbacks.h"

namespace BV::Diorel::Infrastructure {

class UnaryRequestRegistry {
public:
    template <typename Callback>
    struct PersistenceRequestInfo {
        std::string collection;
        std::string key;  // empty for a listing
        Callback callback;
    };
    struct RPCRequestInfo {
        std::string rpcName;
        RpcResponseCallback callback;
    };
    using ErrorCallback = UnaryRequestErrorCallback;

    template <typename Info>
    using Map = std::unordered_map<int32_t, Info>;

    UnaryRequestRegistry();

    // Stores the info and the error callback under the id, replacing what was there.
    template <typename Info>
    void addRequestInfo(int32_t id, Map<Info>& map, Info info, ErrorCallback onError) {
        map.insert_or_assign(id, std::move(info));
        errorCallbacks_.insert_or_assign(id, std::move(onError));
    }
    // The info, taken out with the id's error callback; none (logged) when the map lacks it.
    template <typename Info>
    std::optional<Info> getAndClearRequestInfo_(int32_t id, Map<Info>& map) {
        auto found = map.find(id);
        if (found == map.end()) {
            logMissingInfo(id);
            return std::nullopt;
        }
        Info info = std::move(found->second);
        map.erase(found);
        errorCallbacks_.erase(id);
        return info;
    }
    // Erases the id from every request map and takes its error callback; none (logged)
    // when it has none.
    std::optional<ErrorCallback> getAndClearErrorCallbackAndRequestInfo(int32_t id);
    // The error delivery of a failed request: its entries go, its error callback is called.
    void deliverError(int32_t id, const std::string& code, const std::string& message);
    void clearAll();
    std::size_t size() const;

    Map<PersistenceRequestInfo<ValueRetrievedCallback>> valueReadRequests_;
    Map<PersistenceRequestInfo<ValuesListedCallback>> listRequests_;
    Map<PersistenceRequestInfo<SetPersistedAssetCompleteCallback>> valueWriteRequests_;
    Map<PersistenceRequestInfo<SetPersistedAssetCompleteCallback>> deleteRequests_;
    Map<PersistenceRequestInfo<AssetRetrievedCallback>> assetReadRequests_;
    Map<PersistenceRequestInfo<SetPersistedAssetCompleteCallback>> assetWriteRequests_;
    Map<ErrorCallback> errorCallbacks_;
    Map<RPCRequestInfo> rpcRequests_;

private:
    static void logMissingInfo(int32_t id);
};

}  // namespace BV::Diorel::Infrastructure
