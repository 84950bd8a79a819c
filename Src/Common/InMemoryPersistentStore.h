#pragma once
// The persistent store held in memory and handed to the host as one JSON text.
// Bytes used are the key's length plus the value's first text's length over
// all entries; only that first text counts and is written. Expired entries are
// evicted lazily by whatever call looks at them. Not thread-safe: even the
// const calls evict.

#include <cstdint>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "Src/Common/Base/Callable.h"
#include "Src/Common/PersistentStore.h"

namespace BV {

class InMemoryPersistentStore : public PersistentStore {
public:
    using Clock = Common::Callable<long()>;
    static constexpr std::uint32_t DEFAULT_MAX_SIZE = 0x400000;

    // The clock defaults to the wall clock in whole seconds since the epoch.
    explicit InMemoryPersistentStore(std::uint32_t maxSize);
    InMemoryPersistentStore(Clock clock, std::uint32_t maxSize);

    Any put(const std::string& key, Any value, long ttl) override;
    Any get(const std::string& key) override;
    Any remove(const std::string& key) override;
    std::unordered_set<std::string> keys() const override;
    std::size_t size() const override;
    void clear() override;
    std::uint32_t usedBytes() const override { return usedBytes_; }
    std::uint32_t entryCount() const override { return entryCount_; }

    // One member per live entry, by key: {"expiry": <number>, "value": <text>}.
    std::string serialize() const;
    // Loads the entries of a text written by serialize; false, with the store
    // unchanged, when the text is not a JSON object. Members of another shape
    // are skipped; entries past the budget are loaded all the same, so the
    // text written back keeps them.
    bool deserialize(const std::string& text);

    bool checkSize(std::uint32_t size) const;
    long createExpiry(long ttl) const;

private:
    struct Entry {
        Any value;
        long expiry = 0;  // absolute time on the clock; 0: never expires
    };
    using Entries = std::unordered_map<std::string, Entry>;

    // A copy of the live value, or an empty one after evicting an expired entry.
    Any checkExpiry(Entries::iterator it) const;
    Any checkExpiry(const std::string& key) const;
    std::unordered_set<std::string> collectKeys() const;
    void forget(Entries::iterator it) const;
    bool fits(std::uint64_t size) const;

    std::uint32_t maxSize_;
    mutable Entries entries_;
    Clock clock_;
    mutable std::uint32_t usedBytes_ = 0;
    mutable std::uint32_t entryCount_ = 0;
};

}  // namespace BV
