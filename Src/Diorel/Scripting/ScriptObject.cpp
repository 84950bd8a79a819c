#include "Src/Diorel/Scripting/ScriptObject.h"

#include <atomic>

namespace BV::Diorel {
namespace {
std::atomic<ScriptObject::AliasResolver> aliasResolver{nullptr};
}

ScriptObject::~ScriptObject() = default;

bool ScriptObject::isOfType(const std::string& typeName) const { return typeName == "ScriptObject"; }

std::string ScriptObject::toString() const { return getTypeName(); }

std::string ScriptObject::getTypeName() const { return "ScriptObject"; }

bool ScriptObject::shouldUseWeakPtr() const { return false; }

bool ScriptObject::isWithAlias(const std::string& typeName) const {
    AliasResolver resolver = aliasResolver.load();
    return isOfType(resolver != nullptr ? resolver(typeName) : typeName);
}

void ScriptObject::setAliasResolver(AliasResolver resolver) { aliasResolver.store(resolver); }

}  // namespace BV::Diorel
