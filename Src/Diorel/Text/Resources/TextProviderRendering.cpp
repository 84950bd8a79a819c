// Measuring a provider's text and rendering it into a new texture: glyphs from the scene's
// glyph loader laid out on one band, margins for the outline and the shadow, and up to four
// passes of atlas quads (shadow, outline, main, colour glyphs) into the texture.

#include <cmath>
#include <optional>

#include "Src/Common/ExceptionBase.h"
#include "Src/Common/LibraryStartUp.h"
#include "Src/Diorel/Infrastructure/AssetSystem.h"
#include "Src/Diorel/Text/GlyphLoader/GlyphLoader.h"
#include "Src/Diorel/Infrastructure/LocalizationSystem.h"
#include "Src/Diorel/Infrastructure/SharedResources.h"
#include "Src/Diorel/Text/Layout/TextLayout.h"
#include "Src/Diorel/Primitives/Material.h"
#include "Src/Diorel/Primitives/Pass/Pass.h"
#include "Src/Diorel/Text/Primitives/Font.h"
#include "Src/Diorel/Primitives/Texture.h"
#include "Src/Diorel/Rendering/FlatContent.h"
#include "Src/Diorel/SceneRendering/Visuals/AllShared.h"
#include "Src/Diorel/Graphics/IRenderer.h"
#include "Src/Diorel/Graphics/Resolver.h"
#include "Src/Diorel/Text/Rendering/TextAssemblingHelper.h"
#include "Src/Diorel/Graphics/TextureCreationDescriptor.h"
#include "Src/Diorel/Text/Resources/TextProvider.h"
#include "Src/Diorel/Core/ISceneServices.h"

