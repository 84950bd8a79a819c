#include "Src/Diorel/Components/Visuals/Camera.h"

#include <glm/glm.hpp>

#include <cmath>
#include <cstdio>
#include <numbers>

#include "Src/Common/ExceptionBase.h"
#include "Src/Common/ImageProcessingConfig.h"
#include "Src/Common/Log.h"
#include "Src/Common/NumberText.h"
#include "Src/Diorel/Core/SceneConfig.h"
#include "Src/Diorel/Core/Infrastructure/SceneEntity.h"
#include "Src/Diorel/Infrastructure/SceneSystems.h"
#include "Src/Diorel/Infrastructure/SharedResources.h"
#include "Src/Diorel/Primitives/DebugRender.h"
#include "Src/Diorel/Primitives/Texture.h"
#include "Src/Diorel/Graphics/Resolver.h"
#include "Src/Diorel/Graphics/ResolverCaps.h"
#include "Src/Diorel/Core/ISceneServices.h"
#include "Src/Diorel/Core/SceneObject.h"
#include "Src/Diorel/Core/Serialization/IDeserializationContext.h"
#include "Src/Diorel/Core/Serialization/ISerializationContext.h"
#include "Src/Diorel/Core/Serialization/ReferenceSerializationContext.h"
#include "Src/Diorel/Core/Transform.h"

