/*
 * Supplies a light's colour, intensity and direction, either from its own fields or from the
 * tracking frame's light estimate, and sets up the camera and texture that render its shadow map.
 * Shadow work goes through setCastsShadowsInternal, which allows one caster per scene, makes the
 * camera once for a directional light and then the map. The light holds the camera weakly while
 * its scene object owns it, so each use locks the pointer first. Setters store a value and pass it
 * to the camera or target if one exists. read and copy therefore fill in the size, frustum and
 * layers before they switch the shadow on.
 */
#include "Src/Diorel/Components/Visuals/LightSource.h"

#include <glm/vec2.hpp>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <map>

#include "Src/Common/ExceptionBase.h"
#include "Src/Common/NumberText.h"
#include "Src/Diorel/Components/Visuals/Camera.h"
#include "Src/Diorel/Core/SceneConfig.h"
#include "Src/Diorel/Core/Infrastructure/SceneEntity.h"
#include "Src/Diorel/Infrastructure/SceneSystems.h"
#include "Src/Diorel/Primitives/TrackingFrame.h"
#include "Src/Diorel/Primitives/BinFile.h"
#include "Src/Diorel/Primitives/Texture.h"
#include "Src/Diorel/Rendering/RenderTargetProvider.h"
#include "Src/Diorel/Core/ISceneServices.h"
#include "Src/Diorel/Core/SceneObject.h"
#include "Src/Diorel/Core/Serialization/IDeserializationContext.h"
#include "Src/Diorel/Core/Serialization/ISerializationContext.h"
#include "Src/Diorel/Core/Serialization/ReferenceSerializationContext.h"
#include "Src/Diorel/Core/Transform.h"
#include "Src/Tracking/Parameters/TrackingParameters.h"