namespace BV::Diorel::Resources {

using namespace TextProviderConsts;
using Infrastructure::GlyphTextures;
using Infrastructure::LoadedGlyphTextureInfo;

namespace {

struct RenderNames {
    PooledString rgbaDefine{"RGBA"};
    PooledString colorSourceDefine{"COLOR_SOURCE"};
    PooledString inputTexture{"inputTexture"};
    PooledString baseColor{"baseColor"};
};

// Built once by the library's start-up (TextProvider::buildVocabulary), only read afterwards.
std::optional<RenderNames> RENDER_NAMES;

// Following an empty optional is undefined, so this relies on requireInitialised not returning
// while the names are missing.
const RenderNames& renderNames() {
    if (!RENDER_NAMES)
        StartUp::requireInitialised("vistrel_diorel_text", "the text provider's shader names");
    return *RENDER_NAMES;
}

constexpr auto TEXT_FORMAT = Graphics::INativeTexture::Format::RGBA8;

// A glyph without a record gets the shared empty one, and nothing is added to the map, unlike the
// operator[] in getMeasuredWidth. The reference may point into info's map, so info must outlive
// it.
const GlyphTextures& recordOf(const LoadedGlyphTextureInfo& info, std::size_t index) {
    static const GlyphTextures EMPTY;
    const auto found = info.glyphData.find(info.glyphs[index]);
    return found != info.glyphData.end() ? found->second : EMPTY;
}

// 300 gives 512, 512 stays 512, and 0 gives 1. The second condition stops at 2^31, because one
// more shift would give 0 and the loop would never end.
uint32_t nextPowerOfTwo(uint32_t value) {
    uint32_t power = 1;
    while (power < value && power < (1u << 31))
        power <<= 1;
    return power;
}

}  // namespace

void TextProvider::buildVocabulary() { RENDER_NAMES.emplace(); }

// The chosen assembler must already exist. Callers ask for the pass again after touching the
// assembler instead of keeping the pointer, and each has to handle null, which comes back when the
// flat content gives no id.
Rendering::FlatPass* TextProvider::framePassOf(Rendering::IRenderer& renderer, bool colorGlyphs) {
    Rendering::TextAssemblingHelper& assembler = colorGlyphs ? *colorAssembler_ : *mainAssembler_;
    auto& content = renderer.getFlatContent();
    const auto id = content.findOrAddMaterialPasses(*assembler.getMaterial());
    if (id.isNone())
        return nullptr;
    Rendering::FlatPass& pass = content.getWritablePass(id);
    FramePassState& state = colorGlyphs ? colorPassState_ : mainPassState_;
    Rendering::detachPassState(pass, state.parameters, state.defines);
    return &pass;
}

// Linear up to 3 pixels at 0.05, then quadratic from there, so the two parts meet without a jump.
// For example 0.02 gives 1.2, the default 0.25 gives 0.2 * 0.2 * 47 + 3 = 4.88, and 1 gives about
// 45.4.
float TextProvider::outlinePixelWidth(float o) {
    if (o < 0.05f)
        return o / 0.05f * 3.0f;
    const float d = o - 0.05f;
    return static_cast<float>(static_cast<double>(d) * static_cast<double>(d) * 47.0 + 3.0);
}

LoadedGlyphTextureInfo TextProvider::loadGlyphInfo(TextInfo& info, bool final) const {
    Scene* scene = getScene();
    const auto* localization = scene ? servicesOf(scene)->getSystem<Infrastructure::LocalizationSystem>() : nullptr;
    // Only the local copy is localised; info.text keeps what was set, so comparing and saving the
    // settings use the original text.
    const std::string text = localization ? localization->localize(info.text) : info.text;
    // render's path passes info_ itself, so a default font found here becomes part of the
    // settings. renderedInfo_ therefore has to be copied after this call, or the next comparison
    // would see a different font and draw again.
    if (!info.font && scene && servicesOf(scene)->getSystem<Infrastructure::AssetSystem>()) {
        // The asset system's system fonts are made by this package's registration. A lens without
        // a localization delegate has no fallback font: its text is drawn without one.
        try {
            info.font = servicesOf(scene)->getSystem<Infrastructure::AssetSystem>()->getDefaultSystemFont();
        } catch (const Exception&) {
        }
    }
    Infrastructure::OutlineControls outline;
    if (info.has(TextInfo::UseOutline))
        outline = {1, outlinePixelWidth(info.outlineSize)};
    auto* loader = scene ? Infrastructure::GlyphLoader::of(*scene) : nullptr;
    if (!loader)
        return {};
    std::vector<Primitives::Font*> fonts;
    if (info.font)
        fonts.push_back(info.font.get());
    return loader->loadGlyphs(text, fonts, info.size, 0, final, outline, false);
}

// The pen moves by the scaled advances, and the width is the furthest right edge, not the final
// pen position. Two glyphs of width 10, offset 1 and advance 12 at scale 1 end at 11 and 23, so
// the result is 23 while the pen stands at 24.
int32_t TextProvider::getMeasuredWidth(LoadedGlyphTextureInfo& info) {
    int32_t pen = 0;
    int32_t width = 0;
    for (std::size_t i = 0; i < info.glyphs.size(); ++i) {
        // operator[] adds an empty record for an unknown glyph, which is why info is not const.
        const GlyphTextures& t = info.glyphData[info.glyphs[i]];
        const float k = t.main.scale;
        const auto& p = info.positions.at(i);
        const auto w = static_cast<int32_t>(static_cast<float>(t.main.size.width) * k);
        const auto right = static_cast<int32_t>(static_cast<float>(w) +
                                                ((t.main.offset.x + p.offset.x) * k + static_cast<float>(pen)));
        width = std::max(width, right);
        pen = static_cast<int32_t>(static_cast<float>(p.advance) * k + static_cast<float>(pen));
    }
    return width;
}

glm::vec2 TextProvider::measureSize(TextInfo& info) const {
    auto glyphs = loadGlyphInfo(info, false);
    return {static_cast<float>(getMeasuredWidth(glyphs)), static_cast<float>(glyphs.maxAscent + glyphs.maxDescent)};
}

Graphics::INativeTexture::Format TextProvider::chooseColorspace(const TextInfo&) { return TEXT_FORMAT; }

// size comes in as the text box and leaves as the whole texture's size. marginSize_ is set on the
// way, and renderText needs it to place the glyphs, so this must run first.
float TextProvider::setMargin(Rendering::IRenderer& renderer, glm::vec2& size, const TextInfo& info,
                              const LoadedGlyphTextureInfo& glyphs, Graphics::INativeTexture::Format format) {
    float mx = 0.0f, my = 0.0f;
    if (info.has(TextInfo::UseOutline)) {
        const auto ascent = static_cast<float>(glyphs.maxAscent);
        // The outline margin is how far an outline bitmap reaches past its glyph. Each glyph with
        // both bitmaps counts for the height, but only the first one's left edge and the last
        // one's right edge count for the width.
        for (std::size_t i = 0; i < glyphs.glyphs.size(); ++i) {
            const GlyphTextures& t = glyphs.glyphData.at(glyphs.glyphs[i]);
            if (!t.main.texture || !t.outline.texture)
                continue;
            const auto& main = t.main;
            const auto& outline = t.outline;
            // The ascent cancels out: with main offset 30 and outline offset 33 the top is 3. With
            // heights 40 and 46 the bottom is |(46 - 33) - (40 - 30)| = 3.
            const float top = std::fabs((ascent - main.offset.y) - (ascent - outline.offset.y));
            const float bottom =
                std::fabs((static_cast<float>(outline.texture->region.height) + (ascent - outline.offset.y)) -
                          (static_cast<float>(main.texture->region.height) + (ascent - main.offset.y)));
            my = std::max({my, top, bottom});
            if (i == 0)
                mx = std::fabs(main.offset.x - outline.offset.x);
            if (i + 1 == glyphs.glyphs.size())
                mx = std::max(mx, std::fabs((static_cast<float>(main.texture->region.width) + main.offset.x) -
                                            (static_cast<float>(outline.texture->region.width) + outline.offset.x)));
        }
    }
    // The shadow margin is added to the outline's, not compared with it, because the shadow of an
    // outlined text is itself drawn with the outline. The absolute value reserves space on both
    // sides, whichever way the shadow falls.
    if (info.has(TextInfo::UseDropshadow)) {
        const float q = static_cast<float>(info.size) * 0.25f;
        // Hides the parameter: inside this block size is the point size.
        const auto size = static_cast<int>(info.size);
        mx += std::fabs(
            static_cast<float>(Infrastructure::GlyphLoader::convertToPixelsFromPts(size, info.dropshadowOffset.x * q)));
        my += std::fabs(
            static_cast<float>(Infrastructure::GlyphLoader::convertToPixelsFromPts(size, info.dropshadowOffset.y * q)));
    }
    // Both sides are capped: a tall block of many lines exceeds the largest texture as
    // surely as a wide one.
    float f = 1.0f;
    const float fullWidth = 2.0f * mx + size.x;
    const float fullHeight = 2.0f * my + size.y;
    float width = fullWidth;
    if (fullWidth > MAX_TEXTURE_SIDE || fullHeight > MAX_TEXTURE_SIDE) {
        // One factor for both sides keeps the proportions, and the smaller one makes both fit. A
        // box 8000 wide with margins of 96 is 8192 in full, so f is 0.5: box 4000, margins 48,
        // width 4096.
        f = std::min(fullWidth > MAX_TEXTURE_SIDE ? MAX_TEXTURE_SIDE / fullWidth : 1.0f,
                     fullHeight > MAX_TEXTURE_SIDE ? MAX_TEXTURE_SIDE / fullHeight : 1.0f);
        size *= f;
        mx *= f;
        my *= f;
        width = std::round(2.0f * mx + size.x);
    }
    const float height = 2.0f * my + size.y;
    // If the renderer cannot make mipmaps at this size, the sides grow to powers of two and the
    // margins take up the difference, which keeps the text centred. A box of 280 with margins of
    // 10 is 300 wide, grows to 512 and gets margins of 116. The cap is a power of two itself, so
    // growing does not exceed it.
    if (!renderer.canGenerateMipmap(static_cast<int>(width), static_cast<int>(height), format)) {
        const uint32_t w2 = nextPowerOfTwo(static_cast<uint32_t>(width));
        const uint32_t h2 = nextPowerOfTwo(static_cast<uint32_t>(height));
        mx = (static_cast<float>(w2) - size.x) * 0.5f;
        my = (static_cast<float>(h2) - size.y) * 0.5f;
    }
    marginSize_ = {mx, my};
    size = {std::round(2.0f * mx + size.x), std::round(2.0f * my + size.y)};
    return f;
}

void TextProvider::render(Rendering::IRenderer& renderer) {
    // A failed render leaves the rendered settings as they were: the next frame tries again.
    if (sameTextInfo(info_, renderedInfo_))
        return;
    renderText(renderer);
}

void TextProvider::renderText(Rendering::IRenderer& renderer) {
    if (info_.text.empty()) {
        useDefaultTexture();
        return;
    }
    LoadedGlyphTextureInfo glyphs = loadGlyphInfo(info_, true);
    bool hasMain = false, hasColor = false;
    // Finds which atlases are needed. Glyphs without a bitmap do not count, so a text made only of
    // those ends in the default texture.
    for (const auto& [key, record] : glyphs.glyphData) {
        if (record.main.texture)
            (record.main.isColor ? hasColor : hasMain) = true;
        if (hasMain && hasColor)
            break;
    }
    if (!hasMain && !hasColor) {
        useDefaultTexture();
        return;
    }
    const float lh = static_cast<float>(glyphs.maxAscent + glyphs.maxDescent);
    const Infrastructure::TextLayout<GlyphTextures> layout(
        {0.0f, 0.0f, MAX_TEXTURE_SIDE, lh}, glyphs, {}, true, Infrastructure::TextOverflow::Horizontal::Shrink, 0.0f,
        Infrastructure::TextOverflow::Vertical::Overflow, Alignment::Horizontal::Left, Alignment::Vertical::Top);
    const float s = layout.scale;
    glm::vec2 size(layout.bounds.width, layout.bounds.height);

    // Space in front of the first laid-out glyph is added to the width: its own offset plus the
    // advances of the empty glyphs that open the text. An offset of 2 after two spaces of advance
    // 10, at scale 1, adds 22. A first glyph whose offset is not positive adds nothing.
    float leadingSpace = 0.0f;
    if (!layout.glyphs.empty() && layout.glyphs.front().textures &&
        layout.glyphs.front().textures->main.offset.x > 0.0f) {
        leadingSpace = layout.glyphs.front().textures->main.offset.x * s;
        for (std::size_t i = 0; i < glyphs.glyphs.size(); ++i) {
            const GlyphTextures& record = recordOf(glyphs, i);
            if (record.main.size.width != 0 || record.main.size.height != 0)
                break;
            leadingSpace += static_cast<float>(glyphs.positions.at(i).advance) * record.main.scale * s;
        }
        size.x += leadingSpace;
    }

    const float f = setMargin(renderer, size, info_, glyphs, TEXT_FORMAT);
    Rendering::TextureCreationDescriptor descriptor;
    descriptor.width = static_cast<uint32_t>(size.x);
    descriptor.height = static_cast<uint32_t>(size.y);
    descriptor.format = TEXT_FORMAT;
    descriptor.hints = Rendering::TextureCreationHints::RenderTarget;
    descriptor.mipmapMode = Graphics::INativeTexture::MipmapMode::None;
    // The set current on this thread makes the texture, so a render has to run inside the lens's
    // scope.
    std::shared_ptr<Graphics::INativeTexture> texture(
        Infrastructure::SharedResources::current().getResolver()->createPlatformTexture(descriptor));
    if (!texture)
        throw Exception("Text texture could not be made");
    exposedTexture_ = texture;

    Rendering::RenderTargetDescriptor target;
    target.colorAttachments[0] = {texture, 0};
    target.colorAttachmentCount = 1;
    target.colorLoadAction = Rendering::LoadAction::Clear;
    target.clearColors[0] = glm::vec4(1.0f, 1.0f, 1.0f, 0.0f);
    target.clearColorCount = 1;
    target.depthLoadAction = Rendering::LoadAction::DontCare;
    target.clearDepth = 1.0f;
    target.clearStencil = 0;
    // From here the target is open, and both the catch block and the normal end have to close it.
    renderer.beginRenderTarget(target);
    try {
        renderer.setViewport({0, 0, descriptor.width, descriptor.height});
        // The block's bottom sits on the bottom margin, so every line of a multi-line text
        // lands inside the texture (for one line this is the band above the margin).
        const glm::vec2 origin(leadingSpace * f + marginSize_.x, marginSize_.y - layout.bounds.y);
        const glm::vec2 targetSize(static_cast<float>(descriptor.width), static_cast<float>(descriptor.height));
        if (hasMain) {
            if (!mainAssembler_)
                mainAssembler_ = std::make_shared<Rendering::TextAssemblingHelper>();
            if (Rendering::FlatPass* pass = framePassOf(renderer, false))
                *pass->defines = {renderNames().rgbaDefine};
            const auto& atlas = glyphs.greyAtlas->getAtlasTexture();
            mainAssembler_->setSourceAndTargetSize(
                glm::vec2(static_cast<float>(atlas->getWidth()), static_cast<float>(atlas->getHeight())), targetSize);
            mainAssembler_->setAtlas(atlas);
            if (Rendering::FlatPass* pass = framePassOf(renderer, false))
                pass->setTexture(renderNames().inputTexture, mainAssembler_->getAtlasTexture()->getProvider().get(),
                                 Primitives::Sampler::BilinearClamp());
            // An outline size of 0 has a pixel width of 0, so the extra pass is left out even with
            // the flag set.
            const bool outlined = info_.has(TextInfo::UseOutline) && info_.outlineSize > 0.0f;
            // The passes go from back to front: shadow, outline, then text on top. The shadow's
            // shift must use the same conversion as setMargin, which reserved the space for it; a
            // positive y moves the shadow down, hence the minus.
            if (info_.has(TextInfo::UseDropshadow)) {
                const float q = static_cast<float>(info_.size) * 0.25f;
                const auto points = static_cast<int>(info_.size);
                const auto dx = static_cast<float>(
                    Infrastructure::GlyphLoader::convertToPixelsFromPts(points, info_.dropshadowOffset.x * q));
                const auto dy = static_cast<float>(
                    Infrastructure::GlyphLoader::convertToPixelsFromPts(points, info_.dropshadowOffset.y * q));
                glyphPass(renderer, layout, {origin.x + dx, origin.y - dy}, f, info_.dropshadowColor, outlined, false);
            }
            if (outlined)
                glyphPass(renderer, layout, origin, f, info_.outlineColor, true, false);
            glyphPass(renderer, layout, origin, f, info_.textColor, false, false);
        }
        if (hasColor) {
            if (!colorAssembler_) {
                colorAssembler_ = std::make_shared<Rendering::TextAssemblingHelper>();
                const auto& passes = colorAssembler_->getMaterial()->getPasses();
                if (passes.empty() || !passes.front())
                    throw Exception("N\\A");
                passes.front()->setDefines({renderNames().rgbaDefine, renderNames().colorSourceDefine});
            }
            const auto& atlas = glyphs.colorAtlas->getAtlasTexture();
            colorAssembler_->setSourceAndTargetSize(
                glm::vec2(static_cast<float>(atlas->getWidth()), static_cast<float>(atlas->getHeight())), targetSize);
            colorAssembler_->setAtlas(atlas);
            if (Rendering::FlatPass* pass = framePassOf(renderer, true))
                pass->setTexture(renderNames().inputTexture, colorAssembler_->getAtlasTexture()->getProvider().get(),
                                 Primitives::Sampler::BilinearClamp());
            // White in place of textColor, so the text colour does not reach colour glyphs. They
            // get no shadow or outline either, since the passes above skip them.
            glyphPass(renderer, layout, origin, f, glm::vec4(1.0f), false, true);
        }
    } catch (...) {
        renderer.endRenderTarget(Rendering::StoreAction::Store, Rendering::StoreAction::DontCare);
        throw;
    }
    // Only a finished set of passes counts as rendered. info_ by now holds any font that
    // loadGlyphInfo filled in, so both copies share the same pointer.
    renderedInfo_ = info_;
    initInternal(descriptor.width, descriptor.height, TEXT_FORMAT, 0, 0);
    renderer.endRenderTarget(Rendering::StoreAction::Store, Rendering::StoreAction::DontCare);
}

void TextProvider::glyphPass(Rendering::IRenderer& renderer, const Infrastructure::TextLayout<GlyphTextures>& layout,
                             const glm::vec2& origin, float f, const glm::vec4& color, bool outline, bool colorGlyphs) {
    Rendering::TextAssemblingHelper& assembler = colorGlyphs ? *colorAssembler_ : *mainAssembler_;
    for (const auto& g : layout.glyphs) {
        if (!g.textures)
            continue;
        const GlyphTextures& t = *g.textures;
        // A quad batch reads from one atlas, so glyphs of the other kind are left to their own
        // pass. Colour glyphs have no outline pass.
        if ((outline && t.main.isColor) || t.main.isColor != colorGlyphs)
            continue;
        BV::Rect<float> r{(g.x + origin.x) * f, (g.y + origin.y) * f, g.width * f, g.height * f};
        const auto& entry = outline ? t.outline : t.main;
        if (!entry.texture) {
            // Quads collected for this pass would be drawn by the next one.
            assembler.draw(nullptr);
            throw Exception("Invalid texture!");
        }
        if (outline) {
            // The laid-out rectangle belongs to the main bitmap and is moved and grown by the
            // difference to the outline's. With k = 1, main 20 x 40 at offset (2, 30) and outline
            // 26 x 46 at (-1, 33), dh is 6, x moves by -3, y by 3 - 6 = -3, and both sides grow by
            // 6: 3 more pixels all round.
            const float k = f * layout.scale;
            const auto mainW = t.main.texture ? t.main.texture->region.width : 0;
            const auto mainH = t.main.texture ? t.main.texture->region.height : 0;
            const float dh = static_cast<float>(t.outline.texture->region.height - mainH) * k;
            r.x += (t.outline.offset.x - t.main.offset.x) * k;
            r.y += (t.outline.offset.y - t.main.offset.y) * k - dh;
            r.width += static_cast<float>(t.outline.texture->region.width - mainW) * k;
            r.height += dh;
        }
        const auto& region = entry.texture->region;
        assembler.addGlyph(
            r, entry.texture->rotated ? RectTransform::Rotation::QuarterTurn : RectTransform::Rotation::None,
            {region.x, region.y, region.width, region.height});
    }
    // The passes of one kind share one frame state, so the colour has to be set before each draw,
    // or the shadow's colour would carry over to the text.
    if (Rendering::FlatPass* pass = framePassOf(renderer, colorGlyphs))
        pass->setVec4Parameter(renderNames().baseColor, color);
    assembler.draw(&renderer);
}

}  // namespace BV::Diorel::Resources