namespace BV::Diorel::Components {

namespace {
constexpr Serialization::Key FOV("fov");
constexpr Serialization::Key FAR("far");
constexpr Serialization::Key NEAR("near");
constexpr Serialization::Key SIZE("size");
constexpr Serialization::Key IS_PHYSICAL("isphysical");
constexpr Serialization::Key RENDER_ORDER("renderorder");
constexpr Serialization::Key RENDER_LAYER("renderLayer");
constexpr Serialization::Key ASPECT("aspect");
constexpr Serialization::Key DEVICE_PROPERTY("deviceProperty");
constexpr Serialization::Key CAMERA_TYPE("cameratype");
constexpr Serialization::Key DEPTH_BUFFER_MODE("depthBufferMode");
constexpr Serialization::Key CLEAR_COLOR_OPTION("ClearColorOption");
constexpr Serialization::Key ENABLE_CLEAR_COLOR("enableClearColor");
constexpr Serialization::Key ENABLE_CLEAR_DEPTH("enableClearDepth");
constexpr Serialization::Key COLOR_TARGETS("mrtColorRenderTargets");
constexpr Serialization::Key DEPTH_STENCIL_TARGET("mrtDepthStencilRenderTarget");
constexpr Serialization::Key LEGACY_CLEAR_COLOR("clearColor");
constexpr Serialization::Key LEGACY_MIPMAP_LEVEL("rtmipmaplevel");
constexpr Serialization::Key LEGACY_INPUT_TEXTURE("inputtexture");
constexpr Serialization::Key LEGACY_MASK_TEXTURE("masktexture");
constexpr Serialization::Key LEGACY_RENDER_TARGET("rendertarget");

constexpr float RADIANS_PER_DEGREE = 0.017453292f;
constexpr float DEGREES_PER_RADIAN = 57.29578f;
constexpr float PI = 3.14159274f;
constexpr const char* NO_COLOR_TARGET =
    "[Camera] Something went wrong. Color render targets vector should not be empty!";

const std::map<std::string_view, int32_t>& cameraTypeNames() {
    static const std::map<std::string_view, int32_t> NAMES{{"Perspective", 0}, {"Orthographic", 1}};
    return NAMES;
}
const std::map<std::string_view, int32_t>& depthBufferModeNames() {
    static const std::map<std::string_view, int32_t> NAMES{{"Regular", 0}, {"Logarithmic", 1}};
    return NAMES;
}
const std::map<std::string_view, int32_t>& devicePropertyNames() {
    static const std::map<std::string_view, int32_t> NAMES{{"None", 0}, {"Aspect", 1}, {"FOV", 2}, {"All", 3}};
    return NAMES;
}

template <typename Map>
std::map<int32_t, std::string_view> inverted(const Map& names) {
    std::map<int32_t, std::string_view> out;
    for (const auto& [name, value] : names)
        out.emplace(value, name);
    return out;
}

std::string sixDecimals(float value) { return NumberText::fixed(value); }

// A changed value, NaN on either side counting as a change.
bool differs(float a, float b) { return !(a == b); }
}  // namespace

// Filled at program start. Nothing reads them during static initialisation: scenes are
// read and written only once the program runs.
const std::map<std::string_view, int32_t> Camera::clearColorOptionToType{
    {"None", 0}, {"Background", 1}, {"CustomColor", 2}, {"CustomTexture", 3}, {"EnableLegacy", 4}};
const std::map<std::string_view, int32_t> Camera::cameraMaskChannelToType{{"UseR", 0}, {"UseRGBA", 1}, {"UseA", 2}};

const std::map<int32_t, std::string_view>& Camera::cameraMaskChannelToName() {
    static const auto NAMES = inverted(cameraMaskChannelToType);
    return NAMES;
}

Camera::Camera() : Camera(BV::uid()) {}

Camera::Camera(const BV::uid& id) : Component(id), debugRender_(std::make_shared<Primitives::DebugRender>()) {
    colorRenderTargets_.push_back(createColorRenderTarget());
    debugRender_->setAutoClear(true);
    debugRender_->setDepthTest(true);
    debugRender_->setDepthWrite(true);
}

Camera::~Camera() {
    if (transformDirtyConnection_.isConnected()) {
        mAssert(false, "");
        BV_LOG_ERROR("Camera component '%s' should have been destroyed.", getName().c_str());
        transformDirtyConnection_.disconnect();
    }
}

bool Camera::isOfType(std::string_view name) const { return name == typeNameString || Component::isOfType(name); }

std::string Camera::toString() const {
    return Component::toString() + ", fov: " + sixDecimals(fov_) + ", aspect: " + sixDecimals(aspect_) +
           ", clearColorOption: " + std::to_string(static_cast<int>(clearColorOption_)) +
           ", enableClearDepth: " + (enableClearDepth_ ? "1" : "0");
}

// ---- projection ----

void Camera::setFov(float fov) {
    if (!(fov > 0.0f))
        throw Exception("[Camera] FOV cannot be less than or equal to zero : " +
                        sixDecimals(std::isnan(fov) ? 0 : fov));
    if (fov >= PI)
        throw Exception("[Camera] FOV cannot be greater or equal than Pi : " + sixDecimals(fov));
    if (differs(fov, fov_))
        isViewProjectionDirty_ = true;
    fov_ = fov;
}

// Projection inputs that would make the matrices non-finite are refused; negative ones give
// mirrored matrices.
void Camera::setAspect(float aspect) {
    if (!std::isfinite(aspect) || aspect == 0.0f)
        throw Exception("[Camera] Aspect must be a finite number other than zero : " + sixDecimals(aspect));
    if (differs(aspect, aspect_))
        isViewProjectionDirty_ = true;
    aspect_ = aspect;
}

void Camera::setNear(float value) {
    if (!std::isfinite(value) || value == far_)
        throw Exception("[Camera] Near must be a finite number other than far : " + sixDecimals(value));
    if (differs(value, near_))
        isViewProjectionDirty_ = true;
    near_ = value;
}

void Camera::setFar(float value) {
    if (!std::isfinite(value) || value == near_)
        throw Exception("[Camera] Far must be a finite number other than near : " + sixDecimals(value));
    if (differs(value, far_))
        isViewProjectionDirty_ = true;
    far_ = value;
}

void Camera::setSize(float size) {
    if (!std::isfinite(size) || size == 0.0f)
        throw Exception("[Camera] Size must be a finite number other than zero : " + sixDecimals(size));
    if (differs(size, size_))
        isViewProjectionDirty_ = true;
    size_ = size;
}

void Camera::validateProjection() const {
    // Only a field of view whose tangent is zero or not a number breaks the matrices;
    // others, mirrored or past a half turn, are kept as stored.
    if (!std::isfinite(fov_) || fov_ == 0.0f)
        throw Exception("[Camera] Invalid field of view : " + sixDecimals(fov_));
    if (!std::isfinite(aspect_) || aspect_ == 0.0f)
        throw Exception("[Camera] Aspect must be a finite number other than zero : " + sixDecimals(aspect_));
    if (!std::isfinite(size_) || size_ == 0.0f)
        throw Exception("[Camera] Size must be a finite number other than zero : " + sixDecimals(size_));
    if (!std::isfinite(near_) || !std::isfinite(far_) || near_ == far_)
        throw Exception("[Camera] Near and far must be finite and differ : " + sixDecimals(near_) + ", " +
                        sixDecimals(far_));
}

void Camera::setCameraType(CameraType type) {
    cameraType_ = type;
    isViewProjectionDirty_ = true;
}

void Camera::setDevicePropertyUsage(DeviceProperty usage) {
    if (static_cast<uint32_t>(usage) >= 4)
        throw Exception("Invalid device property provided");
    devicePropertyUsage_ = usage;
    isViewProjectionDirty_ = true;
}

void Camera::setOrthonormalizeTransform(bool value) {
    orthonormalizeTransform_ = value;
    isViewProjectionDirty_ = true;
}

void Camera::applyDeviceFov(float fov) {
    if (fov > 0.0f && fov < PI) {
        setFov(fov);
        return;
    }
    if (!deviceFovRefusalReported_) {
        deviceFovRefusalReported_ = true;
        BV_LOG_WARNING("[Camera] '%s' keeps its field of view: the device camera reports %f", getName().c_str(),
                       static_cast<double>(fov));
    }
}

glm::vec2 Camera::getOrthographicSize() const {
    if (cameraType_ != CameraType::Orthographic)
        throw Exception("Camera type should be orthographic.");
    return {aspect_ * size_, size_};
}

// ---- layers ----

void Camera::addRenderLayerId(int32_t id) { renderLayer_ = renderLayer_.withId(id); }

void Camera::removeRenderLayerId(int32_t id) { renderLayer_ = renderLayer_.withoutId(id); }

bool Camera::checkRenderLayerId(int32_t id) const { return renderLayer_.hasId(id); }

std::vector<int32_t> Camera::getAllRenderLayerIds() const { return renderLayer_.idFlags(); }

// ---- render targets ----

std::shared_ptr<Camera::ColorRenderTarget> Camera::createColorRenderTarget() {
    return std::make_shared<ColorRenderTarget>();
}

std::shared_ptr<Camera::DepthStencilRenderTarget> Camera::createDepthStencilRenderTarget() {
    return std::make_shared<DepthStencilRenderTarget>();
}

void Camera::setColorRenderTargets(const ColorTargets& targets) {
    if (&targets == &colorRenderTargets_)
        return;
    if (targets.empty() || targets.size() > 4)
        fail(std::string_view("[Camera] setColorRenderTargets - color attachment count should be in range [1..4]"));
    // An empty entry would reach the renderer as an attachment without a target object.
    for (const auto& target : targets)
        if (!target)
            fail(std::string_view("[Camera] setColorRenderTargets - color render target cannot be null"));
    colorRenderTargets_ = targets;
}

uint32_t Camera::getSupportedColorRenderTargetCount() const {
    Resolver* resolver = Infrastructure::SharedResources::current().getResolver();
    if (!resolver)
        return 1;
    return static_cast<uint32_t>(resolver->getCaps().colorRenderTargetCount);
}

Camera::ColorRenderTarget& Camera::firstTarget() const {
    if (colorRenderTargets_.empty())
        fail(std::string_view(NO_COLOR_TARGET));
    return *colorRenderTargets_.front();
}

const glm::vec4& Camera::getClearColor() const { return firstTarget().getClearColor(); }

void Camera::setClearColor(const glm::vec4& color) { firstTarget().setClearColor(color); }

CameraMaskChannel Camera::getCameraMaskChannel() const { return firstTarget().getMaskChannel(); }

void Camera::setCameraMaskChannel(CameraMaskChannel channel) { firstTarget().setMaskChannel(channel); }

uint32_t Camera::getRenderTargetMipmapLevel() const { return firstTarget().getMipmapLevel(); }

void Camera::setRenderTargetMipmapLevel(uint32_t level) { firstTarget().setMipmapLevel(level); }

const Camera::TextureRef& Camera::getInputTexture() const { return firstTarget().getInputTexture(); }

void Camera::setInputTexture(TextureRef texture) { firstTarget().setInputTexture(std::move(texture)); }

const Camera::TextureRef& Camera::getMaskTexture() const { return firstTarget().getMaskTexture(); }

void Camera::setMaskTexture(TextureRef texture) { firstTarget().setMaskTexture(std::move(texture)); }

const Camera::TextureRef& Camera::getRenderTarget() const { return firstTarget().getTargetTexture(); }

void Camera::setRenderTarget(TextureRef texture) { firstTarget().setTargetTexture(std::move(texture)); }

bool Camera::isRenderingOverlay() const {
    const auto& target = firstTarget().getTargetTexture();
    Scene* scene = getScene();
    return target && scene && target == servicesOf(scene)->getOverlayOutput();
}

bool Camera::isStereo() const {
    Scene* scene = getScene();
    return scene && servicesOf(scene)->getSceneConfig() && servicesOf(scene)->getSceneConfig()->stereo.stereoMode != 0;
}

// ---- lifecycle ----

void Camera::onAwake() {
    Scene* scene = getScene();
    if (!scene)
        return;
    if (auto* entity = getSceneEntity())
        entity->registerInScene<Camera>(scene, this);
    getChainEntity().registerInScene<Rendering::IRenderChainEntity>(scene, this);
    if (Transform* transform = getTransform()) {
        transformDirtyConnection_ =
            transform->changedSignal().connect([this](Transform&) { isViewProjectionDirty_ = true; }, this);
    }
}

void Camera::onDestroy() {
    transformDirtyConnection_.disconnect();
    getChainEntity().erase<Rendering::IRenderChainEntity>();
    if (auto* entity = getSceneEntity())
        entity->erase<Camera>();
}

// ---- scene file ----

void Camera::read(Serialization::IDeserializationContext* context) {
    Component::read(context);
    if (context->hasValue(FOV))
        fov_ = context->readFloat(FOV) * RADIANS_PER_DEGREE;
    far_ = context->readFloat(FAR, far_);
    near_ = context->readFloat(NEAR, near_);
    size_ = context->readFloat(SIZE, size_);
    if (context->hasValue(IS_PHYSICAL))
        devicePropertyUsage_ = context->readBool(IS_PHYSICAL) ? DeviceProperty::All : DeviceProperty::None;
    renderOrder_ = context->readInt32(RENDER_ORDER, 0);
    renderLayer_ = Layer(context->readUInt32(RENDER_LAYER, renderLayer_.bits()));
    aspect_ = context->readFloat(ASPECT, aspect_);
    if (context->hasValue(DEVICE_PROPERTY))
        devicePropertyUsage_ =
            static_cast<DeviceProperty>(context->readEnum(DEVICE_PROPERTY, 0, devicePropertyNames()));
    // Stored as read, cut to 8 bits, as the setters and scripts store them: the projection
    // takes any type but Orthographic as perspective, and the renderer only compares the
    // mode and the option with the values it knows.
    cameraType_ = static_cast<CameraType>(static_cast<uint8_t>(context->readEnum(CAMERA_TYPE, 0, cameraTypeNames())));
    depthBufferMode_ = static_cast<DepthBufferMode>(
        static_cast<uint8_t>(context->readEnum(DEPTH_BUFFER_MODE, 0, depthBufferModeNames())));
    if (context->hasValue(CLEAR_COLOR_OPTION))
        clearColorOption_ = static_cast<ClearColorOption>(
            static_cast<uint8_t>(context->readEnum(CLEAR_COLOR_OPTION, 0, clearColorOptionToType)));
    else
        clearColorOption_ =
            context->readBool(ENABLE_CLEAR_COLOR, false) ? ClearColorOption::EnableLegacy : ClearColorOption::None;
    enableClearDepth_ = context->readBool(ENABLE_CLEAR_DEPTH, false);
    if (context->hasValue(COLOR_TARGETS))
        readColorTargets(context);
    else
        readLegacyColorTarget(context);
    validateProjection();
    if (context->hasValue(DEPTH_STENCIL_TARGET)) {
        context->begin(DEPTH_STENCIL_TARGET);
        depthStencilRenderTarget_ = createDepthStencilRenderTarget();
        depthStencilRenderTarget_->read(context);
        context->end();
    }
    isViewProjectionDirty_ = true;
}

void Camera::readColorTargets(Serialization::IDeserializationContext* context) {
    context->begin(COLOR_TARGETS);
    int32_t count = context->getCount();
    // A camera draws into one to four attachments; more would index past the back end's.
    if (count < 1 || count > 4) {
        context->end();
        throw Exception("[Camera] mrtColorRenderTargets - color attachment count should be in range [1..4], got " +
                        std::to_string(count));
    }
    colorRenderTargets_.clear();
    colorRenderTargets_.reserve(static_cast<std::size_t>(count));
    for (int32_t i = 0; i < count; ++i) {
        context->begin(i);
        auto target = createColorRenderTarget();
        colorRenderTargets_.push_back(target);
        target->read(context);
        context->end();
    }
    context->end();
}

void Camera::readLegacyColorTarget(Serialization::IDeserializationContext* context) {
    ColorRenderTarget& first = firstTarget();
    first.setClearColor(context->readVec4f(LEGACY_CLEAR_COLOR, first.getClearColor()));
    first.setMaskChannel(readMaskChannel(context, "cameramaskchannel"));
    first.setMipmapLevel(context->readUInt32(LEGACY_MIPMAP_LEVEL, first.getMipmapLevel()));
    std::weak_ptr<SerializableWithUID> self = weak_from_this();
    auto resolveInto = [self](void (ColorRenderTarget::*set)(BaseRenderTarget::TextureRef)) {
        return [self, set](std::shared_ptr<Serialization::SerializableWithUID> object) {
            auto camera = std::dynamic_pointer_cast<Camera>(self.lock());
            if (camera)
                (camera->firstTarget().*set)(std::dynamic_pointer_cast<Primitives::Texture>(object));
        };
    };
    context->readGenericReference(LEGACY_INPUT_TEXTURE, resolveInto(&ColorRenderTarget::setInputTexture));
    context->readGenericReference(LEGACY_MASK_TEXTURE, resolveInto(&ColorRenderTarget::setMaskTexture));
    context->readGenericReference(LEGACY_RENDER_TARGET, resolveInto(&ColorRenderTarget::setTargetTexture));
}

void Camera::write(Serialization::ISerializationContext* context) {
    Component::write(context);
    static const auto DEVICE_PROPERTY_NAMES = inverted(devicePropertyNames());
    static const auto CAMERA_TYPE_NAMES = inverted(cameraTypeNames());
    static const auto DEPTH_BUFFER_MODE_NAMES = inverted(depthBufferModeNames());
    static const auto CLEAR_COLOR_OPTION_NAMES = inverted(clearColorOptionToType);
    context->writeFloat(FOV, fov_ * DEGREES_PER_RADIAN);
    context->writeFloat(FAR, far_);
    context->writeFloat(NEAR, near_);
    context->writeFloat(SIZE, size_);
    context->writeInt32(RENDER_ORDER, renderOrder_);
    context->writeUInt32(RENDER_LAYER, renderLayer_.bits());
    context->writeFloat(ASPECT, aspect_);
    context->writeEnum(DEVICE_PROPERTY, static_cast<int32_t>(devicePropertyUsage_), DEVICE_PROPERTY_NAMES);
    context->writeEnum(CAMERA_TYPE, static_cast<int32_t>(cameraType_), CAMERA_TYPE_NAMES);
    context->writeEnum(DEPTH_BUFFER_MODE, static_cast<int32_t>(depthBufferMode_), DEPTH_BUFFER_MODE_NAMES);
    context->writeEnum(CLEAR_COLOR_OPTION, static_cast<int32_t>(clearColorOption_), CLEAR_COLOR_OPTION_NAMES);
    context->writeBool(ENABLE_CLEAR_DEPTH, enableClearDepth_);
    if (colorRenderTargets_.empty())
        fail(std::string_view("[Camera] write - color render targets array should not be mepty"));
    context->begin(COLOR_TARGETS);
    for (const auto& target : colorRenderTargets_) {
        context->begin();
        target->write(context);
        context->end();
    }
    context->end();
    if (depthStencilRenderTarget_) {
        context->begin(DEPTH_STENCIL_TARGET);
        depthStencilRenderTarget_->write(context);
        context->end();
    }
}

Component* Camera::copy(SceneObject* target, Serialization::ReferenceSerializationContext* context) const {
    auto* copy = new Camera(copyUid(context));
    registerCopy(target, copy);
    copy->size_ = size_;
    copy->near_ = near_;
    copy->far_ = far_;
    copy->fov_ = fov_;
    copy->aspect_ = aspect_;
    copy->cameraType_ = cameraType_;
    copy->depthBufferMode_ = depthBufferMode_;
    copy->devicePropertyUsage_ = devicePropertyUsage_;
    copy->renderLayer_ = renderLayer_;
    copy->renderOrder_ = renderOrder_;
    copy->clearColorOption_ = clearColorOption_;
    copy->enableClearDepth_ = enableClearDepth_;
    copy->colorRenderTargets_.reserve(colorRenderTargets_.size());
    for (std::size_t i = 0; i < colorRenderTargets_.size(); ++i) {
        if (i >= copy->colorRenderTargets_.size())
            copy->colorRenderTargets_.push_back(createColorRenderTarget());
        ColorRenderTarget& filled = *copy->colorRenderTargets_[i];
        const ColorRenderTarget& source = *colorRenderTargets_[i];
        filled.setClearColor(source.getClearColor());
        filled.setMaskChannel(source.getMaskChannel());
        filled.copyBaseFrom(source, context);
    }
    if (depthStencilRenderTarget_) {
        copy->depthStencilRenderTarget_ = createDepthStencilRenderTarget();
        copy->depthStencilRenderTarget_->setClearDepth(depthStencilRenderTarget_->getClearDepth());
        copy->depthStencilRenderTarget_->setClearStencil(depthStencilRenderTarget_->getClearStencil());
        copy->depthStencilRenderTarget_->copyBaseFrom(*depthStencilRenderTarget_, context);
    }
    copy->isViewProjectionDirty_ = true;
    return copy;
}

// ---- view and projection ----

CameraConfig Camera::getConfig() const {
    CameraConfig config;
    config.cameraType = cameraType_;
    config.fov = fov_;
    config.aspect = aspect_;
    config.size = size_;
    config.near = near_;
    config.far = far_;
    config.orthonormalizeTransform = orthonormalizeTransform_;
    Scene* scene = getScene();
    const auto* sceneConfig = scene ? servicesOf(scene)->getSceneConfig().get() : nullptr;
    if (!sceneConfig)
        return config;
    config.isStereo = sceneConfig->stereo.stereoMode != 0;
    const auto& eyes = isRenderingOverlay() ? sceneConfig->stereo.overlayEyes : sceneConfig->stereo.sceneEyes;
    config.stereo.eyeTransforms = {eyes.firstEye, eyes.secondEye};
    config.stereo.eyeFocalLengths = {glm::vec2(eyes.intrinsics[0], eyes.intrinsics[1]),
                                     glm::vec2(eyes.intrinsics[2], eyes.intrinsics[3])};
    config.stereo.eyePrincipalPoints = {glm::vec2(eyes.intrinsics[4], eyes.intrinsics[5]),
                                        glm::vec2(eyes.intrinsics[6], eyes.intrinsics[7])};
    return config;
}

void Camera::sync() const {
    if (!isViewProjectionDirty_)
        return;
    updateViewProjection();
    isViewProjectionDirty_ = false;
}

void Camera::updateViewProjection() const {
    Transform* transform = getTransform();
    viewProjection_.assign(getConfig(), transform ? transform->getMatrix() : glm::mat4(1.0f));
}

namespace {
void requireStereo(const Camera& camera) {
    if (!camera.isStereo())
        mAssert(false, "Should not be called for non-stereo cameras.");
}
}  // namespace

const glm::mat4& Camera::getViewMatrix(StereoscopicEye eye) const {
    requireStereo(*this);
    return getViewProjection().eyeViewMatrices[static_cast<std::size_t>(eye) & 1u];
}
const glm::mat4& Camera::getProjectionMatrix(StereoscopicEye eye) const {
    requireStereo(*this);
    return getViewProjection().eyeProjectionMatrices[static_cast<std::size_t>(eye) & 1u];
}
const glm::mat4& Camera::getViewProjectionMatrix(StereoscopicEye eye) const {
    requireStereo(*this);
    return getViewProjection().eyeViewProjectionMatrices[static_cast<std::size_t>(eye) & 1u];
}
const glm::mat4& Camera::getInversedViewProjectionMatrix(StereoscopicEye eye) const {
    requireStereo(*this);
    return getViewProjection().eyeInversedViewProjectionMatrices[static_cast<std::size_t>(eye) & 1u];
}
const glm::vec4& Camera::getStereoClipPlane(StereoscopicEye eye) const {
    return getViewProjection().stereoClipPlanes[static_cast<std::size_t>(eye) & 1u];
}

glm::vec3 Camera::project(const glm::vec3& world) const {
    glm::vec4 c = getViewProjectionMatrix() * glm::vec4(world, 1.0f);
    return glm::vec3(c) / c.w;
}

glm::vec3 Camera::unproject(const glm::vec3& device) const {
    glm::vec4 c = getInversedViewProjectionMatrix() * glm::vec4(device, 1.0f);
    return glm::vec3(c) / c.w;
}

glm::vec2 Camera::worldToScreen(const glm::vec3& world) const {
    glm::vec3 c = project(world);
    return {(c.x + 1.0f) * 0.5f, 1.0f - (c.y + 1.0f) * 0.5f};
}

glm::vec3 Camera::screenToWorld(const glm::vec2& screen, float depth) const {
    glm::vec2 device(2.0f * screen.x - 1.0f, 1.0f - 2.0f * screen.y);
    glm::vec3 far = unproject(glm::vec3(device, 1.0f));
    glm::vec3 near = unproject(glm::vec3(device, -1.0f));
    return near + depth * glm::normalize(far - near);
}

bool Camera::isSphereVisible(const glm::vec3& center, float radius) const {
    for (const glm::vec4& plane : getFrustum().planes)
        if (plane.x * center.x + plane.y * center.y + plane.z * center.z + plane.w < -radius)
            return false;
    return true;
}

glm::vec3 Camera::trackingCameraToWorld(const glm::vec2& point, float depth) const {
    Scene* scene = getScene();
    auto* tracking = scene ? servicesOf(scene)->getSystem<Infrastructure::TrackingSystem>() : nullptr;
    auto config = tracking ? tracking->getImageProcessingConfig() : nullptr;
    if (!config)
        throw Exception("Missing tracking data in trackingCameraToWorld");
    CameraInfo info = ImageProcessingConfig::getSelectedCamera(*config);
    if (info.type() == BV::CameraType::NotInitialized)
        throw Exception("Invalid camera type in trackingCameraToWorld");
    info.normalizeOrientation();
    const float width = static_cast<float>(info.size().width);
    const float height = static_cast<float>(info.size().height);
    const float x = (width * point.x - info.cx()) / info.fx() * depth;
    const float y = (info.cy() - height * point.y) / info.fy() * depth;
    glm::vec4 v = info.pose() * glm::vec4(x, y, -depth, 1.0f);
    Transform* transform = getTransform();
    glm::mat4 world = transform ? transform->getMatrix() : glm::mat4(1.0f);
    return glm::vec3(world * glm::vec4(glm::vec3(v), 1.0f));
}

}  // namespace BV::Diorel::Components
