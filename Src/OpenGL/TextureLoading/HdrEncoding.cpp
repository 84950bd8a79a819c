/*
 * Turns RGB bytes into RGBA bytes with a shared scale in alpha: a 256-entry table maps each byte
 * to a linear value, and the pixel is then scaled so that its largest channel fits a byte.
 * Dividing a colour byte by alpha gives back roughly the linear value.
 */
#include "Src/OpenGL/TextureLoading/internal/HdrEncoding.h"

#include <algorithm>

namespace BV::HdrEncoding {

namespace {

// The table's known rows. Between them the table interpolates (256 - i) * T[i]
// linearly, which keeps it increasing and steep towards the top, where each
// value is close to 50 / (256 - i).
struct Anchor {
    int index;
    float value;
};
constexpr Anchor ANCHORS[] = {{0, 0.0f},          {1, 0.00498437f},  {2, 0.0092695f},  {64, 0.14998387f},
                              {128, 0.32733822f}, {254, 24.908340f}, {255, 49.284111f}};

// Index 191 lies halfway between 128 and 254: the scaled ends 41.90 and 49.82 average 45.86, and
// dividing by 65 gives about 0.7055.
std::array<float, 256> buildTable() {
    std::array<float, 256> table{};
    for (std::size_t a = 0; a + 1 < std::size(ANCHORS); ++a) {
        const Anchor lo = ANCHORS[a], hi = ANCHORS[a + 1];
        const double loScaled = lo.value * (256.0 - lo.index);
        const double hiScaled = hi.value * (256.0 - hi.index);
        for (int i = lo.index; i <= hi.index; ++i) {
            const double t = static_cast<double>(i - lo.index) / (hi.index - lo.index);
            table[static_cast<std::size_t>(i)] =
                static_cast<float>((loScaled + t * (hiScaled - loScaled)) / (256.0 - i));
        }
    }
    // Restores the exact anchor values, which scaling and dividing may have rounded.
    for (const Anchor& anchor : ANCHORS)
        table[static_cast<std::size_t>(anchor.index)] = anchor.value;
    return table;
}

std::uint8_t toByte(float v) { return static_cast<std::uint8_t>(std::min(v + 0.5f, 255.0f)); }

}  // namespace

const std::array<float, 256>& decodeTable() {
    static const std::array<float, 256> TABLE = buildTable();
    return TABLE;
}

void encodeRgbToRgba(const std::uint8_t* rgb, std::uint8_t* rgba, std::size_t count) {
    const auto& table = decodeTable();
    for (std::size_t i = 0; i < count; ++i, rgb += 3, rgba += 4) {
        const float r = table[rgb[0]], g = table[rgb[1]], b = table[rgb[2]];
        // The floor of 1 avoids a division by zero for black and keeps the scale at 255 or less.
        // Bytes 255, 128, 0 have a maximum of 49.28, so the scale is 5.17 and the result 255, 2,
        // 0, 5.
        const float m = std::max({r, g, b, 1.0f});
        const float s = 255.0f / m;
        rgba[0] = toByte(r * s);
        rgba[1] = toByte(g * s);
        rgba[2] = toByte(b * s);
        rgba[3] = toByte(s);
    }
}

}  // namespace BV::HdrEncoding
