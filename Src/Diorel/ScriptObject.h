#pragma once
// Base of every script-visible object of the engine.

#include <string>
#include <string_view>

namespace BV::Diorel {
namespace Scripting {
class Binder;
}

class ScriptObject {
public:
    virtual ~ScriptObject() = default;
    // Each class answers its own type name and its bases' names.
    virtual bool isOfType(std::string_view name) const { return name == "ScriptObject"; }
    // The dynamic class name without namespaces.
    virtual std::string toString() const;
    virtual std::string_view getTypeName() const { return "ScriptObject.ScriptObject"; }
    virtual bool shouldUseWeakPtr() const { return false; }

    // The script method "isOfType": old type names are accepted through the factory's aliases.
    bool isWithAlias(std::string_view name) const;
};

}  // namespace BV::Diorel
