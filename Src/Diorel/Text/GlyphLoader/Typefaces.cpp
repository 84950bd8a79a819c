// The typeface store: one FreeType face per font file name, the colour emoji font, the
// test whether a typeface shows a cluster, sizing, and the choice of a typeface for each
// cluster among the request's fonts, the typefaces in use and the fallback fonts.

#include <ft2build.h>
#include FT_SIZES_H
#include <hb-ft.h>

#include <cmath>

#include "Src/Common/ExceptionBase.h"
#include "Src/Common/FileUtils.h"
#include "Src/Common/IO/File.h"
#include "Src/Common/Logging.h"
#include "Src/Diorel/Text/GlyphLoader/internal/GlyphLoaderImpl.h"
#include "Src/Diorel/Primitives/BinFile.h"
#include "Src/Diorel/Text/Primitives/Font.h"
#include "Src/Diorel/Resources/BinFileProvider.h"
#include "platform/emoji/ColorFont.h"

namespace BV::Diorel::Infrastructure {

namespace {
using Impl = GlyphLoader::GlyphLoaderImpl;

constexpr const char* EMOJI_FALLBACK = "AppleColorEmoji";

// Characters every typeface with a face accepts without a glyph.
bool acceptedWithoutGlyph(uint32_t c) {
    return c <= 0x20 || (c >= 0x80 && c <= 0xA0) || c == 0x61C || (c >= 0x2000 && c <= 0x200F) ||
           (c >= 0x202A && c <= 0x202F) || c == 0x205F || c == 0x3000 || c == 0xFEFF || (c >= 0xFFF0 && c <= 0xFFFC);
}
bool isVariationSelector(uint32_t c) { return c >= 0xFE00 && c <= 0xFE0F; }

// The name before the extension: the whole name without a ".", or when its only "." leads.
std::string withoutExtension(const std::string& name) {
    const std::size_t dot = name.rfind('.');
    return dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
}

// FreeType's own words for its error codes (Debian's build leaves FT_Error_String empty).
struct FreeTypeErrorText {
    int code;
    const char* text;
};
#undef FTERRORS_H_
// The FreeType error list is read here with macros that turn each of its entries into a {code,
// text} row. The null text of the last row ends the search in freeTypeErrorText.
#define FT_ERRORDEF(e, v, s) {v, s},
#define FT_ERROR_START_LIST {
#define FT_ERROR_END_LIST \
    { 0, nullptr }        \
    }
const FreeTypeErrorText FREE_TYPE_ERROR_TEXTS[] =
#include FT_ERRORS_H
    ;

// Only the low byte of the error is compared, since FreeType can carry a module number in the bits
// above it.
const char* freeTypeErrorText(FT_Error error) {
    for (const FreeTypeErrorText* at = FREE_TYPE_ERROR_TEXTS; at->text; ++at)
        if (at->code == FT_ERROR_BASE(error))
            return at->text;
    return "unknown error";
}

// FreeType does not copy the bytes: they have to stay in place and unchanged until the face is
// closed. On failure the result is null and reason, if given, says why; on success reason is left
// alone.
FT_Face openFace(FT_Library library, const std::vector<uint8_t>& bytes, std::string* reason = nullptr) {
    if (!library || bytes.empty()) {
        if (reason)
            *reason = bytes.empty() ? "no bytes to read" : "no FreeType library";
        return nullptr;
    }
    FT_Face face = nullptr;
    if (const FT_Error error = FT_New_Memory_Face(library, bytes.data(), static_cast<FT_Long>(bytes.size()), 0, &face);
        error != 0) {
        if (reason)
            *reason = std::string(freeTypeErrorText(error)) + " (FreeType error " + std::to_string(error) + ")";
        return nullptr;
    }
    return face;
}
}  // namespace

// The source is left without a face or size, so its destructor closes nothing. Moving the vector
// hands over its storage at the same address, which keeps the face's pointer into the bytes valid.
Impl::LoadedTypeface::LoadedTypeface(LoadedTypeface&& other) noexcept
    : face(std::exchange(other.face, nullptr)),
      ftSize(std::exchange(other.ftSize, nullptr)),
      fontData(std::move(other.fontData)),
      pointSize(other.pointSize),
      dpi(other.dpi),
      pixelSize(other.pixelSize),
      ctFont(std::move(other.ctFont)),
      hbFont(std::move(other.hbFont)) {}

Impl::LoadedTypeface::~LoadedTypeface() {
    // The HarfBuzz font reads the face; the size objects belong to it.
    hbFont.reset();
    // Runs before the members are destroyed, so fontData is still there while the face closes. The
    // library the face came from has to be open still.
    if (face) {
        if (ftSize)
            FT_Done_Size(ftSize);
        FT_Done_Face(face);
    }
}

