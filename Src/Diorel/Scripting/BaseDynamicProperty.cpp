/*
 * Gives a script object accessors for the names its native object reports, so that script reads
 * and writes arrive at getDynamicProperty and setDynamicProperty. One getter and one setter
 * function serve all names: each function object carries its name in a hidden property, and the
 * instance comes from `this`. Both read raw pointers first and do their C++ work inside
 * guardedCall.
 */
#include "Src/Diorel/Scripting/BaseDynamicProperty.h"

#include <memory>

#include <duktape.h>

#include "Src/Diorel/Scripting/Duk/Glue/GlueError.h"
#include "Src/Diorel/Scripting/Duk/Glue/Holder.h"
#include "Src/Diorel/Scripting/Duk/JsRef.h"
#include "Src/Diorel/Scripting/ScriptObject.h"

namespace BV::Diorel::Scripting {
namespace {
using dukglue::detail::HiddenName::OBJ_PTR;
using dukglue::detail::HiddenName::PROPERTY_NAME;

// Reads the accessor's property name and the holder behind `this`. Duktape's
// own error for a `this` of null or undefined unwinds by longjmp, so this runs
// before any C++ object of the call exists.
void readAccessor(duk_context* ctx, const char** name, void** holder) {
    duk_push_current_function(ctx);
    duk_get_prop_string(ctx, -1, PROPERTY_NAME);
    *name = duk_get_string(ctx, -1);  // kept alive by the function object
    duk_pop_2(ctx);
    duk_push_this(ctx);
    // A `this` without the hidden pointer yields a null holder, which resolve reports later,
    // inside guardedCall.
    duk_get_prop_string(ctx, -1, OBJ_PTR);
    *holder = duk_get_pointer(ctx, -1);
    duk_pop_2(ctx);
}

// keepAlive holds the object for the call, also when scripts hold it weakly.
BaseDynamicProperty* resolve(void* holderPointer, std::shared_ptr<ScriptObject>& keepAlive) {
    auto* holder = static_cast<dukglue::detail::NativeHolder*>(holderPointer);
    if (holder == nullptr)
        throw dukglue::detail::GlueError("Invalid native object for 'this'");
    keepAlive = holder->scriptObject();
    // The cast gives null both for an object that is gone and for one without dynamic properties,
    // so both end in the same error. The result is valid only while the caller's keepAlive lives.
    auto* dynamic = dynamic_cast<BaseDynamicProperty*>(keepAlive.get());
    if (dynamic == nullptr)
        throw dukglue::detail::GlueError("Object is null");
    return dynamic;
}

duk_ret_t dynamicGetter(duk_context* ctx) {
    const char* name = nullptr;
    void* holder = nullptr;
    readAccessor(ctx, &name, &holder);
    return dukglue::detail::guardedCall(ctx, [&]() -> duk_ret_t {
        std::shared_ptr<ScriptObject> keepAlive;
        resolve(holder, keepAlive)->getPropertyInternal(name != nullptr ? name : "", ctx);
        // Returning 1 makes the stack's top value the result, so getPropertyInternal must leave
        // its value there.
        return 1;
    });
}

duk_ret_t dynamicSetter(duk_context* ctx) {
    const char* name = nullptr;
    void* holder = nullptr;
    readAccessor(ctx, &name, &holder);
    return dukglue::detail::guardedCall(ctx, [&]() -> duk_ret_t {
        std::shared_ptr<ScriptObject> keepAlive;
        BaseDynamicProperty* object = resolve(holder, keepAlive);
        // Puts a copy of the assigned value on top for setPropertyInternal; the argument itself
        // stays at index 0.
        duk_dup(ctx, 0);
        object->setPropertyInternal(name != nullptr ? name : "", ctx);
        return 0;
    });
}
}  // namespace

BaseDynamicProperty::~BaseDynamicProperty() = default;

void BaseDynamicProperty::getPropertyInternal(const std::string& name, duk_context* ctx) {
    // A name that has since disappeared reads as undefined. Writes have no such test and go
    // straight to setDynamicProperty.
    if (!hasDynamicProperty(name)) {
        duk_push_undefined(ctx);
        return;
    }
    JsRef value(ctx);
    getDynamicProperty(name, value);
    value.push();
}

void BaseDynamicProperty::setPropertyInternal(const std::string& name, duk_context* ctx) {
    const JsRef value(ctx);
    setDynamicProperty(name, value);
}

void BaseDynamicProperty::defineDynamicProperties(duk_context* ctx) {
    // The pushes below move the top, so -1 must become an absolute index first.
    const duk_idx_t object = duk_normalize_index(ctx, -1);
    for (const std::string& name : getPropertyNames()) {
        duk_push_string(ctx, name.c_str());
        duk_push_c_function(ctx, &dynamicGetter, 0);
        duk_push_string(ctx, name.c_str());
        duk_put_prop_string(ctx, -2, PROPERTY_NAME);
        duk_push_c_function(ctx, &dynamicSetter, 1);
        duk_push_string(ctx, name.c_str());
        duk_put_prop_string(ctx, -2, PROPERTY_NAME);
        // Takes the key and both functions off the stack, leaving it as the round began. The
        // accessors are not configurable from scripts; FORCE lets a repeated call replace them.
        duk_def_prop(
            ctx, object,
            DUK_DEFPROP_HAVE_GETTER | DUK_DEFPROP_HAVE_SETTER | DUK_DEFPROP_HAVE_CONFIGURABLE | DUK_DEFPROP_FORCE);
    }
}

}  // namespace BV::Diorel::Scripting
