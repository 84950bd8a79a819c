#pragma once
// One light of a lens scene: point, directional or ambient, with its colour and
// intensity, optionally following the light estimation of the camera image. A
// directional light that casts the scene's shadow makes a private orthographic camera on
// its own scene object, with a render target for the shadow map. Awake lights are listed
// under LightSource (the renderer flattens them every frame) and IUseTracking.

#include <glm/vec3.hpp>
#include <glm/vec4.hpp>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "Src/Diorel/Core/Component.h"
#include "Src/Diorel/Infrastructure/IUseTracking.h"
#include "Src/Diorel/Core/Layer.h"
#include "Src/Diorel/Rendering/RenderingEnums.h"

namespace BV::Diorel::Primitives {
class BinAsset;
class Texture;
}  // namespace BV::Diorel::Primitives
namespace BV::Diorel::Resources {
class RenderTargetProvider;
}
namespace BV::Diorel::Infrastructure {
struct LightEstimate;
}

namespace BV::Diorel::Components {

class Camera;

enum class LightType : uint8_t { Point = 1, Directional = 2, AmbientDeprecated = 4, Ambient = 5, Envmap = 6 };
enum class DecayType : uint8_t { Linear = 1, Quadratic = 2 };

namespace LightSourceConstants {
constexpr uint32_t LIGHT_ESTIMATION_REQUIREMENT = 4;
constexpr uint32_t MAX_SHADOW_TEXTURE_SIZE = 2048;
constexpr float MAX_BLUR_RADIUS = 16.0f;
// Scenes exported from this core version on have their shadow texture size checked.
constexpr int32_t CHECKED_SHADOW_SIZE_VERSION = 82;
}  // namespace LightSourceConstants

class LightSource final : public Component, public Infrastructure::IUseTracking {
public:
    static constexpr std::string_view typeNameString = "Component.LightSource";
    static int32_t getVisibility() { return 100; }
    using TextureRef = std::shared_ptr<Primitives::Texture>;

    LightSource();
    explicit LightSource(const BV::uid& id);
    ~LightSource() override;

    void read(Serialization::IDeserializationContext* context) override;
    void write(Serialization::ISerializationContext* context) override;
    bool isOfType(std::string_view name) const override;
    Component* copy(SceneObject* target, Serialization::ReferenceSerializationContext* context) const override;
    std::string_view getTypeName() const override { return typeNameString; }
    void visit(IComponentVisitor* visitor) override { visitAs(visitor, this, &IComponentVisitor::visitLightSource); }
    std::string toString() const override;
    void onAwake() override;
    void onEnabled() override;
    void onDisabled() override;
    void onDestroy() override;

    uint32_t getTrackingRequirement() const override;
    // Names the estimation model's file to the light-estimation tracker.
    void updateTrackingParameters(TrackingParameters& parameters) const override;

    // ---- values that follow the light estimation ----
    float getIntensity() const;
    void setIntensity(float value) { intensity_ = value; }
    glm::vec3 getColor() const;
    void setColor(const glm::vec3& value) { color_ = value; }
    glm::vec3 getDirection() const;
    const std::vector<glm::vec3>& getSphericalHarmonics() const;
    AmbientLightMode getAmbientLightMode() const;

    // ---- shadow ----
    bool getCastsShadows() const { return castsShadows_; }
    // Switches the shadow of every other caster off.
    void setCastsShadows(bool value) { setCastsShadowsInternal(value, false); }
    // Refuses while another light casts the scene's shadow.
    void setCastsShadowsScript(bool value) { setCastsShadowsInternal(value, true); }
    void setCastsShadowsInternal(bool enable, bool strict);
    const glm::vec4& getShadowColor() const { return shadowColor_; }
    void setShadowColor(const glm::vec4& value) { shadowColor_ = value; }
    float getShadowDensity() const { return shadowDensity_; }
    void setShadowDensity(float value) { shadowDensity_ = value; }
    float getShadowBlurRadius() const { return shadowBlurRadius_; }
    // 0 to 16.
    void setShadowBlurRadius(float radius);
    int32_t getGaussianBlurKernelSize() const { return gaussianBlurKernelSize_; }
    void setGaussianBlurKernelSize(int32_t value);
    float getGaussianBlurSigma() const { return gaussianBlurSigma_; }
    void setGaussianBlurSigma(float value);
    float getGaussianBlurStep() const { return gaussianBlurStep_; }
    void setGaussianBlurStep(float value);
    uint32_t getShadowTextureSize() const { return shadowTextureSize_; }
    // A power of two up to 2048.
    void setShadowTextureSize(uint32_t size);
    bool getAutoLightSourcePosition() const { return autoLightSourcePosition_; }
    void setAutoLightSourcePosition(bool value) { autoLightSourcePosition_ = value; }
    bool getAutoShadowFrustumSize() const { return autoShadowFrustumSize_; }
    void setAutoShadowFrustumSize(bool value) { autoShadowFrustumSize_ = value; }
    float getAutoShadowFrustumSizeExtend() const { return autoShadowFrustumSizeExtend_; }
    void setAutoShadowFrustumSizeExtend(float value) { autoShadowFrustumSizeExtend_ = value; }
    float getShadowFrustumSize() const { return shadowFrustumSize_; }
    void setShadowFrustumSize(float value);
    float getShadowFrustumNearClipPlane() const { return shadowFrustumNear_; }
    void setShadowFrustumNearClipPlane(float value);
    float getShadowFrustumFarClipPlane() const { return shadowFrustumFar_; }
    void setShadowFrustumFarClipPlane(float value);
    std::shared_ptr<Camera> getShadowCamera() const { return shadowCamera_.lock(); }
    const std::shared_ptr<Resources::RenderTargetProvider>& getShadowTargetProvider() const {
        return shadowTargetProvider_;
    }

