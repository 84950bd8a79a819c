/*
 * Turns a C++ class and its value types into run-time descriptors the registry can use through
 * void pointers. PropertyImpl wraps the operations on one value type V and one Owner;
 * CustomPropertyImpl replaces the stored value with a getter and a setter. The make functions and
 * registerClass create a descriptor with new and hand it to Property::registerProperty, which
 * enters the owner's type when it is new. The descriptor must then stay alive, because the
 * registry keeps its bare pointer. readValue and writeValue later use the same V to cast a stored
 * pointer back, so both sides must agree on V exactly.
 */
#pragma once
// How classes register themselves and their properties, and the typed reads and writes
// built on the value table. Included by the .cpp files of registered classes.

#include <cstring>
#include <new>
#include <type_traits>
#include <utility>

#include "Src/BrevantTracking/Data/Type.h"
#include "Src/Common/Base/BlockRecycler.h"
#include "Src/BrevantTracking/Utilities/NonCopyable.h"

namespace BV::Detail {

// The text forms of plain values (C locale).
struct PropertyHelper {
    static String toString(bool value);
    static String toString(char value);
    static String toString(int value);
    static String toString(double value);
    static String toString(String const& value) { return value; }
    static String toString(Object const& value);
    static bool parse(String const& text, bool& value);
    static bool parse(String const& text, char& value);
    static bool parse(String const& text, int& value);
    static bool parse(String const& text, double& value);
    static bool parse(String const& text, String& value);
    static bool parse(String const& text, Object& value);

    // Two characters per byte, low nibble first, upper-case digits.
    static String binaryToString(void const* data, std::size_t length);
    static bool parseBinary(String const& text, void* data, std::size_t length);

    // Also true for Object itself, so code that needs a real class to cast to has to test for
    // Object separately.
    template <class V>
    static constexpr bool IS_HANDLE = std::is_base_of_v<Object, V>;
    template <class V>
    static constexpr bool HAS_OWN_TEXT =
        std::is_same_v<V, bool> || std::is_same_v<V, char> || std::is_same_v<V, int> || std::is_same_v<V, double> ||
        std::is_same_v<V, String> || std::is_same_v<V, Object>;
    // A type without a text of its own still has one if its bytes can be copied; a handle never
    // does this way, since its bytes are only a reference.
    template <class V>
    static constexpr bool HAS_TEXT = HAS_OWN_TEXT<V> || (!IS_HANDLE<V> && std::is_trivially_copyable_v<V>);

    // A float takes the binary branch: 1.0f on a little-endian machine has the bytes 00 00 80 3F,
    // which print as "000008F3". Such text therefore depends on the byte order and layout of V. A
    // type with no text form gives the none String.
    template <class V>
    static String anyToString(V const& value) {
        if constexpr (HAS_OWN_TEXT<V>)
            return toString(value);
        else if constexpr (HAS_TEXT<V>)
            return binaryToString(&value, sizeof(V));
        else
            return String(None{});
    }
    // The branches must stay in the same order as in anyToString, or text written by one would be
    // read by the other in a different form.
    template <class V>
    static bool anyParse(String const& text, V& value) {
        if constexpr (HAS_OWN_TEXT<V>)
            return parse(text, value);
        else if constexpr (HAS_TEXT<V>)
            return parseBinary(text, &value, sizeof(V));
        else
            return false;
    }

    template <class T>
    static Object create() {
        return T();
    }
    // For Object the answer is true without looking at the argument, so it holds for a none object
    // as well.
    template <class T>
    static bool isInstanceOfType(Object const& object) {
        if constexpr (std::is_same_v<T, Object>)
            return true;
        else
            return isInstance<T>(object);
    }
    static bool isNeverInstance(Object const&) { return false; }
    template <class V>
    static void construct(void* storage) {
        // Both forms value-initialise, so a plain int starts at 0 and not at whatever the storage
        // held before.
        if constexpr (IS_HANDLE<V> || std::is_class_v<V>)
            new (storage) V();
        else
            new (storage) V{};
    }
    // The storage must be raw and aligned for V, and source must point to a live V; a value
    // already in storage would be overwritten without its destructor running.
    template <class V>
    static void copyConstruct(void const* source, void* storage) {
        new (storage) V(*static_cast<V const*>(source));
    }

