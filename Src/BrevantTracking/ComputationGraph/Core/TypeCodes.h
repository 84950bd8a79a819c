#pragma once
// Element type codes of graph values: bits 0-3 the scalar kind, bits 4-7 the channel
// count. Code 0 carries dimensions only; UNKNOWN has no element type at all.

#include <cstdint>
#include <string>

#include "Src/BrevantTracking/Utilities/ParseHelper.h"

namespace BV::CG {

namespace TypeCodes {
inline constexpr std::uint32_t VOID = 0;
inline constexpr std::uint32_t INT8 = 0x10;
inline constexpr std::uint32_t INT32 = 0x12;
inline constexpr std::uint32_t UINT8 = 0x14;
inline constexpr std::uint32_t FLOAT = 0x18;
inline constexpr std::uint32_t DOUBLE = 0x19;
inline constexpr std::uint32_t COMPLEX = 0x28;
inline constexpr std::uint32_t UNKNOWN = 0xFFFFFFFFu;
}  // namespace TypeCodes

// Bytes of one element: scalar size times channels; 0 for void, UNKNOWN and sizeless kinds.
std::uint32_t elementSize(std::uint32_t typeCode);
// The registry's spelling: "void", "float32_t", "Point<float32_t>", or "" for others.
std::string typeName(std::uint32_t typeCode);
// Complex in the element-wise sense: two channels.
inline bool isComplexCode(std::uint32_t typeCode) { return typeCode != TypeCodes::UNKNOWN && (typeCode >> 4) == 2; }

template <class T>
struct TypeCodeOf;
template <>
struct TypeCodeOf<float> {
    static constexpr std::uint32_t value = TypeCodes::FLOAT;
};
template <>
struct TypeCodeOf<Point<float>> {
    static constexpr std::uint32_t value = TypeCodes::COMPLEX;
};
template <>
struct TypeCodeOf<std::int32_t> {
    static constexpr std::uint32_t value = TypeCodes::INT32;
};
template <>
struct TypeCodeOf<std::uint8_t> {
    static constexpr std::uint32_t value = TypeCodes::UINT8;
};

}  // namespace BV::CG
