#pragma once
// A sprite that shows one text drawn by the text provider behind its main texture. The
// label keeps no text of its own: every setting goes to that provider. It adds a pivot
// relative to the text area (the texture without its margins) and sizes its quad so the
// text area is size / 64 units high with the texture's aspect.

#include <glm/vec2.hpp>
#include <glm/vec4.hpp>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "Src/Diorel/Components/EffectVisuals/SpriteVisual.h"

namespace BV::Diorel::Primitives {
class Font;
}
namespace BV::Diorel::Resources {
class TextProvider;
}

namespace BV::Diorel::Components {

class Label final : public SpriteVisual {
public:
    static constexpr std::string_view typeNameString = "Component.Label";
    static int32_t getVisibility() { return 100; }

    Label();
    explicit Label(const BV::uid& id);
    ~Label() override;

    void read(Serialization::IDeserializationContext* context) override;
    void write(Serialization::ISerializationContext* context) override;
    bool isOfType(std::string_view name) const override {
        return name == typeNameString || SpriteVisual::isOfType(name);
    }
    // A copy with text providers of its own. "N\\A" for a source material without passes;
    // the copy stays on the target with the materials cloned so far.
    Component* copy(SceneObject* target, Serialization::ReferenceSerializationContext* context) const override;
    std::string_view getTypeName() const override { return typeNameString; }
    std::string toString() const override;
    void onAwake() override;
    const glm::vec2& getPivot() const override { return pivot_; }
    void setPivot(const glm::vec2& pivot) override;
    void updateRenderMesh() override;

    // The provider drawing the main texture, or null.
    std::shared_ptr<Resources::TextProvider> getTextProvider() const;

    // Getters without a provider log and answer a neutral value; setters throw.
    std::string getText() const;
    void setText(const std::string& text);
    std::string getFont() const;
    void setFont(const std::string& name);
    std::shared_ptr<Primitives::Font> getFontAsset() const;
    void setFontAsset(const std::shared_ptr<Primitives::Font>& font);
    uint32_t getSize() const;
    void setSize(uint32_t size);
    glm::vec4 getTextColor() const;
    void setTextColor(const glm::vec4& color);
    bool getUseDropshadow() const;
    void setUseDropshadow(bool on);
    glm::vec2 getDropshadowOffset() const;
    void setDropshadowOffset(const glm::vec2& offset);
    glm::vec2 getDropshadowOffsetLegacy() const;
    void setDropshadowOffsetLegacy(const glm::vec2& offset);
    glm::vec4 getDropshadowColor() const;
    // The text's drop-shadow colour (not the mesh shadow).
    void setShadowColor(const glm::vec4& color) override;
    glm::vec2 getDropshadowColorLegacy() const;
    void setDropshadowColorLegacy(const glm::vec2& value);
    bool getUseOutline() const;
    void setUseOutline(bool on);
    float getOutlineSize() const;
    void setOutlineSize(float size);
    glm::vec4 getOutlineColor() const;
    void setOutlineColor(const glm::vec4& color);

    void setTextInfo(const std::string& text, const std::string& fontName, int32_t size);
    // The text area's size for that text, in the quad's local units.
    glm::vec2 measureText(const std::string& text) const;

    // size / 64 * H / (H - 2m); 0 when the texture has no height beyond its margins.
    static float getQuadHeight(int32_t size, int32_t textureHeight, float margin);
    static void getBaseSizeAndPivot(QuadConfig& config, const glm::vec2& pivot, const glm::vec2& margin, uint32_t size,
                                    uint32_t width, uint32_t height);

    static void bindScript(Scripting::Binder& binder);

private:
    glm::vec2 pivot_{0.0f};
};

}  // namespace BV::Diorel::Components
