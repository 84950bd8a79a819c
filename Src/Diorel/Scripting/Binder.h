#pragma once
// The registration interface every bindScript(Binder&) uses: classes, their
// constructors, methods and properties, functions, scopes (namespaces,
// enumerations, static tables) and constants, each under a script name and a
// visibility level. A member of level V is registered only when the binder is
// enabled and its level is at most V (inside a class, also when the class's
// level is at least the binder's); what is not admitted is skipped silently.
#include <cstdint>
#include <deque>
#include <string>
#include <typeindex>
#include <utility>

#include <duktape.h>

#include "Src/Diorel/Scripting/Duk/Glue/Callables.h"
#include "Src/Diorel/Scripting/Duk/Glue/ProtoManager.h"
#include "Src/Diorel/Scripting/Visibility.h"

namespace BV::Diorel::Scripting {

class Binder {
public:
    using Visibility = Infrastructure::Visibility;
    using ApiModifier = Infrastructure::ApiModifier;

    explicit Binder(duk_context* context);
    virtual ~Binder();
    Binder(const Binder&) = delete;
    Binder& operator=(const Binder&) = delete;

    duk_context* getContext() const { return context_; }
    Visibility getLevel() const { return level_; }
    void setLevel(Visibility level) { level_ = level; }
    bool isEnabled() const { return enabled_; }
    std::size_t getScopeDepth() const { return scopes_.size(); }
    std::type_index getCurrentClassType() const { return currentClassType_; }
    const std::string& getClassName() const { return className_; }

    static std::type_index noClassTypeIndex() { return typeid(std::nullptr_t); }
    static bool isValidJSName(const char* name);
    static bool isValidJSInputName(const char* name);

    // ---- classes ----
    template <typename T>
    void beginClass(const std::string& name, Visibility visibility) {
        openClass(typeid(T), name, visibility, false);
    }
    template <typename T, typename Base>
    void beginClass(const std::string& name, Visibility visibility) {
        if (openClass(typeid(T), name, visibility, true))
            dukglue::detail::dukglue_set_base_class<Base, T>(context_);
    }
    void endClass();

    // Objects built from scripts with `new T(args...)` own their value.
    template <typename T, typename... Args>
    void addConstructor(Visibility visibility = Infrastructure::VisibilityLevel::PUBLIC) {
        addConstructorWith<T, Args...>([](Args... args) { return new T(std::forward<Args>(args)...); }, visibility);
    }
    template <typename T, typename... Args, typename Factory>
    void addConstructorWith(Factory&& factory, Visibility visibility = Infrastructure::VisibilityLevel::PUBLIC) {
        if (!admitsClassMember(visibility))
            return;
        using Info = dukglue::detail::ConstructorInfo<T, Args...>;
        auto* holder = new dukglue::detail::CallableHolder<typename Info::Factory>(
            typename Info::Factory(std::forward<Factory>(factory)));
        dukglue::detail::pushBoundFunction(context_, &Info::call_native_constructor, DUK_VARARGS, holder);
        dukglue::detail::ProtoManager::push_prototype<T>(context_);
        duk_put_prop_string(context_, -2, "prototype");
        putInCurrentScope(className_);
    }

