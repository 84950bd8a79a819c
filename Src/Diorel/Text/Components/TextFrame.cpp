// The text's frame pipeline: capture, change tests, glyph loading and layout, and the
// extents target. Only what changed beyond the tolerances since the last frame that caused
// work is redone.

#include "Src/Diorel/Text/Components/TextFrame.h"

#include <cmath>

#include "Src/Common/ExceptionBase.h"
#include "Src/Diorel/Components/Visuals/ScreenTransform.h"
#include "Src/Diorel/Core/Scene.h"
#include "Src/Diorel/Core/SceneObject.h"
#include "Src/Diorel/Text/GlyphLoader/GlyphLoader.h"
#include "Src/Diorel/Infrastructure/SharedResources.h"
#include "Src/Diorel/Primitives/Material.h"
#include "Src/Diorel/Primitives/Mesh.h"
#include "Src/Diorel/Text/Primitives/Font.h"
#include "Src/Diorel/Primitives/Texture.h"
#include "Src/Diorel/Rendering/FlatContent.h"
#include "Src/Diorel/Rendering/MeshRenderObjectProvider.h"
#include "Src/Diorel/Rendering/ProxyTextureProvider.h"

namespace BV::Diorel::Components {

using namespace TextConsts;

namespace {

// The negated comparison makes NaN count as a difference, as does a gap of exactly the tolerance.
// Any captured value that is NaN therefore causes its work to be redone on every frame.
bool differs(float a, float b, float tolerance) { return !(std::fabs(a - b) < tolerance); }

// Compares edges rather than size, so a rectangle that only moves still counts as changed.
bool rectDiffers(const Rect& a, const Rect& b) {
    return differs(a.left, b.left, RECT_TOLERANCE) || differs(a.bottom, b.bottom, RECT_TOLERANCE) ||
           differs(a.right, b.right, RECT_TOLERANCE) || differs(a.top, b.top, RECT_TOLERANCE);
}

bool matrixDiffers(const glm::mat4& a, const glm::mat4& b) {
    for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 4; ++r)
            if (differs(a[c][r], b[c][r], VALUE_TOLERANCE))
                return true;
    return false;
}

// Translation only: no rotation, scale or shear.
bool isPureTranslation(const glm::mat4& m) {
    // Holds thirteen of the sixteen elements, with 1 taken off the diagonal ones. The three left
    // out, m[3][0] to m[3][2], are the translation, which may take any value.
    const float deviations[] = {m[0][0] - 1.0f, m[0][1], m[0][2], m[0][3],        m[1][0], m[1][1] - 1.0f, m[1][2],
                                m[1][3],        m[2][0], m[2][1], m[2][2] - 1.0f, m[2][3], m[3][3] - 1.0f};
    // Written as "not within" so that a NaN element fails the test, and the text then draws
    // without pixel snapping.
    for (float d : deviations)
        if (!(std::fabs(d) <= 1e-6f))
            return false;
    return true;
}

// Points the atlas texture at the packer's page, reusing its proxy provider.
void showAtlas(std::shared_ptr<Primitives::Texture>& texture, const Infrastructure::TexturePacker& packer) {
    // When the texture already has a proxy provider, only the proxy's native texture is swapped.
    // The Texture object and its provider stay the same, so a pass that refers to either needs no
    // new object when the page changes.
    const auto& native = packer.getAtlasTexture();
    if (texture)
        if (auto proxy = std::dynamic_pointer_cast<Resources::ProxyTextureProvider>(texture->getProvider())) {
            proxy->update(native);
            return;
        }
    texture = std::make_shared<Primitives::Texture>(nullptr,
                                                    std::make_shared<Resources::ProxyTextureProvider>(nullptr, native));
}

// No material gives null, which callers skip, but a material without a first pass throws. The
// pointer is borrowed from the material and must not outlive it.
Primitives::Pass* firstPassOf(const std::shared_ptr<Primitives::Material>& material) {
    if (!material)
        return nullptr;
    const auto& passes = material->getPasses();
    if (passes.empty() || !passes.front())
        throw Exception("N\\A");
    return passes.front().get();
}

// Sets one texture parameter in two places: the renderer's copy for this frame, which takes a bare
// provider pointer, and the material's own pass, which takes the shared texture. Either target may
// be null and is then skipped; a null texture is passed on as null.
void setBothTextures(Rendering::FlatPass* flat, Primitives::Pass* pass, const PooledString& name,
                     const std::shared_ptr<Primitives::Texture>& texture, const Primitives::Sampler& sampler) {
    if (flat)
        flat->setTexture(name, texture ? texture->getProvider().get() : nullptr, sampler);
    if (pass)
        pass->setTexture(name, texture, sampler, Primitives::DataType::Texture2D);
}

// A layout can have glyphs of which none has a main texture. onRenderText uses this test to treat
// such a text as nothing to draw.
bool hasTexturedGlyph(const Infrastructure::LoadedGlyphTextureInfo& info) {
    for (const auto& entry : info.glyphData)
        if (entry.second.main.texture)
            return true;
    return false;
}

}  // namespace

