#pragma once
// A texture provider that renders one text with its look (font, size, colour, outline,
// drop shadow) into a texture of its own. It renders lazily, in the renderer's pre-render
// step, and only when its settings differ from those of the texture it shows.

#include <glm/vec2.hpp>
#include <glm/vec4.hpp>

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "Src/Diorel/Core/Infrastructure/SceneEntity.h"
#include "Src/Diorel/Text/Layout/LoadedGlyphInfo.h"
#include "Src/Diorel/Graphics/IUseRendering.h"
#include "Src/Diorel/Primitives/Pass/Parameter.h"
#include "Src/Diorel/Primitives/TextureProvider.h"

namespace BV::Diorel::Primitives {
class Font;
}
namespace BV::Diorel::Infrastructure {
template <typename Textures>
class TextLayout;
}
namespace BV::Diorel::Rendering {
struct FlatPass;
class TextAssemblingHelper;
}  // namespace BV::Diorel::Rendering

namespace BV::Diorel::Resources {

namespace TextProviderConsts {
constexpr uint32_t MIN_SIZE = 6;
constexpr uint32_t MAX_SIZE = 800;
// Texture sides are capped here, wider or taller texts are scaled down to fit.
constexpr float MAX_TEXTURE_SIDE = 4096.0f;
constexpr int32_t REPLAY_KIND = 21;
}  // namespace TextProviderConsts

class TextProvider final : public TextureProvider, public Rendering::IUseRendering {
public:
    static constexpr const char* typeNameString = "Provider.TextProvider";
    static int32_t getVisibility() { return 100; }

    struct TextInfo {
        enum Flag : uint8_t { UseDropshadow = 1, UseOutline = 2 };
        std::string text;
        uint8_t flags = 0;
        uint32_t size = 48;
        float outlineSize = 0.25f;
        glm::vec4 textColor{1.0f};
        glm::vec4 outlineColor{0.0f};
        glm::vec4 dropshadowColor{0.0f};
        glm::vec2 dropshadowOffset{0.0f};
        std::shared_ptr<Primitives::Font> font;

        bool has(Flag flag) const { return (flags & flag) != 0; }
        void set(Flag flag, bool on) { flags = static_cast<uint8_t>(on ? flags | flag : flags & ~flag); }
    };

    explicit TextProvider(Scene* scene);
    TextProvider(Scene* scene, const TextInfo& info);
    ~TextProvider() override;

    // Within 1e-6 per component; the font by identity.
    static bool sameTextInfo(const TextInfo& a, const TextInfo& b);

    std::string_view getTypeName() const override { return typeNameString; }
    bool isOfType(std::string_view name) const override;
    std::string toString() const override;
    void read(Serialization::IDeserializationContext* context) override;
    void write(Serialization::ISerializationContext* context) override;
    void visit(IResourceProviderVisitor* visitor) override;
    void load(LoadHint) override {}
    void clear() override {}
    Graphics::INativeTexture* acquireInternal() override;
    int32_t getReplayResourceKind() const override { return TextProviderConsts::REPLAY_KIND; }
    void markReplayResources(ReplayResourceRegistry*) const override {}

    // ---- settings (drawn at the next frame) ----
    TextInfo& getInfo() { return info_; }
    void setInfo(const TextInfo& info) { info_ = info; }
    const std::string& getText() const { return info_.text; }
    void setText(const std::string& text) { info_.text = text; }
    // The system font's name, else the font file's name, else "".
    std::string getFont() const;
    // A new system font of that name from the scene's asset system.
    void setFont(const std::string& name);
    const std::shared_ptr<Primitives::Font>& getFontAsset() const { return info_.font; }
    void setFontAsset(const std::shared_ptr<Primitives::Font>& font) { info_.font = font; }
    uint32_t getSize() const { return info_.size; }
    void setSize(uint32_t size);
    const glm::vec4& getTextColor() const { return info_.textColor; }
    void setTextColor(const glm::vec4& color) { info_.textColor = color; }
    bool getUseDropshadow() const { return info_.has(TextInfo::UseDropshadow); }
    void setUseDropshadow(bool on) { info_.set(TextInfo::UseDropshadow, on); }
    const glm::vec2& getDropshadowOffset() const { return info_.dropshadowOffset; }
    void setDropshadowOffset(const glm::vec2& offset) { info_.dropshadowOffset = offset; }
    // In points: the offset times a quarter of the size.
    glm::vec2 getDropshadowOffsetLegacy() const;
    void setDropshadowOffsetLegacy(const glm::vec2& offset);
    const glm::vec4& getDropshadowColor() const { return info_.dropshadowColor; }
    void setDropshadowColor(const glm::vec4& color) { info_.dropshadowColor = color; }
    // (grey, alpha).
    glm::vec2 getDropshadowColorLegacy() const { return {info_.dropshadowColor.r, info_.dropshadowColor.a}; }
    void setDropshadowColorLegacy(const glm::vec2& value) {
        info_.dropshadowColor = glm::vec4(value.x, value.x, value.x, value.y);
    }
    bool getUseOutline() const { return info_.has(TextInfo::UseOutline); }
    void setUseOutline(bool on) { info_.set(TextInfo::UseOutline, on); }
    float getOutlineSize() const { return info_.outlineSize; }
    // Clamped to 0..1, NaN to 0.
    void setOutlineSize(float size);
    const glm::vec4& getOutlineColor() const { return info_.outlineColor; }
    void setOutlineColor(const glm::vec4& color) { info_.outlineColor = color; }
    // Powers of two are the renderer's choice.
    bool getRequirePowerOfTwo() const { return true; }
    void setRequirePowerOfTwo(bool) {}
    const glm::vec2& getMarginSize() const { return marginSize_; }

