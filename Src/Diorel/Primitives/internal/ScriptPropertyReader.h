#pragma once
// Reads a property of a script object as a bound call reads an argument: the same kind
// checks and conversions, the error naming argument -1. A missing property throws
// "There is no such property <name>".

#include <string>

#include "Src/Diorel/Scripting/Duk/Glue/Readers.h"
#include "Src/Diorel/Scripting/Duk/JsRef.h"

namespace BV::Diorel::Primitives {

template <typename T>
T readScriptProperty(const JsRef& object, const std::string& name) {
    JsRef property = object.getProperty(name);
    duk_context* ctx = property.context();
    property.push();
    struct Pop {
        duk_context* ctx;
        ~Pop() { duk_pop(ctx); }
    } pop{ctx};
    return dukglue::detail::ArgReader<T>::read(ctx, -1, -1);
}

}  // namespace BV::Diorel::Primitives
