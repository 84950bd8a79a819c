#pragma once
// Enumerations in the scene file: stored as numbers beside a name table per type.

#include <map>
#include <mutex>
#include <string_view>

#include "Src/Diorel/Core/Serialization/IDeserializationContext.h"
#include "Src/Diorel/Core/Serialization/ISerializationContext.h"

namespace BV::Diorel::Primitives {

// The typed counterpart of ISerializationContext::writeTypedEnum: the name table is
// turned into text-to-integer pairs once per enumeration type.
// The number as stored, before it is narrowed to the enumeration's 8 bits: for readers that
// range-check it.
template <typename T, typename Name>
int32_t readTypedEnumNumber(Serialization::IDeserializationContext* context, const Serialization::Key& key,
                            T defaultValue, const std::map<Name, T>& names) {
    static std::once_flag once;
    static Serialization::EnumNames integers;
    std::call_once(once, [&] {
        for (const auto& [name, value] : names)
            integers.emplace(name, static_cast<int32_t>(value));
    });
    return context->readEnum(key, static_cast<int32_t>(defaultValue), integers);
}

template <typename T, typename Name>
T readTypedEnum(Serialization::IDeserializationContext* context, const Serialization::Key& key, T defaultValue,
                const std::map<Name, T>& names) {
    return static_cast<T>(readTypedEnumNumber(context, key, defaultValue, names));
}

}  // namespace BV::Diorel::Primitives
