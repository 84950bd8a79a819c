/*
 * Gives glyphs, kerning and metrics of a font through FreeType, and handles the font's reading,
 * writing, copying and replay. Queries go through requireLoaded, which runs load: it takes a face
 * from the scene's glyph loader, makes a size object on it, and returns early on later calls while
 * the face lives. A weak pointer from the loader tells when the face has gone, and load and
 * releaseSize check it before relying on the stored pointers. Replay identifies a font by its
 * system name or else by its key path.
 */
#include "Src/Diorel/Text/Primitives/Font.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_SIZES_H

#include "Src/Common/ExceptionBase.h"
#include "Src/Common/NumberText.h"
#include "Src/Diorel/Text/GlyphLoader/GlyphLoader.h"
#include "Src/Diorel/Primitives/BinFile.h"
#include "Src/Diorel/Text/Primitives/OutlineGlyph.h"
#include "Src/Diorel/Text/Primitives/internal/ScriptGlyphArgument.h"
#include "Src/Diorel/Resources/BinFileProvider.h"
#include "Src/Diorel/Scripting/Binder.h"
#include "Src/Diorel/Core/Serialization/IDeserializationContext.h"
#include "Src/Diorel/Core/Serialization/ISerializationContext.h"

namespace BV::Diorel::Primitives {

namespace {
constexpr Serialization::Key PROVIDER("provider");
constexpr Serialization::Key TYPE_KEY("type");
// 72 points at 100 dpi: 100 pixels per em.
constexpr FT_F26Dot6 EM_WIDTH_26_6 = 4608;
constexpr FT_UInt EM_RESOLUTION = 100;

// FreeType leaves a name null when the face has none, and building a std::string from null is
// undefined.
std::string orEmpty(const char* text) { return text ? text : ""; }
}  // namespace

Font::Font(Scene* scene) : Asset(scene) {}

Font::Font(Scene* scene, const BV::uid& id) : Asset(scene, id) {}

Font::Font(Scene* scene, std::string systemFontName)
    : Asset(scene), isSystemFont_(true), systemFontName_(std::move(systemFontName)) {}

Font::~Font() { releaseSize(); }

void Font::releaseSize() {
    // A face that went with its loader took its size objects with it.
    if (size_ && !faceLifetime_.expired())
        FT_Done_Size(size_);
    size_ = nullptr;
}

bool Font::load() {
    // Both pointers dangle once the face is gone. They are dropped without FT_Done_Size, since the
    // size went with the face, and the font then loads anew.
    if (face_ && faceLifetime_.expired()) {
        face_ = nullptr;
        size_ = nullptr;
    }
    if (face_ && size_)
        return true;
    // A font that outlived its scene has no loader and no live provider.
    Infrastructure::GlyphLoader* loader = getScene() ? Infrastructure::GlyphLoader::of(*getScene()) : nullptr;
    if (!loader)
        return false;
    // Only tested for being empty: the loader is given the font itself, not this name. The check
    // stops a font that has nothing to load from before the loader is asked.
    std::string source;
    if (isSystemFont_) {
        source = systemFontName_;
    } else if (provider_) {
        const auto result = provider_->acquire(Resources::NoArgs(), true);
        if (result.status == Resources::LoadStatus::Loaded && result.resource)
            source = result.resource->getFileName();
    }
    if (source.empty())
        return false;
    face_ = loader->loadTypeface(this);
    if (!face_)
        return false;
    faceLifetime_ = loader->faceLifetime();
    FT_Size size = nullptr;
    if (FT_New_Size(face_, &size) != 0)
        return false;
    size_ = size;
    // A new size is not the face's current one until activated, and FT_Set_Char_Size changes the
    // current one. Without this step it would alter a size that another font set on the shared
    // face.
    if (FT_Activate_Size(size_) != 0)
        return false;
    // 72 points times 64 is 4608 in 26.6 format. A zero height or vertical resolution makes
    // FreeType use the horizontal value.
    return FT_Set_Char_Size(face_, EM_WIDTH_26_6, 0, EM_RESOLUTION, 0) == 0;
}

void Font::requireLoaded() {
    if (!load())
        throw Exception("Font failed to load");
}

std::vector<std::shared_ptr<OutlineGlyph>> Font::getGlyphsForText(const std::string& text) {
    requireLoaded();
    // Another font on the same face may have activated its own size since the last call, so this
    // one is made current again before glyphs are loaded. A failure here gives an empty list, not
    // an exception.
    if (FT_Activate_Size(size_) != 0)
        return {};
    Infrastructure::GlyphLoader* loader = Infrastructure::GlyphLoader::of(*getScene());
    std::vector<std::shared_ptr<OutlineGlyph>> glyphs;
    // A glyph that is not an OutlineGlyph becomes a null entry, so the result keeps the loader's
    // count and order, and callers must test the entries.
    for (const auto& glyph : loader->loadGlyphs(text, this))
        glyphs.push_back(std::dynamic_pointer_cast<OutlineGlyph>(glyph));
    return glyphs;
}

float Font::getKerningValue(const std::shared_ptr<Glyph>& left, const std::shared_ptr<Glyph>& right) {
    requireLoaded();
    if (!FT_HAS_KERNING(face_) || !left || !right)
        return 0.0f;
    FT_Vector kerning{};
    // Unscaled kerning does not depend on the active size, so none is activated here. Unlike the
    // metrics below, the result is not in hundredths of the em: -50 on a 1000-unit face means -5
    // hundredths.
    if (FT_Get_Kerning(face_, static_cast<FT_UInt>(left->getIndex()), static_cast<FT_UInt>(right->getIndex()),
                       FT_KERNING_UNSCALED, &kerning) != 0)
        return 0.0f;
    return static_cast<float>(kerning.x);
}

namespace {
// Hundredths of the em; faces without outlines have no em and measure 0.
float hundredths(FT_Face face, long units) {
    if (face->units_per_EM == 0)
        return 0.0f;
    // Converted to float before dividing so that fractions survive: 1638 units of a 2048-unit em
    // give 79.98, where integer division would give 79.
    return (static_cast<float>(units) * 100.0f) / static_cast<float>(face->units_per_EM);
}
}  // namespace

BoundingBox Font::getBoundingBox() {
    requireLoaded();
    return {hundredths(face_, face_->bbox.xMin), hundredths(face_, face_->bbox.yMin),
            hundredths(face_, face_->bbox.xMax), hundredths(face_, face_->bbox.yMax)};
}

int Font::getUnitsPerEm() {
    requireLoaded();
    return face_->units_per_EM;
}

float Font::getAscender() {
    requireLoaded();
    return hundredths(face_, face_->ascender);
}

float Font::getDescender() {
    requireLoaded();
    // FreeType counts upward from the baseline, so a descender below it is negative.
    return hundredths(face_, face_->descender);
}

float Font::getDefaultLineSpace() {
    requireLoaded();
    // This is the distance between two baselines, which can exceed ascender minus descender.
    return hundredths(face_, face_->height);
}

float Font::getUnderlinePosition() {
    requireLoaded();
    return hundredths(face_, face_->underline_position);
}

float Font::getUnderlineThickness() {
    requireLoaded();
    return hundredths(face_, face_->underline_thickness);
}

std::string Font::getPostscriptName() {
    requireLoaded();
    return orEmpty(FT_Get_Postscript_Name(face_));
}

std::string Font::getFamilyName() {
    requireLoaded();
    return orEmpty(face_->family_name);
}

std::string Font::getStyleName() {
    requireLoaded();
    return orEmpty(face_->style_name);
}

std::string Font::toString() const {
    // The queries are not const because they may load the font, so const is cast away here.
    // Printing a font can therefore load it, and throws when that fails.
    auto* self = const_cast<Font*>(this);
    self->requireLoaded();
    return std::string("Font") + " unitsPerEm: " + std::to_string(self->getUnitsPerEm()) +
           ", ascender: " + NumberText::fixed(static_cast<double>(self->getAscender())) +
           ", descender: " + NumberText::fixed(static_cast<double>(self->getDescender())) +
           ", defaultLineSpace: " + NumberText::fixed(static_cast<double>(self->getDefaultLineSpace())) +
           ", underlinePosition: " + NumberText::fixed(static_cast<double>(self->getUnderlinePosition())) +
           ", underlineThickness: " + NumberText::fixed(static_cast<double>(self->getUnderlineThickness())) +
           ", familyName: " + self->getFamilyName() + ", styleName: " + self->getStyleName();
}

void Font::read(Serialization::IDeserializationContext* context) {
    // Taken before begin(PROVIDER) moves the context deeper, so it is the font's own path, which
    // replay records and compares.
    keyPath_ = context->getKeyPath();
    Asset::read(context);
    // Without the key the current provider stays. With it the old one is dropped first, and a
    // missing type or an object that is not a BinFileProvider leaves the font with none.
    if (!context->hasValue(PROVIDER))
        return;
    context->begin(PROVIDER);
    provider_.reset();
    if (context->hasValue(TYPE_KEY))
        provider_ = std::dynamic_pointer_cast<Resources::BinFileProvider>(context->deserializeSerializable(nullptr));
    context->end();
}

void Font::write(Serialization::ISerializationContext* context) {
    Asset::write(context);
    if (provider_) {
        context->begin(PROVIDER);
        provider_->write(context);
        context->end();
    }
}

Asset* Font::copy(SceneObject*, Serialization::ReferenceSerializationContext*) const {
    // Either way the caller receives a bare pointer to a new object and has to take ownership. A
    // copy starts without face, size or key path and loads on its own first query; the copy of a
    // file font shares the provider object.
    if (isSystemFont_)
        return new Font(getScene(), systemFontName_);
    auto* copied = new Font(getScene(), BV::uid());
    copied->provider_ = provider_;
    return copied;
}

void Font::ReplayEntry::registerSchema(ReplayReflect& reflect) {
    reflect.registerSchema(std::string(typeNameString) + ".ReplayEntry", kReplayPrimitiveType);
}

void Font::ReplayTable::registerSchema(ReplayReflect& reflect) {
    reflect.registerSchema(std::string(typeNameString) + ".ReplayTable", kReplayPrimitiveType);
    ReplayEntry::registerSchema(reflect);
}

void Font::recordResourcesToReplay(ReplayTable* table, std::span<const IReplayResource* const> resources,
                                   ReplayResourceRegistry&) {
    // Entry i belongs to resource i, so a resource that is not a Font still takes up an entry,
    // which the loop leaves untouched.
    table->entries.resize(resources.size());
    for (std::size_t i = 0; i < resources.size(); ++i) {
        const auto* font = dynamic_cast<const Font*>(resources[i]);
        if (!font)
            continue;
        ReplayEntry& entry = table->entries[i];
        // One string is set and the other cleared, so a table used again keeps no old name beside
        // the new one.
        if (font->isSystemFont_) {
            entry.keyPath.clear();
            entry.systemFontName = font->systemFontName_;
        } else {
            entry.keyPath = font->keyPath_;
            entry.systemFontName.clear();
        }
    }
}

void Font::updateResourcesFromReplay(const ReplayTable* table, std::vector<std::shared_ptr<Font>>& fonts,
                                     ReplayResourceLoader&, Scene* scene,
                                     Serialization::IDeserializationContext* context) {
    // Shrinking drops surplus fonts; growing adds null pointers, which skip the comparison and get
    // a new font.
    fonts.resize(table->entries.size());
    for (std::size_t i = 0; i < fonts.size(); ++i) {
        const ReplayEntry& entry = table->entries[i];
        if (const auto& font = fonts[i]) {
            const bool matches = !font->systemFontName_.empty() ? font->systemFontName_ == entry.systemFontName
                                                                : font->keyPath_ == entry.keyPath;
            // Keeping the same object also keeps its loaded face and size.
            if (matches)
                continue;
        }
        if (!entry.systemFontName.empty()) {
            fonts[i] = std::make_shared<Font>(scene, entry.systemFontName);
            continue;
        }
        fonts[i] = std::make_shared<Font>(scene, BV::uid());
        if (context) {
            // The path is entered before read because read takes keyPath_ from the context, and
            // the next update compares that with the entry. The returned count goes back to
            // endKeyPath to close what was opened.
            const int count = context->beginKeyPath(entry.keyPath);
            fonts[i]->read(context);
            context->endKeyPath(count);
        }
    }
}

void Font::bindScript(Scripting::Binder& binder) {
    using namespace Infrastructure::VisibilityLevel;
    binder.beginClass<Font, Asset>("Font", PUBLIC);
    binder.addMethod("getGlyphsForText", &Font::getGlyphsForText, INTERNAL);
    // Bound through a lambda because script arguments arrive as ScriptGlyphArgument, whose object
    // pointer is what getKerningValue takes; a null one gives 0.
    binder.addExternalMethod(
        "getKerningValue",
        [](Font& font, const ScriptGlyphArgument<Glyph>& left, const ScriptGlyphArgument<Glyph>& right) {
            return font.getKerningValue(left.object, right.object);
        },
        INTERNAL);
    binder.addMethod("getBoundingBox", &Font::getBoundingBox, INTERNAL);
    binder.addMethod("getUnitsPerEm", &Font::getUnitsPerEm, INTERNAL);
    binder.addMethod("getAscender", &Font::getAscender, INTERNAL);
    binder.addMethod("getDescender", &Font::getDescender, INTERNAL);
    binder.addMethod("getDefaultLineSpace", &Font::getDefaultLineSpace, INTERNAL);
    binder.addMethod("getUnderlinePosition", &Font::getUnderlinePosition, INTERNAL);
    binder.addMethod("getUnderlineThickness", &Font::getUnderlineThickness, INTERNAL);
    binder.addMethod("getPostscriptName", &Font::getPostscriptName, INTERNAL);
    binder.addMethod("getFamilyName", &Font::getFamilyName, INTERNAL);
    binder.addMethod("getStyleName", &Font::getStyleName, INTERNAL);
    binder.endClass();
}

}  // namespace BV::Diorel::Primitives
