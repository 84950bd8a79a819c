#pragma once
// A keyed pool of values that are costly to make (GPU textures and the like). Taking a
// value reuses an idle one of an equal key or makes one through `create`; the shared
// pointer handed out gives the value back under its key when its last holder lets go, or
// destroys it once the pool is gone. Beyond the capacity the least recently returned idle
// values are destroyed. The pool must be owned by a shared pointer.

#include <cstddef>
#include <functional>
#include <iterator>
#include <list>
#include <memory>
#include <typeinfo>
#include <unordered_map>

#include "Src/Common/ExceptionBase.h"
#include "Src/Common/Log.h"
#include "Src/Common/Utils.h"

namespace BV::Diorel::Infrastructure {

template <typename Value, typename Key, typename Hash = std::hash<Key>>
class GenericPool : public std::enable_shared_from_this<GenericPool<Value, Key, Hash>> {
public:
    virtual ~GenericPool() = default;
    GenericPool(const GenericPool&) = delete;
    GenericPool& operator=(const GenericPool&) = delete;

    // Throws "cannot take typeName of nullptr" when `create` makes nothing, and
    // std::bad_weak_ptr when no shared pointer owns the pool.
    std::shared_ptr<Value> take(const Key& key) {
        std::weak_ptr<GenericPool> self = this->shared_from_this();
        std::unique_ptr<Value> value;
        if (auto found = idleByKey_.find(key); found != idleByKey_.end() && !found->second.empty()) {
            auto position = found->second.back();
            found->second.pop_back();
            if (found->second.empty())
                idleByKey_.erase(found);
            value = std::move(position->value);
            idleOrder_.erase(position);
        } else {
            value = create(key);
            if (!value)
                throw Exception("cannot take typeName of nullptr");
            // The made value's own class: a pool over a base type names what it made.
            const Value& made = *value;
            BV_LOG_INFO(
                "[GenericPool] Created new %s. If you see this message too often, you probably allocating too many "
                "resources per frame.\n",
                Utils::demangle(typeid(made).name()).c_str());
        }
        return std::shared_ptr<Value>(value.release(), [self, key](Value* returned) {
            std::unique_ptr<Value> owned(returned);
            if (auto pool = self.lock())
                pool->put(key, std::move(owned));
        });
    }

    // Makes `value` idle under `key`; an empty value throws "cannot put nullptr".
    void put(const Key& key, std::unique_ptr<Value> value) {
        if (!value)
            throw Exception("cannot put nullptr");
        idleOrder_.push_back(Idle{key, std::move(value)});
        idleByKey_[key].push_back(std::prev(idleOrder_.end()));
        trim();
    }

    std::size_t idleCount() const { return idleOrder_.size(); }
    std::size_t getCapacity() const { return capacity_; }
    void setCapacity(std::size_t capacity) {
        capacity_ = capacity;
        trim();
    }

protected:
    explicit GenericPool(std::size_t capacity) : capacity_(capacity) {}
    virtual std::unique_ptr<Value> create(const Key& key) = 0;

private:
    struct Idle {
        Key key;
        std::unique_ptr<Value> value;
    };
    void trim() {
        while (idleOrder_.size() > capacity_) {
            auto oldest = idleOrder_.begin();
            auto found = idleByKey_.find(oldest->key);
            found->second.remove(oldest);
            if (found->second.empty())
                idleByKey_.erase(found);
            idleOrder_.erase(oldest);
        }
    }

    std::size_t capacity_;
    // Every idle value in return order, and per key their places, newest last.
    std::list<Idle> idleOrder_;
    std::unordered_map<Key, std::list<typename std::list<Idle>::iterator>, Hash> idleByKey_;
};

}  // namespace BV::Diorel::Infrastructure
