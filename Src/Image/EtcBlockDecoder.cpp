/*
 * Turns single 8-byte ETC blocks into 4x4 RGBA pixels. The colour block is read as one big-endian
 * 64-bit word; its flag bit and the range of its base colours select one of five layouts, and each
 * layout's decoder reads its fields from that word and writes all 16 pixels through one shared
 * function. Alpha blocks are decoded separately and touch only the fourth byte of each pixel, so
 * they have to run after the colour block.
 */
#include "Src/Image/internal/EtcBlockDecoder.h"

#include <algorithm>

namespace BV::Etc {
namespace {

// The row is a 3-bit codeword of the half block and the column is the 2-bit pixel index, so the
// order inside a row is part of the format.
constexpr int MODIFIERS[8][4] = {
    {2, 8, -2, -8},     {5, 17, -5, -17},   {9, 29, -9, -29},     {13, 42, -13, -42},
    {18, 60, -18, -60}, {24, 80, -24, -80}, {33, 106, -33, -106}, {47, 183, -47, -183},
};
// Non-opaque punch-through blocks lose the small modifiers; index 2 is transparent.
constexpr int MODIFIERS_NON_OPAQUE[8][4] = {
    {0, 8, 0, -8},   {0, 17, 0, -17}, {0, 29, 0, -29},   {0, 42, 0, -42},
    {0, 60, 0, -60}, {0, 80, 0, -80}, {0, 106, 0, -106}, {0, 183, 0, -183},
};
// Offsets between paint colours in the T and H layouts, selected by a 3-bit index.
constexpr int DISTANCES[8] = {3, 6, 11, 16, 23, 32, 41, 64};
// The row comes from the low four bits of the second alpha byte, the column from the 3-bit pixel
// index. The entry is scaled by the block's multiplier before use.
constexpr int ALPHA_MODIFIERS[16][8] = {
    {-3, -6, -9, -15, 2, 5, 8, 14}, {-3, -7, -10, -13, 2, 6, 9, 12}, {-2, -5, -8, -13, 1, 4, 7, 12},
    {-2, -4, -6, -13, 1, 3, 5, 12}, {-3, -6, -8, -12, 2, 5, 7, 11},  {-3, -7, -9, -11, 2, 6, 8, 10},
    {-4, -7, -8, -11, 3, 6, 7, 10}, {-3, -5, -8, -11, 2, 4, 7, 10},  {-2, -6, -8, -10, 1, 5, 7, 9},
    {-2, -5, -8, -10, 1, 4, 7, 9},  {-2, -4, -8, -10, 1, 3, 7, 9},   {-2, -5, -7, -10, 1, 4, 6, 9},
    {-3, -4, -7, -10, 2, 3, 6, 9},  {-1, -2, -3, -10, 0, 1, 2, 9},   {-4, -6, -8, -9, 3, 5, 7, 8},
    {-3, -5, -7, -9, 2, 4, 6, 8},
};

// Uses int, so that sums with modifiers can go below 0 or above 255 before they are clamped.
struct Rgb {
    int r, g, b;
};

std::uint64_t readBigEndian64(const std::uint8_t* p) {
    std::uint64_t v = 0;
    for (int i = 0; i < 8; ++i)
        v = (v << 8) | p[i];
    return v;
}

// Both ends are inclusive, with bit 0 the lowest: 39 to 37 gives three bits. The range must stay
// narrower than 64 bits, or the mask's shift would be undefined.
unsigned bits(std::uint64_t word, int high, int low) {
    return static_cast<unsigned>((word >> low) & ((std::uint64_t{1} << (high - low + 1)) - 1));
}

std::uint8_t clampByte(int v) { return static_cast<std::uint8_t>(std::clamp(v, 0, 255)); }
int extend4(unsigned v) { return static_cast<int>((v << 4) | v); }
// Repeating the top bits in the gap maps 0 to 0 and 31 to 255, which a plain shift would not (31
// would give 248). 16 becomes 128 + 4 = 132. The other widths work the same way.
int extend5(unsigned v) { return static_cast<int>((v << 3) | (v >> 2)); }
int extend6(unsigned v) { return static_cast<int>((v << 2) | (v >> 4)); }
int extend7(unsigned v) { return static_cast<int>((v << 1) | (v >> 6)); }
// Two's complement in three bits: 3 stays 3, 5 becomes -3, and the range is -4 to 3.
int signed3(unsigned v) { return v >= 4 ? static_cast<int>(v) - 8 : static_cast<int>(v); }

// 2-bit index of pixel (x, y); indices are stored column by column.
unsigned pixelIndex(std::uint64_t word, int x, int y) {
    // The two bits of an index lie 16 apart. Pixel (1, 2) has i = 6, so its high bit is bit 22 and
    // its low bit is bit 6.
    const int i = x * 4 + y;
    return (((word >> (i + 16)) & 1) << 1) | ((word >> i) & 1);
}

// Indices run by column but the output runs by row, so the position is computed here. Alpha 0 also
// clears the colour, which keeps transparent pixels at four zero bytes whatever colour is passed.
void put(std::uint8_t* rgba, int x, int y, Rgb c, std::uint8_t alpha) {
    std::uint8_t* p = rgba + (y * 4 + x) * 4;
    if (alpha == 0) {
        p[0] = p[1] = p[2] = p[3] = 0;
        return;
    }
    p[0] = clampByte(c.r);
    p[1] = clampByte(c.g);
    p[2] = clampByte(c.b);
    p[3] = alpha;
}

// Each half of the block has its own base colour and codeword. A pixel adds one modifier to all
// three channels, which changes its brightness but not the hue, until clamping sets in.
void decodeSubblocks(std::uint64_t w, Rgb base1, Rgb base2, bool transparentAllowed, std::uint8_t* rgba) {
    // Clear splits the block into left and right halves, set splits it into top and bottom.
    const bool flip = bits(w, 32, 32) != 0;
    const auto& table = transparentAllowed ? MODIFIERS_NON_OPAQUE : MODIFIERS;
    const unsigned codeword1 = bits(w, 39, 37);
    const unsigned codeword2 = bits(w, 36, 34);
    for (int x = 0; x < 4; ++x)
        for (int y = 0; y < 4; ++y) {
            const bool second = flip ? y >= 2 : x >= 2;
            const Rgb base = second ? base2 : base1;
            const unsigned index = pixelIndex(w, x, y);
            if (transparentAllowed && index == 2) {
                put(rgba, x, y, {}, 0);
                continue;
            }
            // With codeword 0 and index 3 the modifier is -8, so a base channel of 4 gives -4,
            // which is clamped to 0 when stored.
            const int m = table[second ? codeword2 : codeword1][index];
            put(rgba, x, y, {base.r + m, base.g + m, base.b + m}, 255);
        }
}

// Shared by the T and H layouts, where a pixel index picks one of four finished colours and no
// modifier is involved.
void decodePaints(std::uint64_t w, const Rgb paints[4], bool transparentAllowed, std::uint8_t* rgba) {
    for (int x = 0; x < 4; ++x)
        for (int y = 0; y < 4; ++y) {
            const unsigned index = pixelIndex(w, x, y);
            if (transparentAllowed && index == 2)
                put(rgba, x, y, {}, 0);
            else
                put(rgba, x, y, paints[index], 255);
        }
}

Rgb clampRgb(Rgb c) { return {clampByte(c.r), clampByte(c.g), clampByte(c.b)}; }

void decodeTMode(std::uint64_t w, bool transparentAllowed, std::uint8_t* rgba) {
    // Red is read in two parts around bit 58. That bit and bits 63 to 61 carry no colour; an
    // encoder sets them so that the red sum leaves its range and selects this layout.
    const Rgb c1{extend4((bits(w, 60, 59) << 2) | bits(w, 57, 56)), extend4(bits(w, 55, 52)), extend4(bits(w, 51, 48))};
    const Rgb c2{extend4(bits(w, 47, 44)), extend4(bits(w, 43, 40)), extend4(bits(w, 39, 36))};
    // Bit 33 is skipped because it is the flag read by the caller.
    const int d = DISTANCES[(bits(w, 35, 34) << 1) | bits(w, 32, 32)];
    // One colour stands alone and the other appears at three brightness levels. Index 2 is the
    // plain second colour, which is lost when that index means transparent.
    const Rgb paints[4] = {c1, clampRgb({c2.r + d, c2.g + d, c2.b + d}), c2, clampRgb({c2.r - d, c2.g - d, c2.b - d})};
    decodePaints(w, paints, transparentAllowed, rgba);
}

void decodeHMode(std::uint64_t w, bool transparentAllowed, std::uint8_t* rgba) {
    const Rgb c1{extend4(bits(w, 62, 59)), extend4((bits(w, 58, 56) << 1) | bits(w, 52, 52)),
                 extend4((bits(w, 51, 51) << 3) | bits(w, 49, 47))};
    const Rgb c2{extend4(bits(w, 46, 43)), extend4(bits(w, 42, 39)), extend4(bits(w, 38, 35))};
    const int v1 = (c1.r << 16) | (c1.g << 8) | c1.b;
    const int v2 = (c2.r << 16) | (c2.g << 8) | c2.b;
    // Only two bits of the distance index are stored; the lowest comes from the order of the two
    // colours, compared as packed 24-bit numbers. Colours 0x110000 and 0x00FFFF in this order give
    // 1, and swapped they give 0.
    const int d = DISTANCES[(bits(w, 34, 34) << 2) | (bits(w, 32, 32) << 1) | (v1 >= v2 ? 1u : 0u)];
    const Rgb paints[4] = {clampRgb({c1.r + d, c1.g + d, c1.b + d}), clampRgb({c1.r - d, c1.g - d, c1.b - d}),
                           clampRgb({c2.r + d, c2.g + d, c2.b + d}), clampRgb({c2.r - d, c2.g - d, c2.b - d})};
    decodePaints(w, paints, transparentAllowed, rgba);
}

// A gradient from three colours: one at the block's origin, one for x = 4 and one for y = 4, the
// latter two just outside the block. It uses no pixel indices and is fully opaque.
void decodePlanar(std::uint64_t w, std::uint8_t* rgba) {
    const Rgb o{extend6(bits(w, 62, 57)), extend7((bits(w, 56, 56) << 6) | bits(w, 54, 49)),
                extend6((bits(w, 48, 48) << 5) | (bits(w, 44, 43) << 3) | bits(w, 41, 39))};
    const Rgb h{extend6((bits(w, 38, 34) << 1) | bits(w, 32, 32)), extend7(bits(w, 31, 25)), extend6(bits(w, 24, 19))};
    const Rgb v{extend6(bits(w, 18, 13)), extend7(bits(w, 12, 6)), extend6(bits(w, 5, 0))};
    for (int x = 0; x < 4; ++x)
        for (int y = 0; y < 4; ++y) {
            // Adding 2 before the shift rounds to nearest: from 0 to 255 along x, the pixel at x =
            // 2 gets (510 + 2) >> 2 = 128. Far corners can leave the byte range, and put clamps
            // them.
            auto channel = [x, y](int oc, int hc, int vc) { return (x * (hc - oc) + y * (vc - oc) + 4 * oc + 2) >> 2; };
            put(rgba, x, y, {channel(o.r, h.r, v.r), channel(o.g, h.g, v.g), channel(o.b, h.b, v.b)}, 255);
        }
}

}  // namespace

// The tests run in a fixed order, red, green, blue, and the first sum out of range decides. A
// block whose red sum overflows is T whatever its green and blue fields hold.
void decodeColorBlock(const std::uint8_t* block, std::uint8_t* rgba, bool punchThrough) {
    const std::uint64_t w = readBigEndian64(block);
    // Bit 33 is the differential flag, or the opaque flag of punch-through blocks
    // (which are always differential).
    const bool flag = bits(w, 33, 33) != 0;
    const bool differential = punchThrough || flag;
    const bool transparentAllowed = punchThrough && !flag;

    if (!differential) {
        // Here the two base colours are independent, with 4 bits per channel, so no sum can
        // overflow and no other layout can be selected.
        const Rgb base1{extend4(bits(w, 63, 60)), extend4(bits(w, 55, 52)), extend4(bits(w, 47, 44))};
        const Rgb base2{extend4(bits(w, 59, 56)), extend4(bits(w, 51, 48)), extend4(bits(w, 43, 40))};
        decodeSubblocks(w, base1, base2, false, rgba);
        return;
    }
    // The second colour is stored as a small signed difference. Red 30 with a difference of 3
    // gives 33, above 31, and so leads to the T layout.
    const int r = static_cast<int>(bits(w, 63, 59)), dr = signed3(bits(w, 58, 56));
    const int g = static_cast<int>(bits(w, 55, 51)), dg = signed3(bits(w, 50, 48));
    const int b = static_cast<int>(bits(w, 47, 43)), db = signed3(bits(w, 42, 40));
    // A second colour out of the 5-bit range selects one of the ETC2 modes.
    if (r + dr < 0 || r + dr > 31)
        return decodeTMode(w, transparentAllowed, rgba);
    if (g + dg < 0 || g + dg > 31)
        return decodeHMode(w, transparentAllowed, rgba);
    if (b + db < 0 || b + db > 31)
        return decodePlanar(w, rgba);
    const Rgb base1{extend5(r), extend5(g), extend5(b)};
    // The difference is applied to the 5-bit value and the sum is expanded afterwards: 16 - 3 = 13
    // becomes 107.
    const Rgb base2{extend5(r + dr), extend5(g + dg), extend5(b + db)};
    decodeSubblocks(w, base1, base2, transparentAllowed, rgba);
}

// Leaves the colour bytes as they are. A multiplier of 0 gives all 16 pixels the base alpha.
void decodeAlphaBlock(const std::uint8_t* block, std::uint8_t* rgba) {
    const int base = block[0];
    const int multiplier = block[1] >> 4;
    const auto& table = ALPHA_MODIFIERS[block[1] & 0x0F];
    std::uint64_t indices = 0;
    for (int i = 2; i < 8; ++i)
        indices = (indices << 8) | block[i];
    for (int x = 0; x < 4; ++x)
        for (int y = 0; y < 4; ++y) {
            const int i = x * 4 + y;
            // The six index bytes form 48 bits with the first pixel at the top, so the shift runs
            // from 45 for i = 0 down to 0 for i = 15.
            const unsigned index = static_cast<unsigned>((indices >> (45 - 3 * i)) & 7);
            // Base 100, multiplier 2 and a table entry of 14 give 128; sums outside 0 to 255 are
            // clamped.
            rgba[(y * 4 + x) * 4 + 3] = clampByte(base + table[index] * multiplier);
        }
}

}  // namespace BV::Etc
