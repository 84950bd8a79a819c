/*
 * A sprite that shows text. The text and its style live in the TextProvider behind the main
 * texture, so the accessors look that provider up on each call and forward to it; without one,
 * getters log and return a neutral value while setters throw. The label's own state is pivot_,
 * which updateRenderMesh() combines with the provider's size and margins into the quad settings
 * before the sprite base does its part. copy() gives the new label its own providers, so the two
 * can be edited apart.
 */
#include "Src/Diorel/Text/Components/Label.h"

#include <cmath>

#include "Src/Common/ExceptionBase.h"
#include "Src/Common/Log.h"
#include "Src/Diorel/Primitives/Material.h"
#include "Src/Diorel/Primitives/Pass/Pass.h"
#include "Src/Diorel/Text/Primitives/Font.h"
#include "Src/Diorel/Primitives/Texture.h"
#include "Src/Diorel/Text/Resources/TextProvider.h"
#include "Src/Diorel/Core/SceneObject.h"
#include "Src/Diorel/Scripting/Binder.h"
#include "Src/Diorel/Core/Serialization/IDeserializationContext.h"
#include "Src/Diorel/Core/Serialization/ISerializationContext.h"
#include "Src/Diorel/Core/Serialization/ReferenceSerializationContext.h"
#include "Src/Diorel/Core/Transform.h"

