/*
 * Carries a lens's data between the host's saved text and an open in-memory store.
 * setPersistentStoreData opens the store, and flush serializes it to the delegate chosen at
 * construction and closes it. A second flush without a new opening therefore saves nothing.
 */
#include "Src/Effects/PersistenceManager.h"

#include "Src/Common/InMemoryPersistentStore.h"

namespace BV {

void InMemoryPersistenceDelegate::getPersistentStore(const std::string& key,
                                                     Common::Callable<void(const std::string&)> done) {
    // An unknown key answers with an empty text, and the callback runs before this method returns.
    auto found = stores_.find(key);
    done(found == stores_.end() ? std::string() : found->second);
}

void InMemoryPersistenceDelegate::savePersistentStore(const std::string& key, const std::vector<std::uint8_t>& bytes) {
    stores_[key] = std::string(bytes.begin(), bytes.end());
}

PersistenceManager::PersistenceManager(const std::string& identifier) : PersistenceManager(identifier, nullptr, {}) {}

PersistenceManager::PersistenceManager(const std::string& identifier, std::shared_ptr<void> ownerToken)
    : PersistenceManager(identifier, std::move(ownerToken), {}) {}

PersistenceManager::PersistenceManager(const std::string& identifier, std::shared_ptr<void> ownerToken,
                                       const std::weak_ptr<PersistenceDelegate>& delegate)
    : identifier_(identifier),
      inMemory_(std::make_shared<InMemoryPersistenceDelegate>()),
      ownerToken_(std::move(ownerToken)) {
    // The choice is made once. active_ is weak in both cases: inMemory_ keeps the fallback alive,
    // while a host delegate that goes away later is not replaced.
    if (auto host = delegate.lock())
        active_ = host;
    else
        active_ = inMemory_;
}

PersistenceManager::~PersistenceManager() = default;

bool PersistenceManager::setPersistentStoreData(const std::string& serialized) {
    store_ = std::make_shared<InMemoryPersistentStore>(MAX_STORE_BYTES);
    if (store_->deserialize(serialized))
        return true;
    // A non-empty text that is no store's opens none, so that a flush does not replace the
    // host's data with an empty store.
    if (!serialized.empty())
        store_.reset();
    // A false result can still leave a store open: an empty text that does not deserialize keeps
    // the new empty store.
    return false;
}

void PersistenceManager::flush() {
    if (store_) {
        if (auto delegate = active_.lock()) {
            const std::string text = store_->serialize();
            delegate->savePersistentStore(identifier_, std::vector<std::uint8_t>(text.begin(), text.end()));
        }
    }
    // Closed even when no delegate was there to save to.
    store_.reset();
}

}  // namespace BV
