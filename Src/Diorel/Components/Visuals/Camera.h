#pragma once
// The component that decides how and where a scene is drawn: projection settings, the
// layers it draws, its place in the render chain, clear settings, one to four colour
// targets and an optional depth-stencil target. Its matrices are recomputed lazily, at
// the first read after a change of a projection input or of its transform.

#include <glm/mat4x4.hpp>
#include <glm/vec2.hpp>
#include <glm/vec3.hpp>
#include <glm/vec4.hpp>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "Src/Diorel/Core/Component.h"
#include "Src/Diorel/Rendering/CameraConfig.h"
#include "Src/Diorel/Core/Layer.h"
#include "Src/Diorel/Rendering/IRenderChainEntity.h"
#include "Src/Diorel/Core/Signals/Signal.h"

namespace BV::Diorel::Primitives {
class DebugRender;
class Texture;
}  // namespace BV::Diorel::Primitives

namespace BV::Diorel::Components {

class LightSource;

class Camera : public Component, public Rendering::IRenderChainEntity {
public:
    static constexpr std::string_view typeNameString = "Component.Camera";
    static int32_t getVisibility() { return 100; }
    // The attachments the camera draws into, defined in CameraRenderTargets.h.
    class BaseRenderTarget;
    class ColorRenderTarget;
    class DepthStencilRenderTarget;
    using ColorTargets = std::vector<std::shared_ptr<ColorRenderTarget>>;
    using TextureRef = std::shared_ptr<Primitives::Texture>;

    Camera();
    explicit Camera(const BV::uid& id);
    ~Camera() override;

    void read(Serialization::IDeserializationContext* context) override;
    void write(Serialization::ISerializationContext* context) override;
    bool isOfType(std::string_view name) const override;
    Component* copy(SceneObject* target, Serialization::ReferenceSerializationContext* context) const override;
    std::string_view getTypeName() const override { return typeNameString; }
    void visit(IComponentVisitor* visitor) override { visitAs(visitor, this, &IComponentVisitor::visitCamera); }
    std::string toString() const override;
    void onAwake() override;
    void onDestroy() override;

    // ---- render chain ----
    int32_t getRenderOrder() const override { return renderOrder_; }
    void setRenderOrder(int32_t order) override { renderOrder_ = order; }

    // ---- projection ----
    float getFov() const { return fov_; }
    // Radians; refused at or below 0 and at or above pi.
    void setFov(float fov);
    float getAspect() const { return aspect_; }
    void setAspect(float aspect);
    float getNear() const { return near_; }
    void setNear(float value);
    float getFar() const { return far_; }
    void setFar(float value);
    float getSize() const { return size_; }
    void setSize(float size);
    CameraType getCameraType() const { return cameraType_; }
    void setCameraType(CameraType type);
    DepthBufferMode getDepthBufferMode() const { return depthBufferMode_; }
    void setDepthBufferMode(DepthBufferMode mode) { depthBufferMode_ = mode; }
    DeviceProperty getDevicePropertyUsage() const { return devicePropertyUsage_; }
    // "Invalid device property provided" for 4 or more.
    void setDevicePropertyUsage(DeviceProperty usage);
    bool isPhysical() const { return devicePropertyUsage_ != DeviceProperty::None; }
    void setIsPhysical(bool value) { devicePropertyUsage_ = value ? DeviceProperty::All : DeviceProperty::None; }
    // (aspect x size, size); "Camera type should be orthographic." for a perspective camera.
    glm::vec2 getOrthographicSize() const;
    // The device camera's vertical field of view (radians); a value setFov refuses keeps
    // the last valid one and is reported once.
    void applyDeviceFov(float fov);
    bool getOrthonormalizeTransform() const { return orthonormalizeTransform_; }
    void setOrthonormalizeTransform(bool value);

    // ---- layers ----
    Layer getRenderLayer() const { return renderLayer_; }
    void setRenderLayer(Layer layer) { renderLayer_ = layer; }
    // Ids 0 to 31; "Invalid id provided" otherwise.
    void addRenderLayerId(int32_t id);
    void removeRenderLayerId(int32_t id);
    bool checkRenderLayerId(int32_t id) const;
    // 32 flags, entry i for id i.
    std::vector<int32_t> getAllRenderLayerIds() const;

    // ---- clearing ----
    ClearColorOption getClearColorOption() const { return clearColorOption_; }
    void setClearColorOption(ClearColorOption option) { clearColorOption_ = option; }
    bool getEnableClearColorLegacy() const { return clearColorOption_ != ClearColorOption::None; }
    void setEnableClearColorLegacy(bool value) {
        clearColorOption_ = value ? ClearColorOption::EnableLegacy : ClearColorOption::None;
    }
    bool getEnableClearDepth() const { return enableClearDepth_; }
    void setEnableClearDepth(bool value) { enableClearDepth_ = value; }

    // ---- render targets ----
    const ColorTargets& getColorRenderTargets() const { return colorRenderTargets_; }
    // 1 to 4 targets, none of them null.
    void setColorRenderTargets(const ColorTargets& targets);
    const std::shared_ptr<DepthStencilRenderTarget>& getDepthStencilRenderTarget() const {
        return depthStencilRenderTarget_;
    }
    void setDepthStencilRenderTarget(std::shared_ptr<DepthStencilRenderTarget> target) {
        depthStencilRenderTarget_ = std::move(target);
    }
    static std::shared_ptr<ColorRenderTarget> createColorRenderTarget();
    static std::shared_ptr<DepthStencilRenderTarget> createDepthStencilRenderTarget();
    uint32_t getSupportedColorRenderTargetCount() const;

