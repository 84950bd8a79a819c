#pragma once
// A keyed pool of reusable objects under a byte budget. An object handed out
// goes back to the pool when its owner lets go, while the pool lives; objects
// past the budget are handed out with their own deleter and freed normally.

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <utility>

namespace ZavaVid {

template <class Key, class Object>
class ObjectPool : public std::enable_shared_from_this<ObjectPool<Key, Object>> {
public:
    using Deleter = std::function<void(Object*)>;
    using Owned = std::unique_ptr<Object, Deleter>;

    explicit ObjectPool(std::uint64_t maxBytes) : m_maxBytes(maxBytes) {}
    virtual ~ObjectPool() {
        for (auto& entry : m_freeObjects)
            entry.second.second(entry.second.first);
    }
    ObjectPool(const ObjectPool&) = delete;
    ObjectPool& operator=(const ObjectPool&) = delete;

    Owned Get(const Key& key) {
        const std::uint64_t cost = GetObjectSize(key);
        std::lock_guard<std::mutex> lock(m_mutex);
        auto found = m_freeObjects.find(key);
        if (found != m_freeObjects.end()) {
            auto [object, deleter] = found->second;
            m_freeObjects.erase(found);
            return giveOut(key, object, std::move(deleter));
        }
        auto [object, deleter] = CreateObject(key);
        if (m_pooledBytes + cost > m_maxBytes)
            return Owned(object, std::move(deleter));
        m_pooledBytes += cost;
        return giveOut(key, object, std::move(deleter));
    }

    std::uint64_t PooledBytes() const {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_pooledBytes;
    }

protected:
    virtual std::pair<Object*, Deleter> CreateObject(const Key& key) = 0;
    virtual std::uint64_t GetObjectSize(const Key& key) const = 0;

private:
    Owned giveOut(const Key& key, Object* object, Deleter own) {
        std::weak_ptr<ObjectPool> weakPool = this->weak_from_this();
        return Owned(object, [weakPool, key, own](Object* o) {
            if (auto pool = weakPool.lock()) {
                std::lock_guard<std::mutex> lock(pool->m_mutex);
                pool->m_freeObjects.emplace(key, std::make_pair(o, own));
            } else {
                own(o);
            }
        });
    }

    mutable std::mutex m_mutex;
    std::unordered_multimap<Key, std::pair<Object*, Deleter>> m_freeObjects;
    const std::uint64_t m_maxBytes;
    std::uint64_t m_pooledBytes = 0;
};

}  // namespace ZavaVid