    void useDefaultTexture();

    // ---- measuring and rendering (TextProviderRendering.cpp) ----
    // May fill the record's font with the scene's default system font.
    Infrastructure::LoadedGlyphTextureInfo loadGlyphInfo(TextInfo& info, bool final) const;
    static int32_t getMeasuredWidth(Infrastructure::LoadedGlyphTextureInfo& info);
    glm::vec2 measureSize(TextInfo& info) const;
    void render(Rendering::IRenderer& renderer) override;
    // Grows `size` by the outline and shadow margins, capped; returns the cap scale.
    float setMargin(Rendering::IRenderer& renderer, glm::vec2& size, const TextInfo& info,
                    const Infrastructure::LoadedGlyphTextureInfo& glyphs, Graphics::INativeTexture::Format format);
    static float outlinePixelWidth(float outlineSize);
    // Every text texture is four 8-bit channels, whatever the record asks for.
    static Graphics::INativeTexture::Format chooseColorspace(const TextInfo& info);
    // Draws the layout's glyphs of one atlas (the colour atlas when `colorGlyphs`), or their
    // outlines, in one colour into the open render target.
    void glyphPass(Rendering::IRenderer& renderer,
                   const Infrastructure::TextLayout<Infrastructure::GlyphTextures>& layout, const glm::vec2& origin,
                   float capScale, const glm::vec4& color, bool outline, bool colorGlyphs);

    // Replays keep a provider's text and settings; fonts are not recorded (-1), so a
    // replayed text renders with the default system font.
    struct ReplayEntry {
        std::string text;
        uint8_t flags = 0;
        uint32_t size = 48;
        float outlineSize = 0.25f;
        glm::vec4 textColor{1.0f};
        glm::vec4 outlineColor{0.0f};
        glm::vec4 dropshadowColor{0.0f};
        glm::vec2 dropshadowOffset{0.0f};
        int16_t font = -1;
        static void registerSchema(ReplayReflect& reflect);
    };
    using ReplayTable = Diorel::ReplayTable<TextProvider, ReplayEntry>;
    static void recordResourcesToReplay(ReplayTable* table, std::span<const IReplayResource* const> resources,
                                        ReplayResourceRegistry& registry);
    // New providers are made for `scene`.
    static void updateResourcesFromReplay(const ReplayTable* table,
                                          std::vector<std::shared_ptr<TextProvider>>& providers, Scene* scene);

    static void bindScript(Scripting::Binder& binder);
    // Builds the pooled names the rendering uses; run once by the library's start-up.
    static void buildVocabulary();

private:
    // The defines and parameters of an assembler pass's frame copy, kept apart from the
    // assembler's material so that a render leaves the material as it was.
    struct FramePassState {
        Primitives::PassParameterMap parameters;
        Primitives::PassDefineSet defines;
    };

    void renderText(Rendering::IRenderer& renderer);
    Rendering::FlatPass* framePassOf(Rendering::IRenderer& renderer, bool colorGlyphs);

    TextInfo info_;
    TextInfo renderedInfo_;
    glm::vec2 marginSize_{0.0f};
    std::shared_ptr<Graphics::INativeTexture> exposedTexture_;
    std::shared_ptr<Graphics::INativeTexture> defaultTexture_;
    std::shared_ptr<Rendering::TextAssemblingHelper> colorAssembler_, mainAssembler_;
    FramePassState colorPassState_, mainPassState_;
    Infrastructure::SceneEntity registration_;
};

}  // namespace BV::Diorel::Resources
