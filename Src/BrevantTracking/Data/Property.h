#pragma once
// Property descriptors and the handles that name them. A descriptor's address is the
// key of every object's value table; descriptors live until the process ends.

#include <string_view>

#include "Src/BrevantTracking/Data/String.h"

namespace BV {

namespace PropertyFlags {
inline constexpr int LISTED = 1;      // entered in its type's name table
inline constexpr int CONTENT = 2;     // receives the child elements of its class's element
inline constexpr int SERIALIZED = 4;  // written and read by the object formats
inline constexpr int ORDINARY = LISTED | SERIALIZED;
inline constexpr int CONTENT_PROPERTY = LISTED | CONTENT | SERIALIZED;
inline constexpr int INTERNAL = 0;
}  // namespace PropertyFlags

namespace Detail {

using CreateFunction = Object (*)();
using IsInstanceFunction = bool (*)(Object const&);
using ConstructFunction = void (*)(void* storage);
using CopyConstructFunction = void (*)(void const* source, void* storage);

class PropertyBase {
public:
    PropertyBase(char const* name, int flags) : name_(name), flags_(flags), defaultValue_(nullptr) {}
    PropertyBase(PropertyBase const&) = delete;
    PropertyBase& operator=(PropertyBase const&) = delete;

    char const* name() const { return name_; }
    int flags() const { return flags_; }

    virtual void* allocate() const = 0;
    virtual void destroy(void* value) const = 0;
    virtual String valueToString(void const* value) const = 0;
    virtual String accessorToString(Object const& owner) const;
    virtual bool valueFromString(String const& text, void* value) const = 0;
    virtual bool accessorFromString(String const& text, Object& owner) const;
    virtual void const* getDefaultValue() const = 0;
    virtual CreateFunction getCreateFunction() const = 0;
    virtual IsInstanceFunction getIsInstanceFunction() const = 0;
    virtual ConstructFunction getConstructFunction() const = 0;
    virtual CopyConstructFunction getCopyConstructFunction() const = 0;
    virtual bool hasAccessors() const { return false; }
    // Leaves result as it is when there is no getter.
    virtual void getObjectByAccessor(Object const& owner, Object& result) const;
    virtual void setObjectByAccessor(Object& owner, Object const& value) const;
    virtual Type getOwnerType() const = 0;
    virtual Type getValueType() const = 0;

    // The slots below follow the published ones.
    // How the owner class's handles are made over a block (for virtual operations).
    virtual ViewFunction getViewFunction() const = 0;
    // Whether the value is an object handle, and its conversions when it is.
    virtual bool holdsObject() const = 0;
    virtual Object objectAt(void const* value) const = 0;
    virtual void assignObject(void* value, Object const& object) const = 0;
    virtual void constructObject(void* storage, Object const& object) const = 0;
    // Whether the value has a text form (resource-owning plain values have none).
    virtual bool hasTextForm() const = 0;

protected:
    ~PropertyBase() = default;

private:
    char const* name_;
    int flags_;

protected:
    // Constructed by the value descriptor that owns the storage; never freed.
    void* defaultValue_;
};

}  // namespace Detail

class Property {
public:
    Property() = default;
    explicit Property(Detail::PropertyBase* descriptor) : descriptor_(descriptor) {}

    static Property registerProperty(Detail::PropertyBase* descriptor, std::type_info const& owner, bool attached);

    Detail::PropertyBase* descriptor() const { return descriptor_; }
    bool isNull() const { return descriptor_ == nullptr; }
    explicit operator bool() const { return descriptor_ != nullptr; }
    std::string_view getName() const { return descriptor_ && descriptor_->name() ? descriptor_->name() : ""; }
    int getFlags() const { return descriptor_ ? descriptor_->flags() : 0; }
    bool hasFlag(int flag) const { return (getFlags() & flag) != 0; }
    Type getOwnerType() const;
    Type getValueType() const;
    friend bool operator==(Property const& a, Property const& b) { return a.descriptor_ == b.descriptor_; }

private:
    Detail::PropertyBase* descriptor_ = nullptr;
};

class AttachedProperty : public Property {
public:
    AttachedProperty() = default;
    explicit AttachedProperty(Property const& property) : Property(property) {}
};

}  // namespace BV
