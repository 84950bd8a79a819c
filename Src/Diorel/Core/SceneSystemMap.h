#pragma once
// The scene's systems found by their type. The scene owns the map; each system is entered
// under the types it is published as when it is made, by the bindings of the libraries that
// define those types (ISceneRuntime.h, PluggedTypes.h), so the core names none of them. A
// type's entry holds its system for as long as the system lives: scripts can keep one past the
// scene's own release of it, and what they release meanwhile still finds it.

#include <any>
#include <memory>
#include <typeindex>
#include <typeinfo>
#include <unordered_map>

#include "Src/Diorel/Core/HeldSceneSystem.h"
#include "Src/Diorel/Core/ISceneSystem.h"

namespace BV::Diorel {

class SceneSystemMap {
public:
    // The system entered as `T`; null when none is or it is gone. `T` may be incomplete.
    template <typename T>
    T* find() const {
        const Entry* entry = entryOf(typeid(T*));
        if (!entry || entry->owner.expired())
            return nullptr;
        T* const* typed = std::any_cast<T*>(&entry->typed);
        return typed ? *typed : nullptr;
    }

    // The same, sharing the system's ownership; null when none is or it is gone.
    template <typename T>
    std::shared_ptr<T> findShared() const {
        const Entry* entry = entryOf(typeid(T*));
        if (!entry)
            return nullptr;
        auto owner = entry->owner.lock();
        T* const* typed = std::any_cast<T*>(&entry->typed);
        if (!owner || !typed)
            return nullptr;
        return std::shared_ptr<T>(std::move(owner), *typed);
    }

    // Enters `system` (which is `typed`) as `T`: in place of an earlier one, or, when
    // `keepEarlier`, only while none is entered.
    template <typename T>
    void enter(T* typed, const std::shared_ptr<ISceneSystem>& system, bool keepEarlier) {
        auto& entry = entries_[std::type_index(typeid(T*))];
        if (keepEarlier && entry.typed.has_value())
            return;
        entry = {std::any(typed), system};
    }

    void clear() { entries_.clear(); }

private:
    struct Entry {
        std::any typed;
        std::weak_ptr<ISceneSystem> owner;
    };

    const Entry* entryOf(const std::type_info& type) const {
        auto found = entries_.find(std::type_index(type));
        return found == entries_.end() ? nullptr : &found->second;
    }

    std::unordered_map<std::type_index, Entry> entries_;
};

// How one published type takes the scene's systems: each system the scene makes is offered to
// every binding. Types that later systems look up while they are made are entered as each
// system is made, and the first of the type holds the entry; the others once every system is
// made, and the last holds it.
struct SceneSystemBinding {
    bool whileMaking = false;
    void (*enter)(SceneSystemMap& map, const std::shared_ptr<ISceneSystem>& system) = nullptr;

    // Systems of class `Concrete`, published as `Published` (a base of it, by default itself).
    template <typename Published, typename Concrete = Published>
    static SceneSystemBinding onceMade() {
        return {false, &enterAs<Published, Concrete, false>};
    }
    template <typename Published, typename Concrete = Published>
    static SceneSystemBinding whileBeingMade() {
        return {true, &enterAs<Published, Concrete, true>};
    }

    // Systems the scene holds as HeldSceneSystem<T>, entered as the `T` they hold (or as
    // `Published`, a base of it).
    template <typename T>
    static SceneSystemBinding heldOnceMade() {
        return {false, &enterHeld<T, T, false>};
    }
    template <typename T, typename Published = T>
    static SceneSystemBinding heldWhileBeingMade() {
        return {true, &enterHeld<T, Published, true>};
    }

private:
    template <typename T, typename Published, bool KEEP_EARLIER>
    static void enterHeld(SceneSystemMap& map, const std::shared_ptr<ISceneSystem>& system) {
        if (auto* holder = dynamic_cast<HeldSceneSystem<T>*>(system.get()))
            map.enter<Published>(static_cast<Published*>(holder->get()), system, KEEP_EARLIER);
    }
    template <typename Published, typename Concrete, bool KEEP_EARLIER>
    static void enterAs(SceneSystemMap& map, const std::shared_ptr<ISceneSystem>& system) {
        if (auto* concrete = dynamic_cast<Concrete*>(system.get()))
            map.enter<Published>(static_cast<Published*>(concrete), system, KEEP_EARLIER);
    }
};

}  // namespace BV::Diorel
