#pragma once
// The type factory of the scene format: type name -> activator and visibility level. Each
// registered class declares its own level through a static getVisibility.

#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "Src/Common/Base/Callable.h"
#include "Src/Diorel/Scripting/Visibility.h"
#include "Src/Diorel/Core/Uid.h"

namespace BV::Diorel {
class Scene;
}

namespace BV::Diorel::Serialization {
class ISerializable;

using Activator = Common::Callable<ISerializable*(Scene*, const BV::uid&)>;

struct TypeAlias {
    std::string_view alias;
    std::string_view currentName;
};
// An activator with the level its class declares.
struct ActivatorEntry {
    std::string_view name;
    Activator activator;
    int32_t visibility = 0;
};

// The scene format's type names, in registration order, and the old names kept as aliases.
const std::vector<std::string_view>& registeredTypeNames();
const std::vector<TypeAlias>& typeAliases();

class Factory {
public:
    struct Record {
        int32_t visibility = 0;
        Activator activator;
    };

    // Registers every listed type whose activator exists, then the aliases.
    Factory();

    template <typename T>
    T* create(std::string_view name, Scene* scene, const BV::uid& id) const {
        ISerializable* object = createSerializable(name, scene, id);
        if (auto* typed = dynamic_cast<T*>(object))
            return typed;
        throwWrongType(object);
    }

    // Registers T under its type name at the level T declares, constructed the way its
    // kind is: for the scene with the uid (assets, events), from the uid (components,
    // values, scene objects) or for the scene (providers).
    template <typename T>
    void addActivator() {
        addActivator(T::typeNameString, activatorOf<T>(), T::getVisibility());
    }
    void addActivator(std::string_view name, Activator activator, int32_t visibility);
    void addAlias(std::string_view name, std::string_view alias);
    std::string_view resolveAlias(std::string_view name) const;
    std::unordered_set<std::string_view> getAliasesForType(std::string_view name) const;
    bool hasActivator(std::string_view name, int32_t visibility) const;
    static bool isVisible(const Scene* scene, int32_t visibility);

    // Listed names that no built subsystem supplies an activator for yet.
    std::vector<std::string_view> unregisteredNames() const;

private:
    template <typename T>
    static Activator activatorOf() {
        if constexpr (std::is_constructible_v<T, Scene*, const BV::uid&>)
            return [](Scene* scene, const BV::uid& id) -> ISerializable* { return new T(scene, id); };
        else if constexpr (std::is_constructible_v<T, const BV::uid&>)
            return [](Scene*, const BV::uid& id) -> ISerializable* { return new T(id); };
        else {
            static_assert(std::is_constructible_v<T, Scene*>, "no constructor form for the factory");
            return [](Scene* scene, const BV::uid&) -> ISerializable* { return new T(scene); };
        }
    }

    ISerializable* createSerializable(std::string_view name, Scene* scene, const BV::uid& id) const;
    // Deletes the object made under a name of another type and throws DiorelException.
    [[noreturn]] static void throwWrongType(ISerializable* object);

    std::unordered_map<std::string_view, Record> activators_;
    std::unordered_map<std::string_view, std::string_view> aliases_;
};

}  // namespace BV::Diorel::Serialization
