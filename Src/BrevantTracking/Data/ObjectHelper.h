#pragma once
// Operations on any object: its stored values, property paths, name and resources, a
// content hash, and object files.

#include <string_view>
#include <utility>

#include "Src/BrevantTracking/Data/List.h"
#include "Src/BrevantTracking/Data/Property.h"
#include "Src/BrevantTracking/Data/String.h"

namespace BV {

namespace IO {
class Formatter;
}

namespace ObjectHelper {

class Visitor {
public:
    virtual bool visit(Object const& object, Property const& property) = 0;
    virtual ~Visitor() = default;
};

template <class F>
class VisitorImpl : public Visitor {
public:
    explicit VisitorImpl(F f) : f_(std::move(f)) {}
    bool visit(Object const& object, Property const& property) override { return f_(object, property); }

private:
    F f_;
};

extern AttachedProperty const NameProperty;
extern AttachedProperty const ResourcesProperty;

template <class T = Object>
T const& none() {
    static T const* value = new T(None{});
    return *value;
}

int useCount(Object const& object);
// Every stored value, in table order; false when the visitor stopped the walk.
bool visit(Object const& object, Visitor& visitor);
bool visit(Object& object, Visitor& visitor);
template <class F>
bool visitWith(Object const& object, F&& f) {
    auto call = [&f](Object const& owner, Property const& property) { return f(owner, property); };
    VisitorImpl<decltype(call)> visitor(call);
    return visit(object, visitor);
}
void copyProperties(Object const& source, Object& target);

Object traverseGetValue(Object const& root, std::string_view path);
Object traverseGetValue(Object const& root, char const* path);
Object traverseGetValue(Object const& root, String const& path);
bool traverseSetValue(Object& root, std::string_view path, Object const& value);
bool traverseSetValue(Object& root, char const* path, Object const& value);
bool traverseSetValue(Object& root, String const& path, Object const& value);

String getName(Object const& object);
void setName(Object& object, String const& name);
void clearName(Object& object);
List<Object> getResources(Object const& object);
void setResources(Object object, List<Object> const& resources);
void clearResources(Object object);

// 32 upper-case hexadecimal digits of the hash serializer's digest, low digit first.
String computeDataHash(Object const& object);

// The none object when the file cannot be read or holds no valid record.
Object deserializeFile(String const& path);
Object deserializeFile(String const& path, IO::Formatter& formatter);
// Whether the file was written whole; a failed write leaves the previous file.
bool serializeObjectToFile(Object const& object, String const& path);
bool serializeObjectToFile(Object const& object, String const& path, IO::Formatter& formatter);

}  // namespace ObjectHelper
}  // namespace BV
