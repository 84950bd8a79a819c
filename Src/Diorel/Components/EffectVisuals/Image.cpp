/*
 * Lays a picture out on a rectangle by scaling and moving a fixed quad through the visual's
 * internal transform. processInternalTransform runs three steps: it gathers the inputs, computes a
 * result from them alone, and applies that result to the internal transform and the quad. The
 * quad's settings are kept in quadConfig_ and copied to the quad by refreshQuad, so flips set or
 * read before the quad exists are not lost. The image's own size and pivot enter the layout only
 * when the object has no screen transform.
 */
#include "Src/Diorel/Components/EffectVisuals/Image.h"

#include <cmath>

#include "Src/Common/ExceptionBase.h"
#include "Src/Diorel/Primitives/RenderMesh.h"
#include "Src/Diorel/Primitives/Texture.h"
#include "Src/Diorel/Rendering/ProceduralMeshRenderObjectProvider.h"
#include "Src/Diorel/Primitives/TextureProvider.h"
#include "Src/Diorel/Core/ISceneServices.h"
#include "Src/Diorel/Core/SceneObject.h"
#include "Src/Diorel/Scripting/Binder.h"
#include "Src/Diorel/Core/Serialization/IDeserializationContext.h"
#include "Src/Diorel/Core/Serialization/ISerializationContext.h"
#include "Src/Diorel/Core/Serialization/ReferenceSerializationContext.h"
#include "Src/Diorel/Core/Transform.h"