// ---- glyphs ----

void Text::loadGlyphInfo(const EnvironmentState& environment, RuntimeState& runtime, const FrameState& frame,
                         uint32_t pixelSize, Rendering::IRenderer* renderer, const std::string& text, bool final,
                         bool sdf) {
    ++runtime.reloads;
    // A disabled outline is captured as size 0, so the default controls stay in place for it. An
    // enabled outline of the default size 0.25 passes 0.25 / 7, about 0.036.
    Infrastructure::OutlineControls outline;
    if (frame.outlineSize > 0.0f)
        outline = {2, frame.outlineSize / 7.0f};
    // The list stays empty when the text has no font, and the loader is still called. The cast is
    // needed because the frame keeps a const pointer while the list takes mutable ones.
    std::vector<Primitives::Font*> fonts;
    if (frame.font)
        fonts.push_back(const_cast<Primitives::Font*>(frame.font));
    runtime.glyphInfo = environment.glyphLoader ? environment.glyphLoader->loadGlyphs(text, fonts, frame.size,
                                                                                      pixelSize, final, outline, sdf)
                                                : Infrastructure::LoadedGlyphTextureInfo();
    runtime.mainPacker = runtime.glyphInfo.greyAtlas;
    runtime.colorPacker = runtime.glyphInfo.colorAtlas;

    // Null without a renderer; the material's pass is then the only one updated.
    Rendering::FlatPass* flat = frameCopyOf(renderer, runtime);
    Primitives::Pass* pass = firstPassOf(runtime.material);

    // Glyphs rasterised for an exact pixel size are sampled with nearest filtering so that they
    // are not blurred; others are scaled on screen and need bilinear. The colour atlas below is
    // bilinear in both cases.
    const Primitives::Sampler& atlasSampler =
        pixelSize != 0 ? Primitives::Sampler::NearestClamp() : Primitives::Sampler::BilinearClamp();
    auto* shared = Infrastructure::SharedResources::currentOrNull();
    // Looked up only when an atlas is missing. Without shared resources it yields a null texture.
    const auto blank = [shared] {
        return shared ? shared->getPredefinedTexture(Infrastructure::PredefinedTexture::Blank)
                      : std::shared_ptr<Primitives::Texture>();
    };
    // Both atlas parameters are written on every load, with the blank texture where the new glyphs
    // have no such atlas. Otherwise a page from the previous text would stay bound.
    if (runtime.mainPacker) {
        showAtlas(runtime.mainAtlas, *runtime.mainPacker);
        setBothTextures(flat, pass, TextShaderNames::mainTexture(), runtime.mainAtlas, atlasSampler);
    } else {
        setBothTextures(flat, pass, TextShaderNames::mainTexture(), blank(), Primitives::Sampler::BilinearClamp());
    }
    if (runtime.colorPacker) {
        showAtlas(runtime.colorAtlas, *runtime.colorPacker);
        setBothTextures(flat, pass, TextShaderNames::colorTexture(), runtime.colorAtlas,
                        Primitives::Sampler::BilinearClamp());
    } else {
        setBothTextures(flat, pass, TextShaderNames::colorTexture(), blank(), Primitives::Sampler::BilinearClamp());
    }
}

