/*
 * Serves store blobs from a map that only `save` fills. Blobs from the launch data or the delegate
 * are not copied into it, so until a save each `get` goes through those sources again.
 */
#include "Src/Diorel/Core/PersistentStorageCache.h"

#include "Src/Common/DelegateSet.h"
#include "Src/Common/PersistenceDelegate.h"
#include "Src/Diorel/Core/LensContext.h"
#include "lenses/launchdata.pb.h"

namespace BV::Diorel::Infrastructure {

namespace {
std::shared_ptr<PersistenceDelegate> persistenceDelegate(const LensContext& lens) {
    // Locking keeps the delegate alive during the caller's use; the result is null without
    // delegates or once it is gone.
    return lens.delegates ? lens.delegates->getPersistenceDelegate().lock() : nullptr;
}
}  // namespace

PersistentStorageCache::PersistentStorageCache() { blobs_.max_load_factor(1.0f); }

std::pair<bool, std::string> PersistentStorageCache::get(const LensContext& lens, BlobCallback onLoaded) {
    // Presence decides, not content: an empty saved blob still counts as found.
    if (auto cached = blobs_.find(lens.lensId); cached != blobs_.end())
        return {true, cached->second};
    if (lens.launchMetadata && lens.launchMetadata->has_persistent_store())
        return {true, lens.launchMetadata->persistent_store().store()};
    if (auto delegate = persistenceDelegate(lens))
        delegate->getPersistentStore(lens.lensId, std::move(onLoaded));
    return {false, std::string()};
}

void PersistentStorageCache::save(const LensContext& lens, const std::vector<uint8_t>& bytes) {
    // Stored first, so a later `get` sees the new bytes even when there is no delegate.
    blobs_[lens.lensId] = std::string(bytes.begin(), bytes.end());
    if (auto delegate = persistenceDelegate(lens))
        delegate->savePersistentStore(lens.lensId, bytes);
}

}  // namespace BV::Diorel::Infrastructure
