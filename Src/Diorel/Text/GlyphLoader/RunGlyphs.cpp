// Loading the glyphs of one run: shaping (HarfBuzz over the run's face, or the colour
// font's typesetter), each glyph loaded once per request into images or glyph objects, and
// placements, string indices, carets, run properties and line breaks appended.

#include <hb-ft.h>
#include <hb-ot.h>

#include <cmath>
#include <cstdlib>

#include "Src/Common/ExceptionBase.h"
#include "Src/Diorel/Text/GlyphLoader/internal/GlyphLoaderImpl.h"
#include "Src/Diorel/Text/Primitives/BitmapGlyph.h"
#include "Src/Diorel/Text/Primitives/OutlineGlyph.h"
#include "platform/emoji/ColorFont.h"

namespace BV::Diorel::Infrastructure {

namespace {
using Impl = GlyphLoader::GlyphLoaderImpl;
using GlyphPtr = std::shared_ptr<Primitives::Glyph>;

constexpr FT_Int32 LOAD_COLOR = FT_LOAD_COLOR;
// For glyphs that will not be drawn: bitmap glyphs then report their size and bearings without
// their pixels being decoded.
constexpr FT_Int32 LOAD_METRICS_ONLY = FT_LOAD_COLOR | FT_LOAD_BITMAP_METRICS_ONLY;

// FreeType and HarfBuzz positions here count 1/64 pixel. Rounding goes up, not away from zero: 65
// gives 2, but -100 gives -1, so a negative descender loses its fraction before callers take the
// absolute value.
int ceilPixels(FT_Pos value) { return static_cast<int>(std::ceil(static_cast<double>(value) / 64.0)); }

// Marks scripts whose runs get false in the second field of RunProperties; every other script gets
// true.
bool joiningScript(hb_script_t script) {
    switch (script) {
        case HB_SCRIPT_ARABIC:
        case HB_SCRIPT_BENGALI:
        case HB_SCRIPT_DEVANAGARI:
        case HB_SCRIPT_GURMUKHI:
        case HB_SCRIPT_MANDAIC:
        case HB_SCRIPT_MODI:
        case HB_SCRIPT_MONGOLIAN:
        case HB_SCRIPT_NKO:
        case HB_SCRIPT_OGHAM:
        case HB_SCRIPT_PHAGS_PA:
        case HB_SCRIPT_PSALTER_PAHLAVI:
        case HB_SCRIPT_SHARADA:
        case HB_SCRIPT_SYLOTI_NAGRI:
        case HB_SCRIPT_TIRHUTA: return true;
        default: return false;
    }
}

// The answer goes into the third field of RunProperties, so a reader of the runs can tell scripts
// that do not separate words by spaces.
bool writtenWithoutSpaces(hb_script_t script) {
    switch (script) {
        case HB_SCRIPT_AHOM:
        case HB_SCRIPT_BOPOMOFO:
        case HB_SCRIPT_MYANMAR:
        case HB_SCRIPT_NUSHU:
        case HB_SCRIPT_KATAKANA:
        case HB_SCRIPT_KHMER:
        case HB_SCRIPT_TANGUT:
        case HB_SCRIPT_TAI_VIET:
        case HB_SCRIPT_HAN:
        case HB_SCRIPT_HIRAGANA:
        case HB_SCRIPT_TAI_LE:
        case HB_SCRIPT_NEW_TAI_LUE:
        case HB_SCRIPT_TAI_THAM:
        case HB_SCRIPT_LAO:
        case HB_SCRIPT_THAI:
        case HB_SCRIPT_YI: return true;
        default: return false;
    }
}

// Uses a HarfBuzz buffer as the UTF-8 decoder: before shaping, each entry's codepoint is still the
// Unicode character. Malformed bytes come out as HarfBuzz's replacement character instead of
// failing.
std::u32string codePointsOf(const std::string& utf8) {
    HbBufferPtr buffer(hb_buffer_create());
    hb_buffer_add_utf8(buffer.get(), utf8.data(), static_cast<int>(utf8.size()), 0, static_cast<int>(utf8.size()));
    unsigned count = 0;
    const hb_glyph_info_t* infos = hb_buffer_get_glyph_infos(buffer.get(), &count);
    std::u32string out;
    for (unsigned i = 0; i < count; ++i)
        out.push_back(infos[i].codepoint);
    return out;
}

// The colour font's string indices are used as offsets into UTF-16 text, so the run is converted
// before it is cut. Characters above U+FFFF take two units: U+1F600 becomes D83D DE00.
std::u16string utf16Of(const std::u32string& codePoints) {
    std::u16string out;
    for (char32_t c : codePoints) {
        if (c > 0xFFFF) {
            out.push_back(static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(c));
        }
    }
    return out;
}

std::string utf8Of(const std::u16string& units) {
    std::string out;
    for (std::size_t i = 0; i < units.size(); ++i) {
        char32_t c = units[i];
        // A high surrogate followed by a low one is joined, and ++i consumes the second unit: D83D
        // DE00 gives U+1F600, written as F0 9F 98 80. A surrogate left alone, as when a range cuts
        // a pair, becomes U+FFFD, so the output stays valid UTF-8.
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < units.size() && units[i + 1] >= 0xDC00 && units[i + 1] <= 0xDFFF)
            c = 0x10000 + ((c - 0xD800) << 10) + (units[++i] - 0xDC00);
        else if (c >= 0xD800 && c <= 0xDFFF)
            c = 0xFFFD;
        if (c < 0x80) {
            out.push_back(static_cast<char>(c));
        } else if (c < 0x800) {
            out.push_back(static_cast<char>(0xC0 | (c >> 6)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else if (c < 0x10000) {
            out.push_back(static_cast<char>(0xE0 | (c >> 12)));
            out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else {
            out.push_back(static_cast<char>(0xF0 | (c >> 18)));
            out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        }
    }
    return out;
}

// Replaces whatever the face's glyph slot held. An error is thrown, not returned, because a false
// return in this file means that the request must be repeated.
void loadIntoSlot(FT_Face face, uint32_t glyph, FT_Int32 flags) {
    if (const FT_Error error = FT_Load_Glyph(face, glyph, flags); error != 0)
        throw Exception("Glyph failed to load from font with freetype error: " + std::to_string(error));
}

// Called after the run's glyphs are appended, so the key is the index of the glyph that follows
// the breaks: after a first run of 5 glyphs it is 5. Runs without breaks leave no entry.
template <typename T>
void recordLineBreaks(LoadedGlyphInfo<T>& info, const Impl::GlyphRun& run) {
    if (run.lineBreaks > 0)
        info.lineBreakCounts.emplace(static_cast<int>(info.glyphs.size()), run.lineBreaks);
}
}  // namespace

// The table holds weak references, so an object lives only as long as its users. An expired entry
// gives null like a missing one, and the caller then makes a new object and overwrites it.
std::shared_ptr<Primitives::Glyph> Impl::liveGlyphObject(FT_Face face, uint32_t glyphIndex) const {
    const auto ofFace = glyphObjects.find(face);
    if (ofFace == glyphObjects.end())
        return nullptr;
    const auto found = ofFace->second.find(glyphIndex);
    return found == ofFace->second.end() ? nullptr : found->second.lock();
}

// Shapes the run's buffer and appends one glyph id, placement, string index and caret list per
// shaped glyph. The glyph's data is loaded by the loadGlyphData overload for T. False means that
// the request must start over; info is then only partly filled and gets discarded.
template <typename T>
bool Impl::loadRunGlyphs(LoadedGlyphInfo<T>& info, GlyphRun& run, unsigned pointSize, unsigned dpi, unsigned pixelSize,
                         bool render, const OutlineControls& outline, bool sdf) {
    LoadedTypeface& typeface = run.typeface->second;
    FT_Face face = typeface.face;
    // Bitmap faces have metrics of their own sizes, not of the requested one, so they stay out of
    // the line height; fixupFixedSizes fits them in later.
    if (!FT_HAS_FIXED_SIZES(face)) {
        info.maxDescent = std::max(info.maxDescent, std::abs(ceilPixels(face->size->metrics.descender)));
        info.maxAscent = std::max(info.maxAscent, std::abs(ceilPixels(face->size->metrics.ascender)));
    }
    // Made on the typeface's first run and kept with it. Load flags of 0 replace HarfBuzz's
    // default, which turns hinting off, so advances come from glyphs loaded with FreeType's
    // default flags.
    if (!typeface.hbFont) {
        typeface.hbFont.reset(hb_ft_font_create(face, nullptr));
        hb_ft_font_set_load_flags(typeface.hbFont.get(), 0);
    }
    hb_buffer_t* buffer = run.buffer.get();
    // The direction has to be in the buffer before shaping, since it decides the order of the
    // glyphs. Values other than 0 and 1 set nothing here.
    if (run.direction == 0)
        hb_buffer_set_direction(buffer, HB_DIRECTION_LTR);
    else if (run.direction == 1)
        hb_buffer_set_direction(buffer, HB_DIRECTION_RTL);
    fillProperties(buffer);
    // Shaping works in place: from here on codepoint is a glyph index and no longer a character,
    // while cluster still leads back to the text. A run's buffer can therefore be shaped only
    // once.
    hb_shape(typeface.hbFont.get(), buffer, nullptr, 0);

    const hb_script_t script = hb_buffer_get_script(buffer);
    // The key is the index of the run's first glyph, so this must come before the glyphs are
    // appended.
    info.runs.emplace(static_cast<int>(info.glyphs.size()),
                      RunProperties{run.direction, !joiningScript(script), writtenWithoutSpaces(script)});
    unsigned count = 0;
    const hb_glyph_info_t* infos = hb_buffer_get_glyph_infos(buffer, &count);
    const hb_glyph_position_t* positions = hb_buffer_get_glyph_positions(buffer, &count);
    const hb_direction_t direction = hb_buffer_get_direction(buffer);
    for (unsigned i = 0; i < count; ++i) {
        // Glyph indices are only unique within a face, so the face is part of the id; index 5 of
        // two fallback faces gives two entries.
        const GlyphId id{infos[i].codepoint, face};
        const std::string chars = getOriginalChars(run.text, buffer, static_cast<int>(i), run.start);
        // Data is loaded at the first appearance of a glyph in the request; later appearances add
        // only a placement.
        if (!info.glyphData.count(id) && !loadGlyphData(info, run, id, chars, infos[i], positions[i], pointSize, dpi,
                                                        pixelSize, render, outline, sdf))
            return false;
        info.glyphs.push_back(id);
        GlyphPosition position;
        position.offset = glm::vec2(static_cast<float>(ceilPixels(positions[i].x_offset)),
                                    static_cast<float>(ceilPixels(positions[i].y_offset)));
        position.advance = ceilPixels(positions[i].x_advance);
        // A space from a colour face is as wide as a picture, so it is narrowed to a fifth: an
        // advance of 64 becomes 12, truncated from 12.8.
        if (chars == " " && FT_HAS_COLOR(face))
            position.advance = static_cast<int>(position.advance / 5.0);
        info.positions.push_back(position);
        // Translates the glyph's cluster into an index in the request's text. The at call throws
        // if the cluster has no entry.
        info.stringIndices.push_back(static_cast<int>(run.charIndices.at(infos[i].cluster)));
        // Room for ten caret positions inside a ligature. A glyph without carets adds an empty
        // list, which keeps one entry per glyph of this run. The values are stored as HarfBuzz
        // gives them, without the rounding to pixels done for placements.
        hb_position_t carets[10];
        unsigned caretCount = 10;
        hb_ot_layout_get_ligature_carets(typeface.hbFont.get(), direction, infos[i].codepoint, 0, &caretCount, carets);
        info.caretSubpositions.emplace_back(carets, carets + std::min(caretCount, 10u));
    }
    recordLineBreaks(info, run);
    return true;
}

// The counterpart of loadRunGlyphs for a colour font, whose own typesetter replaces HarfBuzz. It
// yields glyphs, absolute positions, advances and UTF-16 string indices, which are turned here
// into the same kinds of entries.
template <typename T>
bool Impl::loadRunGlyphsFromCTFont(LoadedGlyphInfo<T>& info, GlyphRun& run, bool render) {
    const Platform::Emoji::ColorFont& font = *run.typeface->second.ctFont;
    const Platform::Emoji::TypesetLine line = font.typeset(run.text, run.direction == 1);
    if (line.glyphs.empty())
        return true;
    const double ascent = font.ascent();
    const double descent = font.descent();
    info.runs.emplace(static_cast<int>(info.glyphs.size()), RunProperties{run.direction, true, false});
    const std::u16string units = utf16Of(codePointsOf(run.text));
    // Sum of the advances so far. The typesetter's positions count from the start of the line, so
    // subtracting it leaves the glyph's shift from the pen: with an advance of 20 before it, a
    // glyph at x = 22 is shifted by 2.
    double penX = 0.0;
    for (std::size_t i = 0; i < line.glyphs.size(); ++i) {
        long s = line.stringIndices[i];
        // A glyph's characters reach from its string index to that of the next glyph, and for the
        // last glyph to the line's end. Indices can fall from one glyph to the next, so the ends
        // are put in order; otherwise the length to - from would wrap around.
        long t = i + 1 < line.glyphs.size() ? line.stringIndices[i + 1] : line.length;
        if (t < s)
            std::swap(s, t);
        // substr throws when its start lies beyond the text, so both ends are kept within the
        // converted units.
        const auto from = static_cast<std::size_t>(std::clamp<long>(s, 0, static_cast<long>(units.size())));
        const auto to = static_cast<std::size_t>(std::clamp<long>(t, 0, static_cast<long>(units.size())));
        const std::string chars = utf8Of(units.substr(from, to - from));
        const uint16_t glyph = line.glyphs[i];
        const Platform::Emoji::Rect bounds = font.boundingRect(glyph);
        const glm::vec2 offset(static_cast<float>(line.positions[i].x - penX + bounds.x),
                               static_cast<float>(ascent - line.positions[i].y + bounds.y));
        penX += line.advances[i].x;
        const GlyphId id{glyph, &font};
        if (!info.glyphData.count(id) &&
            !loadGlyphDataFromCTFont(info, run, id, chars, glyph, bounds, offset, ascent, descent, render))
            return false;
        info.glyphs.push_back(id);
        // The placement's offset is left at its default here, since the shift was handed to the
        // glyph's data above.
        GlyphPosition position;
        position.advance =
            chars == " " ? static_cast<int>(line.advances[i].x * 0.25) : static_cast<int>(line.advances[i].x);
        info.positions.push_back(position);
        info.stringIndices.push_back(run.start + static_cast<int>(s));
    }
    recordLineBreaks(info, run);
    return true;
}

// Fills the main image and, if asked for, the outline image of one glyph, taking each from the
// cache where possible. FreeType is called only if something is missing. Returns false, with
// nothing added to info, when an image could not be placed and the request must be repeated.
bool Impl::loadGlyphData(LoadedGlyphInfo<GlyphTextures>& info, const GlyphRun& run, const GlyphId& id,
                         const std::string& chars, const hb_glyph_info_t& glyph, const hb_glyph_position_t& position,
                         unsigned pointSize, unsigned dpi, unsigned pixelSize, bool render,
                         const OutlineControls& outline, bool sdf) {
    FT_Face face = run.typeface->second.face;
    // A single byte up to 0x20 is a space or control character with nothing to draw, so only its
    // metrics are loaded. The cast matters: a byte from 0x80 up would be negative where char is
    // signed.
    const bool renderable = chars.size() > 1 || (chars.size() == 1 && static_cast<unsigned char>(chars[0]) > 0x20);
    render = renderable && render;
    GlyphTextures textures;
    textures.chars = chars;
    textures.ascender = std::abs(ceilPixels(face->size->metrics.ascender));
    textures.descender = std::abs(ceilPixels(face->size->metrics.descender));
    // The main image's key leaves the outline at its default, so requests that differ only in
    // their outline share that image. The render flag is part of the key, so an entry with metrics
    // only is not taken for a drawn one.
    const GlyphTextureKey mainKey{render, glyph.codepoint, pointSize, dpi, pixelSize, face, OutlineControls{}};
    GlyphTextureKey outlineKey = mainKey;
    outlineKey.outline = outline;
    const bool wantOutline = outline.mode != 0 && outline.size > 0.0f && render;

    bool needMain = true;
    if (auto cached = glyphTextureCache.find(mainKey); cached != glyphTextureCache.end()) {
        textures.main = cached->second;
        needMain = false;
    }
    bool fromField = false;
    bool stroke = false;
    // An outline comes from the cache, from the main image's distance field or from a stroke of
    // its own. The field serves only sizes below 1/7, about 0.143: with sdf on, 0.1 uses the field
    // and 0.2 is stroked.
    if (wantOutline) {
        if (auto cached = glyphTextureCache.find(outlineKey); cached != glyphTextureCache.end())
            textures.outline = cached->second;
        else if (sdf && outline.size < 1.0f / 7.0f)
            fromField = true;
        else
            stroke = true;
    }
    // One load of the slot serves both steps, so no other glyph of this face may be loaded between
    // them. A glyph that is a bitmap cannot be stroked and gets no outline image.
    if (stroke || needMain) {
        loadIntoSlot(face, glyph.codepoint, render ? LOAD_COLOR : LOAD_METRICS_ONLY);
        if (stroke && face->glyph->format == FT_GLYPH_FORMAT_OUTLINE &&
            !loadOutline(textures, run, outlineKey, position, outline, sdf))
            return false;
        if (needMain && !loadMain(textures, run, mainKey, position, render, sdf))
            return false;
    }
    // Has to follow the loading of the main image, because the outline reuses that image and
    // differs only by the distance at which the field is cut.
    if (fromField) {
        textures.outline = textures.main;
        textures.outlineDistance = getOutlinePixelSize(outline, face) / 30.0f;
    }
    // Lets the line grow for scalable glyphs that reach beyond the face's metrics. The part below
    // the baseline is the region's height without the part above it and both margins: height 60,
    // offset 40 and margin 4 give 60 - 48 = 12. Fixed-size glyphs wait for fixupFixedSizes.
    if (!textures.main.fixedSize) {
        info.maxAscent = std::max(info.maxAscent, static_cast<int>(textures.main.offset.y));
        if (textures.main.texture)
            info.maxDescent =
                std::max(info.maxDescent, textures.main.texture->region.height -
                                              static_cast<int>(textures.main.offset.y + 2.0f * textures.main.margin.y));
    }
    info.glyphData.emplace(id, std::move(textures));
    return true;
}

// Makes or reuses a glyph object instead of filling image records. A live object is taken as it
// is, including the characters it was first made with. Otherwise the slot's format decides between
// a bitmap glyph on an atlas image and an outline glyph.
bool Impl::loadGlyphData(LoadedGlyphInfo<GlyphPtr>& info, const GlyphRun& run, const GlyphId& id,
                         const std::string& chars, const hb_glyph_info_t& glyph, const hb_glyph_position_t& position,
                         unsigned pointSize, unsigned dpi, unsigned pixelSize, bool render, const OutlineControls&,
                         bool sdf) {
    FT_Face face = run.typeface->second.face;
    GlyphPtr object = liveGlyphObject(face, glyph.codepoint);
    if (!object) {
        loadIntoSlot(face, glyph.codepoint, FT_LOAD_DEFAULT);
        FT_GlyphSlot slot = face->glyph;
        const auto index = static_cast<int32_t>(glyph.codepoint);
        if (slot->format == FT_GLYPH_FORMAT_BITMAP) {
            const GlyphTextureKey key{true, glyph.codepoint, pointSize, dpi, pixelSize, face, OutlineControls{}};
            GlyphTextures textures;
            textures.chars = chars;
            // A cached entry is of use only if it has a texture, as the bitmap glyph is built on
            // it; otherwise the image is loaded and packed now.
            if (auto cached = glyphTextureCache.find(key); cached != glyphTextureCache.end() && cached->second.texture)
                textures.main = cached->second;
            else if (!loadMain(textures, run, key, position, render, sdf))
                return false;
            object = std::make_shared<Primitives::BitmapGlyph>(scene, chars, index, textures.main.texture,
                                                               textures.main.offset,
                                                               std::abs(ceilPixels(face->size->metrics.ascender)),
                                                               std::abs(ceilPixels(face->size->metrics.descender)));
        } else if (slot->format == FT_GLYPH_FORMAT_OUTLINE) {
            object = std::make_shared<Primitives::OutlineGlyph>(chars, index, slot);
        } else {
            throw Exception("Trying to load glyph of unkown type");
        }
        // Registered so that later requests, and loadGlyphs for a single font, find the same
        // object while it is in use.
        glyphObjects[face][glyph.codepoint] = object;
    }
    info.glyphData.emplace(id, std::move(object));
    return true;
}

// The sizes in the key are 0 because a colour font's glyphs do not depend on the requested size;
// they are scaled afterwards. A failed packing returns false before anything is added to info.
bool Impl::loadGlyphDataFromCTFont(LoadedGlyphInfo<GlyphTextures>& info, const GlyphRun& run, const GlyphId& id,
                                   const std::string& chars, uint16_t glyph, const Platform::Emoji::Rect& bounds,
                                   glm::vec2 offset, double ascent, double descent, bool render) {
    GlyphTextures textures;
    textures.chars = chars;
    textures.ascender = static_cast<int>(ascent);
    textures.descender = static_cast<int>(descent);
    const GlyphTextureKey key{render, glyph, 0, 0, 0, run.typeface->second.face, OutlineControls{}};
    if (auto cached = glyphTextureCache.find(key); cached != glyphTextureCache.end()) {
        textures.main = cached->second;
    } else if (render) {
        bool packed = true;
        textures.main = addToCacheFromCTFont(run, key, glyph, offset, bounds, packed);
        if (!packed)
            return false;
    } else {
        // Without rendering, an entry with offset and size but no texture is cached. It is marked
        // as fixed size so that fixupFixedSizes scales it like a drawn colour glyph.
        GlyphTexture entry;
        entry.offset = offset;
        entry.size = {static_cast<int>(bounds.width), static_cast<int>(bounds.height)};
        entry.fixedSize = true;
        textures.main = remember(key, entry);
    }
    info.glyphData.emplace(id, std::move(textures));
    return true;
}

// Runs the image version on a temporary record and wraps the image in a bitmap glyph. These
// objects are not entered in glyphObjects, so each request makes its own, while the image itself
// can come from the cache.
bool Impl::loadGlyphDataFromCTFont(LoadedGlyphInfo<GlyphPtr>& info, const GlyphRun& run, const GlyphId& id,
                                   const std::string& chars, uint16_t glyph, const Platform::Emoji::Rect& bounds,
                                   glm::vec2 offset, double ascent, double descent, bool render) {
    LoadedGlyphInfo<GlyphTextures> images;
    if (!loadGlyphDataFromCTFont(images, run, id, chars, glyph, bounds, offset, ascent, descent, render))
        return false;
    const GlyphTexture& main = images.glyphData.at(id).main;
    info.glyphData.emplace(
        id, std::make_shared<Primitives::BitmapGlyph>(scene, chars, glyph, main.texture, main.offset,
                                                      static_cast<int>(ascent), static_cast<int>(descent)));
    return true;
}

// loadGlyphsInto calls these templates from another source file, so both element types must be
// instantiated here, where the bodies are, or linking fails.
template bool Impl::loadRunGlyphs(LoadedGlyphInfo<GlyphTextures>&, GlyphRun&, unsigned, unsigned, unsigned, bool,
                                  const OutlineControls&, bool);
template bool Impl::loadRunGlyphs(LoadedGlyphInfo<GlyphPtr>&, GlyphRun&, unsigned, unsigned, unsigned, bool,
                                  const OutlineControls&, bool);
template bool Impl::loadRunGlyphsFromCTFont(LoadedGlyphInfo<GlyphTextures>&, GlyphRun&, bool);
template bool Impl::loadRunGlyphsFromCTFont(LoadedGlyphInfo<GlyphPtr>&, GlyphRun&, bool);

}  // namespace BV::Diorel::Infrastructure