// ---- capture ----

void Text::FlatTextFill::registerSchema(ReplayReflect& reflect) {
    reflect.registerSchema(std::string(Text::typeNameString) + ".FlatTextFill", kReplayPrimitiveType != 0);
}

// Flattens the fill into plain values, so later edits to the fill do not alter a frame already
// captured. The provider is taken as a bare pointer, null when the fill has no texture.
void Text::FlatTextFill::capture(const Text::TextFill& fill) {
    mode = static_cast<uint8_t>(fill.getMode());
    color = fill.getColor();
    tileCount = fill.getTileCount();
    tileZone = static_cast<uint8_t>(fill.getTileZone());
    textureStretch = static_cast<uint8_t>(fill.getTextureStretch());
    provider = fill.getTexture() ? fill.getTexture()->getProvider().get() : nullptr;
}

// Modes and the provider must match exactly, while colour and tile count may drift within the
// tolerance. Providers are compared by address, so new content behind the same provider does not
// count as a change.
bool Text::FlatTextFill::sameAs(const FlatTextFill& other) const {
    if (mode != other.mode || provider != other.provider || tileZone != other.tileZone ||
        textureStretch != other.textureStretch)
        return false;
    for (int i = 0; i < 4; ++i)
        if (differs(color[i], other.color[i], VALUE_TOLERANCE))
            return false;
    return !differs(tileCount, other.tileCount, VALUE_TOLERANCE);
}

// An effect's fill counts only while that effect is on. The outline has no flag of its own here: a
// size above 0 stands for enabled.
bool Text::FrameState::usesScreenFills() const {
    return mainFill.usesScreenZone() || (has(Background) && backgroundFill.usesScreenZone()) ||
           (has(Dropshadow) && dropshadowFill.usesScreenZone()) || (outlineSize > 0.0f && outlineFill.usesScreenZone());
}

// Declaring a destructor suppresses the implicit moves, so both are defaulted explicitly as well.
Text::RuntimeState::RuntimeState() = default;
Text::RuntimeState::~RuntimeState() = default;
Text::RuntimeState::RuntimeState(RuntimeState&&) noexcept = default;
Text::RuntimeState& Text::RuntimeState::operator=(RuntimeState&&) noexcept = default;

// Turns the authored state into one comparable value. The settings objects, their fills, the
// margins and the world-space rectangle are dereferenced unchecked, so none may be null. The model
// matrix is not set here and must be filled in before onRenderText, which itself sets the pixel
// size and layout rectangle.
Text::FrameState Text::prepareFrameState() const {
    FrameState frame;
    frame.flags = static_cast<uint8_t>(
        (sizeToFit_ ? FrameState::SizeToFit : 0) | (dropshadow_->isEnabled() ? FrameState::Dropshadow : 0) |
        (background_->isEnabled() ? FrameState::Background : 0) | (depthTest_ ? FrameState::DepthTest : 0));
    // Placeholders are replaced at capture, so a changed key value shows up as changed text and
    // reloads the glyphs.
    frame.processedText = getProcessedText();
    frame.font = font_.get();
    frame.size = size_;
    frame.outlineSize = outline_->isEnabled() ? outline_->getSize() : 0.0f;
    frame.verticalOverflow = static_cast<uint8_t>(verticalOverflow_);
    frame.horizontalOverflow = static_cast<uint8_t>(horizontalOverflow_);
    frame.verticalAlignment = static_cast<uint8_t>(getVerticalAlignment());
    frame.horizontalAlignment = static_cast<uint8_t>(getHorizontalAlignment());
    frame.dropshadowOffset = dropshadow_->getOffset();
    frame.mainFill.capture(*textFill_);
    frame.outlineFill.capture(*outline_->getFill());
    frame.dropshadowFill.capture(*dropshadow_->getFill());
    frame.backgroundMargins = *background_->getMargins();
    frame.backgroundFill.capture(*background_->getFill());
    frame.letterSpacing = letterSpacing_;
    // One bit per channel, red lowest. The default mask of red, green and blue without alpha gives
    // 1 + 2 + 4 = 7.
    frame.colorMask = static_cast<uint8_t>((colorMask_.r ? 1 : 0) | (colorMask_.g ? 2 : 0) | (colorMask_.b ? 4 : 0) |
                                           (colorMask_.a ? 8 : 0));
    frame.worldSpaceRect = *worldSpaceRect_;
    return frame;
}

