// Glyph images: coverage, stroked outlines and distance fields of FreeType glyphs, colour
// glyphs of the emoji font, packed into the grey and colour atlas pools and cached by key so
// that every text of the scene shares one image per glyph and size.

#include <ft2build.h>
#include FT_BITMAP_H
#include FT_GLYPH_H
#include FT_STROKER_H

#include <cmath>

#include "Src/Diorel/Text/GlyphLoader/internal/GlyphLoaderImpl.h"
#include "platform/emoji/ColorFont.h"

namespace BV::Diorel::Infrastructure {

namespace {
using Impl = GlyphLoader::GlyphLoaderImpl;
constexpr int FIELD_RADIUS = 15;
// As wide as the radius, so the field can fall to 0 within the padding: its outermost pixels lie
// at least 15 pixels from the bitmap.
constexpr int FIELD_MARGIN = 15;

void combine(std::size_t& seed, std::size_t h) { seed ^= h + 0x9e3779b9 + (seed << 6) + (seed >> 2); }

// The bitmap as tightly packed bytes, one a pixel (coverage) or four (BGRA): FreeType's rows
// may be padded, and bitmap strikes come in 1, 2 or 4 bits a pixel.
struct TightBitmap {
    // Its buffer points either into bytes or at the source's own pixels, so this struct and the
    // source must both outlive its use. Copying the struct would leave the copy pointing into the
    // first one's bytes.
    FT_Bitmap bitmap{};
    std::vector<uint8_t> bytes;
};
TightBitmap tightBitmap(FT_Library library, const FT_Bitmap& source) {
    TightBitmap out;
    out.bitmap = source;
    const bool colour = source.pixel_mode == FT_PIXEL_MODE_BGRA;
    const unsigned bytesPerPixel = colour ? 4 : 1;
    // Already tight rows are borrowed without a copy. A negative pitch fails this test and goes
    // through the copy below, which puts the rows in top-down order.
    if ((source.pixel_mode == FT_PIXEL_MODE_GRAY || colour) &&
        source.pitch == static_cast<int>(source.width * bytesPerPixel))
        return out;
    FT_Bitmap converted;
    FT_Bitmap_Init(&converted);
    const FT_Bitmap* rows = &source;
    int levels = 256;
    if (!colour && source.pixel_mode != FT_PIXEL_MODE_GRAY) {
        if (FT_Bitmap_Convert(library, &source, &converted, 1) != 0) {
            FT_Bitmap_Done(library, &converted);
            // A failed conversion is reported as an empty image of size 0 by 0.
            out.bitmap.width = out.bitmap.rows = 0;
            return out;
        }
        rows = &converted;
        // Converted strikes hold values from 0 to levels - 1, not 0 to 255, and are stretched in
        // the copy loop. With 4 levels, a value of 2 becomes 2 * 255 / 3 = 170.
        levels = converted.num_grays > 1 ? converted.num_grays : 2;
    }
    const std::size_t rowBytes = static_cast<std::size_t>(rows->width) * bytesPerPixel;
    out.bytes.resize(rowBytes * rows->rows);
    for (unsigned y = 0; y < rows->rows; ++y) {
        // With a negative pitch the top row is stored last: for 3 rows and a pitch of -8, row 0 is
        // read from byte 16.
        const uint8_t* from = rows->pitch >= 0
                                  ? rows->buffer + static_cast<std::ptrdiff_t>(y) * rows->pitch
                                  : rows->buffer + static_cast<std::ptrdiff_t>(rows->rows - 1 - y) * -rows->pitch;
        for (std::size_t x = 0; x < rowBytes; ++x)
            out.bytes[y * rowBytes + x] = levels == 256 ? from[x] : static_cast<uint8_t>(from[x] * 255 / (levels - 1));
    }
    // Only after the copy, since rows may point at converted. If nothing was converted, it is
    // still in its initialised state and there is nothing to free.
    FT_Bitmap_Done(library, &converted);
    out.bitmap.buffer = out.bytes.data();
    out.bitmap.pitch = static_cast<int>(rowBytes);
    out.bitmap.pixel_mode = colour ? FT_PIXEL_MODE_BGRA : FT_PIXEL_MODE_GRAY;
    out.bitmap.num_grays = 256;
    return out;
}
}  // namespace

bool Impl::GlyphTextureKey::operator==(const GlyphTextureKey& other) const {
    return render == other.render && glyphIndex == other.glyphIndex && pointSize == other.pointSize &&
           dpi == other.dpi && pixelSize == other.pixelSize && face == other.face &&
           outline.mode == other.outline.mode && std::fabs(outline.size - other.outline.size) < 1e-6f;
}

// Covers every field that operator== compares except outline.size. Sizes are equal within a
// tolerance, so two equal keys could hold slightly different floats, and hashing those would send
// them to different buckets.
std::size_t Impl::GlyphTextureKeyHash::operator()(const GlyphTextureKey& key) const {
    std::size_t seed = 0;
    combine(seed, std::hash<uint32_t>()(key.glyphIndex));
    combine(seed, std::hash<bool>()(key.render));
    combine(seed, std::hash<uint32_t>()(key.pointSize));
    combine(seed, std::hash<uint32_t>()(key.dpi));
    combine(seed, std::hash<uint32_t>()(key.pixelSize));
    combine(seed, std::hash<const void*>()(key.face));
    combine(seed, std::hash<uint32_t>()(key.outline.mode));
    return seed;
}

// In the body, page is the shared pointer passed in, not the weak member of the same name. The
// batch is bound to this one page and does not keep it alive.
Impl::AtlasBatch::AtlasBatch(const std::shared_ptr<TexturePacker>& page) : page(page) { page->uploadsDeferred = true; }

Impl::AtlasBatch::~AtlasBatch() {
    if (auto live = page.lock())
        live->commitBatch();
}

float Impl::getOutlinePixelSize(const OutlineControls& controls, FT_Face face) const {
    if (controls.mode == 2)
        return static_cast<float>(face->size->metrics.x_ppem) * controls.size;
    if (controls.mode == 1)
        return controls.size;
    return 1.0f;
}

GlyphTexture Impl::remember(const GlyphTextureKey& key, const GlyphTexture& entry) {
    // emplace leaves an existing entry in place, so for a key already cached the caller gets the
    // earlier entry back, not the one passed in.
    return glyphTextureCache.emplace(key, entry).first->second;
}

// Works on the glyph currently loaded in the face's slot, so the caller must load it first.
// Without render, only size and offset are cached and the entry has no texture. Returns false only
// when the pool has just moved to a new page, which means the same request can be tried again.
bool Impl::loadMain(GlyphTextures& textures, const GlyphRun& run, const GlyphTextureKey& key,
                    const hb_glyph_position_t&, bool render, bool sdf) {
    FT_Face face = run.typeface->second.face;
    FT_GlyphSlot slot = face->glyph;
    if (render && slot->format != FT_GLYPH_FORMAT_BITMAP)
        FT_Render_Glyph(slot, FT_RENDER_MODE_NORMAL);
    // Read after rendering, because FT_Render_Glyph may set the slot's bitmap position anew.
    const glm::vec2 offset(static_cast<float>(slot->bitmap_left), static_cast<float>(slot->bitmap_top));
    const bool fixed = FT_HAS_FIXED_SIZES(face);
    if (!render) {
        GlyphTexture entry;
        entry.offset = offset;
        entry.size = {static_cast<int>(slot->bitmap.width), static_cast<int>(slot->bitmap.rows)};
        entry.fixedSize = fixed;
        // The cast matters where char is signed: a UTF-8 lead byte such as 0xC3 would be negative
        // there and pass for a control character.
        if (textures.chars.size() == 1 && static_cast<unsigned char>(textures.chars[0]) <= 0x20)
            entry.size = {0, 0};
        textures.main = remember(key, entry);
        return true;
    }
    TightBitmap tight = tightBitmap(freeTypeLibrary, slot->bitmap);
    const FT_Bitmap& bitmap = tight.bitmap;
    bool packed = true;
    // An empty bitmap (a space) has no field either: it keeps the size (0, 0) that
    // tells the layout it is whitespace.
    if (sdf && bitmap.pixel_mode != FT_PIXEL_MODE_BGRA && bitmap.width > 0 && bitmap.rows > 0) {
        // addToCache wants writable pixels because it reorders colour ones. Here the bitmap is not
        // BGRA, so the field is only read.
        auto& field = const_cast<std::vector<uint8_t>&>(GenerateSDF(bitmap, FIELD_RADIUS, FIELD_MARGIN));
        textures.main = addToCache(key, fixed, offset, bitmap, packed, field.data(), FIELD_MARGIN);
    } else {
        textures.main = addToCache(key, fixed, offset, bitmap, packed, bitmap.buffer, 0);
    }
    return packed;
}

// Strokes a copy of the slot's glyph and packs its outer border. The slot must still hold the
// vector outline: a glyph already rendered to a bitmap cannot be stroked and would pass through
// unchanged. If FreeType yields no usable bitmap, textures.outline stays as it was and the result
// is true.
bool Impl::loadOutline(GlyphTextures& textures, const GlyphRun& run, const GlyphTextureKey& key,
                       const hb_glyph_position_t&, const OutlineControls& outline, bool sdf) {
    FT_Face face = run.typeface->second.face;
    const float px = getOutlinePixelSize(outline, face);
    bool packed = true;
    FT_Stroker stroker = nullptr;
    FT_Glyph glyph = nullptr;
    if (FT_Stroker_New(freeTypeLibrary, &stroker) == 0) {
        // The stroker takes its radius in 1/64 pixel. The width is first rounded to whole pixels:
        // 1.6 becomes 2, passed as 128.
        FT_Stroker_Set(stroker, static_cast<FT_Fixed>(std::roundf(px) * 64.0f), FT_STROKER_LINECAP_ROUND,
                       FT_STROKER_LINEJOIN_ROUND, 0);
        if (FT_Get_Glyph(face->glyph, &glyph) == 0) {
            // This call and the next replace glyph and free the one before when they succeed. When
            // they fail, the old glyph stays, so the single FT_Done_Glyph below suits both cases.
            FT_Glyph_StrokeBorder(&glyph, stroker, false, true);
            FT_Glyph_To_Bitmap(&glyph, FT_RENDER_MODE_NORMAL, nullptr, true);
            if (glyph && glyph->format == FT_GLYPH_FORMAT_BITMAP) {
                auto* bitmapGlyph = reinterpret_cast<FT_BitmapGlyph>(glyph);
                TightBitmap tight = tightBitmap(freeTypeLibrary, bitmapGlyph->bitmap);
                const FT_Bitmap& bitmap = tight.bitmap;
                if (bitmap.width != 0 && bitmap.rows != 0) {
                    const glm::vec2 offset(static_cast<float>(bitmapGlyph->left), static_cast<float>(bitmapGlyph->top));
                    const bool fixed = FT_HAS_FIXED_SIZES(face);
                    if (sdf) {
                        auto& field =
                            const_cast<std::vector<uint8_t>&>(GenerateSDF(bitmap, FIELD_RADIUS, FIELD_MARGIN));
                        textures.outline = addToCache(key, fixed, offset, bitmap, packed, field.data(), FIELD_MARGIN);
                    } else {
                        textures.outline = addToCache(key, fixed, offset, bitmap, packed, bitmap.buffer, 0);
                    }
                }
            }
        }
    }
    // Released only after packing, since the tight bitmap may borrow this glyph's pixels.
    if (glyph)
        FT_Done_Glyph(glyph);
    if (stroker)
        FT_Stroker_Done(stroker);
    return packed;
}

GlyphTexture Impl::addToCache(const GlyphTextureKey& key, bool fixedSize, glm::vec2 offset, const FT_Bitmap& bitmap,
                              bool& packed, void* pixels, int margin) {
    GlyphTexture entry;
    entry.offset = offset;
    entry.margin = glm::vec2(static_cast<float>(margin));
    // The size includes the margin on both sides, matching GenerateSDF: a 10 by 12 bitmap with
    // margin 15 becomes 40 by 42. The offset still refers to the bitmap without its margin, which
    // is why the margin is stored separately.
    entry.size = {static_cast<int>(bitmap.width) + 2 * margin, static_cast<int>(bitmap.rows) + 2 * margin};
    entry.isColor = bitmap.pixel_mode == FT_PIXEL_MODE_BGRA;
    entry.fixedSize = fixedSize;
    // An empty glyph is cached without a texture and counts as packed, so it takes no atlas space.
    if (entry.size.width == 0 && entry.size.height == 0) {
        packed = true;
        return remember(key, entry);
    }
    if (entry.isColor) {
        auto* bytes = static_cast<uint8_t*>(pixels);
        const std::size_t count = static_cast<std::size_t>(entry.size.width) * entry.size.height;
        // Turns BGRA into RGBA in place. When tightBitmap borrowed the pixels, this changes
        // FreeType's own bitmap, so running it twice on the same pixels would undo it.
        for (std::size_t i = 0; i < count; ++i)
            std::swap(bytes[4 * i], bytes[4 * i + 2]);
    }
    entry.texture = packIntoPool(entry.isColor ? colorPool : greyPool, entry.size, pixels, packed);
    if (!entry.texture)
        entry.size = {0, 0};
    // A glyph that did not fit is not remembered: a later request may find room.
    if (!packed || !entry.texture)
        return entry;
    return remember(key, entry);
}

// Caches a size and offset alone, with no texture and nothing packed.
GlyphTexture Impl::addToCache(const GlyphTextureKey& key, bool fixedSize, glm::vec2 offset, Size<int> size) {
    GlyphTexture entry;
    entry.offset = offset;
    entry.size = size;
    entry.fixedSize = fixedSize;
    return remember(key, entry);
}

GlyphTexture Impl::addToCacheFromCTFont(const GlyphRun& run, const GlyphTextureKey& key, uint16_t glyph,
                                        glm::vec2 offset, const Platform::Emoji::Rect& bounds, bool& packed) {
    const int w = static_cast<int>(bounds.width);
    const int h = static_cast<int>(bounds.height);
    GlyphTexture entry;
    entry.offset = offset;
    entry.size = {w, h};
    entry.isColor = true;
    entry.fixedSize = true;
    // The product catches a zero side or one negative side. Two negative sides multiply to a
    // positive number, as -2 * -3 = 6, hence the extra test on w.
    if (static_cast<int64_t>(w) * h <= 0 || w < 0) {
        packed = true;
        return remember(key, entry);
    }
    // The negated origin shifts the glyph's box to the corner of the canvas: a box starting at x =
    // -2 is moved by 2. These pixels are packed as drawn, without the channel swap of addToCache.
    const std::vector<uint8_t> pixels = run.typeface->second.ctFont->draw(glyph, w, h, -bounds.x, -bounds.y);
    entry.texture = packIntoPool(colorPool, entry.size, pixels.data(), packed);
    if (!entry.texture)
        entry.size = {0, 0};
    if (!packed || !entry.texture)
        return entry;
    return remember(key, entry);
}

// Tries the current page, then the same page after dropping its cache entries, then moves on to
// the next page. There are three outcomes: a texture with packed true; no texture with packed
// false, meaning a fresh page is ready for another try; no texture with packed true, meaning no
// page sizes are left.
std::shared_ptr<TexturePacker::PackedTextureRef> Impl::packIntoPool(GlyphAtlasPool& pool, Size<int> size,
                                                                    const void* pixels, bool& packed) {
    packed = true;
    // The first page is made on first use, so a batch begun earlier can only be attached to it
    // here.
    if (!pool.page) {
        const Size<int> first = pool.pageSizes.at(0);
        pool.page = std::make_shared<TexturePacker>(glm::uvec2(first.width, first.height), pool.format, 1, true);
        if (pool.batching)
            pool.batch = std::make_unique<AtlasBatch>(pool.page);
    }
    const glm::ivec2 extent(size.width, size.height);
    auto texture = pool.page->addTexture(extent, pixels);
    if (!texture) {
        const TexturePacker* page = pool.page.get();
        // Drops only the entries that lie on this page; textureless ones and those of other pages
        // stay. A region also held outside the cache lives on, as it is shared. erase hands back
        // the next iterator, since the erased one can't be advanced.
        for (auto it = glyphTextureCache.begin(); it != glyphTextureCache.end();) {
            const auto& region = it->second.texture;
            if (region && region->packer.lock().get() == page)
                it = glyphTextureCache.erase(it);
            else
                ++it;
        }
        texture = pool.page->addTexture(extent, pixels);
        if (!texture)
            packed = advancePage(pool);
    }
    return texture;
}

// Returns the value for packed. With three page sizes, going from index 1 to 2 makes a page and
// returns false; going from 2 to 3 finds none, keeps the current page and returns true, which
// tells the caller not to retry.
bool Impl::advancePage(GlyphAtlasPool& pool) {
    ++pool.pageIndex;
    if (pool.pageIndex >= static_cast<int>(pool.pageSizes.size()))
        return true;
    const Size<int> next = pool.pageSizes[static_cast<std::size_t>(pool.pageIndex)];
    pool.page = std::make_shared<TexturePacker>(glm::uvec2(next.width, next.height), pool.format, 1, true);
    // A batch belongs to a single page, so the new page needs its own while batching is on.
    if (pool.batching)
        pool.batch = std::make_unique<AtlasBatch>(pool.page);
    return false;
}

void Impl::beginBatch(GlyphAtlasPool& pool) {
    // Set even when there is no page yet: packIntoPool and advancePage read it to open a batch on
    // pages they create.
    pool.batching = true;
    if (pool.page)
        pool.batch = std::make_unique<AtlasBatch>(pool.page);
}

void Impl::endBatch(GlyphAtlasPool& pool) {
    pool.batching = false;
    // Destroying the batch is what commits the page's deferred uploads, provided the page still
    // exists.
    pool.batch.reset();
}

}  // namespace BV::Diorel::Infrastructure
