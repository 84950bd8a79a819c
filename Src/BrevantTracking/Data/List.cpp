#include "Src/BrevantTracking/Data/List.h"

#include <cstring>

#include <cstdint>

#include "Src/BrevantTracking/Data/Registration.h"
#include "Src/BrevantTracking/IO/BinaryStream.h"
#include "Src/BrevantTracking/IO/ReadLimits.h"
#include "Src/BrevantTracking/IO/Varint.h"

namespace BV {

using Detail::ByteListFields;
using Detail::ObjectDetails;
using Detail::ObjectListFields;

List<Object>::List() {
    ObjectDetails::emplaceFields<ObjectListFields>(*this);
    ObjectDetails::setClass<List<Object>>(*this);
}

List<Object>::List(int count, None) : List() {
    items().resize(static_cast<std::size_t>(count > 0 ? count : 0), Object(None{}));
}

Detail::ObjectArray& List<Object>::items() const { return ObjectDetails::fields<ObjectListFields>(*this).items; }

Object* List<Object>::data() { return isNone() || items().empty() ? nullptr : items().data(); }
Object const* List<Object>::data() const { return isNone() || items().empty() ? nullptr : items().data(); }
int List<Object>::size() const { return isNone() ? 0 : static_cast<int>(items().size()); }
void List<Object>::add(Object const& item) { items().push_back(item); }
void List<Object>::insert(int index, Object const& item) { items().insert(items().begin() + index, item); }
void List<Object>::removeAt(int index) { items().erase(items().begin() + index); }
void List<Object>::clear() {
    if (!isNone())
        items().clear();
}
void List<Object>::resize(int count, None) {
    items().resize(static_cast<std::size_t>(count > 0 ? count : 0), Object(None{}));
}

List<char>::List() {
    ObjectDetails::emplaceFields<ByteListFields>(*this);
    ObjectDetails::setClass<List<char>>(*this);
}

List<char>::List(int count, char c) : List() { bytes().assign(static_cast<std::size_t>(count > 0 ? count : 0), c); }

Detail::ByteArray& List<char>::bytes() const { return ObjectDetails::fields<ByteListFields>(*this).bytes; }
char* List<char>::data() { return bytes().data(); }
char const* List<char>::data() const { return bytes().data(); }
int List<char>::size() const { return isNone() ? 0 : static_cast<int>(bytes().size()); }
void List<char>::add(char c) { bytes().push_back(c); }
void List<char>::insert(int index, char c) { bytes().insert(bytes().begin() + index, c); }
void List<char>::removeAt(int index) { bytes().erase(bytes().begin() + index); }
void List<char>::clear() { bytes().clear(); }

void List<char>::onSerialized(IO::BinaryStream& stream, IO::Formatter&) const {
    auto count = static_cast<std::uint32_t>(bytes().size());
    stream.writeBuffer(&count, sizeof(count), 1);
    if (count)
        stream.writeBuffer(bytes().data(), 1, count);
}

bool List<char>::onDeserialized(IO::BinaryStream& stream, IO::Formatter&) {
    std::uint32_t count = 0;
    if (stream.readBuffer(&count, sizeof(count), 1) != 1)
        return false;
    if (count > IO::ReadLimits::MAX_BYTE_LIST)
        return false;
    // Grows as the bytes arrive, so a false count cannot make a large allocation.
    bytes().clear();
    return IO::readChunked(stream, bytes(), count);
}

List<unsigned int>::List() { ObjectDetails::setClass<List<unsigned int>>(*this); }

namespace Detail {
void addToListChar(List<char>& list, int count, char c) {
    list.bytes().insert(list.bytes().end(), static_cast<std::size_t>(count), c);
}
void insertIntoListChar(List<char>& list, int index, int count, char c) {
    list.bytes().insert(list.bytes().begin() + index, static_cast<std::size_t>(count), c);
}
void removeFromListChar(List<char>& list, int index, int count) {
    if (count > 0)
        list.bytes().erase(list.bytes().begin() + index, list.bytes().begin() + index + count);
}
}  // namespace Detail

BV_REGISTER_CLASS(List<Object>)
BV_REGISTER_CLASS(List<char>)
BV_REGISTER_CLASS(List<unsigned int>)

}  // namespace BV