namespace BV::Diorel::Components {

namespace {

// Shared by write() and read(). With a different text here, pivots saved earlier would no longer
// be found and read() would use its fallback.
constexpr Serialization::Key BASE_PIVOT("basePivot");

void logMissing(const char* message, const char* function) {
    // The message is passed as an argument to "%s", so a percent sign in it is not taken as a
    // format.
    if (BV_LOG_IS_ON(LogType::ERROR))
        BVLogF(true, static_cast<unsigned>(LogType::ERROR), "Src/Diorel/Components/Label", function, 0, "%s", message);
}

}  // namespace

// Forwards to the provider, or logs and answers the neutral value.
#define LABEL_GET(call, neutral, message)         \
    do {                                          \
        if (auto provider = getTextProvider())    \
            return provider->call;                \
        logMissing(message, __PRETTY_FUNCTION__); \
        return neutral;                           \
    } while (false)
// Forwards to the provider, or throws.
#define LABEL_SET(call, message)           \
    do {                                   \
        auto provider = getTextProvider(); \
        if (!provider)                     \
            throw Exception(message);      \
        provider->call;                    \
    } while (false)

Label::Label() : SpriteVisual(Rendering::VisualHandlerType::Label) {}

Label::Label(const BV::uid& id) : SpriteVisual(id, Rendering::VisualHandlerType::Label) {}

Label::~Label() = default;

// Gives null when there is no main texture and also when its provider is of another kind, so
// callers have a single case to test.
std::shared_ptr<Resources::TextProvider> Label::getTextProvider() const {
    const auto& texture = getRefMainTexture();
    return texture ? std::dynamic_pointer_cast<Resources::TextProvider>(texture->getProvider()) : nullptr;
}

// The macro returns on both paths, which is why the getters have no return of their own. Because
// it expands in place, __PRETTY_FUNCTION__ logs the name of the getter.
std::string Label::getText() const {
    LABEL_GET(getText(), std::string(), "Getting text from Label without TextProvider");
}
// A value that cannot be stored is reported by an exception and not dropped, unlike a read, which
// carries on with a neutral value.
void Label::setText(const std::string& text) {
    LABEL_SET(setText(text), "Trying to set text on Label without TextProvider");
}
std::string Label::getFont() const {
    LABEL_GET(getFont(), std::string(), "Getting font from Label without TextProvider");
}
void Label::setFont(const std::string& name) {
    LABEL_SET(setFont(name), "Trying to set font on Label without TextProvider");
}
std::shared_ptr<Primitives::Font> Label::getFontAsset() const {
    LABEL_GET(getFontAsset(), nullptr, "Getting font from Label without TextProvider");
}
void Label::setFontAsset(const std::shared_ptr<Primitives::Font>& font) {
    LABEL_SET(setFontAsset(font), "Trying to set font on Label without TextProvider");
}
// A result of 0 can also mean that there is no provider.
uint32_t Label::getSize() const { LABEL_GET(getSize(), 0u, "Getting size from Label without TextProvider"); }
void Label::setSize(uint32_t size) { LABEL_SET(setSize(size), "Trying to set size on Label without TextProvider"); }
// Without a provider all four components are 0, alpha included.
glm::vec4 Label::getTextColor() const {
    LABEL_GET(getTextColor(), glm::vec4(0.0f), "Getting text color from Label without TextProvider");
}
void Label::setTextColor(const glm::vec4& color) {
    LABEL_SET(setTextColor(color), "Trying to set text color on Label without TextProvider");
}
bool Label::getUseDropshadow() const {
    LABEL_GET(getUseDropshadow(), false, "Getting drop shadow enabled from Label without TextProvider");
}
void Label::setUseDropshadow(bool on) {
    LABEL_SET(setUseDropshadow(on), "Trying to set drop shadow enabled on Label without TextProvider");
}
glm::vec2 Label::getDropshadowOffset() const {
    LABEL_GET(getDropshadowOffset(), glm::vec2(0.0f), "Getting drop shadow offset from Label without TextProvider");
}
void Label::setDropshadowOffset(const glm::vec2& offset) {
    LABEL_SET(setDropshadowOffset(offset), "Trying to set dropshadow offset on Label without TextProvider");
}
// Forwards to a provider call separate from getDropshadowOffset(). Scripts reach this pair as
// "dropshadowOffset" and the other as "shadowOffset".
glm::vec2 Label::getDropshadowOffsetLegacy() const {
    LABEL_GET(getDropshadowOffsetLegacy(), glm::vec2(0.0f),
              "Getting drop shadow offset from Label without TextProvider");
}
void Label::setDropshadowOffsetLegacy(const glm::vec2& offset) {
    LABEL_SET(setDropshadowOffsetLegacy(offset), "Trying to set dropshadow offset on Label without TextProvider");
}
glm::vec4 Label::getDropshadowColor() const {
    LABEL_GET(getDropshadowColor(), glm::vec4(0.0f), "Getting drop shadow color from Label without TextProvider");
}
// Despite the shorter name, this is the counterpart of getDropshadowColor().
void Label::setShadowColor(const glm::vec4& color) {
    LABEL_SET(setDropshadowColor(color), "Trying to set drop shadow color on Label without TextProvider");
}
// The legacy color has two components, not four, so it cannot be exchanged with
// getDropshadowColor().
glm::vec2 Label::getDropshadowColorLegacy() const {
    LABEL_GET(getDropshadowColorLegacy(), glm::vec2(0.0f), "Getting drop shadow color from Label without TextProvider");
}
void Label::setDropshadowColorLegacy(const glm::vec2& value) {
    LABEL_SET(setDropshadowColorLegacy(value), "Trying to set drop shadow color on Label without TextProvider");
}
bool Label::getUseOutline() const {
    LABEL_GET(getUseOutline(), false, "Getting outline enabled from Label without TextProvider");
}
void Label::setUseOutline(bool on) {
    LABEL_SET(setUseOutline(on), "Trying to set outline enabled on Label without TextProvider");
}
float Label::getOutlineSize() const {
    LABEL_GET(getOutlineSize(), 0.0f, "Getting outline size from Label without TextProvider");
}
void Label::setOutlineSize(float size) {
    LABEL_SET(setOutlineSize(size), "Trying to set outline size on Label without TextProvider");
}
glm::vec4 Label::getOutlineColor() const {
    LABEL_GET(getOutlineColor(), glm::vec4(0.0f), "Getting outline color from Label without TextProvider");
}
void Label::setOutlineColor(const glm::vec4& color) {
    LABEL_SET(setOutlineColor(color), "Trying to set drop outline color on Label without TextProvider");
}

#undef LABEL_GET
#undef LABEL_SET

// The text is replaced even by an empty one, but an empty font name or a size of 0 or less keeps
// the current value: ("Hi", "", 0) changes only the text. The provider is checked first, so a
// label without one fails with this message before any setter runs.
void Label::setTextInfo(const std::string& text, const std::string& fontName, int32_t size) {
    if (!getTextProvider())
        throw Exception("Trying to set text info on Label without TextProvider");
    setText(text);
    if (!fontName.empty())
        setFont(fontName);
    if (size > 0)
        setSize(static_cast<uint32_t>(size));
}

// Gives the size the quad would need for another text in the label's current style, in the label's
// local units.
glm::vec2 Label::measureText(const std::string& text) const {
    auto provider = getTextProvider();
    if (!provider)
        throw Exception("Measuring size on Label without TextProvider");
    // Works on a copy of the info, so the label goes on showing its own text.
    Resources::TextProvider::TextInfo copy = provider->getInfo();
    copy.text = text;
    // The test below is negated so that a NaN height is turned away too. It also keeps the height
    // at 1 or more after the cast to an integer, so getQuadHeight() has an area to divide by.
    const glm::vec2 measured = provider->measureSize(copy);
    // A height below one texel has no text area to size by.
    if (!(measured.y >= 1.0f))
        return glm::vec2(0.0f);
    // With no margin the result is size / 64. A text of size 32 that measures 200 by 64 gives a
    // height of 0.5 and, at uniform scale, a width of 200 / 64 * 0.5 = 1.5625.
    const float qh = getQuadHeight(static_cast<int32_t>(copy.size), static_cast<int32_t>(measured.y), 0.0f);
    const Transform* transform = getTransform();
    const glm::vec3 scale = transform ? transform->getLocalScale() : glm::vec3(1.0f);
    // Cancels uneven scaling: once the transform is applied, the width again has the measured
    // proportion to the height. With a scale of (2, 1) the ratio is 0.5. A zero x scale falls back
    // to 1 to avoid the division.
    const float ratio = scale.x != 0.0f ? scale.y / scale.x : 1.0f;
    return {measured.x / measured.y * qh * ratio, qh};
}

// Height of the whole quad, margins included, such that the text area between them is size / 64
// high. Size 32, height 80 and margin 8 give d = 16, area = 64, t = 1.25, q = 51.2 and a result of
// 0.625; the text takes 64 / 80 of that, which is 0.5.
float Label::getQuadHeight(int32_t size, int32_t textureHeight, float margin) {
    const float d = 2.0f * margin;
    const float area = static_cast<float>(textureHeight) - d;
    // Margins that use up the whole height leave nothing to divide by. The negated test catches
    // NaN as well.
    if (!(area > 0.0f))
        return 0.0f;
    const float t = d / area + 1.0f;
    const float q = 64.0f / t;
    return static_cast<float>(size) / q;
}

void Label::getBaseSizeAndPivot(QuadConfig& config, const glm::vec2& pivot, const glm::vec2& margin, uint32_t size,
                                uint32_t width, uint32_t height) {
    const float qh = getQuadHeight(static_cast<int32_t>(size), static_cast<int32_t>(height), margin.y);
    const glm::vec2 p = pivot;
    config.baseSize = glm::vec2(qh);
    // An empty texture still gets its base size, but the pivot keeps its previous value, as the
    // divisions below would have a zero divisor.
    if (width == 0 || height == 0)
        return;
    // Shrinks the pivot from the full texture to the part inside the margins: with width 100 and
    // margin 10, an x of 1 becomes 0.8. A pivot of 0 stays 0.
    config.pivot = {p.x * (1.0f - 2.0f * margin.x / static_cast<float>(width)),
                    p.y * (1.0f - 2.0f * margin.y / static_cast<float>(height))};
}

void Label::setPivot(const glm::vec2& pivot) {
    // Stores the pivot as given; the quad's own pivot is derived from it, so the mesh has to be
    // updated.
    pivot_ = pivot;
    updateRenderMesh();
}

void Label::updateRenderMesh() {
    if (auto provider = getTextProvider()) {
        const uint32_t size = provider->getSize();
        const uint32_t width = provider->getWidth();
        const uint32_t height = provider->getHeight();
        // Starts from pivot_ and not from the quad's pivot. Otherwise the margin factor would be
        // applied again on each update, 0.8 becoming 0.64.
        getBaseSizeAndPivot(getMutableQuadConfig(), pivot_, provider->getMarginSize(), size, width, height);
    }
    // Called last, so that the base works with the quad settings just computed. Without a provider
    // it gets them unchanged.
    SpriteVisual::updateRenderMesh();
}

void Label::onAwake() {
    SpriteVisual::onAwake();
    // Set after the base call, so that this mode wins over one chosen there.
    getMutableQuadConfig().textureStretchMode = TextureStretchMode::FitHeight;
}

std::string Label::toString() const {
    // Goes through the getters, so a label without a provider is described with size 0 and an
    // empty text, and the missing provider is logged.
    return Component::toString() + ", size: " + std::to_string(getSize()) + ", text: " + getText();
}

void Label::write(Serialization::ISerializationContext* context) {
    SpriteVisual::write(context);
    // Stores the pivot as it was set, not the margin-adjusted one in the quad settings.
    context->writeVec2f(BASE_PIVOT, pivot_);
}

void Label::read(Serialization::IDeserializationContext* context) {
    SpriteVisual::read(context);
    // Data without this key falls back to the quad's pivot, so the base has to be read first.
    pivot_ = context->readVec2f(BASE_PIVOT, getQuadConfig().pivot);
}

Component* Label::copy(SceneObject* target, Serialization::ReferenceSerializationContext* context) const {
    auto* copy = new Label(copyUid(context));
    registerCopy(target, copy);
    copy->setRenderOrder(getRenderOrder());
    copyPlane(*copy);
    for (const auto& material : getMaterials()) {
        if (!material)
            continue;
        // The clone keeps the texture changes below away from this label's material.
        auto clone = material->clone();
        copy->addMaterial(clone);
        // Only the first pass is gone through below; a clone without one ends the copy with an
        // exception.
        const auto& passes = clone->getPasses();
        if (passes.empty() || !passes.front())
            throw Exception("N\\A");
        Primitives::Pass& pass = *passes.front();
        // Copied first: setTexture replaces entries of the map being walked.
        const auto textures = pass.getTextures();
        for (const auto& [name, parameter] : textures) {
            if (!parameter || !parameter->texture)
                continue;
            // Textures that do not come from a TextProvider are left as the clone has them.
            auto provider = std::dynamic_pointer_cast<Resources::TextProvider>(parameter->texture->getProvider());
            if (!provider)
                continue;
            // Starts with the same text and style but is a separate provider. With a shared one,
            // setText() on either label would change both.
            auto own = std::make_shared<Resources::TextProvider>(getScene(), provider->getInfo());
            auto texture = std::make_shared<Primitives::Texture>(getScene(), own);
            // Only the texture is new; the sampler and texture type are carried over under the
            // same name.
            pass.setTexture(name, texture, parameter->sampler, parameter->textureType);
        }
    }
    return copy;
}

// Scripts see some members under other names than in C++. The font by name, setTextInfo and the
// two legacy shadow properties are INTERNAL, while the font asset, "shadowOffset" and
// "shadowColor" are PUBLIC. Members are added between beginClass() and endClass().
void Label::bindScript(Scripting::Binder& binder) {
    using namespace Infrastructure::VisibilityLevel;
    using S = Label;
    binder.beginClass<Label, SpriteVisual>("Label", PUBLIC);
    binder.addProperty("text", &S::getText, &S::setText, PUBLIC);
    binder.addProperty("fontName", &S::getFont, &S::setFont, INTERNAL);
    binder.addProperty("fontAsset", &S::getFontAsset, &S::setFontAsset, PUBLIC);
    binder.addProperty("size", &S::getSize, &S::setSize, PUBLIC);
    binder.addProperty("textColor", &S::getTextColor, &S::setTextColor, PUBLIC);
    binder.addMethod("setTextInfo", &S::setTextInfo, INTERNAL);
    binder.addProperty("useDropshadow", &S::getUseDropshadow, &S::setUseDropshadow, PUBLIC);
    binder.addProperty("dropshadowOffset", &S::getDropshadowOffsetLegacy, &S::setDropshadowOffsetLegacy, INTERNAL);
    binder.addProperty("dropshadowColor", &S::getDropshadowColorLegacy, &S::setDropshadowColorLegacy, INTERNAL);
    binder.addProperty("shadowOffset", &S::getDropshadowOffset, &S::setDropshadowOffset, PUBLIC);
    binder.addProperty(
        "shadowColor", [](S& self) { return self.getDropshadowColor(); },
        [](S& self, const glm::vec4& color) { self.setShadowColor(color); }, PUBLIC);
    binder.addProperty("useOutline", &S::getUseOutline, &S::setUseOutline, PUBLIC);
    binder.addProperty("outlineSize", &S::getOutlineSize, &S::setOutlineSize, PUBLIC);
    binder.addProperty("outlineColor", &S::getOutlineColor, &S::setOutlineColor, PUBLIC);
    binder.addMethod("measureText", &S::measureText, PUBLIC);
    binder.endClass();
}

}  // namespace BV::Diorel::Components
