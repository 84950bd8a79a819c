/*
 * Gives script objects their printable name, taken from the run-time type, and their type check by
 * name, which passes through the current context's aliases before the virtual isOfType.
 */
#include "Src/Diorel/ScriptObject.h"

#include <cxxabi.h>

#include <cstdlib>
#include <memory>
#include <typeinfo>

#include "Src/Diorel/DiorelContext.h"
#include "Src/Diorel/Serialization/Factory.h"

namespace BV::Diorel {

std::string ScriptObject::toString() const {
    const char* mangled = typeid(*this).name();
    int status = 0;
    // __cxa_demangle allocates with malloc, hence std::free.
    std::unique_ptr<char, void (*)(void*)> demangled(abi::__cxa_demangle(mangled, nullptr, nullptr, &status),
                                                     std::free);
    std::string name = status == 0 && demangled ? demangled.get() : mangled;
    // "BV::Diorel::Components::AbstractData" becomes "AbstractData".
    auto lastColon = name.rfind("::");
    return lastColon == std::string::npos ? name : name.substr(lastColon + 2);
}

bool ScriptObject::isWithAlias(std::string_view name) const {
    auto* context = DiorelContext::current();
    return isOfType(context ? context->getFactory().resolveAlias(name) : name);
}

}  // namespace BV::Diorel