// ---- change tests ----

bool Text::shouldReloadGlyphs(const FrameState& previous, const FrameState& current) {
    // These inputs decide which glyph images are needed. The pixel size is among them, so zooming
    // an orthographic camera can reload glyphs; onRenderText must set it before calling this.
    return previous.processedText != current.processedText || previous.font != current.font ||
           previous.size != current.size || previous.pixelSize != current.pixelSize ||
           differs(previous.outlineSize, current.outlineSize, VALUE_TOLERANCE);
}

bool Text::shouldRelayout(const FrameState& previous, const FrameState& current) {
    // Covers inputs that move glyphs without changing their images. The layout rectangle must
    // already be chosen for the current frame.
    return previous.has(FrameState::SizeToFit) != current.has(FrameState::SizeToFit) ||
           differs(previous.letterSpacing, current.letterSpacing, VALUE_TOLERANCE) ||
           previous.verticalOverflow != current.verticalOverflow ||
           previous.horizontalOverflow != current.horizontalOverflow ||
           previous.verticalAlignment != current.verticalAlignment ||
           previous.horizontalAlignment != current.horizontalAlignment ||
           rectDiffers(previous.layoutRect, current.layoutRect);
}

bool Text::shouldRebuildMesh(const FrameState& previous, const FrameState& current) {
    // Covers what changes only the quads. Outline size is absent because its change already
    // reloads glyphs, which forces a rebuild. Depth test and colour mask are in none of the three
    // tests; updateMaterialForRender is called on every frame regardless.
    return previous.has(FrameState::Dropshadow) != current.has(FrameState::Dropshadow) ||
           differs(previous.dropshadowOffset.x, current.dropshadowOffset.x, VALUE_TOLERANCE) ||
           differs(previous.dropshadowOffset.y, current.dropshadowOffset.y, VALUE_TOLERANCE) ||
           !previous.mainFill.sameAs(current.mainFill) || !previous.dropshadowFill.sameAs(current.dropshadowFill) ||
           !previous.outlineFill.sameAs(current.outlineFill) ||
           previous.has(FrameState::Background) != current.has(FrameState::Background) ||
           !previous.backgroundFill.sameAs(current.backgroundFill) ||
           rectDiffers(previous.backgroundMargins, current.backgroundMargins);
}

// Type 0 is the camera whose field of view is used below, while a pixel size is computed only for
// type 1. A non-zero pixel size and distance-field glyphs therefore never occur together.
bool Text::shouldUseSDF(const CameraArgs& camera) { return camera.type == 0; }

// ---- the frame ----

