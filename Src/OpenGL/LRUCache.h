#pragma once
// A bounded map that forgets its least recently used entry first. Values are stored
// directly or made on a miss by create(), which gives an empty value unless a derived cache
// makes its own; the engine's shader and pass caches keep shared pointers, the weather
// system plain values.

#include "Src/Common/Base/Guard.h"
#include "Src/Common/ExceptionBase.h"
#include "Src/Common/Log.h"

#include <concepts>
#include <cstdint>
#include <list>
#include <memory>
#include <type_traits>
#include <unordered_map>
#include <utility>

namespace BV::Diorel::Infrastructure {

namespace CacheDetail {
template <class T>
struct IsSharedPointer : std::false_type {};
template <class T>
struct IsSharedPointer<std::shared_ptr<T>> : std::true_type {};
}  // namespace CacheDetail

template <class Key, class Value, class Hasher>
class Cache {
    static constexpr bool SHARED_VALUES = CacheDetail::IsSharedPointer<Value>::value;

    struct Entry {
        Value value;
        // Holds the entry's node of the recency list; destroying it unlinks the node.
        Common::Detail::GuardPtr access;
    };
    using Map = std::unordered_map<Key, Entry, Hasher>;

public:
    using MapTypeConstIterator = typename Map::const_iterator;

    explicit Cache(std::uint32_t capacity, bool throwOnDuplicatePut = false)
        : capacity_(capacity < 1 ? 1 : capacity), throwOnDuplicatePut_(throwOnDuplicatePut) {}
    // The entries go first: each unlinks its own node.
    virtual ~Cache() = default;
    Cache(const Cache&) = delete;
    Cache& operator=(const Cache&) = delete;

    // The stored value (refreshing its use), else what create() makes, stored; an empty
    // value made is not stored and answers a shared empty value.
    virtual Value& get(const Key& key) {
        auto found = entries_.find(key);
        if (found != entries_.end()) {
            found->second.access = updateKeyAccess(key);
            return found->second.value;
        }
        Value created = create(key);
        if (isEmpty(created)) {
            static Value empty{};
            return empty;
        }
        return entryOf(putInternal(key, std::move(created))).value;
    }

    // Stores the value as the most recently used; a new key past the capacity evicts the
    // least recently used one, never the new entry.
    MapTypeConstIterator putInternal(const Key& key, Value&& value) {
        if constexpr (SHARED_VALUES) {
            if (!value)
                throw Exception("[Diorel Cache] cache cannot put nullptr value!");
        }
        auto found = entries_.find(key);
        if (found != entries_.end()) {
            if (throwOnDuplicatePut_)
                throw Exception("[Diorel Cache] cache value already exists!");
            BV_LOG_INFO("[Diorel Cache] cache value already exists!, Overwriting");
            found->second.value = std::move(value);
            found->second.access = updateKeyAccess(key);
            return found;
        }
        auto entry = entries_.emplace(key, Entry{std::move(value), nullptr}).first;
        entry->second.access = updateKeyAccess(key);
        trimToCapacity();
        return entry;
    }

    // Puts the key in front as the most recently used and answers the guard of its node, for
    // the key's entry to hold in place of its previous one.
    Common::Detail::GuardPtr updateKeyAccess(const Key& key) {
        const auto node = accessList_.insert(accessList_.begin(), key);
        return Common::Detail::makeGuard([this, node] { accessList_.erase(node); });
    }

    // Forgets least recently used entries until no more than the capacity are left.
    void trimToCapacity() {
        while (accessList_.size() > capacity_)
            eraseEntry(entries_.find(accessList_.back()));
    }

    // Removes the entry; its guard unlinks its node from the recency list, and the value goes.
    void eraseEntry(MapTypeConstIterator entry) { entries_.erase(entry); }

    // Not an access.
    bool contains(const Key& key) const { return entries_.count(key) != 0; }
    std::size_t size() const { return entries_.size(); }
    std::uint32_t capacity() const { return capacity_; }

protected:
    // The value of a missing key: an empty one, so that a miss stores nothing. Caches that make
    // their values on demand override it.
    virtual Value create(const Key&) { return Value{}; }

private:
    // A null pointer, or a value equal to a value-initialised one; values of a type without
    // == are never empty.
    static bool isEmpty(const Value& value) {
        if constexpr (SHARED_VALUES)
            return !value;
        else if constexpr (std::equality_comparable<Value>)
            return value == Value{};
        else
            return false;
    }

    Entry& entryOf(MapTypeConstIterator entry) { return entries_.find(entry->first)->second; }

    std::uint32_t capacity_;
    std::list<Key> accessList_;  // most recently used first
    Map entries_;
    bool throwOnDuplicatePut_;
};

}  // namespace BV::Diorel::Infrastructure
