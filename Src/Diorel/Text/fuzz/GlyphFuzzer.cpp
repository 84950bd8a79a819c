// Feeds arbitrary bytes to the glyph loader. The first byte picks what they are: a text
// measured with DejaVu Sans and the colour-emoji fallback (runs, typeface choice, shaping,
// metrics of every glyph), a font file that a lens font names (its typeface, metrics,
// kerning and outline glyphs), or a coverage bitmap turned into a distance field. A font
// FreeType refuses fails to load; crashes, hangs and undefined behaviour are faults.

#include <cstddef>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <system_error>

#include <unistd.h>

#include "Src/Common/Log.h"
#include "Src/Diorel/Text/GlyphLoader/GlyphLoader.h"
#include "Src/Diorel/Text/GlyphLoader/internal/GlyphLoaderImpl.h"
#include "Src/Diorel/Core/LensContext.h"
#include "Src/Diorel/Text/Primitives/Font.h"
#include "Src/Diorel/Text/Primitives/OutlineGlyph.h"
#include "Src/Diorel/Resources/BinFileProvider.h"
#include "Src/Diorel/Core/Scene.h"

namespace {
using namespace BV::Diorel;

// A folder for the font file, removed when the fuzzer exits.
struct FontFolder {
    FontFolder() {
        std::error_code error;
        path = std::filesystem::temp_directory_path(error) / ("diorel-glyph-fuzz-" + std::to_string(::getpid()));
        std::filesystem::create_directories(path, error);
    }
    ~FontFolder() {
        std::error_code error;
        std::filesystem::remove_all(path, error);
    }
    std::filesystem::path path;
};

std::shared_ptr<Primitives::Font> fontOver(Scene& scene, const std::string& folder, const std::string& name) {
    auto font = std::make_shared<Primitives::Font>(&scene, BV::uid());
    font->setProvider(std::make_shared<Resources::BinFileProvider>(&scene, BV::IO::FileInfo(name, folder + "/", 2)));
    return font;
}

void measureText(Scene& scene, const std::string& text) {
    auto dejavu = fontOver(scene, "/usr/share/fonts/truetype/dejavu", "DejaVuSans.ttf");
    auto& loader = *Infrastructure::GlyphLoader::of(scene);
    Infrastructure::GlyphLoader::GlyphLoaderImpl& impl = loader.impl();
    Infrastructure::GlyphLoader::GlyphLoaderImpl::UsedTypefaces used;
    auto runs = impl.getRuns(text, {dejavu.get()}, {"AppleColorEmoji", "DejaVuSans"}, 0, 0, 40);
    for (auto& run : runs)
        if (run.typeface->second.face)
            impl.setSize(run.typeface->second, 0, 0, 40);
    loader.loadGlyphs(text, {dejavu.get()}, 0, 40, false, {}, false);
    loader.loadGlyphs(text, {dejavu.get()}, 24, 0, false, {1, 2.0f}, false);
}

void loadFont(Scene& scene, const std::string& folder, const uint8_t* data, std::size_t size) {
    {
        std::ofstream out(folder + "/Fuzzed.ttf", std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    auto font = fontOver(scene, folder, "Fuzzed.ttf");
    try {
        (void)font->toString();
        const auto glyphs = font->getGlyphsForText(
            "AVfi a\xe2\x80\x8d"
            "b");
        if (glyphs.size() >= 2)
            font->getKerningValue(glyphs[0], glyphs[1]);
        font->getBoundingBox();
        Infrastructure::GlyphLoader::of(scene)->loadGlyphs("AVfi", {font.get()}, 0, 40, false, {}, false);
    } catch (const std::exception&) {
        // Refused fonts and glyphs report errors of their documented kinds.
    }
}

void distanceField(Scene& scene, const uint8_t* data, std::size_t size) {
    if (size < 2)
        return;
    FT_Bitmap bitmap{};
    bitmap.width = data[0] % 64;
    bitmap.rows = data[1] % 64;
    bitmap.pitch = static_cast<int>(bitmap.width);
    std::vector<uint8_t> pixels(static_cast<std::size_t>(bitmap.width) * bitmap.rows, 0);
    for (std::size_t i = 0; i < pixels.size() && i + 2 < size; ++i)
        pixels[i] = data[i + 2];
    bitmap.buffer = pixels.data();
    bitmap.pixel_mode = FT_PIXEL_MODE_GRAY;
    Infrastructure::GlyphLoader::of(scene)->impl().GenerateSDF(bitmap, 15, 15);
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    static const bool quiet = (BVSetLogLevel(0), true);
    (void)quiet;
    static FontFolder folder;
    if (size == 0)
        return 0;
    static const std::shared_ptr<LensContext> lens = [] {
        LensContextSettings settings;
        settings.lensId = "glyph-fuzz";
        settings.rootPath = folder.path.string();
        return LensContext::create(settings);
    }();
    // A scene starts a script engine, slow and the bulk of a run's coverage. Texts and
    // bitmaps share one scene (its loader keeps DejaVu Sans open, as a lens's does); a
    // fuzzed font gets a scene of its own, since the loader keeps faces by file name.
    static Scene shared(lens);
    const uint8_t mode = data[0] % 3;
    ++data;
    --size;
    try {
        if (mode == 0) {
            measureText(shared, std::string(reinterpret_cast<const char*>(data), size));
        } else if (mode == 1) {
            Scene scene(lens);
            loadFont(scene, folder.path.string(), data, size);
        } else {
            distanceField(shared, data, size);
        }
    } catch (const BV::Exception&) {
        // Sizing errors of refused fonts.
    }
    return 0;
}
