#include "Src/Effects/PersistenceManager.h"

#include "Src/Common/PersistentStoreText.h"

namespace BV {

void InMemoryPersistenceDelegate::getPersistentStore(const std::string& key,
                                                     Common::Callable<void(const std::string&)> done) {
    auto found = stores_.find(key);
    done(found == stores_.end() ? std::string() : found->second);
}

void InMemoryPersistenceDelegate::savePersistentStore(const std::string& key, const std::vector<std::uint8_t>& bytes) {
    stores_[key] = std::string(bytes.begin(), bytes.end());
}

PersistenceManager::PersistenceManager(const std::string& identifier, std::shared_ptr<void> ownerToken,
                                       const std::weak_ptr<PersistenceDelegate>& delegate)
    : identifier_(identifier),
      inMemory_(std::make_shared<InMemoryPersistenceDelegate>()),
      ownerToken_(std::move(ownerToken)) {
    if (auto host = delegate.lock())
        active_ = host;
    else
        active_ = inMemory_;
}

bool PersistenceManager::setPersistentStoreData(const std::string& serialized) {
    store_ = PersistentStoreText::rewrite(serialized, MAX_STORE_BYTES);
    if (store_)
        return true;
    if (serialized.empty())
        store_ = PersistentStoreText::rewrite("{}", MAX_STORE_BYTES);
    return false;
}

void PersistenceManager::flush() {
    if (store_) {
        if (auto delegate = active_.lock()) {
            // Entries that expired while the store was open are not saved.
            const std::string text = PersistentStoreText::rewrite(*store_, MAX_STORE_BYTES).value_or("{}");
            delegate->savePersistentStore(identifier_, std::vector<std::uint8_t>(text.begin(), text.end()));
        }
    }
    store_.reset();
}

}  // namespace BV
