#include "Src/Diorel/Scripting/ScriptObject.h"

#include <atomic>
#include <typeinfo>

#include "Src/Common/Utils.h"
#include "Src/Diorel/Scripting/Binder.h"

namespace BV::Diorel {
namespace {
std::atomic<ScriptObject::AliasResolver> aliasResolver{nullptr};
}

ScriptObject::~ScriptObject() = default;

bool ScriptObject::isOfType(const std::string& typeName) const { return typeName == "ScriptObject"; }

std::string ScriptObject::getShortClassName() const {
    const std::string name = Utils::demangle(typeid(*this).name());
    const auto colon = name.rfind(':');
    return colon == std::string::npos ? name : name.substr(colon + 1);
}

std::string ScriptObject::toString() const { return getShortClassName(); }

std::string ScriptObject::getTypeName() const { return "ScriptObject.ScriptObject"; }

bool ScriptObject::shouldUseWeakPtr() const { return false; }

bool ScriptObject::isWithAlias(const std::string& typeName) const {
    AliasResolver resolver = aliasResolver.load();
    return isOfType(resolver != nullptr ? resolver(typeName) : typeName);
}

void ScriptObject::setAliasResolver(AliasResolver resolver) { aliasResolver.store(resolver); }

void ScriptObject::bindScript(Scripting::Binder& binder) {
    using Infrastructure::VisibilityLevel::INTERNAL;
    using Infrastructure::VisibilityLevel::PUBLIC;
    binder.beginClass<ScriptObject>("ScriptObject", PUBLIC);
    binder.addMethod("toString", &ScriptObject::toString, INTERNAL);
    binder.addMethod("getTypeName", &ScriptObject::getTypeName, PUBLIC);
    binder.addMethod("isOfType", &ScriptObject::isWithAlias, PUBLIC);
    binder.endClass();
}

}  // namespace BV::Diorel
