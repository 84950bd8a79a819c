#pragma once
// Helpers the tracking records share to read and write themselves: bulk lists
// as one raw byte block each, lists of elements, and enumerations by name.

#include "Src/Common/ExceptionBase.h"
#include "Src/Diorel/Core/Serialization/IDeserializationContext.h"
#include "Src/Diorel/Core/Serialization/ISerializationContext.h"

#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <type_traits>
#include <vector>

namespace cv {
class Mat;
}

namespace BV::Tracking::Serialization {

using Diorel::Serialization::IDeserializationContext;
using Diorel::Serialization::ISerializationContext;
using Key = Diorel::Serialization::Key;
using EnumNames = Diorel::Serialization::EnumNames;
using EnumValueNames = Diorel::Serialization::EnumValueNames;

template <class T>
void writeRawArray(ISerializationContext* context, const Key& key, const std::vector<T>& values) {
    static_assert(std::is_trivially_copyable_v<T>);
    context->writeBytes(key, values.data(), static_cast<std::uint32_t>(values.size() * sizeof(T)));
}

// Replaces `values` with the stored block; a missing key or a byte count that
// is not a whole number of elements throws and leaves `values` alone.
template <class T>
void readRawArray(IDeserializationContext* context, const Key& key, std::vector<T>& values) {
    static_assert(std::is_trivially_copyable_v<T>);
    auto bytes = context->readBytes(key);
    const std::string name(key.name());
    if (!bytes)
        throw Exception("Header '" + name + "' not found during deserialization");
    if (bytes->length % sizeof(T) != 0)
        throw Exception("Header '" + name + "' has invalid size");
    std::vector<T> read(bytes->length / sizeof(T));
    if (bytes->length != 0)
        std::memcpy(read.data(), bytes->data, bytes->length);
    values = std::move(read);
}

// Enters the list group `key` and calls `readElement(i)` inside each element.
template <class F>
void readList(IDeserializationContext* context, const Key& key, F&& readElement) {
    context->begin(key);
    const std::int32_t count = context->getCount();
    for (std::int32_t i = 0; i < count; ++i) {
        context->begin(i);
        readElement(i, count);
        context->end();
    }
    context->end();
}

template <class Range, class F>
void writeList(ISerializationContext* context, const Key& key, Range&& range, F&& writeElement) {
    context->begin(key);
    for (auto& element : range) {
        context->begin();
        writeElement(element);
        context->end();
    }
    context->end();
}

// Writes an enumeration by a name-to-value table of owned texts. The
// value-to-name table is built once per enumeration type; when two names
// share a value the one that sorts last wins.
template <class E>
void writeTypedEnum(ISerializationContext* context, const Key& key, E value, const std::map<std::string, E>& names) {
    static std::once_flag once;
    static EnumValueNames valueNames;
    std::call_once(once, [&] {
        for (const auto& [name, entry] : names)
            valueNames[static_cast<std::int32_t>(entry)] = name;
    });
    context->writeEnum(key, static_cast<std::int32_t>(value), valueNames);
}

template <class E>
E readTypedEnum(IDeserializationContext* context, const Key& key, E defaultValue,
                const std::map<std::string, E>& names) {
    EnumNames lookup;
    for (const auto& [name, entry] : names)
        lookup.emplace(name, static_cast<std::int32_t>(entry));
    return static_cast<E>(context->readEnum(key, static_cast<std::int32_t>(defaultValue), lookup));
}

// A matrix as a group of its shape, element type and bytes.
void writeMat(ISerializationContext* context, const Key& key, const cv::Mat& mat);
// Leaves `mat` alone when the key is absent; refuses bytes that do not fit the shape.
void readMat(IDeserializationContext* context, const Key& key, cv::Mat& mat);

}  // namespace BV::Tracking::Serialization
