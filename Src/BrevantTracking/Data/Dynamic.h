#pragma once
// A free-form named node: values under text keys and an ordered list of children.
// Typed setters store text forms, so a tree read from a description and one filled by
// code look alike.

#include <cstdint>
#include <type_traits>
#include <unordered_map>
#include <vector>

#include "Src/BrevantTracking/Data/List.h"
#include "Src/BrevantTracking/Data/ObjectFields.h"
#include "Src/BrevantTracking/Data/String.h"

namespace BV {

class Dynamic;

namespace Detail {
// Hashes the whole view, characters after a zero character too, so keys equal under
// String equality may hash differently (the package never stores such keys).
struct StringKeyHash {
    std::size_t operator()(String const& key) const;
};
}  // namespace Detail

template <>
struct ObjectFields<Dynamic> {
    // Out of line: the children's type is complete only after the class below.
    ObjectFields();
    ~ObjectFields();
    std::vector<Dynamic> children;
    std::unordered_map<String, Object, Detail::StringKeyHash> values;
};

namespace Detail {
using DynamicFields = VirtualObjectFields<Dynamic>;

template <class T>
inline constexpr bool DYNAMIC_PLAIN_VALUE =
    std::is_same_v<T, bool> || std::is_same_v<T, char> || std::is_same_v<T, int> || std::is_same_v<T, double>;
}  // namespace Detail

class Dynamic : public Object {
    BV_OBJECT_HANDLE(Dynamic, Object)

public:
    Dynamic();

    String getName() const;
    void setName(String const& name);
    void add(Dynamic const& child);
    int size() const;
    // The children in the order they were added.
    Dynamic* begin();
    Dynamic* end();
    Dynamic const* begin() const;
    Dynamic const* end() const;

    void setValue(String const& key, Object const& value);
    Object getValue(String const& key) const;
    bool tryGetValue(String const& key, Object& out) const;

    // Plain values, stored as their text forms (defined for bool, char, int and double).
    template <class T>
        requires Detail::DYNAMIC_PLAIN_VALUE<T>
    void setValue(String const& key, T const& value);
    template <class T>
        requires Detail::DYNAMIC_PLAIN_VALUE<T>
    bool tryGetValue(String const& key, T& out) const;
    // A handle class T (String, Dynamic, List...): true whenever the key exists, with `out`
    // the stored object seen as a T, or T's none object when it is not one.
    template <class T, std::enable_if_t<std::is_base_of_v<Object, T> && !std::is_same_v<T, Object>, int> = 0>
    bool tryGetValue(String const& key, T& out) const {
        Object value(None{});
        if (!tryGetValue(key, value))
            return false;
        out = object_cast<T>(value);
        return true;
    }

    // When `node` holds a value under `key`: `out` becomes it as a string (the none
    // object when it is not one) and the result is true; otherwise `out` is left alone.
    static bool getStringOrNone(Dynamic const& node, String const& key, String& out);
};

}  // namespace BV
