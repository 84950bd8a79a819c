/*
 * Registers native classes, functions and constants with a Duktape context by pushing values on
 * its stack and storing them in a prototype, a scope object or the global object. Open scopes stay
 * on that stack as objects, and scopes_ remembers their positions, so beginScope and endScope must
 * pair up and nest. A class is opened first, its members are attached to the prototype of the
 * recorded type, and endClass then forgets that type. Registration passes through a visibility
 * test, and a refused scope switches the binder off until its matching end. The name checks at the
 * top stand apart and use no binder state.
 */
#include "Src/Diorel/Scripting/Binder.h"

#include <set>
#include <unordered_set>

#include "Src/Common/ExceptionBase.h"

namespace BV::Diorel::Scripting {
namespace {
// [a-zA-Z_][a-zA-Z0-9_]*, checked by hand: a backtracking matcher recurses per
// character and overflows the stack on the long names minified scripts can hold.
bool isIdentifier(const std::string& text) {
    // Plain ASCII ranges keep the answer independent of the locale. The dollar sign and bytes of
    // multi-byte characters are refused, although JavaScript itself accepts some of them in names.
    auto letter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; };
    if (text.empty() || !letter(text[0]))
        return false;
    // The first character passes through the loop again harmlessly; digits are allowed only
    // because the test above has already refused them in front. So "a1" passes and "1a" does not.
    for (char c : text)
        if (!letter(c) && !(c >= '0' && c <= '9'))
            return false;
    return true;
}

// Names refused even though they are well-formed identifiers: language keywords together with
// built-in globals and properties. Matching is exact and case-sensitive, so "Array" is refused
// while "array" is accepted.
const std::unordered_set<std::string>& reservedNames() {
    static const std::unordered_set<std::string> names{"do",
                                                       "if",
                                                       "in",
                                                       "for",
                                                       "let",
                                                       "new",
                                                       "try",
                                                       "var",
                                                       "case",
                                                       "else",
                                                       "enum",
                                                       "eval",
                                                       "null",
                                                       "this",
                                                       "true",
                                                       "void",
                                                       "with",
                                                       "await",
                                                       "break",
                                                       "catch",
                                                       "class",
                                                       "const",
                                                       "false",
                                                       "super",
                                                       "throw",
                                                       "while",
                                                       "yield",
                                                       "delete",
                                                       "export",
                                                       "import",
                                                       "public",
                                                       "return",
                                                       "static",
                                                       "switch",
                                                       "typeof",
                                                       "default",
                                                       "extends",
                                                       "finally",
                                                       "package",
                                                       "private",
                                                       "continue",
                                                       "debugger",
                                                       "function",
                                                       "arguments",
                                                       "interface",
                                                       "protected",
                                                       "implements",
                                                       "instanceof",
                                                       "Array",
                                                       "Date",
                                                       "eval",
                                                       "function",
                                                       "hasOwnProperty",
                                                       "Infinity",
                                                       "isFinite",
                                                       "isNaN",
                                                       "isPrototypeOf",
                                                       "Math",
                                                       "NaN",
                                                       "Number",
                                                       "Object",
                                                       "prototype",
                                                       "String",
                                                       "undefined",
                                                       "valueOf"};
    return names;
}

const std::set<std::string>& inputOnlyReservedNames() {
    static const std::set<std::string> names{"length", "name", "toString"};
    return names;
}

// Built before main so that later reads need no lock.
[[maybe_unused]] const bool namesBuilt = (reservedNames(), inputOnlyReservedNames(), true);
}  // namespace

// The context is kept as a plain pointer and is not owned; it must stay alive for as long as
// members are being registered.
Binder::Binder(duk_context* context) : context_(context) {}

Binder::~Binder() = default;

bool Binder::isValidJSName(const char* name) {
    if (name == nullptr)
        return false;
    const std::string text(name);
    return isIdentifier(text) && reservedNames().count(text) == 0;
}

// The order of the two tests matters: isValidJSName turns a null name away first, and without that
// the set lookup would build a std::string from null. "length" shows the difference between the
// checks: it is valid as a name but not as an input name.
bool Binder::isValidJSInputName(const char* name) {
    return isValidJSName(name) && inputOnlyReservedNames().count(name) == 0;
}

// Returns whether the class was admitted, which the variant with a base uses to decide whether to
// link the two types.
bool Binder::openClass(const std::type_info& type, const std::string& name, Visibility visibility, bool hasBase) {
    // Type and visibility are recorded before the admission test on purpose. The members of a
    // refused class are still offered afterwards, and admitsClassMember can turn them away only if
    // it sees this class's visibility rather than that of the class before.
    currentClassType_ = type;
    currentClassInfo_ = &type;
    classVisibility_ = visibility;
    if (!admitsMember(visibility))
        return false;
    classOpen_ = true;
    classHasBase_ = hasBase;
    // Only the part after the last dot is kept, because the constructor is stored under it in the
    // current scope: "A.B.C" gives "C", and a name without a dot stays whole.
    const auto dot = name.rfind('.');
    className_ = dot == std::string::npos ? name : name.substr(dot + 1);
    return true;
}

void Binder::endClass() {
    currentClassType_ = noClassTypeIndex();
    currentClassInfo_ = &typeid(std::nullptr_t);
    // Repeats the admission test of openClass, since a refused class never set these three fields.
    // The level and the enabled state must therefore be the same here as when the class was
    // opened.
    if (enabled_ && classVisibility_ >= level_) {
        classOpen_ = false;
        classHasBase_ = false;
        className_.clear();
    }
}

