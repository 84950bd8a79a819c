// The glyph loader's requests: the driver that sizes a request, splits it into runs, loads
// every run with both atlas pools batching and repeats it when the colour pool moved to a
// larger page; the fix-up of fixed-size glyphs; outline glyphs of one font; and the
// loader's life.

#include <ft2build.h>
#include FT_MODULE_H
#include FT_SYSTEM_H

#include <cmath>
#include <cstdlib>

#include "Src/Common/ExceptionBase.h"
#include "Src/Diorel/Text/GlyphLoader/internal/GlyphLoaderImpl.h"
#include "Src/Diorel/Infrastructure/LocalizationSystem.h"
#include "Src/Diorel/Text/Primitives/BitmapGlyph.h"
#include "Src/Diorel/Text/Primitives/Font.h"
#include "Src/Diorel/Text/Primitives/OutlineGlyph.h"
#include "Src/Diorel/Core/ISceneServices.h"

namespace BV::Diorel::Infrastructure {

namespace {
using Impl = GlyphLoader::GlyphLoaderImpl;
using GlyphPtr = std::shared_ptr<Primitives::Glyph>;

// Pixel size at which every distance-field request is loaded. Since it replaces the caller's size,
// requests for 20 and 60 pixels look up the same glyph images.
constexpr unsigned FIELD_PIXEL_SIZE = 128;

// The loader's library is reference counted (FT_New_Library) so that glyph objects, which
// keep outline copies in its memory, can outlive the loader; its memory manager is this
// stateless one, never freed.
void* allocateBlock(FT_Memory, long size) { return std::malloc(static_cast<std::size_t>(size)); }
void freeBlock(FT_Memory, void* block) { std::free(block); }
void* reallocateBlock(FT_Memory, long, long size, void* block) {
    return std::realloc(block, static_cast<std::size_t>(size));
}
// The fields are FreeType's user pointer, allocate, free and reallocate, in that order. The user
// pointer is null because the three functions ignore the memory record they are given.
FT_MemoryRec_ LIBRARY_MEMORY{nullptr, &allocateBlock, &freeBlock, &reallocateBlock};

template <typename T>
void emptyResult(LoadedGlyphInfo<T>& info, const std::string& text) {
    info.glyphData.max_load_factor(1.0f);
    info.lineBreakCounts.max_load_factor(1.0f);
    info.runs.max_load_factor(1.0f);
    info.text = text;
}
}  // namespace

// The grey pool has a single page size while the colour pool has three to step through, so a
// request can be repeated on a larger colour page. If the library cannot be made, its pointer
// stays null, which the destructor checks.
Impl::GlyphLoaderImpl(Scene* owner) : scene(owner) {
    glyphObjects.max_load_factor(1.0f);
    loadedTypefaces.max_load_factor(1.0f);
    greyPool.pageSizes = {{2048, 2048}};
    greyPool.format = TexturePacker::Format::R8;
    colorPool.pageSizes = {{512, 512}, {1024, 1024}, {2048, 2048}};
    colorPool.format = TexturePacker::Format::RGBA8;
    if (FT_New_Library(&LIBRARY_MEMORY, &freeTypeLibrary) != 0) {
        freeTypeLibrary = nullptr;
        return;
    }
    // A library made with FT_New_Library starts without modules, so no font format could be opened
    // until the default drivers and renderers are added.
    FT_Add_Default_Modules(freeTypeLibrary);
    FT_Set_Default_Properties(freeTypeLibrary);
}

// The order matters: atlas pages and typefaces go first, and the library last, because the faces
// belong to it. FT_Done_Library gives up only the loader's reference; the library lives on while
// others hold one.
Impl::~GlyphLoaderImpl() {
    greyPool.page.reset();
    colorPool.page.reset();
    loadedTypefaces.clear();
    // Fonts that still hold size objects on these faces see them gone from here on.
    faceLifetime.reset();
    if (freeTypeLibrary)
        FT_Done_Library(freeTypeLibrary);
}

std::vector<std::string> Impl::fallbackFonts() {
    LocalizationSystem* localization =
        scene ? servicesOf(scene)->getSystem<Infrastructure::LocalizationSystem>() : nullptr;
    // Without the host's delegate there is no fallback list: texts show what their own
    // fonts show.
    if (!localization || !localization->getDelegate()) {
        missingDelegate.logOnce();
        return {};
    }
    return localization->getFallbackFonts();
}

// Does the work for both kinds of result, T being either atlas images or glyph objects. Sizes are
// settled once, then each pass builds a fresh result from the runs until one pass completes.
template <typename T>
LoadedGlyphInfo<T> Impl::loadGlyphsInto(const std::string& text, const std::vector<Primitives::Font*>& fonts,
                                        unsigned pointSize, unsigned dpi, unsigned pixelSize, bool render,
                                        const OutlineControls& outline, bool sdf) {
    if (sdf)
        pixelSize = FIELD_PIXEL_SIZE;
    // A pixel size wins over a point size, and both point size and dpi become 0 so that glyph
    // image keys do not differ by values that have no effect. With 12 points and 40 pixels, the
    // request goes on as 0, 0, 40.
    if (pointSize != 0 && pixelSize != 0) {
        pointSize = 0;
        dpi = 0;
    }
    // Everything a pass produces is local to it, so a pass that was cut short leaves nothing
    // behind in the result. The runs have to be built again too, because shaping turns the
    // characters in a run's buffer into glyphs.
    for (;;) {
        LoadedGlyphInfo<T> result;
        emptyResult(result, text);
        const std::vector<std::string> fallbacks = fallbackFonts();
        std::vector<GlyphRun> runs = getRuns(text, fonts, fallbacks, pointSize, dpi, pixelSize);
        beginBatch(greyPool);
        beginBatch(colorPool);
        bool complete = true;
        // Both batches must be closed on every way out, including a glyph that fails to load and
        // throws, or the pools would stay in batching state for the next request.
        try {
            for (GlyphRun& run : runs) {
                const LoadedTypeface& typeface = run.typeface->second;
                // A colour font is preferred over a FreeType face when the typeface has both. A
                // typeface with neither adds no glyphs and does not count as incomplete.
                if (typeface.ctFont)
                    complete = loadRunGlyphsFromCTFont(result, run, render);
                else if (typeface.face)
                    complete = loadRunGlyphs(result, run, pointSize, dpi, pixelSize, render, outline, sdf);
                if (!complete)
                    break;
            }
        } catch (...) {
            endBatch(greyPool);
            endBatch(colorPool);
            throw;
        }
        endBatch(greyPool);
        endBatch(colorPool);
        // The colour pool moved to a larger page: everything again on the new one, with
        // the caller's distance-field choice.
        if (complete)
            return result;
    }
}

LoadedGlyphTextureInfo Impl::loadGlyphs(const std::string& text, const std::vector<Primitives::Font*>& fonts,
                                        unsigned pointSize, unsigned dpi, unsigned pixelSize, bool render,
                                        const OutlineControls& outline, bool sdf) {
    LoadedGlyphTextureInfo info;
    // Only the base part is assigned here; the atlas pages belong to the derived record and are
    // filled in below.
    static_cast<LoadedGlyphInfo<GlyphTextures>&>(info) =
        loadGlyphsInto<GlyphTextures>(text, fonts, pointSize, dpi, pixelSize, render, outline, sdf);
    // pixelSize is still the caller's value here, since loadGlyphsInto replaces only its own copy
    // by the distance-field size.
    fixupFixedSizes(info, pixelSize);
    // The pages are taken after loading, because a repeated pass may have replaced the colour
    // page.
    info.greyAtlas = greyPool.page;
    info.colorAtlas = colorPool.page;
    return info;
}

GlyphLoader::GlyphsAndPositions Impl::loadGlyphsAndPositions(const std::string& text,
                                                             const std::vector<Primitives::Font*>& fonts) {
    GlyphsAndPositions result;
    static_cast<LoadedGlyphInfo<GlyphPtr>&>(result) =
        loadGlyphsInto<GlyphPtr>(text, fonts, 72, 100, 0, true, OutlineControls{}, true);
    fixupFixedSizes(result);
    return result;
}

// Bitmap faces come in sizes of their own, so their glyphs get a scale that fits them to the line
// height of the request. The line height comes from the scalable glyphs if there are some,
// otherwise from a fixed-size glyph; afterwards the line grows where a scaled glyph reaches beyond
// it.
void Impl::fixupFixedSizes(LoadedGlyphTextureInfo& info, unsigned pixelSize) {
    int ascent = info.maxAscent;
    int descent = info.maxDescent;
    // An ascent of 0 means no scalable face or glyph has set the line, as loading leaves
    // fixed-size ones out of it. The first fixed-size glyph met then supplies ascent and descent.
    if (info.maxAscent == 0) {
        ascent = 0;
        for (const auto& [id, textures] : info.glyphData) {
            if (!textures.main.fixedSize)
                continue;
            ascent = textures.ascender;
            descent = textures.descender;
            info.maxAscent = ascent;
            info.maxDescent = descent;
            // With a requested pixel size, the glyph's metrics are shrunk or grown to it. For 32
            // pixels, ascender 101 and descender 27, s is 32 / 128 = 0.25, which gives 25 and 6
            // after truncation. A sum of 0 skips the step, as it would be the divisor.
            if (pixelSize != 0 && ascent + descent != 0) {
                const float s = static_cast<float>(pixelSize) / static_cast<float>(ascent + descent);
                ascent = static_cast<int>(static_cast<float>(ascent) * s);
                descent = static_cast<int>(static_cast<float>(descent) * s);
                info.maxAscent = ascent;
                info.maxDescent = descent;
            }
            break;
        }
        info.maxAscent = ascent;
    }
    // The total is fixed before the loop, and a and d collect the growth separately, so every
    // glyph is scaled against the same line height whatever the order of the map. With a total of
    // 31 and an own height of 128, the scale is about 0.242.
    const auto total = static_cast<float>(ascent + descent);
    int a = ascent;
    int d = descent;
    for (auto& [id, textures] : info.glyphData) {
        // A face whose ascender and descender sum to 0 gives no scale: the sum divides.
        const int own = textures.descender + textures.ascender;
        if (textures.main.fixedSize) {
            if (own != 0) {
                textures.main.scale = total / static_cast<float>(own);
                a = std::max(a, static_cast<int>(textures.main.scale * textures.main.offset.y));
            }
            d = std::max(d, static_cast<int>(static_cast<float>(textures.main.size.height) - textures.main.offset.y));
        }
        if (textures.outline.fixedSize && own != 0)
            textures.outline.scale = total / static_cast<float>(own);
    }
    info.maxAscent = a;
    info.maxDescent = d;
}

// For glyph objects, the first bitmap glyph sets the line's ascent and descent if nothing has set
// them, and keeps its own size; the bitmap glyphs after it are matched to that ascent. Outline
// glyphs are left as they are.
void Impl::fixupFixedSizes(GlyphsAndPositions& info) {
    for (auto& [id, glyph] : info.glyphData) {
        auto* bitmap = dynamic_cast<Primitives::BitmapGlyph*>(glyph.get());
        if (!bitmap)
            continue;
        if (info.maxAscent != 0) {
            bitmap->matchAscent(info.maxAscent);
        } else {
            info.maxAscent = bitmap->getAscent();
            info.maxDescent = bitmap->getDescent();
        }
    }
}

// Shapes the whole text with this one face, without runs or fallback, and returns one object per
// shaped glyph. Objects still in use elsewhere are shared instead of made again.
std::vector<GlyphPtr> Impl::loadGlyphs(const std::string& text, Primitives::Font* font) {
    const TypefaceRef typeface = loadTypeface(font);
    FT_Face face = typeface ? typeface->second.face : nullptr;
    if (!face)
        return {};
    const HbBufferPtr buffer = shapeText(text, face);
    unsigned count = 0;
    const hb_glyph_info_t* infos = hb_buffer_get_glyph_infos(buffer.get(), &count);
    std::vector<GlyphPtr> glyphs;
    glyphs.reserve(count);
    for (unsigned i = 0; i < count; ++i) {
        const uint32_t index = infos[i].codepoint;
        // The table may hold a live object of another kind for this glyph. The cast then gives
        // null, and an outline object is made that takes its place in the table.
        if (auto live = std::dynamic_pointer_cast<Primitives::OutlineGlyph>(liveGlyphObject(face, index))) {
            glyphs.push_back(std::move(live));
            continue;
        }
        // One failure gives up the whole list, so a caller gets either all glyphs of the text or
        // none.
        if (FT_Load_Glyph(face, index, FT_LOAD_DEFAULT) != 0)
            return {};
        // The face has a single glyph slot that the next load overwrites, so the object is built
        // from it before the loop goes on.
        auto glyph = std::make_shared<Primitives::OutlineGlyph>(
            getOriginalChars(text, buffer.get(), static_cast<int>(i), 0), static_cast<int32_t>(index), face->glyph);
        // shared_from_this requires that the font is already owned by a shared_ptr.
        glyph->setFont(std::static_pointer_cast<Primitives::Font>(font->shared_from_this()));
        glyphObjects[face][index] = glyph;
        glyphs.push_back(std::move(glyph));
    }
    return glyphs;
}

// The template's body is in this source file, so the element types it is offered for are listed
// here; another type would need a line of its own.
template LoadedGlyphInfo<GlyphTextures> Impl::loadGlyphsInto(const std::string&, const std::vector<Primitives::Font*>&,
                                                             unsigned, unsigned, unsigned, bool, const OutlineControls&,
                                                             bool);
template LoadedGlyphInfo<GlyphPtr> Impl::loadGlyphsInto(const std::string&, const std::vector<Primitives::Font*>&,
                                                        unsigned, unsigned, unsigned, bool, const OutlineControls&,
                                                        bool);

// The public face of the loader.

GlyphLoader::GlyphLoader(Scene* scene) : impl_(std::make_unique<GlyphLoaderImpl>(scene)) {}

// Defined here because the header only forward-declares GlyphLoaderImpl, and unique_ptr needs the
// complete type to delete it.
GlyphLoader::~GlyphLoader() = default;

GlyphLoader* GlyphLoader::of(const Scene& scene) {
    for (const auto& system : servicesOf(scene).getSystems())
        if (auto* loader = dynamic_cast<GlyphLoader*>(system.get()))
            return loader;
    return nullptr;
}

std::vector<GlyphPtr> GlyphLoader::loadGlyphs(const std::string& text, Primitives::Font* font) {
    return impl_->loadGlyphs(text, font);
}

LoadedGlyphTextureInfo GlyphLoader::loadGlyphs(const std::string& text, const std::vector<Primitives::Font*>& fonts,
                                               unsigned pointSize, unsigned pixelSize, bool render,
                                               const OutlineControls& outline, bool sdf) {
    // The dpi follows from the point size. A point size of 0 gives a dpi of 0, which leaves the
    // pixel size to decide.
    return impl_->loadGlyphs(text, fonts, pointSize, static_cast<unsigned>(getDPI(static_cast<int>(pointSize))),
                             pixelSize, render, outline, sdf);
}

LoadedGlyphTextureInfo GlyphLoader::loadGlyphs(const std::string& text, const std::vector<Primitives::Font*>& fonts,
                                               unsigned pointSize, unsigned dpi, unsigned pixelSize, bool render,
                                               const OutlineControls& outline, bool sdf) {
    return impl_->loadGlyphs(text, fonts, pointSize, dpi, pixelSize, render, outline, sdf);
}

// Loads through the implementation and then tells each new glyph which of the request's fonts it
// came from. Null fonts are passed on as null pointers, and the plain pointers stay valid because
// the caller's list holds the fonts during the call.
GlyphLoader::GlyphsAndPositions GlyphLoader::loadGlyphsAndPositions(
    const std::string& text, const std::vector<std::shared_ptr<Primitives::Font>>& fonts) {
    std::vector<Primitives::Font*> plain;
    plain.reserve(fonts.size());
    for (const auto& font : fonts)
        plain.push_back(font.get());
    GlyphsAndPositions result = impl_->loadGlyphsAndPositions(text, plain);
    // A glyph knows the request font whose face made it (none for fallback faces).
    for (auto& [id, glyph] : result.glyphData) {
        // Objects shared with an earlier request may already have a font, and they keep it.
        if (!glyph || glyph->getFont())
            continue;
        for (const auto& font : fonts)
            if (font && impl_->loadedTypefaces.count(GlyphLoaderImpl::keyOf(GlyphLoaderImpl::fontPath(font.get()))) &&
                loadTypeface(font.get()) == id.font) {
                glyph->setFont(font);
                break;
            }
    }
    return result;
}

FT_FaceRec_* GlyphLoader::loadTypeface(const Primitives::Font* font) {
    const auto typeface = impl_->loadTypeface(font);
    return typeface ? typeface->second.face : nullptr;
}

std::weak_ptr<const void> GlyphLoader::faceLifetime() const { return impl_->faceLifetime; }

// Maps a size to a dpi along a falling line: 16 gives 326, 108 gives 203 (203.5 truncated) and 200
// gives 81, the value that all larger sizes keep. Sizes from 1 to 15 lie on the same line above
// 326, and 0 gives 0.
int GlyphLoader::getDPI(int size) {
    if (size == 0)
        return 0;
    if (size > 200)
        return 81;
    return static_cast<int>(std::trunc(static_cast<float>(size - 16) / -184.0f * 245.0f + 326.0f));
}

// A point is 1/72 inch, so pixels are dpi * points / 72, truncated. For size 16 and 12 points that
// is 326 * 12 / 72 = 54.33, hence 54. The size only selects the dpi.
int GlyphLoader::convertToPixelsFromPts(int size, float points) {
    return static_cast<int>(std::trunc(static_cast<float>(getDPI(size)) * points / 72.0f));
}

}  // namespace BV::Diorel::Infrastructure