    // A member function of the class.
    template <typename Method>
    void addMethod(const std::string& name, Method method, Visibility visibility) {
        if (!admitsClassMember(visibility))
            return;
        pushCurrentPrototype();
        dukglue::detail::pushNativeMethod(context_, method, DUK_VARARGS);
        duk_put_prop_string(context_, -2, name.c_str());
        duk_pop(context_);
    }
    // A callable taking the object (by reference) first and the arguments after it.
    template <typename F>
    void addExternalMethod(const std::string& name, F&& method, Visibility visibility) {
        if (!admitsClassMember(visibility))
            return;
        pushCurrentPrototype();
        dukglue::detail::pushExternalMethod(context_, std::forward<F>(method), DUK_VARARGS);
        duk_put_prop_string(context_, -2, name.c_str());
        duk_pop(context_);
    }
    // Getter and setter: member pointers or callables taking the object first;
    // nullptr for a side that raises "Property does not have getter or setter.".
    template <typename Getter, typename Setter>
    void addProperty(const std::string& name, Getter&& getter, Setter&& setter, Visibility visibility) {
        if (!admitsClassMember(visibility))
            return;
        pushCurrentPrototype();
        duk_push_string(context_, name.c_str());
        dukglue::detail::pushAccessor(context_, std::forward<Getter>(getter), 0);
        dukglue::detail::pushAccessor(context_, std::forward<Setter>(setter), 1);
        defineAccessorOnPrototype();
    }
    // A property whose write reads the value as the getter's type (so a value of the wrong
    // kind fails with that reader's message) and then raises "Property is read-only".
    template <typename Getter>
    void addReadOnlyProperty(Getter&& getter, const std::string& name, Visibility visibility,
                             ApiModifier modifier = ApiModifier::None) {
        if (!admitsClassMember(visibility))
            return;
        auto get = dukglue::detail::asAccessor(std::forward<Getter>(getter));
        using Shape = dukglue::detail::ExternalFor<decltype(get)>;
        using Value = typename dukglue::detail::PropertyValueFor<std::remove_cvref_t<typename Shape::Result>>::Type;
        pushCurrentPrototype();
        duk_push_string(context_, name.c_str());
        dukglue::detail::pushExternalMethod(context_, std::move(get), 0);
        dukglue::detail::pushExternalMethod(context_, readOnlySetter<typename Shape::Object, Value>(), 1);
        defineAccessorOnPrototype();
    }

    // ---- functions and constants in the current scope ----
    void addFunction(const std::string& name, duk_c_function function, Visibility visibility);
    void addBoundFunction(const std::string& name, duk_c_function function, void* native, Visibility visibility);
    // A native callable (function pointer or lambda) with exact argument checks.
    template <typename F>
    void addNativeFunction(const std::string& name, F&& function, Visibility visibility) {
        if (!admitsMember(visibility))
            return;
        dukglue::detail::pushNativeFunction(context_, std::forward<F>(function));
        putInCurrentScope(name);
    }
    void addEnumValue(const std::string& name, std::int32_t value, Visibility visibility);
    void addStringConstant(const std::string& name, const std::string& text, Visibility visibility);

    // ---- scopes ----
    void beginScope(const std::string& name, Visibility visibility);
    void endScope();
    // An enumeration: a scope of named integers (addEnumValue); below its level the whole
    // enumeration is skipped.
    void beginEnum(const std::string& name, Visibility visibility) { beginScope(name, visibility); }
    void endEnum() { endScope(); }

    bool admitsMember(Visibility visibility) const { return enabled_ && level_ <= visibility; }
    bool admitsClassMember(Visibility visibility) const {
        return admitsMember(visibility) && classVisibility_ >= level_;
    }

private:
    struct ScopeEntry {
        duk_idx_t index;
        std::string name;
    };

    bool openClass(const std::type_info& type, const std::string& name, Visibility visibility, bool hasBase);
    void pushCurrentPrototype();
    // Stack: prototype, name, getter, setter.
    void defineAccessorOnPrototype();
    // Pops the value on top into the current scope object under the name.
    void putInCurrentScope(const std::string& name);

    template <typename T, typename Value>
    static std::function<void(T&, const Value&)> readOnlySetter() {
        return [](T&, const Value&) { throwReadOnly(); };
    }
    [[noreturn]] static void throwReadOnly();

    duk_context* context_;
    std::string className_;
    bool classOpen_ = false;
    bool classHasBase_ = false;
    std::deque<ScopeEntry> scopes_;
    Visibility level_ = Infrastructure::VisibilityLevel::DEFAULT;
    Visibility classVisibility_ = Infrastructure::VisibilityLevel::DEFAULT;
    bool enabled_ = true;
    std::int32_t suppressedDepth_ = 0;
    std::type_index currentClassType_ = noClassTypeIndex();
    const std::type_info* currentClassInfo_ = &typeid(std::nullptr_t);
};

}  // namespace BV::Diorel::Scripting

namespace BV {
// The binder of a scene's script engine.
class JsBinder final : public Diorel::Scripting::Binder {
public:
    using Binder::Binder;
};
}  // namespace BV
