/*
 * Keeps the settings of one text and passes them between scripts, saved records, replay tables and
 * the renderer. Setters, read and the replay code only replace values in info_; none of them
 * draws. renderedInfo_ holds the settings the shown texture stands for, and sameTextInfo compares
 * the two to decide whether a frame has work. The constructor ends in useDefaultTexture, so there
 * is a texture to hand out before the first draw. Limits on size and outline size are applied by
 * their setters and by read, while setInfo and the replay store values as given.
 */
#include "Src/Diorel/Text/Resources/TextProvider.h"

#include <cmath>
#include <cstdio>

#include "Src/Common/ExceptionBase.h"
#include "Src/Common/NumberText.h"
#include "Src/Diorel/Core/ISceneServices.h"
#include "Src/Diorel/Core/LensContext.h"
#include "Src/Diorel/Infrastructure/AssetSystem.h"
#include "Src/Diorel/Infrastructure/SharedResources.h"
#include "Src/Diorel/Text/Primitives/Font.h"
#include "Src/Diorel/Text/Rendering/TextAssemblingHelper.h"
#include "Src/Diorel/Resources/BinFileProvider.h"
#include "Src/Diorel/Primitives/IResourceProviderVisitor.h"
#include "Src/Diorel/Scripting/Binder.h"
#include "Src/Diorel/Core/Serialization/IDeserializationContext.h"
#include "Src/Diorel/Core/Serialization/ISerializationContext.h"

