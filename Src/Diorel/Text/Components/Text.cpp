#include "Src/Diorel/Text/Components/Text.h"

#include <map>
#include <optional>

#include "Src/Common/ExceptionBase.h"
#include "Src/Diorel/Infrastructure/LocalizationSystem.h"
#include "Src/Diorel/Infrastructure/UserContextSystem.h"
#include "Src/Diorel/Primitives/Material.h"
#include "Src/Diorel/Primitives/Pass/Pass.h"
#include "Src/Diorel/Text/Components/TextFrame.h"
#include "Src/Diorel/Text/Primitives/Font.h"
#include "Src/Diorel/Primitives/Texture.h"
#include "Src/Diorel/Core/ISceneServices.h"
#include "Src/Diorel/Core/Serialization/IDeserializationContext.h"
#include "Src/Diorel/Core/Serialization/ISerializationContext.h"
#include "Src/Diorel/Core/Serialization/ReferenceSerializationContext.h"

namespace BV::Diorel::Components {

namespace {

constexpr Serialization::Key TEXT("text");
constexpr Serialization::Key FONT("font");
constexpr Serialization::Key SIZE("size");
constexpr Serialization::Key VERTICAL_OVERFLOW("verticalOverflow");
constexpr Serialization::Key HORIZONTAL_OVERFLOW("horizontalOverflow");
constexpr Serialization::Key TEXT_FILL("textFill");
constexpr Serialization::Key DROPSHADOW_SETTINGS("dropshadowSettings");
constexpr Serialization::Key OUTLINE_SETTINGS("outlineSettings");
constexpr Serialization::Key BACKGROUND_SETTINGS("backgroundSettings");
constexpr Serialization::Key SIZE_TO_FIT("sizeToFit");
constexpr Serialization::Key LETTER_SPACING("letterSpacing");
constexpr Serialization::Key DEPTH_TEST("depthTest");
constexpr Serialization::Key COLOR_MASK("colorMask");
constexpr Serialization::Key WORLD_SPACE_RECT("worldSpaceRect");
constexpr Serialization::Key MODE("mode");
constexpr Serialization::Key COLOR("color");
constexpr Serialization::Key TEXTURE("texture");
constexpr Serialization::Key TILE_COUNT("tileCount");
constexpr Serialization::Key TILE_ZONE("tileZone");
constexpr Serialization::Key TEXTURE_STRETCH("textureStretch");
constexpr Serialization::Key ENABLED("enabled");
constexpr Serialization::Key FILL("fill");
constexpr Serialization::Key OFFSET("offset");
constexpr Serialization::Key MARGINS("margins");

constexpr const char* VERTICAL_INVALID = "Infrastructure::TextOverflow::Vertical: invalid value";
constexpr const char* HORIZONTAL_INVALID = "Infrastructure::TextOverflow::Horizontal: invalid value";
const glm::vec4 EFFECT_COLOR(0.0f, 0.0f, 0.0f, 1.0f);

// Scene-file names: one name-to-value table and its inverse per enumeration.
struct NameTable {
    std::map<std::string_view, int32_t> toValue;
    std::map<int32_t, std::string_view> toName;
    NameTable(std::initializer_list<std::pair<const std::string_view, int32_t>> names) : toValue(names) {
        for (const auto& [name, value] : toValue)
            toName.emplace(value, name);
    }
};

struct NameTables {
    NameTable vertical{{"Overflow", 0}, {"Truncate", 1}, {"Shrink", 2}};
    NameTable horizontal{{"Overflow", 0}, {"Truncate", 1}, {"Wrap", 2}, {"Shrink", 3}};
    NameTable fillMode{{"Color", 0}, {"Texture", 1}};
    NameTable tileZone{{"Rect", 0}, {"Extents", 1}, {"Character", 2}, {"Screen", 3}};
    // FillAndCut has no name in the text's table.
    NameTable stretch{{"Fit", 0}, {"Fill", 1}, {"Stretch", 2}, {"Fit Height", 3}, {"Fit Width", 4}};
};

std::optional<NameTables> NAMES;

const NameTables& names() { return builtAtStartUp(NAMES, "the text's scene-file names"); }
const NameTable& verticalNames() { return names().vertical; }
const NameTable& horizontalNames() { return names().horizontal; }
const NameTable& fillModeNames() { return names().fillMode; }
const NameTable& tileZoneNames() { return names().tileZone; }
const NameTable& stretchNames() { return names().stretch; }

int32_t readNamedEnum(Serialization::IDeserializationContext* context, const Serialization::Key& key,
                      int32_t defaultValue, const NameTable& table) {
    return context->readEnum(key, defaultValue, table.toValue);
}

void readNested(Serialization::IDeserializationContext* context, const Serialization::Key& key,
                Serialization::ISerializable& object) {
    context->begin(key);
    object.read(context);
    context->end();
}

void writeNested(Serialization::ISerializationContext* context, const Serialization::Key& key,
                 Serialization::ISerializable& object) {
    context->begin(key);
    object.write(context);
    context->end();
}

std::shared_ptr<Rect> copyRect(const Rect* source) {
    return source ? std::make_shared<Rect>(source->left, source->bottom, source->right, source->top)
                  : std::make_shared<Rect>();
}

Infrastructure::TextOverflow::Vertical checkedVertical(int32_t value) {
    if (value < 0 || value > 2)
        throw Exception(VERTICAL_INVALID);
    return static_cast<Infrastructure::TextOverflow::Vertical>(value);
}

Infrastructure::TextOverflow::Horizontal checkedHorizontal(int32_t value) {
    if (value < 0 || value > 3)
        throw Exception(HORIZONTAL_INVALID);
    return static_cast<Infrastructure::TextOverflow::Horizontal>(value);
}

}  // namespace

// ---- fills and settings ----

std::shared_ptr<Text::TextFill> Text::makeEffectFill() { return std::make_shared<TextFill>(EFFECT_COLOR); }

std::shared_ptr<Text::TextFill> Text::TextFill::copyOf(const TextFill* source, const glm::vec4& defaultColor) {
    auto fill = std::make_shared<TextFill>(defaultColor);
    if (!source)
        return fill;
    static_cast<Data&>(*fill) = static_cast<const Data&>(*source);
    return fill;
}

void Text::TextFill::setMode(FillMode mode) {
    if (static_cast<uint8_t>(mode) > 1)
        throw Exception("Text::Fill::Mode: invalid value");
    mode_ = mode;
}

void Text::TextFill::read(Serialization::IDeserializationContext* context) {
    // Stored as read: the pass reports a mode it has no fill for and sets nothing.
    mode_ = static_cast<FillMode>(readNamedEnum(context, MODE, static_cast<int32_t>(mode_), fillModeNames()));
    color_ = context->readVec4f(COLOR, color_);
    // The reference resolves once the whole scene is read; a fill replaced by then is gone.
    std::weak_ptr<TextFill> self = weak_from_this();
    context->readGenericReference(TEXTURE, [self](std::shared_ptr<Serialization::SerializableWithUID> object) {
        if (auto fill = self.lock())
            fill->texture_ = std::dynamic_pointer_cast<Primitives::Texture>(object);
    });
    tileCount_ = context->readFloat(TILE_COUNT, tileCount_);
    tileZone_ =
        static_cast<FillTileZone>(readNamedEnum(context, TILE_ZONE, static_cast<int32_t>(tileZone_), tileZoneNames()));
    textureStretch_ = static_cast<StretchMode>(
        readNamedEnum(context, TEXTURE_STRETCH, static_cast<int32_t>(textureStretch_), stretchNames()));
}

void Text::TextFill::write(Serialization::ISerializationContext* context) {
    context->writeEnum(MODE, static_cast<int32_t>(mode_), fillModeNames().toName);
    context->writeVec4f(COLOR, color_);
    context->writeReferenceGeneric(TEXTURE, std::static_pointer_cast<Serialization::SerializableWithUID>(texture_),
                                   Primitives::Texture::typeNameString);
    context->writeFloat(TILE_COUNT, tileCount_);
    context->writeEnum(TILE_ZONE, static_cast<int32_t>(tileZone_), tileZoneNames().toName);
    context->writeEnum(TEXTURE_STRETCH, static_cast<int32_t>(textureStretch_), stretchNames().toName);
}

void Text::DropshadowSettings::setFill(const std::shared_ptr<TextFill>& fill) {
    fill_ = TextFill::copyOf(fill.get(), EFFECT_COLOR);
}

void Text::DropshadowSettings::read(Serialization::IDeserializationContext* context) {
    enabled_ = context->readBool(ENABLED, enabled_);
    readNested(context, FILL, *fill_);
    offset_ = context->readVec2f(OFFSET, offset_);
}

void Text::DropshadowSettings::write(Serialization::ISerializationContext* context) {
    context->writeBool(ENABLED, enabled_);
    writeNested(context, FILL, *fill_);
    context->writeVec2f(OFFSET, offset_);
}

void Text::OutlineSettings::setFill(const std::shared_ptr<TextFill>& fill) {
    fill_ = TextFill::copyOf(fill.get(), EFFECT_COLOR);
}

void Text::OutlineSettings::read(Serialization::IDeserializationContext* context) {
    enabled_ = context->readBool(ENABLED, enabled_);
    readNested(context, FILL, *fill_);
    size_ = context->readFloat(SIZE, size_);
}

void Text::OutlineSettings::write(Serialization::ISerializationContext* context) {
    context->writeBool(ENABLED, enabled_);
    writeNested(context, FILL, *fill_);
    context->writeFloat(SIZE, size_);
}

void Text::BackgroundSettings::setFill(const std::shared_ptr<TextFill>& fill) {
    fill_ = TextFill::copyOf(fill.get(), EFFECT_COLOR);
}

void Text::BackgroundSettings::setMargins(const std::shared_ptr<Rect>& margins) { margins_ = copyRect(margins.get()); }

void Text::BackgroundSettings::read(Serialization::IDeserializationContext* context) {
    enabled_ = context->readBool(ENABLED, enabled_);
    readNested(context, FILL, *fill_);
    readNested(context, MARGINS, *margins_);
}

void Text::BackgroundSettings::write(Serialization::ISerializationContext* context) {
    context->writeBool(ENABLED, enabled_);
    writeNested(context, FILL, *fill_);
    writeNested(context, MARGINS, *margins_);
}

void Text::buildVocabulary() {
    NAMES.emplace();
    buildMeshAttributes();
    buildShaderNames();
}

// ---- the component ----

Text::Text() : Text(BV::uid()) {}

Text::Text(const BV::uid& id)
    : BaseMeshVisual(id, Rendering::VisualHandlerType::Text),
      textFill_(std::make_shared<TextFill>()),
      dropshadow_(std::make_shared<DropshadowSettings>()),
      outline_(std::make_shared<OutlineSettings>()),
      background_(std::make_shared<BackgroundSettings>()),
      worldSpaceRect_(std::make_shared<Rect>()),
      keyValues_(std::make_shared<KeyValues>()),
      requestedKeys_(std::make_shared<KeySet>()) {
    keyValues_->max_load_factor(1.0f);
    requestedKeys_->max_load_factor(1.0f);
}

Text::~Text() = default;

bool Text::isOfType(std::string_view name) const {
    return name == typeNameString || name == BaseMeshVisual::typeNameString || BaseMeshVisual::isOfType(name);
}

void Text::setVerticalOverflow(Infrastructure::TextOverflow::Vertical overflow) {
    verticalOverflow_ = checkedVertical(static_cast<int32_t>(overflow));
}

void Text::setHorizontalOverflow(Infrastructure::TextOverflow::Horizontal overflow) {
    horizontalOverflow_ = checkedHorizontal(static_cast<int32_t>(overflow));
}

void Text::setTextFill(const std::shared_ptr<TextFill>& fill) {
    textFill_ = TextFill::copyOf(fill.get(), glm::vec4(1.0f));
}

void Text::setDropshadowSettings(const std::shared_ptr<DropshadowSettings>& settings) {
    auto copy = std::make_shared<DropshadowSettings>();
    if (settings) {
        copy->setEnabled(settings->isEnabled());
        copy->setFill(settings->getFill());
        copy->setOffset(settings->getOffset());
    }
    dropshadow_ = copy;
}

void Text::setOutlineSettings(const std::shared_ptr<OutlineSettings>& settings) {
    auto copy = std::make_shared<OutlineSettings>();
    if (settings) {
        copy->setEnabled(settings->isEnabled());
        copy->setFill(settings->getFill());
        copy->setSize(settings->getSize());
    }
    outline_ = copy;
}

void Text::setBackgroundSettings(const std::shared_ptr<BackgroundSettings>& settings) {
    auto copy = std::make_shared<BackgroundSettings>();
    if (settings) {
        copy->setEnabled(settings->isEnabled());
        copy->setFill(settings->getFill());
        copy->setMargins(settings->getMargins());
    }
    background_ = copy;
}

void Text::writeIntoFirstPass(bool depthTest, const glm::bvec4* colorMask) {
    const auto& materials = getMaterials();
    if (materials.empty() || !materials.front())
        return;
    const auto& passes = materials.front()->getPasses();
    if (passes.empty() || !passes.front())
        throw Exception("N\\A");
    if (colorMask)
        passes.front()->setColorMask(*colorMask);
    else
        passes.front()->setDepthTest(depthTest);
}

void Text::setDepthTest(bool value) {
    depthTest_ = value;
    writeIntoFirstPass(value, nullptr);
}

void Text::setColorMask(const glm::bvec4& mask) {
    colorMask_ = mask;
    writeIntoFirstPass(false, &colorMask_);
}

void Text::setWorldSpaceRect(const std::shared_ptr<Rect>& rect) { worldSpaceRect_ = copyRect(rect.get()); }

void Text::onAwake() {
    BaseMeshVisual::onAwake();
    clearMaterials();
    addMaterial(createMaterial(depthTest_, colorMask_));
}

void Text::onUpdate() {
    // Requests may answer at once and change the table: walk a copy of its keys.
    std::vector<std::string> keys;
    keys.reserve(keyValues_->size());
    for (const auto& entry : *keyValues_)
        keys.push_back(entry.first);
    for (const auto& key : keys)
        updateDataForKey(key);
}

// ---- data keys ----

std::string Text::localizedText() const {
    Scene* scene = getScene();
    const auto* localization = scene ? servicesOf(scene)->getSystem<Infrastructure::LocalizationSystem>() : nullptr;
    return localization ? localization->localize(text_) : text_;
}

std::vector<std::string> Text::findKeys(const std::string& text) {
    std::vector<std::string> keys;
    std::size_t i = 0;
    std::size_t keyStart = std::string::npos;
    while (i < text.size()) {
        if (text[i] == '\\') {
            i += 2;
        } else if (keyStart == std::string::npos) {
            if (text.compare(i, 2, "{{") == 0) {
                keyStart = i + 2;
                i = keyStart;
            } else {
                ++i;
            }
        } else if (text.compare(i, 2, "}}") == 0) {
            keys.push_back(text.substr(keyStart, i - keyStart));
            keyStart = std::string::npos;
            i += 2;
        } else {
            ++i;
        }
    }
    return keys;
}

std::vector<std::string> Text::getKeys() const { return findKeys(localizedText()); }

std::string Text::preprocess(const std::string& text) const {
    std::string out;
    out.reserve(text.size());
    std::size_t i = 0;
    std::size_t keyStart = std::string::npos;
    while (i < text.size()) {
        if (text[i] == '\\') {
            if (i + 1 < text.size())
                out.push_back(text[i + 1]);
            i += 2;
        } else if (keyStart == std::string::npos) {
            if (text.compare(i, 2, "{{") == 0) {
                keyStart = i + 2;
                i = keyStart;
            } else {
                out.push_back(text[i++]);
            }
        } else if (text.compare(i, 2, "}}") == 0) {
            const std::string key = text.substr(keyStart, i - keyStart);
            const auto found = keyValues_->find(key);
            if (found == keyValues_->end()) {
                out += "{{" + key + "}}";
            } else if (found->second.empty()) {
                return {};
            } else {
                out += found->second;
            }
            keyStart = std::string::npos;
            i += 2;
        } else {
            ++i;
        }
    }
    if (keyStart != std::string::npos)
        out += "{{" + text.substr(keyStart);
    return out;
}

void Text::updateDataForKey(const std::string& key) {
    if (requestedKeys_->count(key))
        return;
    requestedKeys_->insert(key);
    Scene* scene = getScene();
    auto* system = scene ? servicesOf(scene)->getSystem<Infrastructure::UserContextSystem>() : nullptr;
    if (!system)
        return;
    std::weak_ptr<KeyValues> values = keyValues_;
    std::weak_ptr<KeySet> requested = requestedKeys_;
    system->requestDataForKey(key, [key, values, requested](const std::string& value) {
        if (auto table = values.lock()) {
            auto found = table->find(key);
            if (found != table->end())
                found->second = value;
        }
        if (value != key)
            if (auto set = requested.lock())
                set->erase(key);
    });
}

// ---- scene file ----

void Text::read(Serialization::IDeserializationContext* context) {
    BaseMeshVisual::read(context);
    text_ = context->readString(TEXT, text_);
    std::weak_ptr<SerializableWithUID> self = weak_from_this();
    context->readGenericReference(FONT, [self](std::shared_ptr<Serialization::SerializableWithUID> object) {
        if (auto text = std::dynamic_pointer_cast<Text>(self.lock()))
            text->font_ = std::dynamic_pointer_cast<Primitives::Font>(object);
    });
    setSize(context->readUInt32(SIZE, size_));
    // Overflow modes are stored as read; the layout reports one it does not know and goes on.
    verticalOverflow_ = static_cast<Infrastructure::TextOverflow::Vertical>(
        readNamedEnum(context, VERTICAL_OVERFLOW, static_cast<int32_t>(verticalOverflow_), verticalNames()));
    horizontalOverflow_ = static_cast<Infrastructure::TextOverflow::Horizontal>(
        readNamedEnum(context, HORIZONTAL_OVERFLOW, static_cast<int32_t>(horizontalOverflow_), horizontalNames()));
    readNested(context, TEXT_FILL, *textFill_);
    readNested(context, DROPSHADOW_SETTINGS, *dropshadow_);
    readNested(context, OUTLINE_SETTINGS, *outline_);
    if (context->hasValue(BACKGROUND_SETTINGS))
        readNested(context, BACKGROUND_SETTINGS, *background_);
    sizeToFit_ = context->readBool(SIZE_TO_FIT, sizeToFit_);
    letterSpacing_ = context->readFloat(LETTER_SPACING, letterSpacing_);
    setDepthTest(context->readBool(DEPTH_TEST, depthTest_));
    setColorMask(context->readVec4b(COLOR_MASK, colorMask_));
    if (context->hasValue(WORLD_SPACE_RECT))
        readNested(context, WORLD_SPACE_RECT, *worldSpaceRect_);
    keyValues_->clear();
    for (const auto& key : getKeys()) {
        keyValues_->try_emplace(key, std::string());
        updateDataForKey(key);
    }
}

void Text::write(Serialization::ISerializationContext* context) {
    BaseMeshVisual::write(context);
    context->writeString(TEXT, text_);
    context->writeReferenceGeneric(FONT, std::static_pointer_cast<Serialization::SerializableWithUID>(font_),
                                   Primitives::Font::typeNameString);
    context->writeUInt32(SIZE, size_);
    context->writeEnum(VERTICAL_OVERFLOW, static_cast<int32_t>(verticalOverflow_), verticalNames().toName);
    context->writeEnum(HORIZONTAL_OVERFLOW, static_cast<int32_t>(horizontalOverflow_), horizontalNames().toName);
    writeNested(context, TEXT_FILL, *textFill_);
    writeNested(context, DROPSHADOW_SETTINGS, *dropshadow_);
    writeNested(context, OUTLINE_SETTINGS, *outline_);
    writeNested(context, BACKGROUND_SETTINGS, *background_);
    context->writeBool(SIZE_TO_FIT, sizeToFit_);
    context->writeFloat(LETTER_SPACING, letterSpacing_);
    context->writeBool(DEPTH_TEST, depthTest_);
    context->writeVec4b(COLOR_MASK, colorMask_);
    writeNested(context, WORLD_SPACE_RECT, *worldSpaceRect_);
}

Component* Text::copy(SceneObject* target, Serialization::ReferenceSerializationContext* context) const {
    auto* copy = new Text(copyUid(context));
    registerCopy(target, copy);
    copy->setRenderOrder(getRenderOrder());
    BaseMeshVisual::initializeCopy(copy, context);
    copy->text_ = text_;
    copy->font_ = font_;
    copy->setSize(size_);
    copy->setVerticalAlignment(getVerticalAlignment());
    copy->setHorizontalAlignment(getHorizontalAlignment());
    copy->setVerticalOverflow(verticalOverflow_);
    copy->setHorizontalOverflow(horizontalOverflow_);
    copy->setDropshadowSettings(dropshadow_);
    copy->setOutlineSettings(outline_);
    copy->setTextFill(textFill_);
    copy->sizeToFit_ = sizeToFit_;
    copy->setBackgroundSettings(background_);
    copy->letterSpacing_ = letterSpacing_;
    return copy;
}

}  // namespace BV::Diorel::Components
