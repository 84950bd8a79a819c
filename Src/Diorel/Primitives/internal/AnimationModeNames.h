#pragma once
// The stored names of the animation modes, text to value for readers and value to
// text for writers (scene files keep the integers).

#include "Src/Diorel/Serialization/IDeserializationContext.h"
#include "Src/Diorel/Serialization/ISerializationContext.h"

namespace BV::Diorel::Primitives::AnimationModeNames {

inline const Serialization::EnumNames& blendModes() {
    static const Serialization::EnumNames NAMES{{"Default", 1}, {"Additive", 2}};
    return NAMES;
}
inline const Serialization::EnumNames& scaleModes() {
    static const Serialization::EnumNames NAMES{{"Multiply", 0}, {"Additive", 1}};
    return NAMES;
}

// The inverse of a text-to-value table, built once per table.
inline Serialization::EnumValueNames inverted(const Serialization::EnumNames& names) {
    Serialization::EnumValueNames values;
    for (const auto& [name, value] : names)
        values.emplace(value, name);
    return values;
}
inline const Serialization::EnumValueNames& blendModeValues() {
    static const Serialization::EnumValueNames VALUES = inverted(blendModes());
    return VALUES;
}
inline const Serialization::EnumValueNames& scaleModeValues() {
    static const Serialization::EnumValueNames VALUES = inverted(scaleModes());
    return VALUES;
}

}  // namespace BV::Diorel::Primitives::AnimationModeNames
