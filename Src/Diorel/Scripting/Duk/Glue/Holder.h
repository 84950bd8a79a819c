#pragma once
// What a script object that wraps a native object carries under its hidden
// "obj_ptr": a heap holder that keeps the object strongly, weakly, or owns a
// value outright (maths values and objects built from scripts with `new`).
#include <memory>
#include <typeinfo>
#include <variant>

#include "Src/Common/Variant.h"
#include "Src/Diorel/Scripting/Duk/DukFwd.h"

namespace BV::Diorel {
class ScriptObject;
}

namespace BV::Common {
// Plain delete of a value held through a type-erased pointer.
template <typename T>
void valueDeleter(void* value) {
    delete static_cast<T*>(value);
}
}  // namespace BV::Common

namespace BV::Diorel {
// How a pushed std::shared_ptr result is held: 1 strong, 3 weak, else no holder.
enum class PtrType : int { None = 0, Strong = 1, Weak = 3 };
}  // namespace BV::Diorel

namespace BV::Diorel::Scripting {
struct ScriptBaseObject {
    struct ValueObject {
        const std::type_info* type = nullptr;
        void* value = nullptr;
        void (*deleter)(void*) = nullptr;
    };
};
}  // namespace BV::Diorel::Scripting

namespace dukglue::detail {

using StrongHolder = std::shared_ptr<BV::Diorel::ScriptObject>;
using WeakHolder = std::weak_ptr<BV::Diorel::ScriptObject>;
using ValueHolder = BV::Diorel::Scripting::ScriptBaseObject::ValueObject;

// Tags follow the order: 0 strong, 1 weak, 2 owned value, 3 empty.
class NativeHolder {
public:
    explicit NativeHolder(StrongHolder strong) : content_(std::move(strong)) {}
    explicit NativeHolder(WeakHolder weak) : content_(std::move(weak)) {}
    explicit NativeHolder(ValueHolder value) : content_(value) {}
    NativeHolder() : content_(std::monostate{}) {}
    // Frees an owned value with its deleter.
    ~NativeHolder();
    NativeHolder(const NativeHolder&) = delete;
    NativeHolder& operator=(const NativeHolder&) = delete;

    std::size_t tag() const { return content_.index(); }
    const StrongHolder* strong() const { return content_.getIf<StrongHolder>(); }
    const WeakHolder* weak() const { return content_.getIf<WeakHolder>(); }
    const ValueHolder* value() const { return content_.getIf<ValueHolder>(); }
    bool isEmpty() const { return content_.holds<std::monostate>(); }

    // The held script object (strong, or locked weak); null when expired.
    // Throws BV::Exception "Bad variant visited" for an owned value or an empty holder.
    std::shared_ptr<BV::Diorel::ScriptObject> scriptObject() const;

    // The script object that carries this holder as its own (its heap
    // pointer), so that its finalizer can tell its own holder from one it
    // inherits; null when not recorded.
    void* owner = nullptr;

private:
    BV::Common::Variant<StrongHolder, WeakHolder, ValueHolder, std::monostate> content_;
};

// Hidden property names (Duktape hides names that begin with 0xFF). Arrays,
// so that hot paths can use Duktape's literal lookups (cached by address).
namespace HiddenName {
inline constexpr char OBJ_PTR[] =
    "\xFF"
    "obj_ptr";
inline constexpr char METHOD_HOLDER[] =
    "\xFF"
    "method_holder";
inline constexpr char FUNC_PTR[] =
    "\xFF"
    "func_ptr";
inline constexpr char TYPE_INFO[] =
    "\xFF"
    "type_info";
inline constexpr char TYPE_INFO_FINALIZER[] =
    "\xFF"
    "type_info_finalizer";
inline constexpr char PROPERTY_NAME[] =
    "\xFF"
    "property_name";
}  // namespace HiddenName

// Whether the object at index has the hidden property itself, not through
// its prototype chain.
bool hasOwnHiddenPointer(duk_context* ctx, int index, const char* hiddenName);
// The same, also giving the pointer.
bool ownHiddenPointer(duk_context* ctx, int index, const char* hiddenName, void** pointer);

// Reads the pointer a finalized object (argument 0) keeps under a hidden name
// as its own property and leaves a null pointer there, so a second finalizer
// run frees nothing. Null when the property is only inherited.
void* takeHiddenPointer(duk_context* ctx, const char* hiddenName);

}  // namespace dukglue::detail