    // ---- estimation and environment ----
    bool getUseEstimation() const { return useEstimation_; }
    void setUseEstimation(bool value) { useEstimation_ = value; }
    float getEstimationIntensity() const { return estimationIntensity_; }
    void setEstimationIntensity(float value) { estimationIntensity_ = value; }
    bool getUseEnvmap() const { return useEnvmap_; }
    void setUseEnvmap(bool value) { useEnvmap_ = value; }
    float getEnvmapExposure() const { return envmapExposure_; }
    void setEnvmapExposure(float value) { envmapExposure_ = value; }
    float getEnvmapRotation() const { return envmapRotation_; }
    void setEnvmapRotation(float value) { envmapRotation_ = value; }
    const std::shared_ptr<Primitives::BinAsset>& getEstimationModel() const { return estimationModel_; }
    void setEstimationModel(std::shared_ptr<Primitives::BinAsset> model) { estimationModel_ = std::move(model); }
    const TextureRef& getDiffuseEnvTexture() const { return diffuseEnvTexture_; }
    void setDiffuseEnvTexture(TextureRef texture) { diffuseEnvTexture_ = std::move(texture); }
    const TextureRef& getSpecularEnvTexture() const { return specularEnvTexture_; }
    void setSpecularEnvTexture(TextureRef texture) { specularEnvTexture_ = std::move(texture); }

    // ---- layers ----
    Layer getRenderLayer() const { return renderLayer_; }
    void setRenderLayer(Layer layer);
    // Ids 0 to 31; "Invalid id provided" otherwise.
    void addRenderLayerId(int32_t id);
    void removeRenderLayerId(int32_t id);
    bool checkRenderLayerId(int32_t id) const;
    std::vector<int32_t> getAllRenderLayerIds() const;

    uint32_t getVersion() const { return version_; }

    static void bindScript(Scripting::Binder& binder);

private:
    // The frame's light estimate when the light follows it, else null.
    const Infrastructure::LightEstimate* estimate() const;
    std::shared_ptr<Camera> makeShadowCamera(const glm::vec4& clearColor);
    void makeShadowMap(Camera& camera, const glm::vec4& clearColor);
    void applyFrustumToCamera();
    void applyLayerToCamera();
    void migrateBlurRadius();

    uint32_t version_ = 2;
    glm::vec3 color_{1.0f};

public:
    // Assigned directly by the code that creates a light; not visible to scripts.
    LightType lightType = LightType::Point;
    DecayType decayType = DecayType::Linear;

private:
    float intensity_ = 1.0f;
    bool castsShadows_ = false;
    glm::vec4 shadowColor_{0.0f};
    float shadowDensity_ = 1.0f;
    float shadowBlurRadius_ = 0.0f;
    bool blurRadiusMigrated_ = false;
    std::shared_ptr<Resources::RenderTargetProvider> shadowTargetProvider_;
    std::weak_ptr<Camera> shadowCamera_;
    uint32_t shadowTextureSize_ = 512;
    bool autoLightSourcePosition_ = false;
    bool autoShadowFrustumSize_ = false;
    float autoShadowFrustumSizeExtend_ = 2.0f;
    float shadowFrustumSize_ = 30.0f;
    float shadowFrustumNear_ = 1.0f;
    float shadowFrustumFar_ = 1000.0f;
    int32_t gaussianBlurKernelSize_ = 0;
    float gaussianBlurSigma_ = -1.0f;
    float gaussianBlurStep_ = 0.0f;
    bool useEstimation_ = false;
    float estimationIntensity_ = 1.0f;
    std::vector<glm::vec3> sphericalHarmonics_ = std::vector<glm::vec3>(9, glm::vec3(0.0f));
    bool useEnvmap_ = false;
    float envmapExposure_ = 1.0f;
    float envmapRotation_ = 0.0f;
    TextureRef diffuseEnvTexture_;
    TextureRef specularEnvTexture_;
    std::shared_ptr<Primitives::BinAsset> estimationModel_;
    Layer renderLayer_{0xFFFFFFFFu};
};

// A camera with a fresh uid and the given name, added to the object.
std::shared_ptr<Camera> createNamedCameraComponent(SceneObject& object, const std::string& name);

}  // namespace BV::Diorel::Components
