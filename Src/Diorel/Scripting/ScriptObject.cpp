/*
 * Gives script-held objects their default type identity and registers the script class that
 * exposes it. Type names passed in by scripts go through the alias resolver before the virtual
 * isOfType sees them, while C++ callers of isOfType have their names compared as given.
 */
#include "Src/Diorel/Scripting/ScriptObject.h"

#include <atomic>
#include <typeinfo>

#include "Src/Common/Utils.h"
#include "Src/Diorel/Scripting/Binder.h"

namespace BV::Diorel {
namespace {
// One pointer for the whole process, null until a resolver is installed; being atomic, it can be
// replaced while another thread reads it.
std::atomic<ScriptObject::AliasResolver> aliasResolver{nullptr};
}

ScriptObject::~ScriptObject() = default;

bool ScriptObject::isOfType(std::string_view typeName) const { return typeName == "ScriptObject"; }

std::string ScriptObject::getShortClassName() const {
    const std::string name = Utils::demangle(typeid(*this).name());
    // Cuts after the last colon, so "BV::Diorel::Scene" gives "Scene"; a name without a colon is
    // returned whole.
    const auto colon = name.rfind(':');
    return colon == std::string::npos ? name : name.substr(colon + 1);
}

std::string ScriptObject::toString() const { return getShortClassName(); }

std::string_view ScriptObject::getTypeName() const { return typeNameString; }

bool ScriptObject::shouldUseWeakPtr() const { return false; }

bool ScriptObject::isWithAlias(std::string_view typeName) const {
    // Loaded once, so the null test and the call below see the same pointer.
    AliasResolver resolver = aliasResolver.load();
    if (resolver == nullptr)
        return isOfType(typeName);
    return isOfType(resolver(std::string(typeName)));
}

void ScriptObject::setAliasResolver(AliasResolver resolver) { aliasResolver.store(resolver); }

void ScriptObject::bindScript(Scripting::Binder& binder) {
    using Infrastructure::VisibilityLevel::INTERNAL;
    using Infrastructure::VisibilityLevel::PUBLIC;
    binder.beginClass<ScriptObject>("ScriptObject", PUBLIC);
    binder.addMethod("toString", &ScriptObject::toString, INTERNAL);
    // Scripts receive and pass the names as their own strings.
    binder.addExternalMethod(
        "getTypeName", [](const ScriptObject& object) { return std::string(object.getTypeName()); }, PUBLIC);
    binder.addExternalMethod(
        "isOfType", [](const ScriptObject& object, const std::string& name) { return object.isWithAlias(name); },
        PUBLIC);
    binder.endClass();
}

}  // namespace BV::Diorel
