/*
 * Draws a textured quad shaped by the sprite's settings, its object's scale and the aspects of its
 * textures. quadConfig_ holds all of these; a setter changes one field and calls updateRenderMesh,
 * which derives scale and aspects again, pushes the config into the quad and updates the mesh
 * provider. Waking, reading and copying call initMesh first, and until then setters only store
 * values. For objects with a screen transform, three further functions gather the layout inputs,
 * compute a scale and translation, and write them to the internal transform.
 */
#include "Src/Diorel/Components/EffectVisuals/SpriteVisual.h"

#include <cstdio>

#include "Src/Common/ExceptionBase.h"
#include "Src/Common/Log.h"
#include "Src/Common/NumberText.h"
#include "Src/Diorel/Components/Visuals/ScreenTransform.h"
#include "Src/Diorel/Core/CoreVersionChecks.h"
#include "Src/Diorel/Primitives/Material.h"
#include "Src/Diorel/Primitives/Pass/Pass.h"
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
constexpr Serialization::Key PROCEDURAL_PLANE("proceduralPlane");
// From this core version on, several candidates for the secondary texture count as ambiguous and
// give none; below it, the candidate with the smallest name is taken.
constexpr int32_t SINGLE_SECONDARY_TEXTURE_VERSION = 114;

// Width over height, so 200 by 100 gives 2.0. A missing provider or a zero side gives 1.0, which
// treats the texture as square and avoids dividing by zero.
float aspectOf(Resources::TextureProvider* provider) {
    if (!provider)
        return 1.0f;
    const uint32_t width = provider->getWidth();
    const uint32_t height = provider->getHeight();
    return width != 0 && height != 0 ? static_cast<float>(width) / static_cast<float>(height) : 1.0f;
}

// A null texture or a provider of another type gives null, which aspectOf turns into 1.0. The raw
// pointer does not keep the provider alive.
Resources::TextureProvider* providerOf(const std::shared_ptr<Primitives::Texture>& texture) {
    return texture ? dynamic_cast<Resources::TextureProvider*>(texture->getProvider().get()) : nullptr;
}

std::string fixed(float value) { return NumberText::fixed(value); }
}  // namespace

SpriteVisual::SpriteVisual(Rendering::VisualHandlerType kind) : MaterialMeshVisual(kind) {}
SpriteVisual::SpriteVisual(const BV::uid& id, Rendering::VisualHandlerType kind) : MaterialMeshVisual(id, kind) {}

SpriteVisual::~SpriteVisual() {
    // The provider was built on the quad, so it is let go first.
    meshProvider_.reset();
    quad_.reset();
}

bool SpriteVisual::isOfType(std::string_view name) const {
    return name == typeNameString || MaterialMeshVisual::isOfType(name);
}

// ---- quad ----

std::shared_ptr<Primitives::Quad> SpriteVisual::createQuad() { return std::make_shared<Primitives::Quad>(); }

// Only the first call does work, so onAwake, read and copyPlane can call it in any order. Quad and
// provider are set together, which is why updateRenderMesh tests the quad alone before using both.
void SpriteVisual::initMesh() {
    if (quad_)
        return;
    quad_ = createQuad();
    meshProvider_ = std::make_shared<Resources::ProceduralMeshRenderObjectProvider>(getScene(), quad_);
    setRenderMesh(std::make_shared<Primitives::RenderMesh>(nullptr, meshProvider_));
}

// Sets every field each time, so callers need not track what changed. The mesh provider still has
// to be updated afterwards.
void SpriteVisual::updateQuad(Primitives::Quad& quad, const QuadConfig& config) {
    quad.setFlipX(config.flipX);
    quad.setFlipY(config.flipY);
    quad.setTextureStretchMode(config.textureStretchMode);
    quad.setTextureAspect(config.textureAspect);
    quad.setSecondaryTextureAspect(config.secondaryTextureAspect);
    quad.setScale(config.scale);
    quad.setPivot(config.pivot);
    quad.setBaseSize(config.baseSize);
}

void SpriteVisual::getQuadAspect(QuadConfig& config, Resources::TextureProvider* main,
                                 Resources::TextureProvider* secondary) {
    config.textureAspect = aspectOf(main);
    config.secondaryTextureAspect = aspectOf(secondary);
}