// The file name alone identifies a typeface: "fonts/Lens.ttf" gives "Lens.ttf", and a file of the
// same name in another folder shares its entry.
std::string Impl::keyOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// A system font gives its name rather than a path. For other fonts the result is empty when there
// is no provider or its resource did not load; loadTypeface then has no bytes to open.
std::string Impl::fontPath(const Primitives::Font* font) {
    if (font->isSystemFont())
        return font->getSystemFontName();
    if (const auto& provider = font->getProvider()) {
        const auto result = provider->acquire(Resources::NoArgs(), true);
        if (result.status == Resources::LoadStatus::Loaded && result.resource)
            return result.resource->getFileName();
    }
    return {};
}

FT_Face Impl::loadTypeface(std::vector<uint8_t>& fontData) { return openFace(freeTypeLibrary, fontData); }

// A typeface already in the store is returned at whatever size it was last set to; a new one has
// no size yet, so setSize has to run before its metrics are used.
Impl::TypefaceRef Impl::loadTypeface(const Primitives::Font* font) {
    if (!font)
        return nullptr;
    const std::string path = fontPath(font);
    const std::string key = keyOf(path);
    if (auto found = loadedTypefaces.find(key); found != loadedTypefaces.end())
        return &*found;
    LoadedTypeface typeface;
    if (font->isSystemFont()) {
        typeface.fontData = buildSFNTFromCGFont(withoutExtension(key).c_str());
    } else if (!path.empty() && FileUtils::checkFileExist(path)) {
        typeface.fontData = IO::File::openRead(path).readAllBytes();
    }
    std::string reason;
    typeface.face = openFace(freeTypeLibrary, typeface.fontData, &reason);
    if (!typeface.face) {
        // A lens's own font that cannot be used: its texts fall back or vanish, so say
        // why, once per file.
        if (!font->isSystemFont() && refusedFonts.insert(key).second)
            BV_LOG_ERROR("Cannot use the font %s: %s\n", path.empty() ? "(no file)" : path.c_str(), reason.c_str());
        return nullptr;
    }
    return &*loadedTypefaces.emplace(key, std::move(typeface)).first;
}

std::shared_ptr<Platform::Emoji::ColorFont> Impl::loadCTFont(const std::string& name, int size) {
    return Platform::Emoji::ColorFont::create(name, size);
}

bool Impl::hasChars(const LoadedTypeface& typeface, std::vector<uint32_t> codePoints) const {
    if (typeface.face) {
        for (std::size_t i = 0; i < codePoints.size(); ++i) {
            const uint32_t c = codePoints[i];
            // A selector needs more than a glyph: the face must list the character before it as
            // having that variant. For 0x2764 0xFE0F, the zero-terminated list for 0xFE0F has to
            // contain 0x2764. A selector that leads the cluster has nothing before it, and any
            // non-empty list will do.
            if (isVariationSelector(c)) {
                const FT_UInt32* chars = FT_Face_GetCharsOfVariant(typeface.face, c);
                if (!chars)
                    return false;
                if (i == 0) {
                    if (chars[0] == 0)
                        return false;
                    continue;
                }
                bool listed = false;
                for (const FT_UInt32* p = chars; *p != 0 && !listed; ++p)
                    listed = *p == codePoints[i - 1];
                if (!listed)
                    return false;
            } else if (!acceptedWithoutGlyph(c) && FT_Get_Char_Index(typeface.face, c) == 0) {
                return false;
            }
        }
        return true;
    }
    if (!typeface.ctFont)
        return false;
    return typeface.ctFont->showsInOneRun(std::vector<char32_t>(codePoints.begin(), codePoints.end()));
}

void Impl::setSize(LoadedTypeface& typeface, unsigned pointSize, unsigned dpi, unsigned pixelSize) {
    FT_Face face = typeface.face;
    if (!face)
        return;
    if (!typeface.ftSize && FT_New_Size(face, &typeface.ftSize) != 0) {
        typeface.ftSize = nullptr;
        throw Exception("Couldn't create size for font");
    }
    // FreeType's sizing calls act on the active size object, so activation comes before the early
    // return below: an unchanged request still has to make this size current.
    if (FT_Activate_Size(typeface.ftSize) != 0)
        throw Exception("Couldn't activate size for font");
    if (typeface.pointSize == pointSize && typeface.dpi == dpi && typeface.pixelSize == pixelSize)
        return;
    FT_Error error = 0;
    if (FT_HAS_FIXED_SIZES(face)) {
        const auto target = static_cast<FT_Pos>(static_cast<float>(pixelSize) + static_cast<float>(pointSize) * 64.0f);
        // Such a face is set to one of its own strikes, the nearest to the target; the comparison
        // is strict, so the earlier of two equally near strikes stays.
        int strike = 0;
        for (int i = 1; i < face->num_fixed_sizes; ++i)
            if (std::llabs(face->available_sizes[i].size - target) <
                std::llabs(face->available_sizes[strike].size - target))
                strike = i;
        error = FT_Select_Size(face, strike);
    } else if (pointSize != 0) {
        // FreeType takes 26.6 fixed point, so 12 points become 768; the 0 makes the width follow
        // the height.
        error = FT_Set_Char_Size(face, 0, static_cast<FT_F26Dot6>(pointSize * 64.0), dpi, dpi);
    } else {
        // The pixel size spans ascender to descender; a face where they meet has no height.
        const int height = face->ascender - face->descender;
        if (height <= 0)
            throw Exception("Trying to set font to invalid size");
        // Turns the requested height into an em size: 50 pixels with 1000 units per em, ascender
        // 1000 and descender -250 give 50 * 1000 / 1250 = 40. The cast drops any fraction.
        const auto ppem = static_cast<FT_UInt>(static_cast<float>(pixelSize) *
                                               (static_cast<float>(face->units_per_EM) / static_cast<float>(height)));
        error = FT_Set_Pixel_Sizes(face, ppem, ppem);
    }
    if (error != 0)
        throw Exception("Trying to set font to invalid size");
    typeface.pointSize = pointSize;
    typeface.dpi = dpi;
    typeface.pixelSize = pixelSize;
    // HarfBuzz keeps its own scale taken from the face, and would go on shaping at the old size
    // without this call.
    if (typeface.hbFont)
        hb_ft_font_changed(typeface.hbFont.get());
}

