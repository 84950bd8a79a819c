#pragma once
// A frame orientation code: bits 0-1 count quarter turns, bit 2 flips y,
// bit 3 flips x.

#include <cstdint>

namespace BV {

struct RectTransform {
    // Quarter turns of a region (a glyph stored turned in its atlas).
    enum class Rotation : std::int32_t { None = 0, QuarterTurn = 1, HalfTurn = 2, ThreeQuarterTurns = 3 };

    static constexpr std::uint32_t QUARTER_TURNS_MASK = 3;
    static constexpr std::uint32_t FLIP_Y = 4;
    static constexpr std::uint32_t FLIP_X = 8;

    std::uint32_t code = 0;

    constexpr RectTransform() = default;
    constexpr explicit RectTransform(std::uint32_t value) : code(value) {}

    constexpr std::uint32_t quarterTurns() const { return code & QUARTER_TURNS_MASK; }
    // An odd number of quarter turns exchanges width and height.
    constexpr bool swapsAxes() const { return (code & 1u) != 0; }

    friend constexpr bool operator==(RectTransform, RectTransform) = default;
};

}  // namespace BV