void SpriteVisual::getQuadScaleAndAspect(QuadConfig& config) const {
    // Without a transform, the scale of the previous refresh stays. Only x and y are kept: a local
    // scale of (2, 3, 1) gives (2, 3).
    if (Transform* transform = getTransform())
        config.scale = glm::vec2(transform->getLocalScale());
    // The secondary texture is returned as a temporary shared_ptr that lives until this statement
    // ends, so the texture is still held while its provider's size is read.
    getQuadAspect(config, providerOf(getRefMainTexture()), providerOf(getSecondaryTexture()));
}

// Scale and aspects are derived anew on each call, so a changed transform or texture is picked up
// at the next one. Before initMesh this does nothing; settings stored by then reach the quad with
// the first refresh after it.
void SpriteVisual::updateRenderMesh() {
    if (!quad_)
        return;
    getQuadScaleAndAspect(quadConfig_);
    updateQuad(*quad_, quadConfig_);
    // Comes last, so the provider works from the new values of the quad it shares.
    meshProvider_->update(false);
}

// Looks in the first pass of the first material for a texture other than the main one. Null means
// that none was found or that the choice was ambiguous; an empty pass list throws.
std::shared_ptr<Primitives::Texture> SpriteVisual::getSecondaryTexture() const {
    const auto& materials = getMaterials();
    if (materials.empty() || !materials.front())
        return nullptr;
    const auto& passes = materials.front()->getPasses();
    if (passes.empty())
        throw Exception("N\\A");
    const auto& pass = passes.front();
    // A lone texture is never taken as secondary, so fewer than two entries end the search.
    if (!pass || pass->getTextures().size() < 2)
        return nullptr;
    const auto& mainTexture = getRefMainTexture();
    const Primitives::TextureParameter* candidate = nullptr;
    auto* checks = getScene() ? servicesOf(getScene())->getCoreVersionChecks() : nullptr;
    // False without a scene or version checks, in which case several candidates are settled by
    // name.
    const bool singleOnly = checks && checks->coreVersion >= SINGLE_SECONDARY_TEXTURE_VERSION;
    for (const auto& [name, parameter] : pass->getTextures()) {
        // Compares the texture itself and not its parameter name, so a main texture bound under
        // two names is skipped both times.
        if (!parameter || !parameter->texture || parameter->texture == mainTexture)
            continue;
        if (!candidate) {
            candidate = parameter.get();
            continue;
        }
        // With a main texture and two others, the second of those ends the search here, and the
        // secondary aspect becomes 1.0.
        if (singleOnly) {
            BV_LOG_WARNING("Can't choose secondary texture, multiple textures available");
            return nullptr;
        }
        // Choosing by name makes the result independent of the order in which the container is
        // walked: of "maskTex" and "detailTex", "detailTex" wins.
        if (parameter->name.view() < candidate->name.view())
            candidate = parameter.get();
    }
    return candidate ? candidate->texture : nullptr;
}

// Computed from the scale and aspect stored by the last updateRenderMesh; it does not refresh them
// itself.
glm::vec2 SpriteVisual::getMeshSize() const {
    return Primitives::Quad::calculateSize(quadConfig_.baseSize,
                                           Primitives::Quad::getBoundingAspectFromScale(quadConfig_.scale),
                                           quadConfig_.textureAspect, quadConfig_.textureStretchMode);
}

// ---- settings ----

void SpriteVisual::setPivot(const glm::vec2& pivot) {
    quadConfig_.pivot = pivot;
    updateRenderMesh();
}

void SpriteVisual::setFlipX(bool value) {
    quadConfig_.flipX = value;
    updateRenderMesh();
}

void SpriteVisual::setFlipY(bool value) {
    quadConfig_.flipY = value;
    updateRenderMesh();
}

void SpriteVisual::setTextureStretchMode(TextureStretchMode mode) {
    if (static_cast<uint8_t>(mode) >= 6)
        throw Exception(
            "Such TextureStretchMode does not exist. Valid values are TextureStretchMode::Fit, "
            "TextureStretchMode::Fill, TextureStretchMode::Stretch, TextureStretchMode::FitHeight, "
            "TextureStretchMode::FitWidth or int value 0 - 4 \n");
    // A rejected value has thrown before this point, leaving both the config and the mesh as they
    // were.
    quadConfig_.textureStretchMode = mode;
    updateRenderMesh();
}

