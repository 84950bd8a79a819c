#pragma once
// A text drawn as one mesh of glyph quads with a main fill, an optional drop shadow,
// outline and background box. The component holds only authored state: every frame the
// text visual handler captures it into a frame state (TextFrame.h) and redoes only what
// changed since the last frame that caused work. "{{key}}" placeholders in the text are
// filled from the scene's user-context system.

#include <glm/mat4x4.hpp>
#include <glm/vec2.hpp>
#include <glm/vec3.hpp>
#include <glm/vec4.hpp>

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "Src/Diorel/Components/Visuals/BaseMeshVisual.h"
#include "Src/Diorel/Text/Layout/TextOverflow.h"
#include "Src/Diorel/Core/Rect.h"
#include "Src/Diorel/Scripting/ScriptObject.h"
#include "Src/Diorel/Core/Serialization/ISerializable.h"

namespace BV::Diorel::Primitives {
class Font;
class Texture;
}  // namespace BV::Diorel::Primitives

namespace BV::Diorel::Rendering {
class IRenderer;
}

namespace BV::Diorel::Infrastructure {
struct GlyphTexture;
struct TextRect;
}  // namespace BV::Diorel::Infrastructure

namespace BV::Diorel::Resources {
class TextureProvider;
}

namespace BV::Diorel::Components {

// Writes one attribute of successive vertices of an interleaved vertex buffer (TextFrame.h).
template <typename T>
struct AttributeCursor;

class Text : public BaseMeshVisual {
public:
    static constexpr std::string_view typeNameString = "Component.Text";
    static int32_t getVisibility() { return 100; }

    enum class FillMode : uint8_t { Solid = 0, Texture = 1 };
    enum class FillTileZone : uint8_t { Rect = 0, Extents = 1, Character = 2, Screen = 3 };

    // The values of a fill, over the texture type a fill holds; copied as one when a fill
    // starts as another's copy.
    template <typename TextureT>
    class TextFillData {
    protected:
        TextFillData() = default;
        explicit TextFillData(const glm::vec4& color) : color_(color) {}

        FillMode mode_ = FillMode::Solid;
        glm::vec4 color_{1.0f};
        float tileCount_ = 5.0f;
        FillTileZone tileZone_ = FillTileZone::Rect;
        StretchMode textureStretch_ = StretchMode::FitWidth;
        TextureT texture_;
    };

    // Shared from itself so that its late-bound texture reference reaches it only while it
    // lives: a fill replaced or dropped before the scene's references resolve is skipped.
    class TextFill : public Serialization::ISerializable,
                     public TextFillData<std::shared_ptr<Primitives::Texture>>,
                     public ScriptObject,
                     public std::enable_shared_from_this<TextFill> {
    public:
        using Data = TextFillData<std::shared_ptr<Primitives::Texture>>;

        TextFill() = default;
        explicit TextFill(const glm::vec4& color) : Data(color) {}
        // A new fill with the same values and the same texture reference.
        static std::shared_ptr<TextFill> copyOf(const TextFill* source, const glm::vec4& defaultColor);

        FillMode getMode() const { return mode_; }
        // "Text::Fill::Mode: invalid value" above 1.
        void setMode(FillMode mode);
        const glm::vec4& getColor() const { return color_; }
        void setColor(const glm::vec4& color) { color_ = color; }
        float getTileCount() const { return tileCount_; }
        void setTileCount(float count) { tileCount_ = count; }
        FillTileZone getTileZone() const { return tileZone_; }
        void setTileZone(FillTileZone zone) { tileZone_ = zone; }
        StretchMode getTextureStretch() const { return textureStretch_; }
        void setTextureStretch(StretchMode mode) { textureStretch_ = mode; }
        const std::shared_ptr<Primitives::Texture>& getTexture() const { return texture_; }
        void setTexture(const std::shared_ptr<Primitives::Texture>& texture) { texture_ = texture; }

        bool isOfType(std::string_view name) const override { return name == "TextFill" || name == "ScriptObject"; }
        void read(Serialization::IDeserializationContext* context) override;
        void write(Serialization::ISerializationContext* context) override;
    };