bool Text::onRenderText(const EnvironmentState& environment, Rendering::IRenderer* renderer, const Rect* screenRect,
                        const CameraArgs& camera, FrameState& frame, RuntimeState& runtime) {
    const float unit = getFontSizeToWorldUnit(environment.legacyFontScale);
    // Text height in world units: size 48 gives 48 / 32 = 1.5, or 48 / 64 = 0.75 with the legacy
    // scale.
    const float em = static_cast<float>(frame.size) / unit;

    // 1-2. Layout rectangle and pixel-exact size. An orthographic size that is not positive
    // (or NaN) would make the pixel size infinite: such a camera draws without pixel snapping.
    frame.pixelSize = 0;
    if (screenRect) {
        frame.layoutRect = *screenRect;
        if (camera.type == 1 && (camera.width != 0 || camera.height != 0) && camera.orthographicSize > 0.0f &&
            isPureTranslation(frame.modelMatrix)) {
            // An em of 1.5 on a camera 1080 pixels high with orthographic size 20 gives 81 pixels,
            // if that is below the cap. Clamping happens on the float because converting an
            // out-of-range float to an integer is undefined.
            const float pixels = std::trunc(em * static_cast<float>(camera.height) / camera.orthographicSize);
            frame.pixelSize = pixels >= static_cast<float>(MAX_PIXEL_SIZE)
                                  ? MAX_PIXEL_SIZE
                                  : static_cast<uint32_t>(std::max(pixels, 0.0f));
        }
    } else if (environment.useWorldSpaceRect) {
        frame.layoutRect = frame.worldSpaceRect;
    } else {
        // With no rectangle from elsewhere, the layout gets a square one em wide, centred on the
        // origin: an em of 1.5 spans -0.75 to 0.75.
        const float h = em * 0.5f;
        frame.layoutRect = {-h, -h, h, h};
    }

    // 3. What to redo.
    bool reload = shouldReloadGlyphs(runtime.previous, frame);
    bool relayout = false;
    bool rebuild = false;
    if (reload || shouldRelayout(runtime.previous, frame)) {
        // A layout scale other than 1 means the last layout shrank its text, and the loaded glyphs
        // may be the reduced ones. The new layout has to start from full-size glyphs again, even
        // if only the rectangle changed.
        if (runtime.layout && differs(runtime.layout->scale, 1.0f, VALUE_TOLERANCE))
            reload = true;
        relayout = true;
        rebuild = true;
    } else {
        rebuild = shouldRebuildMesh(runtime.previous, frame);
    }

    // 4-5. Glyphs. Size 0 has no glyphs (and no glyph scale): it draws nothing.
    const bool sdf = shouldUseSDF(camera);
    const bool shrinks =
        frame.has(FrameState::SizeToFit) ||
        frame.verticalOverflow == static_cast<uint8_t>(Infrastructure::TextOverflow::Vertical::Shrink) ||
        frame.horizontalOverflow == static_cast<uint8_t>(Infrastructure::TextOverflow::Horizontal::Shrink);
    // Pixel-exact text that may shrink loads in two stages: a non-final load at full size for
    // measuring, then a final one at the scale the layout asks for through its callback.
    const bool reloadAtScale = frame.pixelSize != 0 && shrinks && !sdf;
    if (reload) {
        if (frame.size == 0) {
            runtime.glyphInfo = Infrastructure::LoadedGlyphTextureInfo();
        } else {
            loadGlyphInfo(environment, runtime, frame, frame.pixelSize, renderer, frame.processedText, !reloadAtScale,
                          sdf);
        }
        // Loaded-glyph pixels per world unit, which converts the layout rectangle. In the
        // pixel-exact case, 1080 / 20 gives 54. Otherwise it is the loaded line height over the
        // em, so it must follow the load.
        if (frame.pixelSize != 0)
            runtime.glyphScale = static_cast<float>(camera.height) / camera.orthographicSize;
        else if (em > 0.0f)
            runtime.glyphScale = static_cast<float>(runtime.glyphInfo.maxAscent + runtime.glyphInfo.maxDescent) / em;
        else
            runtime.glyphScale = 1.0f;
    }

    // 7. Antialiasing weight of distance-field glyphs by their height on screen.
    if (sdf) {
        // The length of the model's Y column is the vertical scale. With scale 1, em 1.5, a 90
        // degree field of view, view z of -10 and 1080 pixels, the height is 1.5 / (1 * 20) * 1080
        // = 81 pixels.
        const float axis = glm::length(glm::vec3(frame.modelMatrix[1]));
        const glm::vec4 viewPosition = camera.view * frame.modelMatrix[3];
        const float depth = -2.0f * viewPosition.z;
        float px = axis * em / (std::tan(camera.fieldOfView * 0.5f) * depth) * static_cast<float>(camera.height);
        // A text of no height at zero depth is 0 / 0: it counts as no pixels high, so no
        // NaN reaches the shader.
        if (std::isnan(px))
            px = 0.0f;
        // Full weight up to 64 pixels, falling linearly to none at 128; 81 pixels gives about
        // 0.73. A text behind the camera has a negative height and is clamped to 1.
        const float blend = std::clamp(1.0f - (px / 128.0f - 0.5f) * 2.0f, 0.0f, 1.0f);
        if (Rendering::FlatPass* pass = frameCopyOf(renderer, runtime))
            pass->setScalarParameter(TextShaderNames::multisampleBlend(), blend);
    }

    // 8. Screen-space fills follow the camera and the visual.
    if (frame.usesScreenFills()) {
        frame.screenRect = glm::vec4(0.0f, 0.0f, camera.aspect, 1.0f);
        frame.viewProjection = camera.viewProjection;
        // Screen-zone texture coordinates depend on where the text lands on screen, so moving the
        // camera or the visual makes the quads stale even when no other input changed.
        if (matrixDiffers(frame.modelMatrix, runtime.previous.modelMatrix) ||
            matrixDiffers(frame.viewProjection, runtime.previous.viewProjection))
            rebuild = true;
    }

    // 9. Layout, in loaded-glyph pixels centred at the origin.
    if (relayout) {
        ++runtime.relayouts;
        const glm::vec2 size = frame.layoutRect.getSize();
        const float w = size.x;
        const float h = size.y;
        // Position and size, not two corners: a 3 by 1.5 rectangle at scale 54 becomes x -81, y
        // -40.5, width 162, height 81.
        const Infrastructure::TextRect rect{-w * 0.5f * runtime.glyphScale, -h * 0.5f * runtime.glyphScale,
                                            w * runtime.glyphScale, h * runtime.glyphScale};
        Infrastructure::TextLayout<Infrastructure::GlyphTextures>::ReloadCallback callback;
        if (reloadAtScale) {
            // Reloads at the reduced size, such as 81 * 0.5 truncated to 40, and returns the same
            // glyphInfo object with its new content. frame.pixelSize keeps the unreduced value, so
            // the next frame compares equal and does not reload. Environment, runtime and frame
            // are captured by reference and must outlive any call.
            callback = [&environment, renderer, &runtime, &frame](float scale) -> const auto& {
                loadGlyphInfo(environment, runtime, frame,
                              static_cast<uint32_t>(std::trunc(static_cast<float>(frame.pixelSize) * scale)), renderer,
                              frame.processedText, true, false);
                return static_cast<const Infrastructure::LoadedGlyphInfo<Infrastructure::GlyphTextures>&>(
                    runtime.glyphInfo);
            };
        }
        // Cleared first so that size 0 leaves no layout, which the mesh step takes as nothing to
        // draw.
        runtime.layout.reset();
        if (frame.size != 0)
            runtime.layout = std::make_unique<Infrastructure::TextLayout<Infrastructure::GlyphTextures>>(
                rect, runtime.glyphInfo, callback, frame.has(FrameState::SizeToFit),
                static_cast<Infrastructure::TextOverflow::Horizontal>(frame.horizontalOverflow), frame.letterSpacing,
                static_cast<Infrastructure::TextOverflow::Vertical>(frame.verticalOverflow),
                static_cast<Alignment::Horizontal>(frame.horizontalAlignment),
                static_cast<Alignment::Vertical>(frame.verticalAlignment));
    }

    // 10. Mesh.
    bool drawn = false;
    if (runtime.layout && !runtime.layout->glyphs.empty() && hasTexturedGlyph(runtime.glyphInfo)) {
        drawn = true;
        // The mesh is also missing after a frame that drew nothing, so it is created on demand
        // before its quads are written.
        if (rebuild || !runtime.mesh) {
            if (!runtime.mesh)
                initMesh(runtime);
            updateMesh(environment, runtime, frame, runtime.layout->rect, camera, frame.pixelSize != 0);
            ++runtime.rebuilds;
        }
    } else {
        // With the layout gone, later frames with unchanged inputs come straight back here and
        // return false. Only a reload or relayout can bring the text back; a fill change alone
        // cannot.
        runtime.layout.reset();
        runtime.renderObject.reset();
        runtime.mesh.reset();
    }

    // 11-12.
    updateMaterialForRender(runtime, frame, renderer, sdf);
    // Saved only after work was done, not on every frame. Changes too small to notice thus add up
    // against the same reference until they cross a tolerance; saving each frame would let slow
    // drift go unseen for good.
    if (rebuild || relayout || reload)
        runtime.previous = frame;
    return drawn;
}