// ---- screen layout ----

SpriteVisual::InternalTransformIn SpriteVisual::getInternalTransformIn() const {
    InternalTransformIn in;
    SceneObject* owner = getOwner();
    // Null without an owner or a screen transform; hasScreenTransform carries that on to the next
    // step.
    auto* screen = owner ? dynamic_cast<ScreenTransform*>(owner->getScreenTransform()) : nullptr;
    in.hasScreenTransform = screen != nullptr;
    in.textureStretchMode = quadConfig_.textureStretchMode;
    in.screenTransformConfig = {getStretchMode(), getHorizontalAlignment(), getVerticalAlignment()};
    in.baseSize = quadConfig_.baseSize;
    // Otherwise rectangle size and pivot keep their defaults, which getInternalTransformOut does
    // not read, as it returns early in that case.
    if (screen) {
        ScreenTransform::TransformInfo info = screen->getTransformInfo();
        in.rectSize = info.rect.getSize();
        in.rectPivot = info.pivot;
    }
    return in;
}

// Scale and aspect are arguments and not taken from quadConfig_, so a layout can be computed for
// values the sprite does not currently have. Check enabled before using the scale and translation.
SpriteVisual::InternalTransformOut SpriteVisual::getInternalTransformOut(const InternalTransformIn& in,
                                                                         const glm::vec2& scale, float textureAspect) {
    InternalTransformOut out;
    out.enabled = in.hasScreenTransform;
    if (!out.enabled)
        return out;
    // The quad's own size must be known before it can be fitted to the rectangle. The quad is
    // flat, so its third component is passed as 1.
    glm::vec2 size = Primitives::Quad::calculateSize(in.baseSize, Primitives::Quad::getBoundingAspectFromScale(scale),
                                                     textureAspect, in.textureStretchMode);
    auto [s, t] = ScreenTransform::calculateInternalScaleTranslation(
        in.rectSize, in.rectPivot, in.screenTransformConfig, glm::vec3(size, 1.0f), 1.0f, false);
    out.scale = s;
    out.translation = t;
    return out;
}

// A disabled result changes nothing: an internal transform already in use stays in use with its
// last values.
void SpriteVisual::applyInternalTransform(const InternalTransformOut& out) {
    if (!out.enabled)
        return;
    setUseInternaltransform(true);
    getInternalTransform()->setLocalScale(out.scale);
    getInternalTransform()->setLocalPosition(out.translation);
}

// ---- lifecycle, scene file, copies ----

void SpriteVisual::onAwake() {
    BaseMeshVisual::onAwake();
    initMesh();
    // Refreshes even when read() has done so already, to use the scale and textures as they are on
    // waking.
    updateRenderMesh();
}

void SpriteVisual::read(Serialization::IDeserializationContext* context) {
    // The quad must exist before the refresh at the end, which would otherwise return without
    // doing anything.
    initMesh();
    MaterialMeshVisual::read(context);
    // The plane has its own scope after the base class's data, the same layout that write()
    // produces.
    context->begin(PROCEDURAL_PLANE);
    Primitives::Quad::Config config;
    Primitives::Quad::readConfig(config, context);
    context->end();
    // The sprite draws one cell whatever the file says: the counts are dropped.
    quadConfig_.flipX = config.flipX;
    quadConfig_.flipY = config.flipY;
    quadConfig_.textureStretchMode = config.textureStretchMode;
    quadConfig_.pivot = config.pivot;
    quadConfig_.baseSize = config.baseSize;
    // Runs once after the base data and all plane fields are in, so a single refresh covers them
    // together.
    updateRenderMesh();
}

void SpriteVisual::write(Serialization::ISerializationContext* context) {
    MaterialMeshVisual::write(context);
    // Scale and texture aspects are not copied into this config, as each refresh derives them
    // again. Fields not set below go out with their defaults.
    Primitives::Quad::Config config;
    config.flipX = quadConfig_.flipX;
    config.flipY = quadConfig_.flipY;
    config.textureStretchMode = quadConfig_.textureStretchMode;
    config.pivot = quadConfig_.pivot;
    config.baseSize = quadConfig_.baseSize;
    context->begin(PROCEDURAL_PLANE);
    Primitives::Quad::writeConfig(config, context);
    context->end();
}

