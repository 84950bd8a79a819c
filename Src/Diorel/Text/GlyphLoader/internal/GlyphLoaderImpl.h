/*
 * Turns a text and a list of fonts into glyphs, keeping opened typefaces in a store between
 * requests. getRuns cuts the text into GlyphRuns, asking selectTypeface for a typeface per cluster
 * and leaving a buffer of characters in each run; shapeText turns such a buffer into glyphs, and
 * getOriginalChars leads from a glyph back to its characters. Runs point into loadedTypefaces, so
 * an entry must not be erased while a run or a set of used typefaces refers to it. A typeface's
 * size is shared state as well: setSize for one request changes what other holders of that
 * typeface see.
 */
#pragma once
// The glyph loader's state and private operations: typefaces (Typefaces.cpp), system font
// files (SfntWriter.cpp), run splitting (TextRuns.cpp), glyph images and their atlas
// pages (GlyphImages.cpp, DistanceField.cpp), per-run loading (RunGlyphs.cpp) and the
// request driver (GlyphRequests.cpp).

#include <ft2build.h>
#include FT_FREETYPE_H
#include <hb.h>

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "Src/Diorel/Text/GlyphLoader/GlyphLoader.h"
#include "Src/Diorel/Infrastructure/LogOnce.h"
#include "Src/Diorel/Infrastructure/TexturePacker.h"

namespace Platform::Emoji {
class ColorFont;
struct Rect;
}  // namespace Platform::Emoji

namespace BV::Diorel::Infrastructure {

struct HbFontDeleter {
    void operator()(hb_font_t* font) const { hb_font_destroy(font); }
};
struct HbBufferDeleter {
    void operator()(hb_buffer_t* buffer) const { hb_buffer_destroy(buffer); }
};
using HbFontPtr = std::unique_ptr<hb_font_t, HbFontDeleter>;
using HbBufferPtr = std::unique_ptr<hb_buffer_t, HbBufferDeleter>;

class GlyphLoader::GlyphLoaderImpl {
public:
    // One font file opened as a FreeType face over its bytes, or the colour emoji font.
    struct LoadedTypeface {
        LoadedTypeface() = default;
        LoadedTypeface(LoadedTypeface&& other) noexcept;
        // Assigning over a typeface would first have to close the face it holds; with this
        // deleted, a move can only fill a new object.
        LoadedTypeface& operator=(LoadedTypeface&&) = delete;
        LoadedTypeface(const LoadedTypeface&) = delete;
        ~LoadedTypeface();

        // An entry that loadTypeface or selectTypeface stores has either a face with its fontData
        // or a ctFont. The face is owned and closed in the destructor.
        FT_Face face = nullptr;
        FT_Size ftSize = nullptr;
        std::vector<uint8_t> fontData;  // read by the face for its whole life
        // The request that setSize applied last, kept to skip the same one; it is not the size
        // that resulted. With pixelSize 50 the em may be 40 pixels.
        uint32_t pointSize = 0;
        uint32_t dpi = 0;
        uint32_t pixelSize = 0;
        std::shared_ptr<Platform::Emoji::ColorFont> ctFont;
        // Optional: setSize tells it of a new size when it is there. It refers to the face and so
        // has to go first.
        HbFontPtr hbFont;
    };
    using TypefaceMap = std::unordered_map<std::string, LoadedTypeface>;
    // An entry of the store (nodes stay put while others come and go); null for none.
    using TypefaceRef = TypefaceMap::value_type*;
    // Hashes the key but leaves equality to the pointers; the two agree because a key occurs once
    // in the store. It reads the entry, which therefore has to outlive its place in the set.
    struct LoadedFontIteratorHash {
        std::size_t operator()(TypefaceRef ref) const { return std::hash<std::string>()(ref->first); }
    };
    using UsedTypefaces = std::unordered_set<TypefaceRef, LoadedFontIteratorHash>;

    // One stretch of the text to be shaped with one typeface in one direction. getRuns builds it
    // up cluster by cluster; a null typeface means that it holds nothing yet.
    struct GlyphRun {
        TypefaceRef typeface = nullptr;
        // Holds characters as getRuns leaves it and glyphs once shaped. Cluster values count bytes
        // from the start of the request's text, not of the run; subtracting start gives the place
        // in the run's own text.
        HbBufferPtr buffer;
        int start = 0;
        std::string text;
        // If a text opens with é, 0x1F600 and "a", which take 2, 4 and 1 bytes in UTF-8, the
        // clusters 0, 2 and 6 map to 0, 1 and 3.
        std::unordered_map<uint32_t, uint32_t> charIndices;  // cluster -> UTF-16 index
        // Breaks that come right after the run, with CR LF counted as one; breaks before the first
        // run are not recorded.
        int lineBreaks = 0;
        // -1 stands until getRuns opens the run. A run opened with 2 takes the direction of a
        // later directed cluster or run, if one settles it.
        int direction = -1;  // 0 left to right, 1 right to left, 2 neutral
    };

