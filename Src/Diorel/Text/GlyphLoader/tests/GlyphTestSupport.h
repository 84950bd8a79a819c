#pragma once
// A lens scene with its glyph loader for the glyph tests: textures in memory, the test
// fonts written at build time and the Debian fonts seen through the tests' own fontconfig
// file, and optionally the host's localisation delegate (its fallback font list).

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "Src/Diorel/Core/LensContext.h"
#include "Src/Diorel/Text/GlyphLoader/GlyphLoader.h"
#include "Src/Diorel/Text/GlyphLoader/internal/GlyphLoaderImpl.h"
#include "Src/Diorel/Infrastructure/tests/StoreLens.h"
#include "Src/Diorel/Text/Primitives/Font.h"
#include "Src/Diorel/Resources/BinFileProvider.h"
#include "Src/Diorel/Resources/tests/TextureTestSupport.h"
#include "Src/PlatformSpecific/ObjectiveC/Localization/BVLocalizationDelegate.h"

namespace BV::Diorel::Testing {

inline const std::string GLYPH_FONTS = QUOR_GLYPH_FONTS_DIR;
inline const std::string DEJAVU = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
inline const std::string DEJAVU_BOLD = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf";
inline const std::string FREESERIF = "/usr/share/fonts/opentype/freefont/FreeSerif.otf";
inline const std::string NOTO_EMOJI = "/usr/share/fonts/truetype/noto/NotoColorEmoji.ttf";
// Before fontconfig's first use.
inline const bool FONTCONFIG_FILE_SET = setenv("FONTCONFIG_FILE", (GLYPH_FONTS + "/fonts.conf").c_str(), 1) == 0;

using Impl = Infrastructure::GlyphLoader::GlyphLoaderImpl;

struct GlyphScene {
    // With the host's delegate the loader has its fallback fonts.
    explicit GlyphScene(bool withFallbacks = false)
        : host(withFallbacks ? std::make_shared<BVLocalizationDelegate>() : nullptr), lens(delegates()) {
        lens.open();
        // As inside the lens's scope, its own set is the one current.
        scene().getLensContext()->sharedResources = &textures.resources;
    }
    EffectDelegates delegates() {
        EffectDelegates d;
        d.localization = host;
        return d;
    }
    Scene& scene() { return *lens.scene; }
    Infrastructure::GlyphLoader& loader() { return *Infrastructure::GlyphLoader::of(scene()); }
    Impl& impl() { return loader().impl(); }

    // A lens font over a file (any folder).
    std::shared_ptr<Primitives::Font> file(const std::string& path) {
        const std::size_t slash = path.rfind('/');
        auto font = std::make_shared<Primitives::Font>(&scene(), BV::uid());
        font->setProvider(std::make_shared<Resources::BinFileProvider>(
            &scene(), IO::FileInfo(path.substr(slash + 1), path.substr(0, slash + 1), 2)));
        return font;
    }
    std::shared_ptr<Primitives::Font> system(const std::string& name) {
        return std::make_shared<Primitives::Font>(&scene(), name);
    }

    MemoryBackend textures;
    std::shared_ptr<BV::LocalizationDelegate> host;  // the engine keeps delegates weakly
    StoreLens lens;
};

// The code points of a UTF-8 text.
inline std::vector<uint32_t> codePoints(const std::u32string& text) { return {text.begin(), text.end()}; }

}  // namespace BV::Diorel::Testing
