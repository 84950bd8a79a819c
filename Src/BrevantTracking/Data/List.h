#pragma once
// The package's lists. Lists are shared, not copied on write: a change through any
// handle shows through every copy. List<Object> holds handles (typed lists such as
// List<String> derive from it and keep the same array); List<char> holds bytes.

#include <cstring>
#include <type_traits>
#include <vector>

#include "Src/BrevantTracking/Data/ObjectFields.h"
#include "Src/Common/Base/BlockRecycler.h"

namespace BV {

template <class T>
class List;
template <>
class List<Object>;
template <>
class List<char>;

namespace Detail {
// Short lists (a frame's shape lists and kept values mostly) take their arrays from a
// recycler.
using ObjectArray = std::vector<Object, SmallArrayAllocator<Object>>;
using ByteArray = std::vector<char, SmallArrayAllocator<char>>;
}  // namespace Detail

template <>
struct ObjectFields<List<Object>> {
    Detail::ObjectArray items;
};
template <>
struct ObjectFields<List<char>> {
    Detail::ByteArray bytes;
};

namespace Detail {
using ObjectListFields = VirtualObjectFields<List<Object>>;
using ByteListFields = VirtualObjectFields<List<char>>;
}  // namespace Detail

template <>
class List<Object> : public Object {
    BV_OBJECT_HANDLE(List, Object)

public:
    List();
    List(int count, None);

    Object* data();
    Object const* data() const;
    int size() const;
    bool empty() const { return size() == 0; }
    Object const& operator[](int index) const { return data()[index]; }
    Object& operator[](int index) { return data()[index]; }
    Object const* begin() const { return data(); }
    Object const* end() const { return data() + size(); }

    void add(Object const& item);
    void insert(int index, Object const& item);
    void removeAt(int index);
    void clear();
    void resize(int count, None);

protected:
    Detail::ObjectArray& items() const;
};

// A list of T handles over the same array; elements that are not a T read as T's none.
template <class T>
class List : public List<Object> {
    BV_OBJECT_HANDLE(List, List<Object>)

public:
    List() { Detail::ObjectDetails::setClass<List<T>>(*this); }
    List(int count, None none) : List<Object>(count, none) { Detail::ObjectDetails::setClass<List<T>>(*this); }
    T at(int index) const { return object_cast<T>(data()[index]); }
    void add(T const& item) { List<Object>::add(item); }
};

template <>
class List<char> : public Object {
    BV_OBJECT_HANDLE(List, Object)

public:
    List();
    List(int count, char c);

    char* data();
    char const* data() const;
    int size() const;
    void add(char c);
    void insert(int index, char c);
    void removeAt(int index);
    void clear();
    Detail::ByteArray& bytes() const;

    // A 32-bit byte count, then the bytes.
    void onSerialized(IO::BinaryStream& stream, IO::Formatter& formatter) const override;
    bool onDeserialized(IO::BinaryStream& stream, IO::Formatter& formatter) override;
};

namespace Detail {
// Plain values kept as the bytes of a byte list: shared like it and stored in its form
// (the byte count, then the values' bytes). Value lists such as List<unsigned int>
// derive from it and name their class.
template <class T>
class PlainList : public List<char> {
    BV_OBJECT_HANDLE(PlainList, List<char>)

public:
    static_assert(std::is_trivially_copyable_v<T>);
    PlainList() = default;
    int size() const { return List<char>::size() / static_cast<int>(sizeof(T)); }
    bool empty() const { return size() == 0; }
    T at(int index) const {
        T value;
        std::memcpy(&value, data() + static_cast<std::size_t>(index) * sizeof(T), sizeof(T));
        return value;
    }
    void set(int index, T const& value) {
        std::memcpy(data() + static_cast<std::size_t>(index) * sizeof(T), &value, sizeof(T));
    }
    void add(T const& value) {
        std::size_t at = bytes().size();
        bytes().resize(at + sizeof(T));
        std::memcpy(bytes().data() + at, &value, sizeof(T));
    }
    void resize(int count) { bytes().resize(static_cast<std::size_t>(count > 0 ? count : 0) * sizeof(T)); }
    // A byte count that is not a whole number of values fails the read.
    bool onDeserialized(IO::BinaryStream& stream, IO::Formatter& formatter) override {
        return List<char>::onDeserialized(stream, formatter) && bytes().size() % sizeof(T) == 0;
    }
};
}  // namespace Detail

template <>
class List<unsigned int> : public Detail::PlainList<unsigned int> {
    BV_OBJECT_HANDLE(List, Detail::PlainList<unsigned int>)

public:
    List();
};

namespace Detail {
void addToListChar(List<char>& list, int count, char c);
void insertIntoListChar(List<char>& list, int index, int count, char c);
void removeFromListChar(List<char>& list, int index, int count);
}  // namespace Detail

}  // namespace BV
