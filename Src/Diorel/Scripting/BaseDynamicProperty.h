#pragma once
// Base of native objects whose script properties are decided at run time:
// each wrapping defines one accessor per name the object reports then.
#include <string>
#include <vector>

#include "Src/Diorel/Scripting/Duk/DukFwd.h"

namespace BV {
class JsRef;
}

namespace BV::Diorel::Scripting {

class BaseDynamicProperty {
public:
    virtual ~BaseDynamicProperty();
    virtual void getDynamicProperty(const std::string& name, JsRef& value) = 0;
    virtual void setDynamicProperty(const std::string& name, const JsRef& value) = 0;
    virtual bool hasDynamicProperty(const std::string& name) = 0;
    virtual std::vector<std::string> getPropertyNames() const = 0;

    // Pushes the property's value (undefined when the object lacks it).
    void getPropertyInternal(const std::string& name, duk_context* context);
    // Takes the value on top of the stack as the property's new value.
    void setPropertyInternal(const std::string& name, duk_context* context);

    // Defines the accessors on the script object on top of the stack.
    void defineDynamicProperties(duk_context* context);
};

}  // namespace BV::Diorel::Scripting
