#pragma once
// A lens's persistent key-value store between activations: opened from the
// text the host kept, handed back to the host's persistence delegate on flush.
// Without a live host delegate it keeps the text in its own in-memory delegate.

#include "Src/Common/Base/Callable.h"
#include "Src/Common/PersistenceDelegate.h"

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace BV {

class InMemoryPersistentStore;

class InMemoryPersistenceDelegate : public PersistenceDelegate {
public:
    InMemoryPersistenceDelegate() { stores_.max_load_factor(1.0f); }
    void getPersistentStore(const std::string& key, Common::Callable<void(const std::string&)> done) override;
    void savePersistentStore(const std::string& key, const std::vector<std::uint8_t>& bytes) override;

private:
    std::unordered_map<std::string, std::string> stores_;
};

class PersistenceManager : public PersistentStorageBase {
public:
    static constexpr std::uint32_t MAX_STORE_BYTES = 4 * 1024 * 1024;

    explicit PersistenceManager(const std::string& identifier);
    PersistenceManager(const std::string& identifier, std::shared_ptr<void> ownerToken);
    PersistenceManager(const std::string& identifier, std::shared_ptr<void> ownerToken,
                       const std::weak_ptr<PersistenceDelegate>& delegate);
    ~PersistenceManager() override;

    // Opens a new store and reads the host's text into it; false when the text is no
    // store's text. An unreadable non-empty text opens no store, so that a flush does not
    // replace the host's data with an empty store.
    bool setPersistentStoreData(const std::string& serialized) override;
    // Saves the open store's text under the identifier, then closes it.
    void flush() override;
    bool usesPersistenceApi() override { return false; }

    bool hasStore() const { return store_ != nullptr; }
    const std::shared_ptr<InMemoryPersistenceDelegate>& inMemoryDelegate() const { return inMemory_; }

private:
    std::string identifier_;
    std::shared_ptr<InMemoryPersistenceDelegate> inMemory_;
    std::weak_ptr<PersistenceDelegate> active_;
    // The open store: read from the host's text, written back on flush.
    std::shared_ptr<InMemoryPersistentStore> store_;
    std::shared_ptr<void> ownerToken_;
};

}  // namespace BV