    // The first colour target's values; each fails when the camera has no colour target.
    const glm::vec4& getClearColor() const;
    void setClearColor(const glm::vec4& color);
    CameraMaskChannel getCameraMaskChannel() const;
    void setCameraMaskChannel(CameraMaskChannel channel);
    uint32_t getRenderTargetMipmapLevel() const;
    void setRenderTargetMipmapLevel(uint32_t level);
    const TextureRef& getInputTexture() const;
    void setInputTexture(TextureRef texture);
    const TextureRef& getMaskTexture() const;
    void setMaskTexture(TextureRef texture);
    const TextureRef& getRenderTarget() const;
    void setRenderTarget(TextureRef texture);
    // The first target renders into the scene's overlay output.
    bool isRenderingOverlay() const;

    // ---- shadows (set by the light that owns a shadow camera) ----
    bool getIsShadowCamera() const { return isShadowCamera_; }
    void setIsShadowCamera(bool value) { isShadowCamera_ = value; }
    std::shared_ptr<LightSource> getShadowLight() const { return shadowLight_.lock(); }
    void setShadowLight(const std::shared_ptr<LightSource>& light) { shadowLight_ = light; }
    const TextureRef& getShadowTexture() const { return shadowTexture_; }
    void setShadowTexture(TextureRef texture) { shadowTexture_ = std::move(texture); }

    const std::shared_ptr<Primitives::DebugRender>& getDebugRender() const { return debugRender_; }
    bool isStereo() const;

    // ---- view and projection ----
    CameraConfig getConfig() const;
    bool isViewProjectionDirty() const { return isViewProjectionDirty_; }
    void markViewProjectionDirty() { isViewProjectionDirty_ = true; }
    void sync() const;
    // Recomputes the cached matrices and frustum from the settings and the world transform.
    void updateViewProjection() const;
    const ViewProjection& getViewProjection() const {
        sync();
        return viewProjection_;
    }
    const glm::mat4& getViewMatrix() const { return getViewProjection().viewMatrix; }
    const glm::mat4& getProjectionMatrix() const { return getViewProjection().projectionMatrix; }
    const glm::mat4& getViewProjectionMatrix() const { return getViewProjection().viewProjectionMatrix; }
    const glm::mat4& getInversedViewProjectionMatrix() const {
        return getViewProjection().inversedViewProjectionMatrix;
    }
    const Frustum& getFrustum() const { return getViewProjection().frustum; }
    // Per eye; a mono camera logs an assertion and returns the stored matrix.
    const glm::mat4& getViewMatrix(StereoscopicEye eye) const;
    const glm::mat4& getProjectionMatrix(StereoscopicEye eye) const;
    const glm::mat4& getViewProjectionMatrix(StereoscopicEye eye) const;
    const glm::mat4& getInversedViewProjectionMatrix(StereoscopicEye eye) const;
    const glm::vec4& getStereoClipPlane(StereoscopicEye eye) const;

    glm::vec3 project(const glm::vec3& world) const;
    glm::vec3 unproject(const glm::vec3& device) const;
    // Screen: (0, 0) top-left, (1, 1) bottom-right; depth along the ray from the near plane.
    glm::vec3 screenToWorld(const glm::vec2& screen, float depth) const;
    glm::vec2 worldToScreen(const glm::vec3& world) const;
    // A point of the tracking camera's image (0 to 1) at a depth, into world space.
    glm::vec3 trackingCameraToWorld(const glm::vec2& point, float depth) const;
    bool isSphereVisible(const glm::vec3& center, float radius) const;

    // Name tables of the scene file.
    static const std::map<std::string_view, int32_t> clearColorOptionToType;
    static const std::map<std::string_view, int32_t> cameraMaskChannelToType;
    static const std::map<int32_t, std::string_view>& cameraMaskChannelToName();

    static void bindScript(Scripting::Binder& binder);

private:
    ColorRenderTarget& firstTarget() const;
    // A scene file's projection values that would make the matrices non-finite.
    void validateProjection() const;
    void readColorTargets(Serialization::IDeserializationContext* context);
    void readLegacyColorTarget(Serialization::IDeserializationContext* context);

    float near_ = 1.0f;
    float far_ = 1000.0f;
    float fov_ = 1.109f;
    float aspect_ = 1.0f;
    float size_ = 20.0f;
    mutable bool isViewProjectionDirty_ = true;
    mutable ViewProjection viewProjection_;
    CameraType cameraType_ = CameraType::Perspective;
    DepthBufferMode depthBufferMode_ = DepthBufferMode::Regular;
    Layer renderLayer_{0xFFFFFFFFu};
    int32_t renderOrder_ = 0;
    bool isShadowCamera_ = false;
    bool orthonormalizeTransform_ = false;
    DeviceProperty devicePropertyUsage_ = DeviceProperty::All;
    Signals::Connection transformDirtyConnection_;
    ColorTargets colorRenderTargets_;
    std::shared_ptr<DepthStencilRenderTarget> depthStencilRenderTarget_;
    std::weak_ptr<LightSource> shadowLight_;
    TextureRef shadowTexture_;
    ClearColorOption clearColorOption_ = ClearColorOption::None;
    bool enableClearDepth_ = false;
    bool deviceFovRefusalReported_ = false;
    std::shared_ptr<Primitives::DebugRender> debugRender_;
};

}  // namespace BV::Diorel::Components

// The nested target classes, so that users of the camera see them complete.
#include "Src/Diorel/Components/Visuals/CameraRenderTargets.h"