void Binder::pushCurrentPrototype() {
    // The prototype is found from the run-time type recorded by openClass, so non-template code
    // can reach it too. It is left on top of the stack, and the caller has to remove it.
    dukglue::detail::ProtoManager::push_prototype(context_, dukglue::detail::TypeInfo{currentClassInfo_, 0, nullptr});
}

void Binder::defineAccessorOnPrototype() {
    // Index -4 is the prototype beneath name, getter and setter; the call consumes those three,
    // and the pop below removes the prototype. The configurable flag is given without its value,
    // which makes the property non-configurable, and the force flag lets a later registration
    // replace it all the same.
    duk_def_prop(context_, -4,
                 DUK_DEFPROP_HAVE_GETTER | DUK_DEFPROP_HAVE_SETTER | DUK_DEFPROP_HAVE_CONFIGURABLE | DUK_DEFPROP_FORCE);
    duk_pop(context_);
}

void Binder::putInCurrentScope(const std::string& name) {
    if (scopes_.empty()) {
        duk_put_global_string(context_, name.c_str());
        return;
    }
    // The stored index is absolute, so it still finds the scope object with the new value pushed
    // above it.
    duk_put_prop_string(context_, scopes_.back().index, name.c_str());
}

void Binder::throwReadOnly() { throw Exception("Property is read-only"); }

void Binder::addFunction(const std::string& name, duk_c_function function, Visibility visibility) {
    if (!admitsMember(visibility))
        return;
    // With DUK_VARARGS the function sees exactly the arguments the script passed. A fixed count
    // would make Duktape pad or cut the list, and a check on the number of arguments could no
    // longer notice a wrong call.
    duk_push_c_function(context_, function, DUK_VARARGS);
    putInCurrentScope(name);
}

void Binder::addBoundFunction(const std::string& name, duk_c_function function, void* native, Visibility visibility) {
    if (!admitsMember(visibility))
        return;
    duk_push_c_function(context_, function, DUK_VARARGS);
    // The pointer travels as a hidden property of the function object, which sits at -2 once the
    // pointer is pushed. No finalizer is set here, so what it points to must outlive the script
    // function.
    duk_push_pointer(context_, native);
    duk_put_prop_string(context_, -2, dukglue::detail::HiddenName::FUNC_PTR);
    putInCurrentScope(name);
}

void Binder::addEnumValue(const std::string& name, std::int32_t value, Visibility visibility) {
    if (!admitsMember(visibility))
        return;
    duk_push_int(context_, value);
    putInCurrentScope(name);
}

void Binder::addStringConstant(const std::string& name, const std::string& text, Visibility visibility) {
    if (!admitsMember(visibility))
        return;
    // The text is passed as a C string, so it ends at its first zero byte.
    duk_push_string(context_, text.c_str());
    putInCurrentScope(name);
}

void Binder::beginScope(const std::string& name, Visibility visibility) {
    // While the binder is off this test fails for nested scopes too, so each of them adds to the
    // depth. A refused scope with one scope inside counts up to 2, and it takes both endScope
    // calls to switch registration back on.
    if (!admitsMember(visibility)) {
        enabled_ = false;
        ++suppressedDepth_;
        return;
    }
    bool found = false;
    // Looking in the parent first lets a nested scope be opened a second time and extended,
    // instead of being replaced by an empty object.
    if (!scopes_.empty()) {
        const duk_idx_t parent = scopes_.back().index;
        if (duk_is_object(context_, parent) && duk_has_prop_string(context_, parent, name.c_str())) {
            duk_get_prop_string(context_, parent, name.c_str());
            found = true;
        }
    }
    if (!found) {
        duk_get_global_string(context_, name.c_str());
        const bool missing = duk_is_undefined(context_, -1);
        // A top-level scope is the global of its name whatever it holds; a missing one is made.
        // A nested scope takes a global only when it makes it here: one that exists would be
        // shared with every other scope of that name, each overwriting the others' values.
        if (missing || !scopes_.empty()) {
            duk_pop(context_);
            duk_push_object(context_);
            // Example: with no global "Mode", opening "Mode" inside "A" makes an object that is
            // also the global. Opening "Mode" inside "B" later finds that global and gets a fresh
            // object of its own, reachable through "B" alone.
            if (missing) {
                duk_dup_top(context_);
                duk_put_global_string(context_, name.c_str());
            }
        }
    }
    // The scope object remains on the stack until endScope; whatever runs in between must not pop
    // it.
    scopes_.push_back(ScopeEntry{duk_get_top_index(context_), name});
}

void Binder::endScope() {
    if (!enabled_) {
        if (--suppressedDepth_ <= 0) {
            suppressedDepth_ = 0;
            enabled_ = true;
        }
        return;
    }
    if (scopes_.empty())
        return;
    // Copied rather than referenced, because the next line destroys the element. After it, the
    // back of scopes_ is the parent.
    const ScopeEntry entry = scopes_.back();
    scopes_.pop_back();
    // Storing consumes the value on top, so a duplicate is stored and the original is removed from
    // its slot at the end. A newly made nested scope is attached to its parent only at this point.
    duk_dup(context_, entry.index);
    if (scopes_.empty())
        duk_put_global_string(context_, entry.name.c_str());
    else
        duk_put_prop_string(context_, scopes_.back().index, entry.name.c_str());
    duk_remove(context_, entry.index);
}

}  // namespace BV::Diorel::Scripting
