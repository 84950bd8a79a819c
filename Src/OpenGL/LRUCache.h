#pragma once
// A bounded map that forgets its least recently used entry first.

#include "Src/Common/Exceptions.h"
#include "Src/Common/Logging.h"

#include <cstdint>
#include <list>
#include <unordered_map>
#include <utility>

namespace BV::Diorel::Infrastructure {

template <class Key, class Value, class Hasher>
class Cache {
public:
    explicit Cache(std::uint32_t capacity, bool throwOnDuplicatePut = false)
        : capacity_(capacity < 1 ? 1 : capacity), throwOnDuplicatePut_(throwOnDuplicatePut) {}
    virtual ~Cache() = default;

    // The stored value (refreshing its use), else what create() makes (stored
    // when not empty), else a shared empty value.
    virtual Value& get(const Key& key) {
        auto found = entries_.find(key);
        if (found != entries_.end()) {
            touch(found->second);
            return found->second.value;
        }
        Value created = create(key);
        if (created)
            return putInternal(key, std::move(created));
        static Value empty{};
        return empty;
    }

    Value& putInternal(const Key& key, Value value) {
        if (!value)
            throw Exception("[Diorel Cache] cache cannot put nullptr value!");
        auto found = entries_.find(key);
        if (found != entries_.end()) {
            if (throwOnDuplicatePut_)
                throw Exception("[Diorel Cache] cache value already exists!");
            BV_LOG_INFO("[Diorel Cache] cache value already exists!, Overwriting");
            found->second.value = std::move(value);
            touch(found->second);
            return found->second.value;
        }
        accessList_.push_front(key);
        auto entry = entries_.emplace(key, Entry{std::move(value), accessList_.begin()}).first;
        // The new entry is the most recent one, so trimming never takes it.
        trimToCapacity();
        return entry->second.value;
    }

    void updateKeyAccess(const Key& key) {
        auto found = entries_.find(key);
        if (found != entries_.end())
            touch(found->second);
    }

    bool contains(const Key& key) const { return entries_.count(key) != 0; }
    std::size_t size() const { return entries_.size(); }
    std::uint32_t capacity() const { return capacity_; }

protected:
    virtual Value create(const Key&) { return Value{}; }

private:
    struct Entry {
        Value value;
        typename std::list<Key>::iterator access;
    };

    void touch(Entry& entry) { accessList_.splice(accessList_.begin(), accessList_, entry.access); }

    void trimToCapacity() {
        while (accessList_.size() > capacity_) {
            entries_.erase(accessList_.back());
            accessList_.pop_back();
        }
    }

    std::uint32_t capacity_;
    std::list<Key> accessList_;  // most recently used first
    std::unordered_map<Key, Entry, Hasher> entries_;
    bool throwOnDuplicatePut_;
};

}  // namespace BV::Diorel::Infrastructure
