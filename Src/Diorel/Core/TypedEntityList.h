#pragma once
// The scene's typed entity registry: entities of a kind find each other through it.
// Handles are stable ids, so removals queued during a walk never hit the wrong entry;
// they are applied at the next lookup of the type.

#include <algorithm>
#include <cstdint>
#include <memory>
#include <typeindex>
#include <unordered_map>
#include <vector>

#include "Src/Common/Base/Guard.h"

namespace BV::Diorel::Infrastructure {

class TypedEntityList : public std::enable_shared_from_this<TypedEntityList> {
public:
    virtual ~TypedEntityList() = default;

    // Throws std::bad_weak_ptr when the registry is not held by a shared pointer.
    template <typename T>
    Common::Detail::GuardPtr add(T* entity) {
        auto self = weak_from_this();
        if (self.expired())
            throw std::bad_weak_ptr();
        Holder<T>& holder = holderOf<T>();
        uint64_t id = ++lastId_;
        holder.entities.push_back(entity);
        holder.ids.push_back(id);
        return std::make_unique<TypedErase>(std::move(self), std::type_index(typeid(T)), id);
    }

    // The type's entities in registration order. Walk it by index: entities may register
    // during the walk; those that unregister stay listed until the next lookup.
    template <typename T>
    const std::vector<T*>& list() {
        Holder<T>& holder = holderOf<T>();
        holder.applyRemovals();
        return holder.entities;
    }

private:
    struct HolderBase {
        virtual ~HolderBase() = default;
        std::vector<uint64_t> ids;
        std::vector<uint64_t> pending;
    };
    template <typename T>
    struct Holder final : HolderBase {
        std::vector<T*> entities;
        void applyRemovals() {
            if (pending.empty())
                return;
            std::sort(pending.begin(), pending.end());
            std::size_t kept = 0;
            for (std::size_t i = 0; i < ids.size(); ++i) {
                if (std::binary_search(pending.begin(), pending.end(), ids[i]))
                    continue;
                ids[kept] = ids[i];
                entities[kept] = entities[i];
                ++kept;
            }
            ids.resize(kept);
            entities.resize(kept);
            pending.clear();
        }
    };

    class TypedErase final : public Common::Detail::GuardBase {
    public:
        TypedErase(std::weak_ptr<TypedEntityList> list, std::type_index type, uint64_t id)
            : list_(std::move(list)), type_(type), id_(id) {}
        ~TypedErase() override {
            if (auto list = list_.lock()) {
                auto found = list->holders_.find(type_);
                if (found != list->holders_.end())
                    found->second->pending.push_back(id_);
            }
        }

    private:
        std::weak_ptr<TypedEntityList> list_;
        std::type_index type_;
        uint64_t id_;
    };

    template <typename T>
    Holder<T>& holderOf() {
        auto& slot = holders_[std::type_index(typeid(T))];
        if (!slot)
            slot = std::make_unique<Holder<T>>();
        return static_cast<Holder<T>&>(*slot);
    }

    std::unordered_map<std::type_index, std::unique_ptr<HolderBase>> holders_;
    uint64_t lastId_ = 0;
};

}  // namespace BV::Diorel::Infrastructure
