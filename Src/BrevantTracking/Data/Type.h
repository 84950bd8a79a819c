#pragma once
// Type records of registered classes and the process-wide registry that finds them by
// run-time type or by class name.

#include <cstdint>
#include <string>
#include <string_view>
#include <typeindex>
#include <typeinfo>
#include <unordered_map>
#include <vector>

#include "Src/BrevantTracking/Data/ObjectFields.h"
#include "Src/BrevantTracking/Data/Property.h"

namespace BV {

template <class T>
class List;

namespace Detail {

// Open addressing by name, never shrinking.
class NameTable {
public:
    NameTable() = default;
    NameTable(NameTable const&) = delete;
    NameTable& operator=(NameTable const&) = delete;
    ~NameTable();

    PropertyBase* find(std::string_view name) const;
    // Names are not entered twice; the first descriptor keeps its name.
    void insert(char const* name, PropertyBase* descriptor);
    // The descriptors in table order.
    template <class F>
    void forEach(F&& f) const {
        for (std::uint32_t i = 0; i < capacity(); ++i)
            if (entries_[i].name)
                f(entries_[i].descriptor);
    }
    std::uint32_t capacity() const { return entries_ ? (indexMask_ + 2) / 2 : 0; }

private:
    struct Entry {
        char const* name;
        PropertyBase* descriptor;
    };
    void rebuild(std::uint32_t entries);
    Entry* entries_ = nullptr;
    std::uint32_t indexMask_ = 0;
    std::uint32_t usedCount_ = 0;
    std::uint32_t deletedCount_ = 0;
};

}  // namespace Detail

class Type;

template <>
struct ObjectFields<Type> {
    Detail::NameTable properties;
    Detail::NameTable attachedProperties;
    std::string className;
    std::type_index typeInfo = typeid(void);
    Detail::CreateFunction createFunction = nullptr;
    Detail::IsInstanceFunction isInstanceFunction = nullptr;
    Detail::ViewFunction viewFunction = nullptr;
};

namespace Detail {
using TypeFields = VirtualObjectFields<Type>;
}  // namespace Detail

class Type : public Object {
    BV_OBJECT_HANDLE(Type, Object)

public:
    // A new empty record, not registered.
    Type();

    static Type of(std::type_info const& info);
    template <class T>
    static Type of() {
        return of(typeid(T));
    }
    static Type fromName(std::string_view name);
    static Type undefined() { return Type(None{}); }
    static List<Type> all();

    String getClassName() const;
    std::type_index typeInfo() const;
    Property getProperty(std::string_view name) const;
    AttachedProperty getAttachedProperty(std::string_view name) const;
    Property findProperty(std::string_view name) const;
    Property getContentProperty() const;
    Object createInstance() const;
    bool isInstanceOfType(Object const& object) const;

    friend bool operator==(Type const& a, Type const& b) { return a.isSameObject(b); }
    friend bool operator!=(Type const& a, Type const& b) { return !a.isSameObject(b); }

    // The record's own tables, for the registry.
    Detail::TypeFields& record() const;
};

class TypeManager {
public:
    static TypeManager& instance();
    void registerProperty(std::type_index identity, Detail::PropertyBase* descriptor, bool attached);
    Type getType(std::type_index identity) const;
    Type getType(std::string const& name) const;
    List<Type> allTypes() const;

    // The demangled name of a run-time type ("BV::Math::LinearOperator<BV::Point<float> >").
    static std::string demangle(std::type_index identity);

private:
    TypeManager();
    std::unordered_map<std::string, Type> byName_;
    std::unordered_map<std::type_index, Type> byIdentity_;
};

}  // namespace BV