// Tries the candidates in a fixed order and returns the first that shows the whole cluster: the
// request's fonts in the store, the previous cluster's typeface, the request's fonts not loaded
// yet, the typefaces in use, the fallbacks in the store, and last the fallbacks built from the
// system. A result with a face is already sized, and that sizing can throw. Null means that none
// fits; getRuns then leaves the cluster out of its runs.
Impl::TypefaceRef Impl::selectTypeface(std::vector<uint32_t> codePoints, unsigned pointSize, unsigned dpi,
                                       unsigned pixelSize, TypefaceRef previous,
                                       const std::vector<Primitives::Font*>& fonts, const UsedTypefaces& used,
                                       const std::vector<std::string>& fallbacks) {
    const auto sized = [&](TypefaceRef ref) {
        setSize(ref->second, pointSize, dpi, pixelSize);
        return ref;
    };
    const auto known = [&](const std::string& key) -> TypefaceRef {
        auto found = loadedTypefaces.find(key);
        return found == loadedTypefaces.end() ? nullptr : &*found;
    };

    std::vector<std::string> fontKeys(fonts.size());
    for (std::size_t i = 0; i < fonts.size(); ++i)
        if (fonts[i])
            fontKeys[i] = keyOf(fontPath(fonts[i]));
    // Taken before anything is loaded, so the later pass over the fonts can tell which ones the
    // first pass has tested.
    std::vector<bool> loadedBefore(fonts.size());
    for (std::size_t i = 0; i < fonts.size(); ++i)
        loadedBefore[i] = fonts[i] && known(fontKeys[i]);

    for (std::size_t i = 0; i < fonts.size(); ++i)
        if (loadedBefore[i])
            if (TypefaceRef ref = known(fontKeys[i]); hasChars(ref->second, codePoints))
                return sized(ref);
    // Keeps neighbouring clusters in one run where it can. A loaded font of the request still goes
    // first, so a full stop after fallback text returns to that font if it has one.
    if (previous && hasChars(previous->second, codePoints))
        return sized(previous);
    for (std::size_t i = 0; i < fonts.size(); ++i) {
        if (!fonts[i] || loadedBefore[i] || known(fontKeys[i]))
            continue;
        TypefaceRef ref = loadTypeface(fonts[i]);
        if (!ref)
            continue;
        if (hasChars(ref->second, codePoints))
            return sized(ref);
        // Loaded only for this test: nothing holds it yet, and keeping it would let its file
        // name stand for a fallback of the same name.
        loadedTypefaces.erase(ref->first);
    }
    // The set has no defined order, so which of several fitting typefaces wins is unspecified.
    for (TypefaceRef ref : used)
        if (hasChars(ref->second, codePoints))
            return sized(ref);
    for (const std::string& fallback : fallbacks)
        if (TypefaceRef ref = known(keyOf(fallback)); ref && hasChars(ref->second, codePoints))
            return sized(ref);
    for (const std::string& fallback : fallbacks) {
        const std::string key = keyOf(fallback);
        // A fallback in the store was tested by the loop above and failed.
        if (known(key))
            continue;
        const std::string name = withoutExtension(fallback);
        // A fallback that fails the test is not kept; a later cluster builds it again.
        LoadedTypeface typeface;
        if (name == EMOJI_FALLBACK) {
            // Made at one size whatever the request asks for; setSize would do nothing here, as
            // there is no face.
            typeface.ctFont = loadCTFont(name, 96);
            if (typeface.ctFont && hasChars(typeface, codePoints))
                return &*loadedTypefaces.emplace(key, std::move(typeface)).first;
        } else {
            typeface.fontData = buildSFNTFromCGFont(name.c_str());
            typeface.face = openFace(freeTypeLibrary, typeface.fontData);
            if (typeface.face && hasChars(typeface, codePoints)) {
                // Sized before it enters the store, so an exception leaves no entry behind. The
                // move then takes the face, its size object and its bytes along.
                setSize(typeface, pointSize, dpi, pixelSize);
                return &*loadedTypefaces.emplace(key, std::move(typeface)).first;
            }
        }
    }
    return nullptr;
}

}  // namespace BV::Diorel::Infrastructure