namespace BV::Diorel::Resources {

using namespace TextProviderConsts;

namespace {

constexpr Serialization::Key TYPE("type");
constexpr Serialization::Key TEXT_INFO("textInfo");
constexpr Serialization::Key TEXT("text");
constexpr Serialization::Key FONT_ASSET("fontAsset");
constexpr Serialization::Key SIZE("size");
constexpr Serialization::Key COLOR("color");
constexpr Serialization::Key USE_DROPSHADOW("useDropshadow");
constexpr Serialization::Key SHADOW_FULL_COLOR("shadowFullColor");
constexpr Serialization::Key SHADOW_PERCENTAGE_OFFSET("shadowPercentageOffset");
constexpr Serialization::Key USE_OUTLINE("useOutline");
constexpr Serialization::Key OUTLINE_COLOR("outlineColor");
constexpr Serialization::Key OUTLINE_SIZE("outlineSize");

// Zero gives 6, 48 stays 48 and 5000 gives 800. The lower bound also keeps the quarter-size
// divisor of the legacy shadow offset above zero.
uint32_t clampSize(uint32_t size) { return std::max(MIN_SIZE, std::min(size, MAX_SIZE)); }

// NaN is tested first because std::clamp would pass it through, and a NaN in the settings never
// compares equal to itself, so each frame would draw the text anew.
float clampOutline(float size) { return std::isnan(size) ? 0.0f : std::clamp(size, 0.0f, 1.0f); }

bool close(float a, float b) { return std::fabs(a - b) < 1e-6f; }

template <int N>
bool closeAll(const glm::vec<N, float>& a, const glm::vec<N, float>& b) {
    for (int i = 0; i < N; ++i)
        if (!close(a[i], b[i]))
            return false;
    return true;
}

std::string fixed(float value) { return NumberText::fixed(value); }

// The components, ", " between them.
template <int N>
std::string components(const glm::vec<N, float>& v) {
    std::string out;
    for (int i = 0; i < N; ++i)
        out += (i ? ", " : "") + fixed(v[i]);
    return out;
}

}  // namespace

// With a scene, the provider registers for the pre-render step. info_ still has its defaults here,
// and useDefaultTexture records them as already shown.
TextProvider::TextProvider(Scene* scene) : TextureProvider(scene) {
    if (scene)
        registration_.registerUseRendering(scene, this);
    useDefaultTexture();
}

// The settings arrive after the delegated constructor has recorded the defaults as rendered, so
// anything different from those defaults is drawn at the next render.
TextProvider::TextProvider(Scene* scene, const TextInfo& info) : TextProvider(scene) { info_ = info; }

TextProvider::~TextProvider() = default;

// Values of a switched-off shadow or outline count too: a new shadow colour causes a draw even
// while the shadow flag is clear.
bool TextProvider::sameTextInfo(const TextInfo& a, const TextInfo& b) {
    return a.text == b.text && a.size == b.size && a.font == b.font && a.flags == b.flags &&
           closeAll(a.textColor, b.textColor) && closeAll(a.dropshadowColor, b.dropshadowColor) &&
           closeAll(a.dropshadowOffset, b.dropshadowOffset) && closeAll(a.outlineColor, b.outlineColor) &&
           close(a.outlineSize, b.outlineSize);
}

bool TextProvider::isOfType(std::string_view name) const {
    return name == "Provider" || name == "ScriptObject" || name == "TextureProvider" || name == typeNameString;
}

void TextProvider::visit(IResourceProviderVisitor* visitor) {
    if (visitor)
        visitor->visit(this);
}

// The caller gets no ownership. The texture can go away when a render or useDefaultTexture
// replaces exposedTexture_, so the pointer should be fetched again instead of kept.
Graphics::INativeTexture* TextProvider::acquireInternal() { return exposedTexture_.get(); }

void TextProvider::useDefaultTexture() {
    // Counts the current settings as shown, so that render can stay idle until one of them
    // changes.
    renderedInfo_ = info_;
    // Only the first call looks for the lens and needs a scene that has one; later calls reuse the
    // kept pointer.
    if (!defaultTexture_) {
        // The lens's own set, not whichever set this thread has current: a provider made or
        // rendered outside the lens's scope still shows the lens's transparent texture.
        const auto* lens = getScene() ? servicesOf(getScene())->getLensContext().get() : nullptr;
        if (!lens)
            fail("sharedResources cannot be nullptr");
        defaultTexture_ =
            lens->getSharedResources().getPredefinedNativeTexture(Infrastructure::PredefinedTexture::TransparentWhite);
    }
    exposedTexture_ = defaultTexture_;
}

std::string TextProvider::getFont() const {
    const auto& font = info_.font;
    if (!font)
        return {};
    if (font->isSystemFont())
        return font->getSystemFontName();
    // The loaded lens file's openable path; a provider that holds no file names nothing.
    const auto& provider = font->getProvider();
    return provider && provider->getFile() ? provider->getFile()->getFileName() : std::string();
}

void TextProvider::setFont(const std::string& name) {
    auto* assets = getScene() ? servicesOf(getScene())->getSystem<Infrastructure::AssetSystem>() : nullptr;
    // A provider outside a scene with assets has nothing to make fonts with.
    info_.font = assets ? assets->getSystemFont(name) : nullptr;
}

void TextProvider::setSize(uint32_t size) { info_.size = clampSize(size); }

void TextProvider::setOutlineSize(float size) { info_.outlineSize = clampOutline(size); }

// At size 48 a quarter is 12, so a stored offset of 0.25 reads as 3 points.
glm::vec2 TextProvider::getDropshadowOffsetLegacy() const {
    return info_.dropshadowOffset * (static_cast<float>(info_.size) * 0.25f);
}

// Set the size before the offset: 3 points at size 48 are stored as 3 / 12 = 0.25, and that ratio
// then follows later size changes, becoming 6 points at size 96.
void TextProvider::setDropshadowOffsetLegacy(const glm::vec2& offset) {
    // A size of 0 (only through setInfo) would store a NaN offset that never compares equal,
    // rendering every frame.
    const float quarter = static_cast<float>(info_.size) * 0.25f;
    info_.dropshadowOffset = quarter != 0.0f ? offset / quarter : glm::vec2(0.0f);
}

std::string TextProvider::toString() const {
    const auto& i = info_;
    return getShortClassName() + "  text: " + i.text +
           ", fontAssetName: " + (i.font ? i.font->getName() : "no font asset") + ", size: " + std::to_string(i.size) +
           ", textColor: vec4(" + components(i.textColor) +
           "), useDropShadow: " + (i.has(TextInfo::UseDropshadow) ? "true" : "false") + ", shadowOffset: vec2(" +
           components(i.dropshadowOffset) + "), shadowColor: vec4(" + components(i.dropshadowColor) +
           "), useOutline: " + (i.has(TextInfo::UseOutline) ? "true" : "false") +
           ", outlineSize: " + fixed(i.outlineSize) + ", outLineColor: vec4(" + components(i.outlineColor) +
           "), requirePowerOfTwo: " + "true";
}

void TextProvider::write(Serialization::ISerializationContext* context) {
    context->writeString(TYPE, typeNameString);
    context->begin(TEXT_INFO);
    context->writeString(TEXT, info_.text);
    // A system font is saved as an empty reference, so its name is not kept. This also leaves out
    // the default font that loadGlyphInfo may have put into info_ while rendering.
    std::shared_ptr<Serialization::SerializableWithUID> font;
    if (info_.font && !info_.font->isSystemFont())
        font = info_.font->shared_from_this();
    context->writeReferenceGeneric(FONT_ASSET, font, Primitives::Font::typeNameString);
    context->writeUInt32(SIZE, info_.size);
    context->writeVec4f(COLOR, info_.textColor);
    context->writeBool(USE_DROPSHADOW, info_.has(TextInfo::UseDropshadow));
    context->writeVec4f(SHADOW_FULL_COLOR, info_.dropshadowColor);
    context->writeVec2f(SHADOW_PERCENTAGE_OFFSET, info_.dropshadowOffset);
    context->writeBool(USE_OUTLINE, info_.has(TextInfo::UseOutline));
    context->writeVec4f(OUTLINE_COLOR, info_.outlineColor);
    context->writeFloat(OUTLINE_SIZE, info_.outlineSize);
    context->end();
}

void TextProvider::read(Serialization::IDeserializationContext* context) {
    TextureProvider::read(context);
    // The record is gathered in a local and assigned at the end, so a read that throws halfway
    // leaves the old settings in place. Without a textInfo key the plain TextInfo defaults apply,
    // which differ from the per-key defaults below: no shadow offset instead of 0.25, and
    // transparent outline and shadow colours instead of opaque black.
    TextInfo info;
    if (context->hasValue(TEXT_INFO)) {
        context->begin(TEXT_INFO);
        // The one key of the record without a default: a text record without its text is broken.
        info.text = context->readString(TEXT);
        if (context->hasValue(FONT_ASSET)) {
            // A weak pointer, so a pending reference does not keep the provider alive and does
            // nothing once it is gone.
            std::weak_ptr<SerializableWithUID> self = weak_from_this();
            context->readGenericReference(
                FONT_ASSET, [self](std::shared_ptr<Serialization::SerializableWithUID> object) {
                    // Writes to info_, not to the local record, so it has to run after read has
                    // finished: the assignment at the end would overwrite it with the local's null
                    // font. An object that is not a Font gives a null font.
                    if (auto provider = std::dynamic_pointer_cast<TextProvider>(self.lock()))
                        provider->info_.font = std::dynamic_pointer_cast<Primitives::Font>(object);
                });
        }
        info.size = clampSize(context->readUInt32(SIZE, 48));
        info.textColor = context->readVec4f(COLOR, glm::vec4(1.0f));
        info.set(TextInfo::UseDropshadow, context->readBool(USE_DROPSHADOW, false));
        info.dropshadowColor = context->readVec4f(SHADOW_FULL_COLOR, glm::vec4(0.0f, 0.0f, 0.0f, 1.0f));
        // The offset is a share of a quarter of the size, so the limit of 1 keeps the shadow
        // within a quarter of the text size on each axis. setDropshadowOffset has no such limit.
        info.dropshadowOffset = glm::clamp(context->readVec2f(SHADOW_PERCENTAGE_OFFSET, glm::vec2(0.25f)),
                                           glm::vec2(-1.0f), glm::vec2(1.0f));
        info.set(TextInfo::UseOutline, context->readBool(USE_OUTLINE, false));
        info.outlineColor = context->readVec4f(OUTLINE_COLOR, glm::vec4(0.0f, 0.0f, 0.0f, 1.0f));
        info.outlineSize = clampOutline(context->readFloat(OUTLINE_SIZE, 0.25f));
        context->end();
    }
    info_ = info;
}

void TextProvider::ReplayEntry::registerSchema(ReplayReflect& reflect) {
    reflect.registerSchema(std::string(typeNameString) + ".ReplayEntry", false);
}

void TextProvider::recordResourcesToReplay(ReplayTable* table, std::span<const IReplayResource* const> resources,
                                           ReplayResourceRegistry&) {
    // Entry i belongs to resource i, and updateResourcesFromReplay relies on that order. A
    // resource of another type keeps its slot, so the later indices do not shift.
    table->entries.resize(resources.size());
    for (std::size_t i = 0; i < resources.size(); ++i) {
        const auto* provider = dynamic_cast<const TextProvider*>(resources[i]);
        if (!provider)
            continue;
        const TextInfo& info = provider->info_;
        ReplayEntry& entry = table->entries[i];
        entry.text = info.text;
        entry.flags = info.flags;
        entry.size = info.size;
        entry.outlineSize = info.outlineSize;
        entry.textColor = info.textColor;
        entry.outlineColor = info.outlineColor;
        entry.dropshadowColor = info.dropshadowColor;
        entry.dropshadowOffset = info.dropshadowOffset;
        entry.font = -1;
    }
}

void TextProvider::updateResourcesFromReplay(const ReplayTable* table,
                                             std::vector<std::shared_ptr<TextProvider>>& providers, Scene* scene) {
    providers.resize(table->entries.size());
    for (std::size_t i = 0; i < providers.size(); ++i) {
        const ReplayEntry& entry = table->entries[i];
        TextInfo info;
        info.text = entry.text;
        info.flags = entry.flags;
        info.size = entry.size;
        info.outlineSize = entry.outlineSize;
        info.textColor = entry.textColor;
        info.outlineColor = entry.outlineColor;
        info.dropshadowColor = entry.dropshadowColor;
        info.dropshadowOffset = entry.dropshadowOffset;
        if (!providers[i])
            providers[i] = std::make_shared<TextProvider>(scene, info);
        // A reused provider keeps its texture and gets the entry's settings with a null font; the
        // draw itself waits for render.
        providers[i]->setInfo(info);
    }
}

void TextProvider::bindScript(Scripting::Binder& binder) {
    using namespace Infrastructure::VisibilityLevel;
    using S = TextProvider;
    binder.beginClass<TextProvider, TextureProvider>("TextProvider", PUBLIC);
    binder.addProperty("text", &S::getText, &S::setText, PUBLIC);
    binder.addProperty("fontName", &S::getFont, &S::setFont, INTERNAL);
    binder.addProperty("fontAsset", &S::getFontAsset, &S::setFontAsset, PUBLIC);
    binder.addProperty("size", &S::getSize, &S::setSize, PUBLIC);
    binder.addProperty("textColor", &S::getTextColor, &S::setTextColor, PUBLIC);
    binder.addProperty("useDropshadow", &S::getUseDropshadow, &S::setUseDropshadow, PUBLIC);
    // Two names reach the same field in different units: dropshadowOffset is in points and depends
    // on the current size, shadowOffset is the stored ratio. Likewise dropshadowColor carries grey
    // and alpha and shadowColor the full colour, so reading the short form of a coloured shadow
    // shows only its red and alpha.
    binder.addProperty("dropshadowOffset", &S::getDropshadowOffsetLegacy, &S::setDropshadowOffsetLegacy, INTERNAL);
    binder.addProperty("dropshadowColor", &S::getDropshadowColorLegacy, &S::setDropshadowColorLegacy, INTERNAL);
    binder.addProperty("shadowOffset", &S::getDropshadowOffset, &S::setDropshadowOffset, PUBLIC);
    binder.addProperty("shadowColor", &S::getDropshadowColor, &S::setDropshadowColor, PUBLIC);
    binder.addProperty("useOutline", &S::getUseOutline, &S::setUseOutline, PUBLIC);
    binder.addProperty("outlineSize", &S::getOutlineSize, &S::setOutlineSize, PUBLIC);
    binder.addProperty("outlineColor", &S::getOutlineColor, &S::setOutlineColor, PUBLIC);
    binder.addProperty("requirePowerOfTwo", &S::getRequirePowerOfTwo, &S::setRequirePowerOfTwo, INTERNAL);
    binder.endClass();
}

}  // namespace BV::Diorel::Resources