namespace BV::Diorel::Components {

namespace {
namespace Keys {
// These strings are the field names in stored scenes; with a changed one, read would no longer
// find the old value and would use its fallback.
constexpr Serialization::Key FLIP_X("flipX");
constexpr Serialization::Key FLIP_Y("flipY");
constexpr Serialization::Key PIVOT("pivot");
constexpr Serialization::Key SIZE("size");
}  // namespace Keys

// Lenses exported after this core version place a pivoted picture by its stretched size.
constexpr int32_t PIVOT_FOLLOWS_STRETCH_AFTER = 96;
// Scales and aspects up to this size count as zero and are replaced by 1.
constexpr float TINY = 1e-6f;
// With sides of 2 the layout has to halve a wanted size to get a scale: a width of 6 needs a scale
// of 3.
const glm::vec2 QUAD_SIZE{2.0f, 2.0f};

// Null when the component has no owner or the owner has no screen transform. The layout takes null
// as the sign to use size_ and pivot_.
ScreenTransform* screenTransformOf(const Component& component) {
    SceneObject* owner = component.getOwner();
    return owner ? dynamic_cast<ScreenTransform*>(owner->getScreenTransform()) : nullptr;
}
}  // namespace

Image::Image() : MaterialMeshVisual(Rendering::VisualHandlerType::Image) {}
Image::Image(const BV::uid& id) : MaterialMeshVisual(id, Rendering::VisualHandlerType::Image) {}

Image::~Image() {
    // The provider goes before the quad it was built on, the reverse of the implicit member order.
    meshProvider_.reset();
    quad_.reset();
}

bool Image::isOfType(std::string_view name) const {
    return name == typeNameString || MaterialMeshVisual::isOfType(name);
}

// ---- quad ----

std::shared_ptr<Primitives::Quad> Image::createQuad() {
    auto quad = std::make_shared<Primitives::Quad>();
    quad->setBaseSize(QUAD_SIZE);
    return quad;
}

void Image::updateQuad(Primitives::Quad& quad, const QuadConfig& config) {
    quad.setFlipX(config.flipX);
    quad.setFlipY(config.flipY);
    quad.setTextureStretchMode(config.textureStretchMode);
    quad.setTextureAspect(config.textureAspect);
    quad.setScale(config.scale);
}

void Image::initMesh() {
    if (!quad_) {
        quad_ = createQuad();
        meshProvider_ = std::make_shared<Resources::ProceduralMeshRenderObjectProvider>(getScene(), quad_);
        setRenderMesh(std::make_shared<Primitives::RenderMesh>(nullptr, meshProvider_));
    }
    // Runs on repeated calls too, so a call after read applies the new settings to a quad that
    // already exists.
    refreshQuad();
}

void Image::refreshQuad() {
    if (!quad_)
        return;
    updateQuad(*quad_, quadConfig_);
    meshProvider_->update(false);
}

// ---- settings ----

void Image::setFlipX(bool value) {
    // An equal value returns early and spares the quad and the provider an update.
    if (value == quadConfig_.flipX)
        return;
    // Stored even when there is no quad yet; initMesh applies it once the quad is made.
    quadConfig_.flipX = value;
    refreshQuad();
}

void Image::setFlipY(bool value) {
    if (value == quadConfig_.flipY)
        return;
    quadConfig_.flipY = value;
    refreshQuad();
}

void Image::setPivot(const glm::vec2& pivot) {
    // getPivot and write use this stored value, while the layout takes the pivot of the screen
    // transform when there is one. For that reason both are set here.
    pivot_ = pivot;
    if (ScreenTransform* screen = screenTransformOf(*this))
        screen->setPivot(pivot);
}

void Image::setSize(const glm::vec2& size) {
    // The quad's own geometry does not depend on the size; the new value reaches the picture at
    // the next processInternalTransform.
    size_ = size;
    if (meshProvider_)
        meshProvider_->update(false);
}

void Image::onStretchModeChanged() {
    if (!quad_)
        return;
    // The quad only needs to know whether it crops. The other stretch modes are expressed by the
    // scale of the internal transform, so to the quad they all are Stretch.
    quadConfig_.textureStretchMode =
        getStretchMode() == StretchMode::FillAndCut ? TextureStretchMode::FillAndCut : TextureStretchMode::Stretch;
    refreshQuad();
}

float Image::getMainTextureAspect() const {
    const auto& texture = getRefMainTexture();
    auto* provider = texture ? dynamic_cast<Resources::TextureProvider*>(texture->getProvider().get()) : nullptr;
    // Guards the division below; a 1920 x 1080 texture gives about 1.78.
    if (!provider || provider->getHeight() == 0)
        return 1.0f;
    const float aspect = static_cast<float>(provider->getWidth()) / static_cast<float>(provider->getHeight());
    // A texture of zero width would give an aspect of 0, so it falls back to 1 as well.
    return aspect > TINY ? aspect : 1.0f;
}

glm::vec2 Image::getMeshSize() {
    if (!quad_)
        throw Exception("Trying to get mesh of SpriteVisual without mesh");
    // Not a pure query: it runs a whole layout first, so the scale read below is current, and that
    // also updates the internal transform and the quad. The object's own scale is not part of the
    // result.
    processInternalTransform();
    const glm::vec3 scale = getInternalTransform() ? getInternalTransform()->getLocalScale() : glm::vec3(1.0f);
    return quad_->calculateSize() * glm::vec2(scale);
}

// ---- layout ----

Image::InternalTransformIn Image::getInternalTransformIn() const {
    // Collects all that the layout depends on except the texture aspect, so the computation itself
    // needs neither scene nor object.
    InternalTransformIn in;
    ScreenTransform* screen = screenTransformOf(*this);
    in.hasScreenTransform = screen != nullptr;
    Scene* scene = getScene();
    // The comparison is strict: version 96 still gives false, 97 gives true. An image without a
    // scene gets false.
    in.pivotFollowsStretch = scene && servicesOf(scene)->getExporterCoreVersion() > PIVOT_FOLLOWS_STRETCH_AFTER;
    in.stretchMode = getStretchMode();
    in.screenTransformConfig = {getStretchMode(), getHorizontalAlignment(), getVerticalAlignment()};
    if (const Transform* transform = getTransform())
        in.localScale = transform->getLocalScale();
    if (screen) {
        const ScreenTransform::TransformInfo info = screen->getTransformInfo();
        in.rectSize = info.rect.getSize();
        in.rectPivot = info.pivot;
    } else {
        in.rectSize = size_;
        in.rectPivot = pivot_;
    }
    return in;
}

// Depends on its arguments alone. Both branches give a scale and a translation for the 2 x 2 quad;
// the one without a screen transform also has to account for the object's local scale. Outside
// FillAndCut the fields meant for the quad keep their defaults: Stretch, aspect 1, scale 1.
Image::InternalTransformOut Image::getInternalTransformOut(const InternalTransformIn& in, float aspect) {
    InternalTransformOut out;
    const glm::vec3 rect(in.rectSize, 1.0f);
    // The texture as a box of height 1, so its width is the aspect.
    const glm::vec3 texture(aspect, 1.0f, 1.0f);
    const bool cut = in.stretchMode == StretchMode::FillAndCut;
    if (in.hasScreenTransform) {
        auto [scale, translation] = ScreenTransform::calculateInternalScaleTranslation(
            in.rectSize, in.rectPivot, in.screenTransformConfig, glm::vec3(QUAD_SIZE, 1.0f), aspect, true);
        out.scale = scale;
        out.translation = translation;
        if (cut) {
            const glm::vec3 stretched = calculateStretchedRect(StretchMode::FillAndCut, rect, texture);
            out.textureStretchMode = TextureStretchMode::FillAndCut;
            out.textureAspect = aspect;
            // Halved because the quad is 2 units wide: a stretched width of 6 gives a quad scale
            // of 3.
            out.quadScale = glm::vec2(stretched) * 0.5f;
        }
        return out;
    }
    // Only the translation is wanted here; the scale is worked out below, where the local scale
    // comes in.
    auto [unused, first] = ScreenTransform::calculateInternalScaleTranslation(
        in.rectSize, in.rectPivot, in.screenTransformConfig, rect, 1.0f, false);
    (void)unused;
    glm::vec3 s = in.localScale;
    // The scale is a divisor below, so a component near zero is replaced by 1.
    for (int i = 0; i < 3; ++i)
        if (std::fabs(s[i]) <= TINY)
            s[i] = 1.0f;
    // The rectangle as it appears after the object's local scale, so the stretch mode is judged
    // against the proportions that are seen.
    const glm::vec3 q(rect.x * s.x, rect.y * s.y, s.z);
    const glm::vec3 stretched = calculateStretchedRect(in.stretchMode, q, texture);
    // The local scale is applied again on top of this one and is therefore divided out. With
    // rect.x 4 and s.x 2, q.x is 8; if stretched.x comes out as 2, the scale is 2 / 2 / 2 = 0.5,
    // and the quad's width 2 times 0.5 times 2 is again 2.
    out.scale = glm::vec3(stretched.x / 2.0f / s.x, stretched.y / 2.0f / s.y, stretched.z / s.z);
    out.translation = first;
    // Shrinks the pivot offset along with the picture. With rect.x 4, pivot 1 and a stretched
    // width half of q.x, the offset is -0.5 * 4 * 1 * 0.5 = -1, where the full rectangle would
    // give -2.
    if (in.pivotFollowsStretch)
        out.translation = glm::vec3(-0.5f * rect.x * in.rectPivot.x * stretched.x / q.x,
                                    -0.5f * rect.y * in.rectPivot.y * stretched.y / q.y, -0.0f);
    if (cut) {
        out.textureStretchMode = TextureStretchMode::FillAndCut;
        out.textureAspect = aspect;
        out.quadScale = glm::vec2(stretched) * 0.5f;
    }
    return out;
}

void Image::applyInternalTransform(const InternalTransformOut& out) {
    // Switched on first, because the next lines dereference the internal transform.
    setUseInternaltransform(true);
    getInternalTransform()->setLocalScale(out.scale);
    getInternalTransform()->setLocalPosition(out.translation);
    updateExtentsTarget(screenTransformOf(*this));
    // The transform is placed even without a quad; only the quad's share of the result is dropped,
    // and a later layout computes it anew.
    if (!quad_)
        return;
    // Only the three fields the layout owns are replaced; the flips in quadConfig_ stay as they
    // were set.
    quadConfig_.textureStretchMode = out.textureStretchMode;
    quadConfig_.textureAspect = out.textureAspect;
    quadConfig_.scale = out.quadScale;
    refreshQuad();
}

void Image::processInternalTransform() {
    applyInternalTransform(getInternalTransformOut(getInternalTransformIn(), getMainTextureAspect()));
}

// ---- lifecycle, scene file, copies ----

void Image::onAwake() {
    BaseMeshVisual::onAwake();
    setUseInternaltransform(true);
    initMesh();
}

void Image::read(Serialization::IDeserializationContext* context) {
    MaterialMeshVisual::read(context);
    // A missing flip reads as false, while a missing pivot or size keeps its current value.
    quadConfig_.flipX = context->readBool(Keys::FLIP_X, false);
    quadConfig_.flipY = context->readBool(Keys::FLIP_Y, false);
    pivot_ = context->readVec2f(Keys::PIVOT, pivot_);
    size_ = context->readVec2f(Keys::SIZE, size_);
    // Comes after the fields, so the quad is made or refreshed with the flips just read.
    initMesh();
}

void Image::write(Serialization::ISerializationContext* context) {
    MaterialMeshVisual::write(context);
    // Of quadConfig_ only the flips are stored; stretch mode, aspect and scale are results of the
    // layout.
    context->writeBool(Keys::FLIP_X, quadConfig_.flipX);
    context->writeBool(Keys::FLIP_Y, quadConfig_.flipY);
    context->writeVec2f(Keys::PIVOT, pivot_);
    context->writeVec2f(Keys::SIZE, size_);
}

Component* Image::copy(SceneObject* target, Serialization::ReferenceSerializationContext* context) const {
    auto* copy = new Image(copyUid(context));
    registerCopy(target, copy);
    copy->setRenderOrder(getRenderOrder());
    initializeCopy(copy, context);
    copy->initMesh();
    // The setters skip equal values, so copying an unflipped image causes no further update here.
    copy->setFlipX(quadConfig_.flipX);
    copy->setFlipY(quadConfig_.flipY);
    return copy;
}

void Image::bindScript(Scripting::Binder& binder) {
    using namespace Infrastructure::VisibilityLevel;
    using Self = Image;
    binder.beginClass<Image, MaterialMeshVisual>("Image", PUBLIC);
    binder.addProperty("flipX", &Self::getFlipX, &Self::setFlipX, PUBLIC);
    binder.addProperty("flipY", &Self::getFlipY, &Self::setFlipY, PUBLIC);
    // The getter returns the pivot by value, so a script gets a copy and not a reference into the
    // image.
    binder.addProperty(
        "pivot", [](Self& self) { return self.getPivot(); }, [](Self& self, const glm::vec2& v) { self.setPivot(v); },
        PUBLIC);
    binder.addProperty(
        "size", [](Self& self) { return self.getSize(); }, [](Self& self, const glm::vec2& v) { self.setSize(v); },
        PUBLIC);
    binder.endClass();
    // No members or global names of their own: scripts reach the variants through Image's
    // prototype, at the levels of the lenses that may make them.
    binder.beginClass<PrivateImage, Image>("PrivateImage", INTERNAL);
    binder.endClass();
    binder.beginClass<DevImage, Image>("DevImage", DEVELOPMENT);
    binder.endClass();
}

}  // namespace BV::Diorel::Components
