#include "platform/fonttables/SystemFont.h"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_TRUETYPE_TABLES_H

#include <mutex>
#include <string_view>
#include <utility>

namespace Platform::FontTables {

namespace {
// The host's fallback fonts (the localisation delegate's table) and the Debian fonts
// that show the same scripts.
constexpr std::pair<std::string_view, std::string_view> HOST_FONTS[] = {
    {"AvenirNext-Regular", "DejaVuSans"},
    {"GeezaPro", "NotoSansArabic-Regular"},
    {"HiraginoSans-W3", "NotoSansCJKjp-Regular"},
    {"AppleSDGothicNeo-Medium", "NotoSansCJKkr-Regular"},
    {"PingFangSC-Regular", "NotoSansCJKsc-Regular"},
    {"PingFangTC-Regular", "NotoSansCJKtc-Regular"},
    {"KohinoorDevanagari-Regular", "NotoSansDevanagari-Regular"},
    {"KohinoorGujarati-Regular", "NotoSansGujarati-Regular"},
    {"GujaratiSangamMN", "NotoSansGujarati-Regular"},
    {"MuktaMahee-Regular", "NotoSansGurmukhi-Regular"},
    {"GurmukhiMN", "NotoSansGurmukhi-Regular"},
    {"NotoNastaliqUrdu", "NotoNastaliqUrdu-Regular"},
    {"KohinoorBangla-Regular", "NotoSansBengali-Regular"},
    {"KannadaSangamMN", "NotoSansKannada-Regular"},
    {"MalayalamSangamMN", "NotoSansMalayalam-Regular"},
    {"TamilSangamMN", "NotoSansTamil-Regular"},
    {"KohinoorTelugu-Regular", "NotoSansTelugu-Regular"},
    {"Thonburi", "NotoSansThai-Regular"},
    {"ArialHebrew", "NotoSansHebrew-Regular"},
    {"ArialMT", "LiberationSans"},
    {"Menlo-Regular", "DejaVuSansMono"},
    {".HelveticaNeueATV", "LiberationSans"},
};

// Drops the directory and the last extension: "/a/DejaVuSans.ttf" gives "DejaVuSans". A name whose
// only dot comes first is kept whole.
std::string baseName(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    const std::size_t dot = name.rfind('.');
    return dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
}

// One property can hold several values, such as a full name in several languages, so each index is
// tried until fontconfig has no more. The strings belong to the pattern and are not freed here.
bool hasString(FcPattern* pattern, const char* object, const std::string& wanted) {
    FcChar8* value = nullptr;
    for (int n = 0; FcPatternGetString(pattern, object, n, &value) == FcResultMatch; ++n)
        if (wanted == reinterpret_cast<const char*>(value))
            return true;
    return false;
}

// fontconfig's library state is process-wide and not safe to start from two threads.
std::mutex& fontconfigMutex() {
    static std::mutex mutex;
    return mutex;
}

std::optional<std::pair<std::string, int>> installed(const std::string& name) {
    // debianFontFor gives an empty name for an unknown host font, so this also ends the second
    // lookup in find.
    if (name.empty())
        return std::nullopt;
    std::lock_guard lock(fontconfigMutex());
    FcPattern* pattern = FcPatternCreate();
    // The listed fonts carry just the properties named here; one that is read below but left out
    // of this list would not be found.
    FcObjectSet* objects = FcObjectSetBuild(FC_FILE, FC_INDEX, FC_POSTSCRIPT_NAME, FC_FULLNAME, nullptr);
    // An empty pattern matches every font, and the null configuration stands for the current one.
    FcFontSet* fonts = FcFontList(nullptr, pattern, objects);
    std::optional<std::pair<std::string, int>> found;
    // PostScript names first, then full names, then file names: a font named after
    // another's file never wins over the font itself.
    for (int pass = 0; pass < 3 && fonts && !found; ++pass) {
        for (int i = 0; i < fonts->nfont && !found; ++i) {
            FcPattern* font = fonts->fonts[i];
            FcChar8* file = nullptr;
            if (FcPatternGetString(font, FC_FILE, 0, &file) != FcResultMatch)
                continue;
            // Copied because the characters belong to the font set, which is destroyed before the
            // return.
            const std::string path = reinterpret_cast<const char*>(file);
            const bool matches = pass == 0   ? hasString(font, FC_POSTSCRIPT_NAME, name)
                                 : pass == 1 ? hasString(font, FC_FULLNAME, name)
                                             : baseName(path) == name;
            if (!matches)
                continue;
            // Stays 0 if the property is missing; in a collection file it tells which face is
            // meant.
            int index = 0;
            FcPatternGetInteger(font, FC_INDEX, 0, &index);
            found = std::make_pair(path, index);
        }
    }
    if (fonts)
        FcFontSetDestroy(fonts);
    FcObjectSetDestroy(objects);
    FcPatternDestroy(pattern);
    return found;
}
}  // namespace

// Owns the FreeType handles. The face goes before its library, since closing the library frees its
// faces too and the face handle would then dangle. Null handles are skipped, so a half-opened Face
// can be destroyed.
struct SystemFont::Face {
    FT_Library library = nullptr;
    FT_Face face = nullptr;
    ~Face() {
        if (face)
            FT_Done_Face(face);
        if (library)
            FT_Done_FreeType(library);
    }
};

std::string debianFontFor(const std::string& hostName) {
    for (const auto& [host, debian] : HOST_FONTS)
        if (host == hostName)
            return std::string(debian);
    return {};
}

// An installed font of the requested name wins over the table: "ArialMT" is looked up as
// "LiberationSans" only when nothing installed answers to "ArialMT".
std::unique_ptr<SystemFont> SystemFont::find(const std::string& name) {
    auto location = installed(name);
    if (!location)
        location = installed(debianFontFor(name));
    if (!location)
        return nullptr;
    // Made before FreeType starts, so that both early returns below release whatever was opened.
    auto face = std::make_unique<Face>();
    if (FT_Init_FreeType(&face->library) != 0)
        return nullptr;
    if (FT_New_Face(face->library, location->first.c_str(), location->second, &face->face) != 0)
        return nullptr;
    // The constructor is private, out of reach of std::make_unique.
    return std::unique_ptr<SystemFont>(new SystemFont(location->first, location->second, std::move(face)));
}

SystemFont::SystemFont(std::string path, int faceIndex, std::unique_ptr<Face> face)
    : path_(std::move(path)), faceIndex_(faceIndex), face_(std::move(face)) {
    FT_ULong tag = 0;
    FT_ULong length = 0;
    // The error past the last table ends the loop; a font without sfnt tables fails at index 0 and
    // leaves the list empty.
    for (FT_UInt i = 0; FT_Sfnt_Table_Info(face_->face, i, &tag, &length) == 0; ++i)
        tags_.push_back(static_cast<uint32_t>(tag));
}

// Defined here because the unique_ptr needs the complete Face to delete it.
SystemFont::~SystemFont() = default;

std::optional<std::vector<uint8_t>> SystemFont::copyTable(uint32_t tag) const {
    // With no buffer and a length of 0 FreeType reports just the table's size; the second call
    // fills a buffer of that size. A table of zero length gives an empty vector, not nullopt.
    FT_ULong length = 0;
    if (FT_Load_Sfnt_Table(face_->face, tag, 0, nullptr, &length) != 0)
        return std::nullopt;
    std::vector<uint8_t> bytes(length);
    if (length > 0 && FT_Load_Sfnt_Table(face_->face, tag, 0, bytes.data(), &length) != 0)
        return std::nullopt;
    return bytes;
}

}  // namespace Platform::FontTables