    // The fill the effects start with: opaque black.
    static std::shared_ptr<TextFill> makeEffectFill();

    class DropshadowSettings : public Serialization::ISerializable, public ScriptObject {
    public:
        DropshadowSettings() : fill_(makeEffectFill()) {}
        bool isEnabled() const { return enabled_; }
        void setEnabled(bool value) { enabled_ = value; }
        const std::shared_ptr<TextFill>& getFill() const { return fill_; }
        void setFill(const std::shared_ptr<TextFill>& fill);
        const glm::vec2& getOffset() const { return offset_; }
        void setOffset(const glm::vec2& offset) { offset_ = offset; }
        bool isOfType(std::string_view name) const override {
            return name == "DropshadowSettings" || name == "ScriptObject";
        }
        void read(Serialization::IDeserializationContext* context) override;
        void write(Serialization::ISerializationContext* context) override;

    private:
        bool enabled_ = false;
        std::shared_ptr<TextFill> fill_;
        glm::vec2 offset_{0.25f, 0.25f};
    };

    class OutlineSettings : public Serialization::ISerializable, public ScriptObject {
    public:
        OutlineSettings() : fill_(makeEffectFill()) {}
        bool isEnabled() const { return enabled_; }
        void setEnabled(bool value) { enabled_ = value; }
        const std::shared_ptr<TextFill>& getFill() const { return fill_; }
        void setFill(const std::shared_ptr<TextFill>& fill);
        float getSize() const { return size_; }
        void setSize(float size) { size_ = size; }
        bool isOfType(std::string_view name) const override {
            return name == "OutlineSettings" || name == "ScriptObject";
        }
        void read(Serialization::IDeserializationContext* context) override;
        void write(Serialization::ISerializationContext* context) override;

    private:
        bool enabled_ = false;
        std::shared_ptr<TextFill> fill_;
        float size_ = 0.25f;
    };

    class BackgroundSettings : public Serialization::ISerializable, public ScriptObject {
    public:
        BackgroundSettings() : fill_(makeEffectFill()), margins_(std::make_shared<Rect>()) {}
        bool isEnabled() const { return enabled_; }
        void setEnabled(bool value) { enabled_ = value; }
        const std::shared_ptr<TextFill>& getFill() const { return fill_; }
        void setFill(const std::shared_ptr<TextFill>& fill);
        const std::shared_ptr<Rect>& getMargins() const { return margins_; }
        // A copy of the rectangle; zero for null.
        void setMargins(const std::shared_ptr<Rect>& margins);
        bool isOfType(std::string_view name) const override {
            return name == "BackgroundSettings" || name == "ScriptObject";
        }
        void read(Serialization::IDeserializationContext* context) override;
        void write(Serialization::ISerializationContext* context) override;

    private:
        bool enabled_ = false;
        std::shared_ptr<TextFill> fill_;
        std::shared_ptr<Rect> margins_;
    };

    using KeyValues = std::unordered_map<std::string, std::string>;
    using KeySet = std::unordered_set<std::string>;

    // Per-frame inputs and state of the drawing pipeline (TextFrame.h).
    struct FlatTextFill;
    struct FrameState;
    struct RuntimeState;
    struct CameraArgs;
    struct EnvironmentState;

    static constexpr uint32_t MAX_SIZE = 800;

    Text();
    explicit Text(const BV::uid& id);
    ~Text() override;

    void read(Serialization::IDeserializationContext* context) override;
    void write(Serialization::ISerializationContext* context) override;
    bool isOfType(std::string_view name) const override;
    Component* copy(SceneObject* target, Serialization::ReferenceSerializationContext* context) const override;
    std::string_view getTypeName() const override { return typeNameString; }
    void onAwake() override;
    void processInternalTransform() override {}
    void onUpdate() override;

