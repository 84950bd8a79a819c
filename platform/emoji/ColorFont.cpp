/*
 * Shapes text with HarfBuzz and draws glyphs with FreeType from one opened font face. Opening
 * picks a bitmap strike or pixel size, and from then on scale() converts that size's pixels to the
 * requested point size in the metrics, line positions, bounds and pictures. Text passes through
 * UTF-16 on its way to typeset, so that glyphs can be traced back to UTF-16 indices. Glyph numbers
 * from a typeset line are what boundingRect and draw take. Both load into the face's single glyph
 * slot, so a slot's contents last until the next load.
 */
#include "platform/emoji/ColorFont.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include <hb-ft.h>
#include <hb.h>

#include <algorithm>
#include <cmath>

#include "platform/emoji/ColorEmoji.h"

namespace Platform::Emoji {

namespace {
constexpr const char* HOST_EMOJI_FONT = "AppleColorEmoji";

// UTF-16 of a UTF-8 text; malformed bytes become U+FFFD.
std::u16string utf16Of(const std::string& utf8) {
    std::u16string out;
    const auto* s = reinterpret_cast<const unsigned char*>(utf8.data());
    const std::size_t n = utf8.size();
    for (std::size_t i = 0; i < n;) {
        const unsigned char lead = s[i];
        const std::size_t length = lead < 0x80           ? 1
                                   : (lead >> 5) == 0x6  ? 2
                                   : (lead >> 4) == 0xE  ? 3
                                   : (lead >> 3) == 0x1E ? 4
                                                         : 0;
        // The defaults stand for a bad sequence: one U+FFFD, one byte consumed, then decoding
        // resumes at the next byte. E2 82 41 gives U+FFFD, U+FFFD, 'A'.
        char32_t code = 0xFFFD;
        std::size_t used = 1;
        if (length == 1) {
            code = lead;
        } else if (length > 1 && i + length <= n) {
            char32_t value = lead & (0x7F >> length);
            bool good = true;
            for (std::size_t k = 1; k < length && good; ++k) {
                good = (s[i + k] & 0xC0) == 0x80;
                value = (value << 6) | (s[i + k] & 0x3F);
            }
            // Surrogate values and values above U+10FFFF are rejected as well, because the
            // surrogate split below could not represent them properly.
            if (good && value <= 0x10FFFF && (value < 0xD800 || value > 0xDFFF)) {
                code = value;
                used = length;
            }
        }
        i += used;
        if (code > 0xFFFF) {
            // Splits the code into a surrogate pair: U+1F600 leaves 0xF600, which gives D83D DE00.
            // Such a character takes two units, and the string indices count both.
            code -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (code >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (code & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(code));
        }
    }
    return out;
}

// Reads one byte of a pixel of four bytes. Positions outside the bitmap read as 0, which lets draw
// sample past the border and fade to transparent there.
uint8_t channel(const FT_Bitmap& bitmap, int column, int row, int byte) {
    if (column < 0 || row < 0 || column >= static_cast<int>(bitmap.width) || row >= static_cast<int>(bitmap.rows))
        return 0;
    return bitmap.buffer[static_cast<std::ptrdiff_t>(row) * bitmap.pitch + column * 4 + byte];
}
}  // namespace

// Owns the native handles and releases them in reverse order of creation, since the HarfBuzz font
// uses the face and the face belongs to the library. The null checks matter when open gives up
// halfway and drops a partly filled State.
struct ColorFont::State {
    FT_Library library = nullptr;
    FT_Face face = nullptr;
    hb_font_t* font = nullptr;
    ~State() {
        if (font)
            hb_font_destroy(font);
        if (face)
            FT_Done_Face(face);
        if (library)
            FT_Done_FreeType(library);
    }
};

std::shared_ptr<ColorFont> ColorFont::create(const std::string& name, double pointSize) {
    if (name != HOST_EMOJI_FONT)
        return nullptr;
    return open(DEFAULT_FONT, pointSize);
}

std::shared_ptr<ColorFont> ColorFont::open(const std::string& path, double pointSize) {
    auto state = std::make_unique<State>();
    if (FT_Init_FreeType(&state->library) != 0 || FT_New_Face(state->library, path.c_str(), 0, &state->face) != 0)
        return nullptr;
    // Colour fonts hold bitmap strikes: the largest is scaled to the size.
    if (state->face->num_fixed_sizes > 0) {
        int best = 0;
        // The strict comparison keeps the first strike when two have the same height.
        for (int i = 1; i < state->face->num_fixed_sizes; ++i)
            if (state->face->available_sizes[i].y_ppem > state->face->available_sizes[best].y_ppem)
                best = i;
        if (FT_Select_Size(state->face, best) != 0)
            return nullptr;
    } else if (FT_Set_Pixel_Sizes(state->face, 0, static_cast<FT_UInt>(std::lround(pointSize))) != 0) {
        return nullptr;
    }
    // scale() divides by y_ppem, so a face without a usable size is refused here.
    if (!state->face->size || state->face->size->metrics.y_ppem == 0)
        return nullptr;
    // Must come after the size is chosen: HarfBuzz takes its scale from the face's current size
    // when the font is created.
    state->font = hb_ft_font_create(state->face, nullptr);
    return std::shared_ptr<ColorFont>(new ColorFont(std::move(state), pointSize));
}

ColorFont::ColorFont(std::unique_ptr<State> state, double pointSize)
    : state_(std::move(state)), pointSize_(pointSize) {}

ColorFont::~ColorFont() = default;

// Points per strike pixel: a 128-pixel strike at 32 points gives 0.25.
double ColorFont::scale() const { return pointSize_ / state_->face->size->metrics.y_ppem; }

bool ColorFont::showsInOneRun(const std::vector<char32_t>& codePoints) const {
    if (codePoints.empty())
        return false;
    hb_buffer_t* buffer = hb_buffer_create();
    for (std::size_t i = 0; i < codePoints.size(); ++i)
        hb_buffer_add(buffer, codePoints[i], static_cast<unsigned>(i));
    // hb_buffer_add leaves the content type unset, and guessing the segment properties requires it
    // to be Unicode.
    hb_buffer_set_content_type(buffer, HB_BUFFER_CONTENT_TYPE_UNICODE);
    hb_buffer_set_flags(buffer, HB_BUFFER_FLAG_REMOVE_DEFAULT_IGNORABLES);
    hb_buffer_guess_segment_properties(buffer);
    hb_shape(state_->font, buffer, nullptr, 0);
    unsigned count = 0;
    const hb_glyph_info_t* infos = hb_buffer_get_glyph_infos(buffer, &count);
    // A text of nothing but removed ignorable characters may leave no glyphs, which counts as not
    // shown.
    bool shown = count > 0;
    for (unsigned i = 0; i < count && shown; ++i)
        shown = infos[i].codepoint != 0;
    hb_buffer_destroy(buffer);
    return shown;
}

TypesetLine ColorFont::typeset(const std::string& utf8, bool rightToLeft) const {
    const std::u16string text = utf16Of(utf8);
    TypesetLine line;
    line.length = static_cast<long>(text.size());
    hb_buffer_t* buffer = hb_buffer_create();
    hb_buffer_add_utf16(buffer, reinterpret_cast<const uint16_t*>(text.data()), static_cast<int>(text.size()), 0,
                        static_cast<int>(text.size()));
    hb_buffer_set_flags(buffer, HB_BUFFER_FLAG_REMOVE_DEFAULT_IGNORABLES);
    hb_buffer_guess_segment_properties(buffer);
    // Set after the guess, which fills in script and language, so that the caller's direction wins
    // over the guessed one.
    hb_buffer_set_direction(buffer, rightToLeft ? HB_DIRECTION_RTL : HB_DIRECTION_LTR);
    hb_shape(state_->font, buffer, nullptr, 0);
    unsigned count = 0;
    const hb_glyph_info_t* infos = hb_buffer_get_glyph_infos(buffer, &count);
    const hb_glyph_position_t* positions = hb_buffer_get_glyph_positions(buffer, &count);
    // Shaped positions are in 1/64 pixel of the strike. At scale 0.25 an advance of 8192 is 128
    // pixels, or 32 points.
    const double s = scale() / 64.0;
    double pen = 0.0;
    for (unsigned i = 0; i < count; ++i) {
        line.glyphs.push_back(static_cast<uint16_t>(infos[i].codepoint));
        // The offsets move this glyph alone; the pen goes on by the advance, so later glyphs are
        // not shifted by them.
        line.positions.push_back({pen + positions[i].x_offset * s, positions[i].y_offset * s});
        line.advances.push_back({positions[i].x_advance * s, positions[i].y_advance * s});
        // Clusters are UTF-16 indices because the text was added as UTF-16. Glyphs joined from
        // several characters carry the index of the first.
        line.stringIndices.push_back(static_cast<long>(infos[i].cluster));
        pen += positions[i].x_advance * s;
    }
    hb_buffer_destroy(buffer);
    return line;
}

double ColorFont::ascent() const { return state_->face->size->metrics.ascender / 64.0 * scale(); }

// FreeType gives the descender as negative below the baseline, so the sign is turned.
double ColorFont::descent() const { return -state_->face->size->metrics.descender / 64.0 * scale(); }

Rect ColorFont::boundingRect(uint16_t glyph) const {
    if (FT_Load_Glyph(state_->face, glyph, FT_LOAD_COLOR) != 0)
        return {};
    const FT_GlyphSlot slot = state_->face->glyph;
    const double s = scale();
    // bitmap_top is the height of the upper edge above the baseline, so the lower edge is top
    // minus rows. With top 100, 128 rows and scale 0.25, y is -7 and the height 32.
    return {slot->bitmap_left * s, (slot->bitmap_top - static_cast<double>(slot->bitmap.rows)) * s,
            slot->bitmap.width * s, slot->bitmap.rows * s};
}

std::vector<uint8_t> ColorFont::draw(uint16_t glyph, int width, int height, double x, double y) const {
    // Negative sizes count as 0 and give an empty image. The zero fill means that the early
    // returns below hand back a fully transparent picture.
    std::vector<uint8_t> pixels(static_cast<std::size_t>(std::max(width, 0)) * std::max(height, 0) * 4, 0);
    if (pixels.empty() || FT_Load_Glyph(state_->face, glyph, FT_LOAD_COLOR) != 0)
        return pixels;
    const FT_GlyphSlot slot = state_->face->glyph;
    if (slot->format != FT_GLYPH_FORMAT_BITMAP && FT_Render_Glyph(slot, FT_RENDER_MODE_NORMAL) != 0)
        return pixels;
    const FT_Bitmap& bitmap = slot->bitmap;
    // channel() reads four bytes a pixel, so other formats must not get past this point.
    if (bitmap.pixel_mode != FT_PIXEL_MODE_BGRA)
        return pixels;
    const double s = scale();
    for (int row = 0; row < height; ++row) {
        const double gy = (height - row - 0.5) - y;  // pixel centre in the glyph's space
        // Maps the pixel centre back to a strike row, counted downwards. With height 32, y = 0,
        // scale 0.25 and bitmap_top 128, row 0 has gy = 31.5 and v = 1.5, halfway between strike
        // rows 1 and 2.
        const double v = slot->bitmap_top - gy / s - 0.5;
        for (int column = 0; column < width; ++column) {
            const double gx = column + 0.5 - x;
            const double u = gx / s - slot->bitmap_left - 0.5;
            // floor, not a plain cast: -0.5 must become -1 so that the fractions stay between 0
            // and 1 at the left and top borders.
            const int u0 = static_cast<int>(std::floor(u)), v0 = static_cast<int>(std::floor(v));
            const double fu = u - u0, fv = v - v0;
            uint8_t* out = pixels.data() + (static_cast<std::size_t>(row) * width + column) * 4;
            // BGRA in, RGBA out, both premultiplied.
            constexpr int ORDER[4] = {2, 1, 0, 3};
            for (int c = 0; c < 4; ++c) {
                // Blends the four nearest strike pixels with weights that add up to 1. As the
                // channels are premultiplied, transparent neighbours add no colour of their own.
                const double value = (1 - fu) * (1 - fv) * channel(bitmap, u0, v0, ORDER[c]) +
                                     fu * (1 - fv) * channel(bitmap, u0 + 1, v0, ORDER[c]) +
                                     (1 - fu) * fv * channel(bitmap, u0, v0 + 1, ORDER[c]) +
                                     fu * fv * channel(bitmap, u0 + 1, v0 + 1, ORDER[c]);
                out[c] = static_cast<uint8_t>(std::clamp(std::lround(value), 0L, 255L));
            }
        }
    }
    return pixels;
}

}  // namespace Platform::Emoji