    // create<T> has to compile T(), so a class such as Static, whose default constructor is
    // deleted, is registered without a create function.
    template <class T>
    static constexpr bool CREATABLE =
        std::is_default_constructible_v<T> && !std::is_abstract_v<T> && !std::is_same_v<T, Object>;
};

// Registers V's type on first use when V is a handle class.
void registerHandleType(std::type_info const& info, PropertyBase* descriptor);

// One instance describes one property. The choices by type are made with if constexpr, so a branch
// that V or Owner could not compile is dropped, and callers see a null function or an empty result
// instead.
template <class Owner, class V>
class PropertyImpl : public PropertyBase, private Utilities::NonCopyable {
public:
    // The default value lives in memory of its own, not in a recycler block, and stays with the
    // descriptor. With no arguments V() is value-initialised, so an int property without a default
    // reads as 0.
    template <class... Args>
    PropertyImpl(char const* name, int flags, Args&&... defaultArgs) : PropertyBase(name, flags) {
        defaultValue_ = ::operator new(sizeof(V), std::align_val_t(alignof(V)));
        new (defaultValue_) V(std::forward<Args>(defaultArgs)...);
    }

    // Values come from the recycler of their size: a frame's objects set and drop the
    // same few properties every frame.
    void* allocate() const override { return BlockRecyclerFor<V>::instance().take(); }
    // Takes only a block from allocate() that holds a constructed V. The destructor has to run
    // before the block goes back, as the recycler may hand it out again.
    void destroy(void* value) const override {
        static_cast<V*>(value)->~V();
        BlockRecyclerFor<V>::instance().give(value);
    }
    String valueToString(void const* value) const override {
        return PropertyHelper::anyToString(*static_cast<V const*>(value));
    }
    // Parses into an existing V, so the value must already be constructed.
    bool valueFromString(String const& text, void* value) const override {
        return PropertyHelper::anyParse(text, *static_cast<V*>(value));
    }
    void const* getDefaultValue() const override { return defaultValue_; }
    // An owner that is not an object class (a plain record that declares attached
    // properties) is a type of the registry by name only: not creatable, never an instance.
    CreateFunction getCreateFunction() const override {
        if constexpr (PropertyHelper::IS_HANDLE<Owner> && PropertyHelper::CREATABLE<Owner>)
            return &PropertyHelper::create<Owner>;
        else
            return nullptr;
    }
    IsInstanceFunction getIsInstanceFunction() const override {
        if constexpr (PropertyHelper::IS_HANDLE<Owner> || std::is_same_v<Owner, Object>)
            return &PropertyHelper::isInstanceOfType<Owner>;
        else
            return &PropertyHelper::isNeverInstance;
    }
    // Null means that a value cannot be built from nothing, and a caller has to test for it; the
    // same holds for getCopyConstructFunction.
    ConstructFunction getConstructFunction() const override {
        if constexpr (std::is_same_v<V, Object> || !std::is_default_constructible_v<V>)
            return nullptr;
        else
            return &PropertyHelper::construct<V>;
    }
    CopyConstructFunction getCopyConstructFunction() const override {
        if constexpr (std::is_copy_constructible_v<V>)
            return &PropertyHelper::copyConstruct<V>;
        else
            return nullptr;
    }
    // Looked up on every call and not cached, so a descriptor may exist before its owner is
    // registered; until then the result is the undefined type.
    Type getOwnerType() const override { return Type::of(typeid(Owner)); }
    // Only handle classes have a value type here: for an int property the result is undefined.
    Type getValueType() const override {
        if constexpr (PropertyHelper::IS_HANDLE<V>) {
            Type type = Type::of(typeid(V));
            if (type.isNone()) {
                // V may be used as a value before its own registration has run. This descriptor
                // has no name and no flags, so it adds the type but no property, and the static
                // makes it once. The lookup is repeated because registerHandleType returns
                // nothing.
                static PropertyImpl<V, char>* registration = new PropertyImpl<V, char>(nullptr, 0, '\0');
                registerHandleType(typeid(V), registration);
                type = Type::of(typeid(V));
            }
            return type;
        } else {
            return Type::undefined();
        }
    }
    // An abstract class has no handles of its own class to make.
    ViewFunction getViewFunction() const override {
        if constexpr (PropertyHelper::IS_HANDLE<Owner> && !std::is_abstract_v<Owner>)
            return &viewAs<Owner>;
        else
            return nullptr;
    }
    bool holdsObject() const override { return PropertyHelper::IS_HANDLE<V>; }
    // The none object also stands for a value that is no handle; holdsObject() tells the two cases
    // apart.
    Object objectAt(void const* value) const override {
        if constexpr (PropertyHelper::IS_HANDLE<V>)
            return *static_cast<V const*>(value);
        else
            return Object(None{});
    }
    // Needs a live value to assign over, and does nothing when V is not a handle. Object is
    // handled separately because it takes any object without a cast.
    void assignObject(void* value, Object const& object) const override {
        if constexpr (std::is_same_v<V, Object>)
            *static_cast<Object*>(value) = object;
        else if constexpr (PropertyHelper::IS_HANDLE<V>)
            *static_cast<V*>(value) = object_cast<V>(object);
    }
    // Counterpart of assignObject for raw storage. When V is not a handle the storage stays
    // uninitialised, so ask holdsObject() before treating it as a value.
    void constructObject(void* storage, Object const& object) const override {
        if constexpr (std::is_same_v<V, Object>)
            new (storage) Object(object);
        else if constexpr (PropertyHelper::IS_HANDLE<V>)
            new (storage) V(object_cast<V>(object));
    }
    bool hasTextForm() const override { return PropertyHelper::HAS_TEXT<V>; }
};

// A property backed by a getter and a setter of Owner instead of a stored value:
// reading, writing, printing and parsing go through them.
template <class Owner, class V>
class CustomPropertyImpl : public PropertyImpl<Owner, V> {
public:
    using Getter = V (Owner::*)() const;
    using Setter = void (Owner::*)(V const&);