    struct GlyphTextureKey {
        bool render = false;
        uint32_t glyphIndex = 0;
        uint32_t pointSize = 0;
        uint32_t dpi = 0;
        uint32_t pixelSize = 0;
        const void* face = nullptr;
        OutlineControls outline;
        bool operator==(const GlyphTextureKey& other) const;
    };
    // Keys that compare equal must hash alike, or the cache could miss an image it holds; a field
    // dropped from operator== has to be dropped here too.
    struct GlyphTextureKeyHash {
        std::size_t operator()(const GlyphTextureKey& key) const;
    };

    // Commits the page's deferred uploads when it goes.
    struct AtlasBatch {
        explicit AtlasBatch(const std::shared_ptr<TexturePacker>& page);
        ~AtlasBatch();
        AtlasBatch(const AtlasBatch&) = delete;
        AtlasBatch& operator=(const AtlasBatch&) = delete;
        // Weak, so a batch does not keep its page alive; the page may be gone when the batch ends.
        std::weak_ptr<TexturePacker> page;
    };
    struct GlyphAtlasPool {
        int pageIndex = 0;
        bool batching = false;
        std::shared_ptr<TexturePacker> page;
        // Declared after page and so destroyed before it: when the pool goes, its own reference
        // still keeps the page alive for the batch to commit.
        std::unique_ptr<AtlasBatch> batch;
        std::vector<Size<int>> pageSizes;
        TexturePacker::Format format{};
    };

    explicit GlyphLoaderImpl(Scene* scene);
    ~GlyphLoaderImpl();

    // Requests.
    LoadedGlyphTextureInfo loadGlyphs(const std::string& text, const std::vector<Primitives::Font*>& fonts,
                                      unsigned pointSize, unsigned dpi, unsigned pixelSize, bool render,
                                      const OutlineControls& outline, bool sdf);
    GlyphsAndPositions loadGlyphsAndPositions(const std::string& text, const std::vector<Primitives::Font*>& fonts);
    std::vector<std::shared_ptr<Primitives::Glyph>> loadGlyphs(const std::string& text, Primitives::Font* font);
    template <typename T>
    LoadedGlyphInfo<T> loadGlyphsInto(const std::string& text, const std::vector<Primitives::Font*>& fonts,
                                      unsigned pointSize, unsigned dpi, unsigned pixelSize, bool render,
                                      const OutlineControls& outline, bool sdf);
    static void fixupFixedSizes(LoadedGlyphTextureInfo& info, unsigned pixelSize);
    static void fixupFixedSizes(GlyphsAndPositions& info);
    std::vector<std::string> fallbackFonts();

    // Runs.
    std::vector<GlyphRun> getRuns(const std::string& text, const std::vector<Primitives::Font*>& fonts,
                                  const std::vector<std::string>& fallbacks, unsigned pointSize, unsigned dpi,
                                  unsigned pixelSize);
    void fillProperties(hb_buffer_t* buffer) const;
    HbBufferPtr shapeText(const std::string& text, FT_Face face) const;
    // A buffer the caller filled, shaped with its properties filled in.
    void shapeText(hb_font_t* font, hb_buffer_t* buffer) const;
    static std::string getOriginalChars(const std::string& text, hb_buffer_t* buffer, int glyph, int offset);

    // System font files.
    static std::vector<uint8_t> buildSFNTFromCGFont(const char* name);
    // Reads whole words: the storage behind table must reach to the next multiple of 4, so a
    // length of 5 reads 8 bytes. A length of 0 reads nothing and gives 0.
    static uint32_t calculateTableEntryCheckSum(const uint32_t* table, unsigned length);
    // searchRange, entrySelector and rangeShift of a table directory.
    static std::array<uint16_t, 3> sfntSearchFields(uint16_t tableCount);

    // Typefaces.
    TypefaceRef loadTypeface(const Primitives::Font* font);
    // Stores nothing: the caller owns the face it gets and must keep fontData unchanged until it
    // has closed it. The other overload goes through the store.
    FT_Face loadTypeface(std::vector<uint8_t>& fontData);
    TypefaceRef selectTypeface(std::vector<uint32_t> codePoints, unsigned pointSize, unsigned dpi, unsigned pixelSize,
                               TypefaceRef previous, const std::vector<Primitives::Font*>& fonts,
                               const UsedTypefaces& used, const std::vector<std::string>& fallbacks);
    bool hasChars(const LoadedTypeface& typeface, std::vector<uint32_t> codePoints) const;
    void setSize(LoadedTypeface& typeface, unsigned pointSize, unsigned dpi, unsigned pixelSize);
    static std::shared_ptr<Platform::Emoji::ColorFont> loadCTFont(const std::string& name, int size);
    static std::string fontPath(const Primitives::Font* font);
    static std::string keyOf(const std::string& path);

