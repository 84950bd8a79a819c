#pragma once
// Typed indices into the tables of the flat scene copy: one distinct type per
// table, so that an id of one table cannot index another. All ones means none.

#include <cstdint>
#include <functional>

namespace BV::Diorel::Rendering {

template <typename Tag, typename Value>
struct FlatId {
    using ValueType = Value;
    static constexpr Value NONE = static_cast<Value>(~Value(0));

    constexpr FlatId() = default;
    constexpr explicit FlatId(std::size_t index) : value(static_cast<Value>(index)) {}
    constexpr bool isNone() const { return value == NONE; }
    constexpr bool valid() const { return value != NONE; }
    constexpr std::size_t index() const { return value; }
    constexpr bool operator==(const FlatId&) const = default;
    constexpr auto operator<=>(const FlatId&) const = default;

    Value value = NONE;
};

using FlatCameraId = FlatId<struct FlatCameraTag, std::uint16_t>;
using FlatChainEntityId = FlatId<struct FlatChainEntityTag, std::uint16_t>;
using FlatRenderTargetId = FlatId<struct FlatRenderTargetTag, std::uint16_t>;
using FlatVisualId = FlatId<struct FlatVisualTag, std::uint16_t>;
using FlatPassId = FlatId<struct FlatPassTag, std::uint16_t>;
using FlatLightSetId = FlatId<struct FlatLightSetTag, std::uint16_t>;
using FlatDirLightId = FlatId<struct FlatDirLightTag, std::uint8_t>;

// Bit 15 of a pass-table entry: the pass was added during the frame.
constexpr std::uint16_t FLAT_TMP_PASS_BIT = 0x8000;

}  // namespace BV::Diorel::Rendering

template <typename Tag, typename Value>
struct std::hash<BV::Diorel::Rendering::FlatId<Tag, Value>> {
    std::size_t operator()(const BV::Diorel::Rendering::FlatId<Tag, Value>& id) const noexcept { return id.value; }
};