    const std::string& getText() const { return text_; }
    void setText(const std::string& text) { text_ = text; }
    const std::shared_ptr<Primitives::Font>& getFont() const { return font_; }
    void setFont(const std::shared_ptr<Primitives::Font>& font) { font_ = font; }
    uint32_t getSize() const { return size_; }
    void setSize(uint32_t size) { size_ = size < MAX_SIZE ? size : MAX_SIZE; }
    Infrastructure::TextOverflow::Vertical getVerticalOverflow() const { return verticalOverflow_; }
    void setVerticalOverflow(Infrastructure::TextOverflow::Vertical overflow);
    Infrastructure::TextOverflow::Horizontal getHorizontalOverflow() const { return horizontalOverflow_; }
    void setHorizontalOverflow(Infrastructure::TextOverflow::Horizontal overflow);
    const std::shared_ptr<TextFill>& getTextFill() const { return textFill_; }
    void setTextFill(const std::shared_ptr<TextFill>& fill);
    const std::shared_ptr<DropshadowSettings>& getDropshadowSettings() const { return dropshadow_; }
    void setDropshadowSettings(const std::shared_ptr<DropshadowSettings>& settings);
    const std::shared_ptr<OutlineSettings>& getOutlineSettings() const { return outline_; }
    void setOutlineSettings(const std::shared_ptr<OutlineSettings>& settings);
    const std::shared_ptr<BackgroundSettings>& getBackgroundSettings() const { return background_; }
    void setBackgroundSettings(const std::shared_ptr<BackgroundSettings>& settings);
    bool getSizeToFit() const { return sizeToFit_; }
    void setSizeToFit(bool value) { sizeToFit_ = value; }
    float getLetterSpacing() const { return letterSpacing_; }
    void setLetterSpacing(float value) { letterSpacing_ = value; }
    bool getDepthTest() const { return depthTest_; }
    // Also written into the first pass of the first material ("N\A" when it has none).
    void setDepthTest(bool value);
    const glm::bvec4& getColorMask() const { return colorMask_; }
    void setColorMask(const glm::bvec4& mask);
    const std::shared_ptr<Rect>& getWorldSpaceRect() const { return worldSpaceRect_; }
    void setWorldSpaceRect(const std::shared_ptr<Rect>& rect);

    // The localized text with its keys replaced by their values.
    std::string getProcessedText() const { return preprocess(localizedText()); }
    // The keys of the localized text, in order.
    std::vector<std::string> getKeys() const;
    // Asks the user-context system once for the key's value.
    void updateDataForKey(const std::string& key);
    const std::shared_ptr<KeyValues>& getKeyValues() const { return keyValues_; }

    // Placeholder substitution over a given text (see getProcessedText).
    std::string preprocess(const std::string& text) const;
    static std::vector<std::string> findKeys(const std::string& text);

    // ---- drawing pipeline (TextFrame.cpp, TextMesh.cpp, TextMaterial.cpp) ----
    static float getFontSizeToWorldUnit(bool legacy) { return legacy ? 64.0f : 32.0f; }
    static bool shouldUseSDF(const CameraArgs& camera);
    FrameState prepareFrameState() const;
    static bool shouldReloadGlyphs(const FrameState& previous, const FrameState& current);
    static bool shouldRelayout(const FrameState& previous, const FrameState& current);
    static bool shouldRebuildMesh(const FrameState& previous, const FrameState& current);
    // True when the visual has glyphs to draw. `screenRect` is the screen transform's
    // rectangle, or null. Pass state goes into the renderer's frame; a null renderer draws
    // nothing and keeps no pass.
    static bool onRenderText(const EnvironmentState& environment, Rendering::IRenderer* renderer,
                             const Rect* screenRect, const CameraArgs& camera, FrameState& frame,
                             RuntimeState& runtime);
    // Loads the glyphs of `text` at `pixelSize` (0: by size) into the runtime state and
    // points both atlas parameters of the visual's passes at their pages.
    static void loadGlyphInfo(const EnvironmentState& environment, RuntimeState& runtime, const FrameState& frame,
                              uint32_t pixelSize, Rendering::IRenderer* renderer, const std::string& text, bool final,
                              bool sdf);
    // Fits the extents target to the laid-out text, or to a column of the text's height in
    // this text's screen transform when nothing is laid out.
    using BaseMeshVisual::updateExtentsTarget;
    void updateExtentsTarget(const RuntimeState& runtime) const;