namespace BV::Diorel::Components {

namespace {
namespace Keys {
// These strings are the field names in saved scenes, with their uneven capitals: changing one
// makes existing files fall back to that field's default.
constexpr Serialization::Key VERSION("version");
constexpr Serialization::Key COLOR("color");
constexpr Serialization::Key LIGHT_TYPE("lighttype");
constexpr Serialization::Key DECAY_TYPE("decaytype");
constexpr Serialization::Key INTENSITY("intensity");
constexpr Serialization::Key CASTS_SHADOWS("castsShadows");
constexpr Serialization::Key SHADOW_COLOR("shadowColor");
constexpr Serialization::Key SHADOW_DENSITY("shadowDensity");
constexpr Serialization::Key SHADOW_BLUR_RADIUS("shadowBlurRadius");
// The three Gaussian keys are read but not written: migrateBlurRadius folds them into
// shadowBlurRadius, which is what write stores.
constexpr Serialization::Key GAUSSIAN_KERNEL("gaussianBlurKernelSize");
constexpr Serialization::Key GAUSSIAN_SIGMA("gaussianBlurSigma");
constexpr Serialization::Key GAUSSIAN_STEP("gaussianBlurStep");
constexpr Serialization::Key SHADOW_TEXTURE_SIZE("shadowTextureSize");
constexpr Serialization::Key AUTO_POSITION("autoLightSourcePosition");
constexpr Serialization::Key AUTO_FRUSTUM("autoShadowFrustumSize");
constexpr Serialization::Key AUTO_FRUSTUM_EXTEND("autoShadowFrustumSizeExtend");
constexpr Serialization::Key FRUSTUM_SIZE("shadowFrustumSize");
constexpr Serialization::Key FRUSTUM_NEAR("shadowFrustumNearClipPlane");
constexpr Serialization::Key FRUSTUM_FAR("shadowFrustumFarClipPlane");
constexpr Serialization::Key USE_ESTIMATION("useEstimation");
constexpr Serialization::Key ESTIMATION_INTENSITY("estimationIntensity");
constexpr Serialization::Key USE_ENVMAP("useEnvmap");
constexpr Serialization::Key ENVMAP_EXPOSURE("envmapExposure");
constexpr Serialization::Key ENVMAP_ROTATION("envmapRotation");
constexpr Serialization::Key DIFFUSE_ENV("diffuseEnvTexture");
constexpr Serialization::Key ESTIMATION_MODEL("estimationModel");
constexpr Serialization::Key SPECULAR_ENV("specularEnvTexture");
constexpr Serialization::Key RENDER_LAYER("renderLayer");
}  // namespace Keys

constexpr std::string_view TEXTURE_TYPE = "Asset.Texture";
// Far plane for a file that has no such key. A light made in code starts at 1000 instead, so the
// two defaults must not be merged.
constexpr float FILE_DEFAULT_FAR = 1500.0f;
// Core versions at which the shadow map's clear colour changed: below 68 opaque white, 68 to 76
// transparent black, from 77 transparent white.
constexpr int32_t TRANSPARENT_WHITE_SHADOW_VERSION = 77;
constexpr int32_t TRANSPARENT_BLACK_SHADOW_VERSION = 68;
// Compared with a strict greater-than, so 80 is the first version whose shadow camera
// orthonormalizes its transform.
constexpr int32_t ORTHONORMAL_SHADOW_CAMERA_VERSION = 79;

// Two names share the value 4, so a file that says "UniformAmbient" loads as AmbientDeprecated and
// is saved under that name. The reverse table below can hold only one name per value.
const std::map<std::string_view, int32_t>& lightTypeNames() {
    static const std::map<std::string_view, int32_t> NAMES{
        {"Point", 1},          {"Directional", 2}, {"AmbientDeprecated", 4},
        {"UniformAmbient", 4}, {"Ambient", 5},     {"Envmap", 6}};
    return NAMES;
}
const Serialization::EnumValueNames& lightTypeValueNames() {
    static const Serialization::EnumValueNames NAMES{
        {1, "Point"}, {2, "Directional"}, {4, "AmbientDeprecated"}, {5, "Ambient"}, {6, "Envmap"}};
    return NAMES;
}
const std::map<std::string_view, int32_t>& decayTypeNames() {
    static const std::map<std::string_view, int32_t> NAMES{{"Linear", 1}, {"Quadratic", 2}};
    return NAMES;
}
const Serialization::EnumValueNames& decayTypeValueNames() {
    static const Serialization::EnumValueNames NAMES{{1, "Linear"}, {2, "Quadratic"}};
    return NAMES;
}

// Turns kernel size, sigma and step into one radius. Kernel 5, sigma 2, step 1: half is 5 / 2 + 1
// = 3, which beats sigma, and the step adds 0, giving 3. Sigma 9 would count as 5 and win, giving
// 5. A negative kernel becomes a huge unsigned number, which clampedBlurRadius then cuts to 16.
float blurRadiusOf(int32_t kernel, float sigma, float step) {
    const float half = static_cast<float>(static_cast<uint32_t>(kernel) / 2u) + 1.0f;
    return (step - 1.0f) + std::max(half, std::min(5.0f, sigma));
}

// The legacy blur parameters give any radius: the shadow blur takes 0 to 16 only.
float clampedBlurRadius(int32_t kernel, float sigma, float step) {
    // NaN is tested first because std::clamp would hand it back unchanged; a NaN step thus gives
    // radius 0.
    const float radius = blurRadiusOf(kernel, sigma, step);
    return std::isnan(radius) ? 0.0f : std::clamp(radius, 0.0f, LightSourceConstants::MAX_BLUR_RADIUS);
}

// A shadow map of no texel, or one past what the back end can hold, never comes from a lens.
void checkShadowTextureBounds(uint32_t size) {
    // Only the range is tested here, so 600 passes. setShadowTextureSize adds the power-of-two
    // test for the scenes that need it.
    if (size == 0 || size > LightSourceConstants::MAX_SHADOW_TEXTURE_SIZE)
        throw Exception("[LightSource] Shadow texture size should be power of two number and less or equal 2048.");
}

void readTexture(Serialization::IDeserializationContext* context, const Serialization::Key& key,
                 std::weak_ptr<Serialization::SerializableWithUID> self,
                 void (LightSource::*set)(LightSource::TextureRef)) {
    // The callback keeps a weak pointer, so it neither prolongs the light's life nor touches one
    // that is gone when it runs. An object that is not a texture casts to null, and the setter
    // then stores null.
    context->readGenericReference(key, [self, set](std::shared_ptr<Serialization::SerializableWithUID> object) {
        if (auto light = std::dynamic_pointer_cast<LightSource>(self.lock()))
            ((*light).*set)(std::dynamic_pointer_cast<Primitives::Texture>(object));
    });
}

// The shadow map's provider no longer has the size asked for.
bool sizeDiffers(const LightSource::TextureRef& texture, uint32_t size) {
    // A provider that is not a TextureProvider has no size to compare and counts as matching, so
    // no resize follows. The texture itself must not be null.
    auto* provider = dynamic_cast<Resources::TextureProvider*>(texture->getProvider().get());
    return provider && (provider->getWidth() != size || provider->getHeight() != size);
}

void writeTexture(Serialization::ISerializationContext* context, const Serialization::Key& key,
                  const LightSource::TextureRef& texture) {
    context->writeReferenceGeneric(key, std::static_pointer_cast<Serialization::SerializableWithUID>(texture),
                                   TEXTURE_TYPE);
}
}  // namespace

std::shared_ptr<Camera> createNamedCameraComponent(SceneObject& object, const std::string& name) {
    auto camera = std::make_shared<Camera>(BV::uid());
    camera->setName(name);
    object.addComponent(camera);
    return camera;
}

LightSource::LightSource() = default;
LightSource::LightSource(const BV::uid& id) : Component(id) {}
LightSource::~LightSource() = default;

bool LightSource::isOfType(std::string_view name) const { return name == typeNameString || Component::isOfType(name); }

// ---- estimation ----

const Infrastructure::LightEstimate* LightSource::estimate() const {
    // Null when the light does not follow the estimation, or when the scene, the tracking system,
    // the current frame or its estimate is absent. Callers then fall back to the light's own
    // values, so they must test the result each time.
    if (!useEstimation_)
        return nullptr;
    Scene* scene = getScene();
    auto* tracking = scene ? servicesOf(scene)->getSystem<Infrastructure::TrackingSystem>() : nullptr;
    const auto* frame = tracking ? tracking->getTrackingData() : nullptr;
    return frame ? frame->getLightEstimate() : nullptr;
}

float LightSource::getIntensity() const {
    // Only ambient and directional lights follow the estimate, each under its own validity flag; a
    // point light keeps intensity_. The estimate is scaled: 0.8 with an estimationIntensity_ of
    // 1.5 gives 1.2. The light's own intensity_ is not scaled.
    if (const auto* light = estimate()) {
        if (lightType == LightType::Ambient && light->ambientValid)
            return light->ambientIntensity * estimationIntensity_;
        if (lightType == LightType::Directional && light->directionalValid)
            return light->directionalIntensity * estimationIntensity_;
    }
    return intensity_;
}

glm::vec3 LightSource::getColor() const {
    // Chooses its source by the same tests as getIntensity, so both come from the same place. The
    // estimated colour is returned without the estimationIntensity_ factor.
    if (const auto* light = estimate()) {
        if (lightType == LightType::Ambient && light->ambientValid)
            return light->ambientColor;
        if (lightType == LightType::Directional && light->directionalValid)
            return light->directionalColor;
    }
    return color_;
}

glm::vec3 LightSource::getDirection() const {
    // The estimate's vector is negated before it is returned. This test looks at the estimate's
    // validity alone, not at the light type. Without an estimate the transform's forward axis is
    // used, and without a transform the fixed axis -Z.
    if (const auto* light = estimate(); light && light->directionalValid)
        return -light->direction;
    const Transform* transform = getTransform();
    return transform ? transform->forward() : glm::vec3(0.0f, 0.0f, -1.0f);
}

const std::vector<glm::vec3>& LightSource::getSphericalHarmonics() const {
    // The reference may point into the current frame's estimate, which the light does not own, so
    // use it at once rather than keep it. The fallback is the light's own vector, nine zero
    // coefficients unless something fills it.
    if (const auto* light = estimate(); light && light->sphericalHarmonicsValid)
        return light->sphericalHarmonics;
    return sphericalHarmonics_;
}

AmbientLightMode LightSource::getAmbientLightMode() const {
    // With the environment map off the answer is Constant, even if an estimate has valid
    // harmonics. With it on, valid harmonics take precedence over the map.
    if (!useEnvmap_)
        return AmbientLightMode::Constant;
    if (const auto* light = estimate(); light && light->sphericalHarmonicsValid)
        return AmbientLightMode::SphericalHarmonics;
    return AmbientLightMode::EnvironmentMap;
}

uint32_t LightSource::getTrackingRequirement() const {
    return useEstimation_ ? LightSourceConstants::LIGHT_ESTIMATION_REQUIREMENT : 0u;
}

void LightSource::updateTrackingParameters(TrackingParameters& parameters) const {
    // Without a model, or when its file cannot be acquired, the path already in the parameters
    // stays. The caller must have filled in lightParameters, which is used here without a test.
    if (!estimationModel_)
        return;
    if (auto file = estimationModel_->acquire())
        parameters.lightParameters->modelPath = file->getFileName();
}

// ---- shadow ----

void LightSource::setCastsShadowsInternal(bool enable, bool strict) {
    // Switching on first deals with the scene's other casters, then makes or updates this light's
    // camera and map. Calling it again is cheap: an existing camera and map are kept and only what
    // differs is changed.
    Scene* scene = getScene();
    if (enable && scene) {
        // The casters are gathered before any is touched, so a strict call that throws leaves each
        // light as it was. The light type is not tested: a point light with the flag set counts as
        // a caster too.
        std::vector<LightSource*> others;
        for (const auto& component : servicesOf(scene)->getComponents())
            if (auto* light = dynamic_cast<LightSource*>(component.get());
                light && light != this && light->castsShadows_)
                others.push_back(light);
        if (strict && !others.empty())
            throw Exception(
                "[LightSource] There are other shadow caster lights in scene. Disable them first as only one "
                "instance is supported now.");
        // These calls pass enable as false, which skips the scan above, so the recursion goes one
        // level deep.
        for (LightSource* other : others)
            other->setCastsShadowsInternal(false, false);
    }
    // The flag is kept for a light of any type, but only a directional one gets a camera. An
    // existing camera is disabled rather than destroyed, so a later switch-on can reuse it.
    castsShadows_ = enable;
    auto camera = shadowCamera_.lock();
    if (!castsShadows_ || lightType != LightType::Directional) {
        if (camera)
            camera->setEnabled(false);
        return;
    }
    // A light without a scene is treated as the newest version. For example 80 gives transparent
    // white, 70 transparent black and 60 opaque white.
    const int32_t version = scene ? servicesOf(scene)->getExporterCoreVersion() : std::numeric_limits<int32_t>::max();
    glm::vec4 clearColor = version >= TRANSPARENT_WHITE_SHADOW_VERSION   ? glm::vec4(1, 1, 1, 0)
                           : version >= TRANSPARENT_BLACK_SHADOW_VERSION ? glm::vec4(0, 0, 0, 0)
                                                                         : glm::vec4(1, 1, 1, 1);
    if (!camera) {
        camera = makeShadowCamera(clearColor);
        // Without an owner there is no object to carry the camera. castsShadows_ stays true, so a
        // later call, once there is an owner, can finish the set-up.
        if (!camera)
            return;
    } else {
        clearColor = glm::vec4(1.0f);
    }
    // The camera follows the light's own state: a disabled or destroyed light may have the shadow
    // flag set without its camera running.
    camera->setEnabled(!isDestroyed() && isEnabled());
    camera->setRenderLayer(renderLayer_);
    if (camera->getSize() != shadowFrustumSize_ || camera->getNear() != shadowFrustumNear_ ||
        camera->getFar() != shadowFrustumFar_)
        applyFrustumToCamera();
    // An existing map is resized through its provider, never replaced, so whoever holds the
    // texture keeps a valid one. Returning here prevents a second map.
    if (const auto& texture = camera->getShadowTexture()) {
        if (shadowTargetProvider_ && sizeDiffers(texture, shadowTextureSize_))
            shadowTargetProvider_->setResolution({shadowTextureSize_, shadowTextureSize_});
        return;
    }
    makeShadowMap(*camera, clearColor);
}

std::shared_ptr<Camera> LightSource::makeShadowCamera(const glm::vec4& clearColor) {
    SceneObject* owner = getOwner();
    if (!owner)
        return nullptr;
    auto camera = createNamedCameraComponent(*owner, "");
    // The light keeps only a weak reference; the scene object was given the camera by
    // addComponent. It is stored at once so the other methods can find the camera.
    shadowCamera_ = camera;
    camera->setName(getName() + "ShadowCamera");
    camera->setInternal(true);
    camera->setCameraType(CameraType::Orthographic);
    camera->setDevicePropertyUsage(DeviceProperty::None);
    camera->setAspect(1.0f);
    if (camera->getColorRenderTargets().empty())
        fail(std::string_view("[Camera] Something went wrong. Color render targets vector should not be empty!"));
    camera->setClearColor(clearColor);
    camera->setIsShadowCamera(true);
    Scene* scene = getScene();
    // Without a scene this is false, unlike the clear colour above, which then takes the newest
    // version's value.
    camera->setOrthonormalizeTransform(scene &&
                                       servicesOf(scene)->getExporterCoreVersion() > ORTHONORMAL_SHADOW_CAMERA_VERSION);
    // shared_from_this needs the light to be held by a shared_ptr already; on one that is not, it
    // throws.
    camera->setShadowLight(std::static_pointer_cast<LightSource>(shared_from_this()));
    // The lowest value an int32_t has, so no other camera can be ordered below the shadow camera.
    camera->setRenderOrder(std::numeric_limits<int32_t>::min());
    // Neither the camera nor its map is saved. They are rebuilt from the light's own fields when
    // read switches the shadow on again.
    camera->setDoNotSave(true);
    return camera;
}

void LightSource::makeShadowMap(Camera& camera, const glm::vec4& clearColor) {
    using Provider = Resources::RenderTargetProvider;
    Scene* scene = getScene();
    // Kept in a member because later size changes go through this provider, not through the
    // texture.
    shadowTargetProvider_ = Resources::makeSharedRenderTargetProvider(scene);
    Provider& provider = *shadowTargetProvider_;
    provider.setOutputResolution(Provider::OutputResolution::Custom);
    provider.setUseMSAA(false);
    provider.setUseFXAA(false);
    provider.setClearColorOption(Provider::ClearColorOption::CustomColor);
    provider.setEnableClearDepth(true);
    provider.setEnableMipmaps(false);
    provider.setClearColor(clearColor);
    provider.setDoNotSave(true);
    // Shadow maps are square: the one stored size serves as width and height.
    provider.setResolution({shadowTextureSize_, shadowTextureSize_});
    auto texture = std::make_shared<Primitives::Texture>(scene, shadowTargetProvider_);
    texture->setDoNotSave(true);
    const auto config = scene ? servicesOf(scene)->getSceneConfig() : nullptr;
    // Camera and map are joined in one of two ways: the scene's strategy makes the texture the
    // camera's render target, or else the provider is pointed at the camera. A scene without a
    // config takes the second way.
    if (config &&
        config->getRenderTargetStrategy() == Infrastructure::SceneConfig::RenderTargetStrategy::RenderTargetInCamera) {
        if (camera.getColorRenderTargets().empty())
            fail(std::string_view("[Camera] Something went wrong. Color render targets vector should not be empty!"));
        camera.setRenderTarget(texture);
    } else {
        provider.setCamera(std::static_pointer_cast<Component>(camera.shared_from_this()));
    }
    // This marks the set-up as done: setCastsShadowsInternal and setShadowTextureSize take a
    // camera with a shadow texture as one whose map exists.
    camera.setShadowTexture(texture);
}

void LightSource::applyFrustumToCamera() {
    auto camera = shadowCamera_.lock();
    if (!camera)
        return;
    camera->setSize(shadowFrustumSize_);
    // The camera refuses near == far at every step: move the plane that keeps them apart first.
    if (shadowFrustumNear_ == camera->getFar()) {
        camera->setFar(shadowFrustumFar_);
        camera->setNear(shadowFrustumNear_);
    } else {
        camera->setNear(shadowFrustumNear_);
        camera->setFar(shadowFrustumFar_);
    }
}

// The live shadow camera takes the value first: one it refuses leaves the light as it was,
// so the light never holds a frustum its camera lacks (the next shadow set-up would fail on it).
void LightSource::setShadowFrustumSize(float value) {
    if (auto camera = shadowCamera_.lock())
        camera->setSize(value);
    shadowFrustumSize_ = value;
}

void LightSource::setShadowFrustumNearClipPlane(float value) {
    // The planes move one at a time and must differ after each step, so with a live camera the
    // caller has to mind the order: to go from 1 and 1000 to 1000 and 2000, set far first.
    if (auto camera = shadowCamera_.lock())
        camera->setNear(value);
    shadowFrustumNear_ = value;
}

void LightSource::setShadowFrustumFarClipPlane(float value) {
    if (auto camera = shadowCamera_.lock())
        camera->setFar(value);
    shadowFrustumFar_ = value;
}

void LightSource::setShadowBlurRadius(float radius) {
    // Written as a negated range test so that NaN, which fails both comparisons, is refused too. 0
    // and 16 themselves are accepted.
    if (!(radius >= 0.0f && radius <= LightSourceConstants::MAX_BLUR_RADIUS))
        throw Exception("[LightSource] Blur radius should be in [0..16] inclusive");
    shadowBlurRadius_ = radius;
}

void LightSource::setGaussianBlurKernelSize(int32_t value) {
    // Each Gaussian setter recomputes the radius from all three values and so overwrites what
    // setShadowBlurRadius stored. With sigma and step at their defaults of -1 and 0, kernel 9
    // gives (0 - 1) + 5 = 4.
    gaussianBlurKernelSize_ = value;
    shadowBlurRadius_ = clampedBlurRadius(gaussianBlurKernelSize_, gaussianBlurSigma_, gaussianBlurStep_);
}

void LightSource::setGaussianBlurSigma(float value) {
    // Sigma matters only when it exceeds the kernel's half, and only up to 5: with kernel 5, whose
    // half is 3, sigma 2 changes nothing and sigma 4 raises the radius by 1.
    gaussianBlurSigma_ = value;
    shadowBlurRadius_ = clampedBlurRadius(gaussianBlurKernelSize_, gaussianBlurSigma_, gaussianBlurStep_);
}

void LightSource::setGaussianBlurStep(float value) {
    // The step shifts the radius by step - 1: a half of 5 with step 2 gives 6, while step 20 gives
    // 24, which is cut to 16.
    gaussianBlurStep_ = value;
    shadowBlurRadius_ = clampedBlurRadius(gaussianBlurKernelSize_, gaussianBlurSigma_, gaussianBlurStep_);
}

void LightSource::setShadowTextureSize(uint32_t size) {
    Scene* scene = getScene();
    // The power-of-two rule holds for scenes from version 82 on and for a light without a scene;
    // an older scene may use 600.
    const bool checked =
        !scene || servicesOf(scene)->getExporterCoreVersion() >= LightSourceConstants::CHECKED_SHADOW_SIZE_VERSION;
    checkShadowTextureBounds(size);
    // A power of two shares no bit with the number below it: 512 & 511 is 0, while 600 & 599 is
    // 592. Zero would pass this test, but the bounds check has already refused it.
    if (checked && (size & (size - 1)) != 0)
        throw Exception("[LightSource] Shadow texture size should be power of two number and less or equal 2048.");
    // Stored only after the checks, so a refused size leaves the old one. If there is no map yet,
    // makeShadowMap picks the value up later.
    shadowTextureSize_ = size;
    auto camera = shadowCamera_.lock();
    if (!camera || !camera->getShadowTexture() || !shadowTargetProvider_)
        return;
    if (sizeDiffers(camera->getShadowTexture(), size))
        shadowTargetProvider_->setResolution({size, size});
}

// ---- layers ----

void LightSource::applyLayerToCamera() {
    // With no camera yet nothing is lost: setCastsShadowsInternal hands over the current layers
    // when it makes or reuses one.
    if (auto camera = shadowCamera_.lock())
        camera->setRenderLayer(renderLayer_);
}

void LightSource::setRenderLayer(Layer layer) {
    renderLayer_ = layer;
    applyLayerToCamera();
}

void LightSource::addRenderLayerId(int32_t id) {
    renderLayer_ = renderLayer_.withId(id);
    applyLayerToCamera();
}

void LightSource::removeRenderLayerId(int32_t id) {
    const Layer remaining = renderLayer_.withoutId(id);
    // Nothing removed: the shadow camera keeps whatever layers it was given.
    if (remaining == renderLayer_)
        return;
    renderLayer_ = remaining;
    applyLayerToCamera();
}

bool LightSource::checkRenderLayerId(int32_t id) const { return renderLayer_.hasId(id); }

std::vector<int32_t> LightSource::getAllRenderLayerIds() const { return renderLayer_.idFlags(); }

// ---- scene file, copies, text ----

void LightSource::migrateBlurRadius() {
    // Runs once per light, so a second read keeps the radius it finds in the file.
    if (blurRadiusMigrated_)
        return;
    blurRadiusMigrated_ = true;
    // A file without the Gaussian keys reads as kernel 0, sigma -1 and step 0, which fails these
    // tests and leaves the stored radius alone. Kernel 5, sigma 2, step 1 passes and replaces it
    // with 3.
    if (gaussianBlurSigma_ >= 0.0f && gaussianBlurStep_ >= 1.0f && gaussianBlurKernelSize_ > 0)
        shadowBlurRadius_ = clampedBlurRadius(gaussianBlurKernelSize_, gaussianBlurSigma_, gaussianBlurStep_);
}

void LightSource::read(Serialization::IDeserializationContext* context) {
    Component::read(context);
    // A file without a version counts as 1, while a new light starts at 2.
    version_ = context->readUInt32(Keys::VERSION, 1);
    color_ = context->readVec3f(Keys::COLOR, glm::vec3(1.0f));
    // Stored as read, cut to 8 bits: the renderer draws no light of an unknown type, and
    // nothing reads the decay type.
    lightType = static_cast<LightType>(static_cast<uint8_t>(context->readEnum(Keys::LIGHT_TYPE, 1, lightTypeNames())));
    decayType = static_cast<DecayType>(static_cast<uint8_t>(context->readEnum(Keys::DECAY_TYPE, 1, decayTypeNames())));
    intensity_ = context->readFloat(Keys::INTENSITY, 1.0f);
    // Held in a local until the end of read: switching the shadow on builds the camera from the
    // fields still to be read.
    const bool castsShadows = context->readBool(Keys::CASTS_SHADOWS, false);
    shadowColor_ = context->readVec4f(Keys::SHADOW_COLOR, glm::vec4(0.0f));
    shadowDensity_ = context->readFloat(Keys::SHADOW_DENSITY, 1.0f);
    shadowBlurRadius_ = context->readFloat(Keys::SHADOW_BLUR_RADIUS, 0.0f);
    gaussianBlurKernelSize_ = static_cast<int32_t>(context->readUInt32(Keys::GAUSSIAN_KERNEL, 0));
    gaussianBlurSigma_ = context->readFloat(Keys::GAUSSIAN_SIGMA, -1.0f);
    gaussianBlurStep_ = context->readFloat(Keys::GAUSSIAN_STEP, 0.0f);
    shadowTextureSize_ = context->readUInt32(Keys::SHADOW_TEXTURE_SIZE, 512);
    // Throws before any map is made from the size. Unlike the setter, loading accepts a size that
    // is not a power of two, whatever the scene's version.
    checkShadowTextureBounds(shadowTextureSize_);
    autoLightSourcePosition_ = context->readBool(Keys::AUTO_POSITION, false);
    autoShadowFrustumSize_ = context->readBool(Keys::AUTO_FRUSTUM, false);
    autoShadowFrustumSizeExtend_ = context->readFloat(Keys::AUTO_FRUSTUM_EXTEND, 2.0f);
    shadowFrustumSize_ = context->readFloat(Keys::FRUSTUM_SIZE, 30.0f);
    shadowFrustumNear_ = context->readFloat(Keys::FRUSTUM_NEAR, 1.0f);
    shadowFrustumFar_ = context->readFloat(Keys::FRUSTUM_FAR, FILE_DEFAULT_FAR);
    useEstimation_ = context->readBool(Keys::USE_ESTIMATION, false);
    estimationIntensity_ = context->readFloat(Keys::ESTIMATION_INTENSITY, 1.0f);
    useEnvmap_ = context->readBool(Keys::USE_ENVMAP, false);
    envmapExposure_ = context->readFloat(Keys::ENVMAP_EXPOSURE, 1.0f);
    envmapRotation_ = context->readFloat(Keys::ENVMAP_ROTATION, 0.0f);
    // The callbacks find the light through this pointer. If no shared_ptr holds the light yet, it
    // is empty and the textures and model are not set.
    const auto self = weak_from_this();
    // A missing key leaves the current reference as it is instead of clearing it; the same goes
    // for the two below.
    if (context->hasValue(Keys::DIFFUSE_ENV))
        readTexture(context, Keys::DIFFUSE_ENV, self, &LightSource::setDiffuseEnvTexture);
    if (context->hasValue(Keys::SPECULAR_ENV))
        readTexture(context, Keys::SPECULAR_ENV, self, &LightSource::setSpecularEnvTexture);
    if (context->hasValue(Keys::ESTIMATION_MODEL))
        context->readGenericReference(
            Keys::ESTIMATION_MODEL, [self](std::shared_ptr<Serialization::SerializableWithUID> object) {
                if (auto light = std::dynamic_pointer_cast<LightSource>(self.lock()))
                    light->setEstimationModel(std::dynamic_pointer_cast<Primitives::BinAsset>(object));
            });
    // Must come after both the stored radius and the Gaussian values have been read, since it may
    // replace the first with one worked out from the others.
    migrateBlurRadius();
    // The current layers are the default, so a new light read from a file without this key keeps
    // all 32 bits set.
    renderLayer_ = Layer(context->readUInt32(Keys::RENDER_LAYER, renderLayer_.bits()));
    // Comes last because it uses the type, map size, frustum and layers. It is not strict, so a
    // file with several casters loads without throwing and the last one read wins.
    setCastsShadowsInternal(castsShadows, false);
}

void LightSource::write(Serialization::ISerializationContext* context) {
    Component::write(context);
    // Writes the current format number, not version_, so a light read as version 1 is saved as 2.
    context->writeUInt32(Keys::VERSION, 2);
    context->writeVec3f(Keys::COLOR, color_);
    context->writeEnum(Keys::LIGHT_TYPE, static_cast<int32_t>(lightType), lightTypeValueNames());
    context->writeEnum(Keys::DECAY_TYPE, static_cast<int32_t>(decayType), decayTypeValueNames());
    context->writeFloat(Keys::INTENSITY, intensity_);
    context->writeBool(Keys::CASTS_SHADOWS, castsShadows_);
    context->writeVec4f(Keys::SHADOW_COLOR, shadowColor_);
    context->writeFloat(Keys::SHADOW_DENSITY, shadowDensity_);
    context->writeFloat(Keys::SHADOW_BLUR_RADIUS, shadowBlurRadius_);
    context->writeUInt32(Keys::SHADOW_TEXTURE_SIZE, shadowTextureSize_);
    context->writeBool(Keys::AUTO_POSITION, autoLightSourcePosition_);
    context->writeBool(Keys::AUTO_FRUSTUM, autoShadowFrustumSize_);
    context->writeFloat(Keys::AUTO_FRUSTUM_EXTEND, autoShadowFrustumSizeExtend_);
    context->writeFloat(Keys::FRUSTUM_SIZE, shadowFrustumSize_);
    context->writeFloat(Keys::FRUSTUM_NEAR, shadowFrustumNear_);
    context->writeFloat(Keys::FRUSTUM_FAR, shadowFrustumFar_);
    context->writeBool(Keys::USE_ESTIMATION, useEstimation_);
    context->writeFloat(Keys::ESTIMATION_INTENSITY, estimationIntensity_);
    context->writeBool(Keys::USE_ENVMAP, useEnvmap_);
    context->writeFloat(Keys::ENVMAP_EXPOSURE, envmapExposure_);
    context->writeFloat(Keys::ENVMAP_ROTATION, envmapRotation_);
    writeTexture(context, Keys::DIFFUSE_ENV, diffuseEnvTexture_);
    writeTexture(context, Keys::SPECULAR_ENV, specularEnvTexture_);
    context->writeReferenceGeneric(Keys::ESTIMATION_MODEL,
                                   std::static_pointer_cast<Serialization::SerializableWithUID>(estimationModel_),
                                   Primitives::BinAsset::typeNameString);
    context->writeUInt32(Keys::RENDER_LAYER, renderLayer_.bits());
}

Component* LightSource::copy(SceneObject* target, Serialization::ReferenceSerializationContext* context) const {
    auto* copy = new LightSource(copyUid(context));
    registerCopy(target, copy);
    copy->version_ = version_;
    copy->color_ = color_;
    copy->lightType = lightType;
    copy->decayType = decayType;
    copy->intensity_ = intensity_;
    copy->shadowColor_ = shadowColor_;
    copy->shadowDensity_ = shadowDensity_;
    copy->shadowBlurRadius_ = shadowBlurRadius_;
    copy->shadowTextureSize_ = shadowTextureSize_;
    copy->autoLightSourcePosition_ = autoLightSourcePosition_;
    copy->autoShadowFrustumSize_ = autoShadowFrustumSize_;
    copy->autoShadowFrustumSizeExtend_ = autoShadowFrustumSizeExtend_;
    copy->shadowFrustumSize_ = shadowFrustumSize_;
    copy->shadowFrustumNear_ = shadowFrustumNear_;
    copy->shadowFrustumFar_ = shadowFrustumFar_;
    copy->renderLayer_ = renderLayer_;
    // Placed after the type, map size, frustum and layers, which the copy's own camera and map are
    // built from. Those two are not copied from this light. Any other caster in the copy's scene
    // is switched off, and that can include this light.
    copy->setCastsShadowsInternal(castsShadows_, false);
    copy->useEstimation_ = useEstimation_;
    copy->estimationIntensity_ = estimationIntensity_;
    copy->useEnvmap_ = useEnvmap_;
    copy->envmapExposure_ = envmapExposure_;
    copy->envmapRotation_ = envmapRotation_;
    // With a context, copyReference decides what each texture field of the copy refers to. Without
    // one, both lights share the same textures.
    if (context) {
        context->copyReference(diffuseEnvTexture_, copy->diffuseEnvTexture_);
        context->copyReference(specularEnvTexture_, copy->specularEnvTexture_);
    } else {
        copy->diffuseEnvTexture_ = diffuseEnvTexture_;
        copy->specularEnvTexture_ = specularEnvTexture_;
    }
    return copy;
}

std::string LightSource::toString() const {
    // Goes through getIntensity, so a light that follows the estimation shows the estimated value,
    // not the stored one.
    return Component::toString() + ", intensity: " + NumberText::fixed(getIntensity()) +
           ", isCastingShadow: " + (castsShadows_ ? "true" : "false");
}

// ---- lifecycle ----

void LightSource::onAwake() {
    Scene* scene = getScene();
    // Without a scene the light is neither initialised nor listed.
    if (!scene)
        return;
    init(scene);
    if (auto* entity = getSceneEntity())
        entity->registerInScene<LightSource>(scene, this);
}

void LightSource::onEnabled() {
    // The flag and type are tested again because another light may have taken over the shadow, or
    // the type may have changed, while this one was disabled; its camera must then stay off.
    if (auto camera = shadowCamera_.lock(); camera && castsShadows_ && lightType == LightType::Directional)
        camera->setEnabled(true);
}

void LightSource::onDisabled() {
    if (auto camera = shadowCamera_.lock(); camera && castsShadows_)
        camera->setEnabled(false);
}

void LightSource::onDestroy() {
    // The camera is a separate component on the same object, so it has to be destroyed explicitly.
    // The lock covers a light that never had one and a camera that went first.
    if (auto camera = shadowCamera_.lock())
        camera->destroy();
}

}  // namespace BV::Diorel::Components