    // Glyph images.
    float getOutlinePixelSize(const OutlineControls& controls, FT_Face face) const;
    const std::vector<uint8_t>& GenerateSDF(const FT_Bitmap& bitmap, int radius, int margin);
    static void edt(std::span<float> grid, unsigned width, unsigned height, std::span<float> lineInput,
                    std::span<float> lineOutput, std::span<int16_t> sites, std::span<float> bounds);
    static void edt1d(std::span<const float> f, std::span<float> d, std::span<int16_t> sites, std::span<float> bounds,
                      unsigned n);
    bool loadMain(GlyphTextures& textures, const GlyphRun& run, const GlyphTextureKey& key,
                  const hb_glyph_position_t& position, bool render, bool sdf);
    bool loadOutline(GlyphTextures& textures, const GlyphRun& run, const GlyphTextureKey& key,
                     const hb_glyph_position_t& position, const OutlineControls& outline, bool sdf);
    GlyphTexture addToCache(const GlyphTextureKey& key, bool fixedSize, glm::vec2 offset, const FT_Bitmap& bitmap,
                            bool& packed, void* pixels, int margin);
    GlyphTexture addToCache(const GlyphTextureKey& key, bool fixedSize, glm::vec2 offset, Size<int> size);
    GlyphTexture addToCacheFromCTFont(const GlyphRun& run, const GlyphTextureKey& key, uint16_t glyph, glm::vec2 offset,
                                      const Platform::Emoji::Rect& bounds, bool& packed);
    std::shared_ptr<TexturePacker::PackedTextureRef> packIntoPool(GlyphAtlasPool& pool, Size<int> size,
                                                                  const void* pixels, bool& packed);
    bool advancePage(GlyphAtlasPool& pool);
    void beginBatch(GlyphAtlasPool& pool);
    void endBatch(GlyphAtlasPool& pool);
    // Records an entry unless the key is present; the key's entry.
    GlyphTexture remember(const GlyphTextureKey& key, const GlyphTexture& entry);

    // Per run.
    template <typename T>
    bool loadRunGlyphs(LoadedGlyphInfo<T>& info, GlyphRun& run, unsigned pointSize, unsigned dpi, unsigned pixelSize,
                       bool render, const OutlineControls& outline, bool sdf);
    template <typename T>
    bool loadRunGlyphsFromCTFont(LoadedGlyphInfo<T>& info, GlyphRun& run, bool render);
    // The overloads differ in the element type of info, so a template on T can call one name for
    // either kind of result.
    bool loadGlyphData(LoadedGlyphInfo<GlyphTextures>& info, const GlyphRun& run, const GlyphId& id,
                       const std::string& chars, const hb_glyph_info_t& glyph, const hb_glyph_position_t& position,
                       unsigned pointSize, unsigned dpi, unsigned pixelSize, bool render,
                       const OutlineControls& outline, bool sdf);
    bool loadGlyphData(LoadedGlyphInfo<std::shared_ptr<Primitives::Glyph>>& info, const GlyphRun& run,
                       const GlyphId& id, const std::string& chars, const hb_glyph_info_t& glyph,
                       const hb_glyph_position_t& position, unsigned pointSize, unsigned dpi, unsigned pixelSize,
                       bool render, const OutlineControls& outline, bool sdf);
    bool loadGlyphDataFromCTFont(LoadedGlyphInfo<GlyphTextures>& info, const GlyphRun& run, const GlyphId& id,
                                 const std::string& chars, uint16_t glyph, const Platform::Emoji::Rect& bounds,
                                 glm::vec2 offset, double ascent, double descent, bool render);
    bool loadGlyphDataFromCTFont(LoadedGlyphInfo<std::shared_ptr<Primitives::Glyph>>& info, const GlyphRun& run,
                                 const GlyphId& id, const std::string& chars, uint16_t glyph,
                                 const Platform::Emoji::Rect& bounds, glm::vec2 offset, double ascent, double descent,
                                 bool render);
    // A key present in glyphObjects does not prove that the glyph still exists: the map holds weak
    // pointers, and one that has expired locks to null.
    std::shared_ptr<Primitives::Glyph> liveGlyphObject(FT_Face face, uint32_t glyphIndex) const;

    // State, in the order it is made.
    std::unordered_map<FT_Face, std::unordered_map<uint32_t, std::weak_ptr<Primitives::Glyph>>> glyphObjects;
    // Each entry closes its face when it goes. Members are destroyed after the body of the
    // destructor, so a body that closes the library has to clear this map first.
    TypefaceMap loadedTypefaces;
    // Keys of the lens fonts FreeType refused, each reported once.
    std::unordered_set<std::string> refusedFonts;
    std::vector<uint8_t> fieldOutput;
    std::vector<float> outerField;
    std::vector<float> innerField;
    std::vector<float> lineInput;
    std::vector<float> lineOutput;
    std::vector<float> envelopeBounds;
    std::vector<int16_t> envelopeSites;
    std::unordered_map<GlyphTextureKey, GlyphTexture, GlyphTextureKeyHash> glyphTextureCache;
    GlyphAtlasPool greyPool;
    GlyphAtlasPool colorPool;
    // Not owned. fillProperties accepts null and then leaves the language to the process's locale.
    Scene* scene = nullptr;
    // While this is null, openFace refuses to open anything and the store gains no FreeType
    // typefaces.
    FT_Library freeTypeLibrary = nullptr;
    std::shared_ptr<int> faceLifetime = std::make_shared<int>(0);
    LogOnce missingDelegate{"The lens has no localization delegate: texts get no fallback fonts", 2};
};

}  // namespace BV::Diorel::Infrastructure