// Reads the layout that onRenderText left in the runtime state, so it should run after it for the
// current text.
void Text::updateExtentsTarget(const RuntimeState& runtime) const {
    const auto& target = getExtentsTarget();
    if (!target)
        return;
    Rect anchors;
    // Zero width or height would divide by zero below, so such a layout takes the fallback.
    if (runtime.layout && runtime.layout->rect.width != 0.0f && runtime.layout->rect.height != 0.0f) {
        const auto& rect = runtime.layout->rect;
        const auto& bounds = runtime.layout->bounds;
        // Maps the text bounds into the layout rectangle, with -1 and 1 at its edges. For a
        // rectangle at x -81 of width 162 and bounds from -40.5 to 40.5, left is -0.5 and right
        // 0.5. Overflowing text goes beyond that range.
        anchors.left = (bounds.x - rect.x) / rect.width * 2.0f - 1.0f;
        anchors.right = (bounds.x + bounds.width - rect.x) / rect.width * 2.0f - 1.0f;
        anchors.bottom = (bounds.y - rect.y) / rect.height * 2.0f - 1.0f;
        anchors.top = (bounds.y + bounds.height - rect.y) / rect.height * 2.0f - 1.0f;
    } else {
        // The fallback has no width: left and right both take this x, at the edge or centre the
        // text is aligned to.
        const float x = getHorizontalAlignment() == Alignment::Horizontal::Left    ? -1.0f
                        : getHorizontalAlignment() == Alignment::Horizontal::Right ? 1.0f
                                                                                   : 0.0f;
        SceneObject* object = getOwner();
        auto* screen = object ? dynamic_cast<ScreenTransform*>(object->getScreenTransform()) : nullptr;
        const float height = screen ? screen->getTransformInfo().rect.getSize().y : 0.0f;
        const Scene* scene = getScene();
        const bool legacy = scene && scene->getExporterCoreVersion() < LEGACY_FONT_SCALE_BELOW;
        // The em as a share of the rectangle's height, doubled because anchors span 2. Size 48 at
        // 32 per unit in a height of 3 gives 1.5 / 3 * 2 = 1: bottom alignment then spans -1 to 0,
        // top 0 to 1 and centre -0.5 to 0.5. Without a screen transform, or with zero height, the
        // column collapses to a point.
        const float f =
            height != 0.0f ? static_cast<float>(size_) / getFontSizeToWorldUnit(legacy) / height * 2.0f : 0.0f;
        anchors.left = anchors.right = x;
        if (getVerticalAlignment() == Alignment::Vertical::Bottom) {
            anchors.bottom = -1.0f;
            anchors.top = f - 1.0f;
        } else if (getVerticalAlignment() == Alignment::Vertical::Top) {
            anchors.bottom = 1.0f - f;
            anchors.top = 1.0f;
        } else {
            anchors.bottom = -f * 0.5f;
            anchors.top = f * 0.5f;
        }
    }
    // Written as they are: the compensating setters would move one pair to keep the other's
    // rectangle, and the target is to take exactly these anchors with no offsets.
    *target->getAnchors() = anchors;
    *target->getOffsets() = Rect();
}

}  // namespace BV::Diorel::Components
