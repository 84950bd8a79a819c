#pragma once
// The scene's glyph loader: splits text into runs of one typeface and direction, chooses
// typefaces with fallback, shapes the runs and hands out glyph images packed once into
// shared atlas pages, glyph objects for scripts, and faces and outline glyphs for fonts.
// Engine thread only; one request at a time.

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "Src/Diorel/Infrastructure/SceneSystems.h"
#include "Src/Diorel/Text/Layout/LoadedGlyphInfo.h"
#include "Src/Diorel/Scripting/ScriptObject.h"

struct FT_FaceRec_;

namespace BV::Diorel {
class Scene;
namespace Scripting {
class Binder;
}
namespace Primitives {
class Font;
class Glyph;
}  // namespace Primitives
}  // namespace BV::Diorel

namespace BV::Diorel::Infrastructure {

class GlyphLoader final : public ScriptObject, public ISceneSystem {
public:
    // The request records live beside the text layout, which reads them without the loader;
    // the loader names them as its own.
    using GlyphId = Infrastructure::GlyphId;
    using GlyphPosition = Infrastructure::GlyphPosition;
    using RunProperties = Infrastructure::RunProperties;
    using GlyphTexture = Infrastructure::GlyphTexture;
    using GlyphTextures = Infrastructure::GlyphTextures;
    using OutlineControls = Infrastructure::OutlineControls;
    template <typename T>
    using LoadedGlyphInfo = Infrastructure::LoadedGlyphInfo<T>;
    using LoadedGlyphTextureInfo = Infrastructure::LoadedGlyphTextureInfo;

    class GlyphLoaderImpl;
    // Glyph objects and their placements, as scripts hold them.
    struct GlyphsAndPositions : LoadedGlyphInfo<std::shared_ptr<Primitives::Glyph>> {};

    explicit GlyphLoader(Scene* scene);
    ~GlyphLoader() override;
    GlyphLoader(const GlyphLoader&) = delete;
    GlyphLoader& operator=(const GlyphLoader&) = delete;

    bool isOfType(std::string_view name) const override { return name == "GlyphLoader" || name == "ScriptObject"; }
    bool shouldUseWeakPtr() const override { return false; }
    std::string_view systemName() const override { return "GlyphLoader"; }
    // The scene's loader, or null.
    static GlyphLoader* of(const Scene& scene);

    // One outline glyph per shaped glyph of the text in the font (whose own size is
    // active); empty when a glyph fails to load.
    std::vector<std::shared_ptr<Primitives::Glyph>> loadGlyphs(const std::string& text, Primitives::Font* font);
    LoadedGlyphTextureInfo loadGlyphs(const std::string& text, const std::vector<Primitives::Font*>& fonts,
                                      unsigned pointSize, unsigned pixelSize, bool render,
                                      const OutlineControls& outline, bool sdf);
    LoadedGlyphTextureInfo loadGlyphs(const std::string& text, const std::vector<Primitives::Font*>& fonts,
                                      unsigned pointSize, unsigned dpi, unsigned pixelSize, bool render,
                                      const OutlineControls& outline, bool sdf);
    GlyphsAndPositions loadGlyphsAndPositions(const std::string& text,
                                              const std::vector<std::shared_ptr<Primitives::Font>>& fonts);
    // The face of the font's typeface, or null.
    FT_FaceRec_* loadTypeface(const Primitives::Font* font);
    // Expires when the loader frees its faces: size objects made on them go with them.
    std::weak_ptr<const void> faceLifetime() const;

    static int getDPI(int size);
    static int convertToPixelsFromPts(int size, float points);
    // "GlyphPosition", "GlyphsAndPositions" and "GlyphLoader".
    static void bindScript(Scripting::Binder& binder);

    GlyphLoaderImpl& impl() { return *impl_; }

private:
    std::unique_ptr<GlyphLoaderImpl> impl_;
};

}  // namespace BV::Diorel::Infrastructure