Component* SpriteVisual::copy(SceneObject* target, Serialization::ReferenceSerializationContext* context) const {
    auto* copy = new SpriteVisual(copyUid(context), Rendering::VisualHandlerType::SpriteVisual);
    registerCopy(target, copy);
    copy->setRenderOrder(getRenderOrder());
    MaterialMeshVisual::initializeCopy(copy, context);
    // Follows registration and initialisation, because the refresh inside reads the copy's own
    // transform and textures.
    copyPlane(*copy);
    return copy;
}

// The target gets a quad and provider of its own and shares neither with the source. The config is
// taken whole, derived values included, and the refresh then works out scale and aspects for the
// target.
void SpriteVisual::copyPlane(SpriteVisual& target) const {
    target.initMesh();
    target.quadConfig_ = quadConfig_;
    target.setPivot(getPivot());
    target.updateRenderMesh();
}

std::string SpriteVisual::toString() const {
    // Reported when the material, its first pass or the parameter is missing or null. An empty
    // pass list or a value that is not a Vec4f throws.
    std::string alpha = "baseColor is invalid";
    const auto& materials = getMaterials();
    if (!materials.empty() && materials.front()) {
        const auto& passes = materials.front()->getPasses();
        if (passes.empty())
            throw Exception("N\\A");
        // A null first pass (scripts may set one) has no "baseColor" either.
        if (const auto& pass = passes.front()) {
            const auto& parameters = pass->getParameters();
            auto found = parameters.find(PooledString("baseColor"));
            if (found != parameters.end() && found->second) {
                if (found->second->getType() != Primitives::DataType::Vec4f)
                    throw Exception("invalid value type");
                alpha = fixed(found->second->getValue<glm::vec4>().w);
            }
        }
    }
    const glm::vec2& pivot = getPivot();
    const glm::vec2 size = getMeshSize();
    return Component::toString() + ", pivot: vec2(" + fixed(pivot.x) + ", " + fixed(pivot.y) +
           "), flipX: " + (quadConfig_.flipX ? "true" : "false") +
           ", flipY: " + (quadConfig_.flipY ? "true" : "false") + ", meshSize: vec2(" + fixed(size.x) + ", " +
           fixed(size.y) + "), alpha: " + alpha;
}

void SpriteVisual::bindScript(Scripting::Binder& binder) {
    using namespace Infrastructure::VisibilityLevel;
    using S = SpriteVisual;
    binder.beginClass<SpriteVisual, MaterialMeshVisual>("SpriteVisual", PUBLIC);
    // The getter returns a copy, so a script that changes the vector it got does not move the
    // pivot; assigning the property goes through setPivot and refreshes the mesh.
    binder.addProperty(
        "pivot", [](S& self) { return self.getPivot(); }, [](S& self, const glm::vec2& pivot) { self.setPivot(pivot); },
        PUBLIC);
    binder.addProperty("flipX", &S::getFlipX, &S::setFlipX, PUBLIC);
    binder.addProperty("flipY", &S::getFlipY, &S::setFlipY, PUBLIC);
    // Scripts know the stretch mode as "fillMode", and assigning it passes through the setter's
    // range check.
    binder.addProperty("fillMode", &S::getTextureStretchMode, &S::setTextureStretchMode, PUBLIC);
    binder.addMethod("getMeshSize", &S::getMeshSize, PUBLIC);
    binder.endClass();
    binder.beginScope("TextureStretchMode", RESTRICTED);
    // Named values for "fillMode"; these numbers have to agree with the C++ enum, which the
    // property uses directly.
    binder.addEnumValue("Fit", 0, RESTRICTED);
    binder.addEnumValue("Fill", 1, RESTRICTED);
    binder.addEnumValue("Stretch", 2, RESTRICTED);
    binder.addEnumValue("FitHeight", 3, RESTRICTED);
    binder.addEnumValue("FitWidth", 4, RESTRICTED);
    binder.endScope();
}

}  // namespace BV::Diorel::Components
