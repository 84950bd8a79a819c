/*
 * Turns the first character of a UTF-8 text into a straight-alpha RGBA image. The text is decoded
 * to a code point, FreeType maps that to a glyph and loads its picture, and the pixels are copied
 * row by row into the layout of RgbaImage. Each render call opens its own library and face and
 * releases them on return or throw, so calls share no state. Failures on the way are thrown as
 * std::runtime_error.
 */
#include "platform/emoji/ColorEmoji.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <memory>
#include <stdexcept>

namespace Platform::Emoji {

namespace {
struct LibraryDeleter {
    void operator()(FT_Library library) const { FT_Done_FreeType(library); }
};
struct FaceDeleter {
    void operator()(FT_Face face) const { FT_Done_Face(face); }
};

// The byte of a premultiplied channel without the alpha.
uint8_t unpremultiply(uint8_t channel, uint8_t alpha) {
    // A fully transparent pixel has no colour to recover, and the division below needs a nonzero
    // alpha.
    if (alpha == 0)
        return 0;
    // Adding alpha / 2 rounds to nearest: channel 64 at alpha 128 gives (16320 + 64) / 128 = 128.
    // A channel larger than its alpha would pass 255, hence the clamp below.
    const unsigned value = (unsigned(channel) * 255 + alpha / 2) / alpha;
    return static_cast<uint8_t>(value > 255 ? 255 : value);
}
}  // namespace

std::optional<char32_t> firstCodePoint(const std::string& utf8) {
    if (utf8.empty())
        return std::nullopt;
    const auto* s = reinterpret_cast<const unsigned char*>(utf8.data());
    const std::size_t n = utf8.size();
    const unsigned char lead = s[0];
    // The high bits of the lead byte give the sequence length; 0 marks a byte that cannot start
    // one, such as a continuation byte.
    std::size_t length = lead < 0x80           ? 1
                         : (lead >> 5) == 0x6  ? 2
                         : (lead >> 4) == 0xE  ? 3
                         : (lead >> 3) == 0x1E ? 4
                                               : 0;
    if (length == 0 || length > n)
        return std::nullopt;
    if (length == 1)
        return lead;
    // The mask keeps the payload bits of the lead byte, and each further byte adds six. F0 9F 98
    // 80 goes 0, 0x1F, 0x7D8, 0x1F600.
    char32_t code = lead & (0x7F >> length);
    for (std::size_t i = 1; i < length; ++i) {
        if ((s[i] & 0xC0) != 0x80)
            return std::nullopt;
        code = (code << 6) | (s[i] & 0x3F);
    }
    return code;
}

RgbaImage render(const std::string& utf8, const std::string& fontPath) {
    const auto code = firstCodePoint(utf8);
    if (!code)
        throw std::runtime_error("Emoji: the text holds no character");
    FT_Library rawLibrary = nullptr;
    if (FT_Init_FreeType(&rawLibrary) != 0)
        throw std::runtime_error("Emoji: FreeType could not start");
    std::unique_ptr<FT_LibraryRec_, LibraryDeleter> library(rawLibrary);
    FT_Face rawFace = nullptr;
    if (FT_New_Face(library.get(), fontPath.c_str(), 0, &rawFace) != 0)
        throw std::runtime_error("Emoji: cannot open the emoji font " + fontPath);
    // Declared after library so that it is destroyed first: FT_Done_FreeType also frees the faces
    // still open, and the face must not be released twice.
    std::unique_ptr<FT_FaceRec_, FaceDeleter> face(rawFace);
    // Colour bitmap fonts hold fixed strikes: take the first.
    if (face->num_fixed_sizes > 0 && FT_Select_Size(face.get(), 0) != 0)
        throw std::runtime_error("Emoji: the font's bitmap size cannot be selected");
    const FT_UInt glyph = FT_Get_Char_Index(face.get(), static_cast<FT_ULong>(*code));
    if (glyph == 0)
        throw std::runtime_error("Emoji: the font has no picture of that character");
    if (FT_Load_Glyph(face.get(), glyph, FT_LOAD_COLOR) != 0 ||
        FT_Render_Glyph(face->glyph, FT_RENDER_MODE_NORMAL) != 0)
        throw std::runtime_error("Emoji: the character cannot be drawn");
    const FT_Bitmap& bitmap = face->glyph->bitmap;
    RgbaImage image;
    image.width = bitmap.width;
    image.height = bitmap.rows;
    image.pixels.resize(std::size_t(image.width) * image.height * 4);
    for (uint32_t y = 0; y < image.height; ++y) {
        // Rows are stepped by pitch, since they may be padded beyond the visible pixels.
        const unsigned char* row = bitmap.buffer + std::ptrdiff_t(y) * bitmap.pitch;
        for (uint32_t x = 0; x < image.width; ++x) {
            uint8_t* out = image.pixels.data() + (std::size_t(y) * image.width + x) * 4;
            // The format is tested per pixel, so a glyph without pixels returns an empty image
            // whatever its format.
            if (bitmap.pixel_mode == FT_PIXEL_MODE_BGRA) {
                const unsigned char* p = row + x * 4;
                // FreeType stores blue first and premultiplied; red is therefore p[2].
                out[0] = unpremultiply(p[2], p[3]);
                out[1] = unpremultiply(p[1], p[3]);
                out[2] = unpremultiply(p[0], p[3]);
                out[3] = p[3];
            } else if (bitmap.pixel_mode == FT_PIXEL_MODE_GRAY) {
                // A grey bitmap holds coverage only, which becomes the alpha of a white picture.
                out[0] = out[1] = out[2] = 255;
                out[3] = row[x];
            } else {
                throw std::runtime_error("Emoji: the font's pictures are in an unknown pixel format");
            }
        }
    }
    return image;
}

}  // namespace Platform::Emoji
