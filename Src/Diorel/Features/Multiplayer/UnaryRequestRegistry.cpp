/*
 * Keeps the two halves of a pending request in step: its info in one of seven typed maps and its
 * error callback in errorCallbacks_. A success names its map and takes both halves through
 * getAndClearRequestInfo_, while a failure brings only an id, so the id is erased from all seven.
 */
#include "Src/Diorel/Features/Multiplayer/UnaryRequestRegistry.h"

#include "Src/Common/Log.h"
#include "Src/Diorel/Core/Events/TypedJSStateCallback.h"
#include "Src/Diorel/Core/Asset.h"

namespace BV::Diorel::Infrastructure {

namespace {
template <typename Map>
void withFullLoadFactor(Map& map) {
    map.max_load_factor(1.0f);
}
}  // namespace

UnaryRequestRegistry::UnaryRequestRegistry() {
    withFullLoadFactor(valueReadRequests_);
    withFullLoadFactor(listRequests_);
    withFullLoadFactor(valueWriteRequests_);
    withFullLoadFactor(deleteRequests_);
    withFullLoadFactor(assetReadRequests_);
    withFullLoadFactor(assetWriteRequests_);
    withFullLoadFactor(errorCallbacks_);
    withFullLoadFactor(rpcRequests_);
}

void UnaryRequestRegistry::logMissingInfo(int32_t id) {
    BV_LOG_ERROR("[MS] Request info not found for requestId %i\n", id);
}

std::optional<UnaryRequestRegistry::ErrorCallback> UnaryRequestRegistry::getAndClearErrorCallbackAndRequestInfo(
    int32_t id) {
    valueReadRequests_.erase(id);
    listRequests_.erase(id);
    valueWriteRequests_.erase(id);
    deleteRequests_.erase(id);
    assetReadRequests_.erase(id);
    assetWriteRequests_.erase(id);
    rpcRequests_.erase(id);
    auto found = errorCallbacks_.find(id);
    if (found == errorCallbacks_.end()) {
        BV_LOG_ERROR("[MS] Error callback not found for requestId %i\n", id);
        return std::nullopt;
    }
    // Moved out before the erase, which destroys the stored callback along with its map entry.
    ErrorCallback callback = std::move(found->second);
    errorCallbacks_.erase(found);
    return callback;
}

void UnaryRequestRegistry::deliverError(int32_t id, const std::string& code, const std::string& message) {
    // The entries go before the callback runs, so a request that the callback files under the same
    // id survives. The optional is empty for an unknown id; the inner pointer is null for a
    // request made without an error callback.
    auto callback = getAndClearErrorCallbackAndRequestInfo(id);
    if (callback && *callback)
        (**callback)(code, message);
}

void UnaryRequestRegistry::clearAll() {
    valueReadRequests_.clear();
    listRequests_.clear();
    valueWriteRequests_.clear();
    deleteRequests_.clear();
    assetReadRequests_.clear();
    assetWriteRequests_.clear();
    errorCallbacks_.clear();
    rpcRequests_.clear();
}

// Counts entries, not requests: one pending request adds 2, its info and its error callback.
std::size_t UnaryRequestRegistry::size() const {
    return valueReadRequests_.size() + listRequests_.size() + valueWriteRequests_.size() + deleteRequests_.size() +
           assetReadRequests_.size() + assetWriteRequests_.size() + errorCallbacks_.size() + rpcRequests_.size();
}

}  // namespace BV::Diorel::Infrastructure