    // The glyph mesh (TextMesh.cpp): position, texture0, texture1, pass identifier and
    // distance offset per vertex; 16-bit indices, dynamic buffers.
    static void initMesh(RuntimeState& runtime);
    // Rewrites every quad: background, drop shadows, outlines, glyphs. `layoutRect` is the
    // layout's rectangle in layout units.
    static void updateMesh(const EnvironmentState& environment, RuntimeState& runtime, const FrameState& frame,
                           const Infrastructure::TextRect& layoutRect, const CameraArgs& camera, bool pixelExact);
    // Writes one quad of four `corners` (layout units, top-left first) and advances the five
    // cursors by four vertices. `atlasRect` is the entry's normalised atlas rectangle; `entry`
    // may be null (no atlas rotation).
    static void setupQuad(const RuntimeState& runtime, const glm::mat4& model,
                          const Infrastructure::GlyphTexture* entry, const glm::vec4& atlasRect,
                          const Resources::TextureProvider* fillProvider, const glm::vec4& zone, float tileCount,
                          uint8_t textureStretch, uint8_t tileZone, std::span<const glm::vec2> corners,
                          const CameraArgs& camera, bool pixelExact, float identifier, float distance,
                          AttributeCursor<glm::vec3>& positions, AttributeCursor<glm::vec2>& texture0,
                          AttributeCursor<glm::vec2>& texture1, AttributeCursor<float>& identifiers,
                          AttributeCursor<float>& distances);

    void updateMaterialState(RuntimeState& runtime, bool sdf) const;
    // Brings the frame's copy of the visual's flat pass (in the renderer's flat content) in
    // line with the frame state; nothing without a renderer.
    static void updateMaterialForRender(RuntimeState& runtime, const FrameState& frame, Rendering::IRenderer* renderer,
                                        bool sdf);

    // The generated pass and material of "text2.glsl".
    static std::shared_ptr<Primitives::Pass> createPass(bool depthTest, const glm::bvec4& colorMask);
    static std::shared_ptr<Primitives::Material> createMaterial(bool depthTest, const glm::bvec4& colorMask);

    static void bindScript(Scripting::Binder& binder);
    // Builds the scene-file name tables, the mesh's custom attributes and the shader
    // vocabulary; run once by the library's start-up, before any scene exists.
    static void buildVocabulary();

private:
    std::string localizedText() const;
    void writeIntoFirstPass(bool depthTest, const glm::bvec4* colorMask);

    std::string text_;
    std::shared_ptr<Primitives::Font> font_;
    uint32_t size_ = 48;
    Infrastructure::TextOverflow::Vertical verticalOverflow_ = Infrastructure::TextOverflow::Vertical::Overflow;
    Infrastructure::TextOverflow::Horizontal horizontalOverflow_ = Infrastructure::TextOverflow::Horizontal::Overflow;
    std::shared_ptr<TextFill> textFill_;
    std::shared_ptr<DropshadowSettings> dropshadow_;
    std::shared_ptr<OutlineSettings> outline_;
    std::shared_ptr<BackgroundSettings> background_;
    bool sizeToFit_ = false;
    float letterSpacing_ = 0.0f;
    bool depthTest_ = false;
    glm::bvec4 colorMask_{true, true, true, false};
    std::shared_ptr<Rect> worldSpaceRect_;
    std::shared_ptr<KeyValues> keyValues_;
    std::shared_ptr<KeySet> requestedKeys_;
};

}  // namespace BV::Diorel::Components