    // The base is given no default arguments, so V must be default constructible even though the
    // stored default is never handed out.
    CustomPropertyImpl(char const* name, int flags, Getter getter, Setter setter)
        : PropertyImpl<Owner, V>(name, flags), getter_(getter), setter_(setter) {}

    // This and the next three overrides switch off the stored-value path. Callers must ask
    // hasAccessors() first and use the accessor functions instead.
    void* allocate() const override { return nullptr; }
    String valueToString(void const*) const override { return String(); }
    bool valueFromString(String const&, void*) const override { return false; }
    void const* getDefaultValue() const override { return nullptr; }
    String accessorToString(Object const& owner) const override {
        Owner typed = object_cast<Owner>(owner);
        return typed.isNone() ? String() : PropertyHelper::anyToString((typed.*getter_)());
    }
    // The text is parsed into a local value, so the setter does not run and the owner stays as it
    // was when the text is malformed.
    bool accessorFromString(String const& text, Object& owner) const override {
        Owner typed = object_cast<Owner>(owner);
        V value{};
        if (typed.isNone() || !PropertyHelper::anyParse(text, value))
            return false;
        (typed.*setter_)(value);
        return true;
    }
    bool hasAccessors() const override { return true; }
    // The result is left untouched when V is no handle or the owner does not cast to Owner, so the
    // caller should pass in what it wants to see in that case.
    void getObjectByAccessor(Object const& owner, Object& result) const override {
        if constexpr (PropertyHelper::IS_HANDLE<V>) {
            Owner typed = object_cast<Owner>(owner);
            if (!typed.isNone())
                result = Object((typed.*getter_)());
        }
    }
    void setObjectByAccessor(Object& owner, Object const& value) const override {
        if constexpr (PropertyHelper::IS_HANDLE<V>) {
            Owner typed = object_cast<Owner>(owner);
            if (!typed.isNone())
                (typed.*setter_)(object_cast<V>(value));
        }
    }

private:
    Getter getter_;
    Setter setter_;
};

template <class Owner, class V>
Property makeAccessorProperty(char const* name, int flags, V (Owner::*getter)() const,
                              void (Owner::*setter)(V const&)) {
    // The last argument enters the property in the owner's own table; accessor properties are not
    // made as attached ones.
    return Property::registerProperty(new CustomPropertyImpl<Owner, V>(name, flags, getter, setter), typeid(Owner),
                                      false);
}

// A property of Owner with a value of type V; its default is V(defaultArgs...).
template <class Owner, class V, class... Args>
Property makeProperty(char const* name, int flags, Args&&... defaultArgs) {
    auto* descriptor = new PropertyImpl<Owner, V>(name, flags, std::forward<Args>(defaultArgs)...);
    return Property::registerProperty(descriptor, typeid(Owner), false);
}

// Differs from makeProperty only in the final true, which selects the owner's attached table, and
// in the AttachedProperty wrapper.
template <class Owner, class V, class... Args>
AttachedProperty makeAttachedProperty(char const* name, int flags, Args&&... defaultArgs) {
    auto* descriptor = new PropertyImpl<Owner, V>(name, flags, std::forward<Args>(defaultArgs)...);
    return AttachedProperty(Property::registerProperty(descriptor, typeid(Owner), true));
}

// Registers T with a hidden, code-only descriptor, so that it is creatable by name.
template <class T>
Type registerClass() {
    // A function-local static, so the descriptor is made once per T however often this is called;
    // later calls only look the type up. Without flags or a name it enters no property table.
    [[maybe_unused]] static Property const registration =
        Property::registerProperty(new PropertyImpl<T, char>(nullptr, 0, '\0'), typeid(T), false);
    return Type::of(typeid(T));
}

// Typed reads and writes: the stored value, else the descriptor's default.
template <class V>
V const& readValue(Object const& object, Property const& property) {
    // The cast is unchecked: V must be the descriptor's value type. The property must be a stored
    // one, as an accessor property has no default to fall back on. The reference may point into
    // the object's storage, so don't keep it across changes to the object.
    void const* stored = object.getValuePtr(property);
    return *static_cast<V const*>(stored ? stored : property.descriptor()->getDefaultValue());
}

template <class V>
void writeValue(Object& object, Property const& property, V const& value) {
    // An existing value is assigned over, which lets V release what it held; constructing on top
    // of it would skip that.
    if (void* stored = object.getValuePtr(property)) {
        *static_cast<V*>(stored) = value;
        return;
    }
    // allocateValue enters uninitialised storage; the value is constructed in place
    new (object.allocateValue(property)) V(value);
}

}  // namespace BV::Detail

// Pasting with ## does not expand its operands. The extra level lets __LINE__ become its number
// first, giving names such as bvRegisteredType12, so two registrations in one file need different
// lines.
#define BV_DETAIL_CONCAT2(a, b) a##b
#define BV_DETAIL_CONCAT(a, b) BV_DETAIL_CONCAT2(a, b)
// Registers class T at start-up.
#define BV_REGISTER_CLASS(...) \
    static ::BV::Type const BV_DETAIL_CONCAT(bvRegisteredType, __LINE__) = ::BV::Detail::registerClass<__VA_ARGS__>();
