#pragma once
// The input picture (a lens texture, or the camera picture) drawn once a frame through
// the engine shader "faceless.glsl" into a 512 x 512 texture of its own, with two skin
// regions on the cheeks of one tracked face. Each region sits at a weighted point of
// three vertices of a face model posed on that face's landmarks, blended between the
// cheek's medium sample and its small or large one as the head turns.

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <glm/vec2.hpp>
#include <glm/vec4.hpp>

#include "Src/Diorel/Infrastructure/IUseTracking.h"
#include "Src/Diorel/Core/Infrastructure/SceneEntity.h"
#include "Src/Diorel/Primitives/Pass/Pass.h"
#include "Src/Diorel/Graphics/IUseRendering.h"
#include "Src/Diorel/Resources/SkinSample.h"
#include "Src/Diorel/Primitives/TextureProvider.h"

namespace BV {
class Candide;
}
namespace BV::Diorel::Primitives {
class Material;
class Texture;
}  // namespace BV::Diorel::Primitives

namespace BV::Diorel::Resources {

class MeshRenderObjectProvider;
class ProxyTextureProvider;

namespace FacelessTextureConstants {
constexpr std::uint32_t SIDE = 512;
constexpr std::uint32_t FACE_TRACKING_REQUIREMENT = 0x1;
// The head turn (radians about the vertical axis) at which a cheek reaches its target sample.
constexpr float MAX_TURN = 0.6f;
constexpr std::uint64_t MAX_FACES_TO_TRACK = 128;
}  // namespace FacelessTextureConstants

class FacelessTextureProvider final : public TextureProvider,
                                      public Infrastructure::IUseTracking,
                                      public Rendering::IUseRendering {
public:
    static constexpr const char* typeNameString = "Provider.FacelessTextureProvider";
    static int32_t getVisibility() { return 50; }
    enum Sample : std::size_t { LEFT_SMALL, LEFT_MEDIUM, LEFT_LARGE, RIGHT_SMALL, RIGHT_MEDIUM, RIGHT_LARGE };

    explicit FacelessTextureProvider(Scene* scene);
    ~FacelessTextureProvider() override;

    std::string_view getTypeName() const override { return typeNameString; }
    bool isOfType(std::string_view name) const override {
        return name == typeNameString || TextureProvider::isOfType(name);
    }

    void setFaceIndex(std::int32_t index) { faceIndex_ = index; }
    std::int32_t getFaceIndex() const { return faceIndex_; }
    const std::shared_ptr<Primitives::Texture>& getInputTexture() const { return inputTexture_; }
    void setInputTexture(std::shared_ptr<Primitives::Texture> texture) { inputTexture_ = std::move(texture); }
    const std::shared_ptr<SkinSample>& getSample(Sample which) const { return samples_[which]; }
    const std::shared_ptr<SkinSample>& getLeftSmall() const { return samples_[LEFT_SMALL]; }
    const std::shared_ptr<SkinSample>& getLeftMedium() const { return samples_[LEFT_MEDIUM]; }
    const std::shared_ptr<SkinSample>& getLeftLarge() const { return samples_[LEFT_LARGE]; }
    const std::shared_ptr<SkinSample>& getRightSmall() const { return samples_[RIGHT_SMALL]; }
    const std::shared_ptr<SkinSample>& getRightMedium() const { return samples_[RIGHT_MEDIUM]; }
    const std::shared_ptr<SkinSample>& getRightLarge() const { return samples_[RIGHT_LARGE]; }
    // One sample's record under `key`, each missing value from `defaults`.
    SkinSampleData readSkinSample(const char* key, Serialization::IDeserializationContext& context,
                                  const float (&defaults)[8]) const {
        return SkinSample::read(context, key, defaults);
    }
    void writeSkinSample(const char* key, const SkinSampleData& data,
                         Serialization::ISerializationContext& context) const {
        SkinSample::write(context, key, data);
    }
    const std::shared_ptr<Graphics::INativeTexture>& getOutputTexture() const { return outputTexture_; }
    const std::shared_ptr<Primitives::Material>& getMaterial() const { return material_; }
    // The pass parameters of the last draw, the two sample regions among them.
    const Primitives::Pass::ParameterMap& getFrameParameters() const { return frameParameters_; }

    // Poses the face model on the selected face of the scene's current frame; false when
    // there is no such face or its pose is degenerate.
    bool prepareTrackingData();
    // The scale of the sample sizes from the model's current pose.
    float calcCandideScaleFactor() const;
    // The head turn of the frame's posed model, clamped to +-0.6 (not a number gives -0.6).
    static float headTurn(const Candide& posed);
    // Left cheek first: (centre x, centre y, width, height), the centre in device
    // coordinates with y up.
    std::array<glm::vec4, 2> buildSkinSamplesAdaptively(float turn) const;
    // The sample's weighted point of the posed model in device coordinates; vertices
    // outside the model are left out.
    glm::vec2 calcWeightedCandidePos(const SkinSampleData& sample) const;
    bool prepareRendering(Rendering::IRenderer* renderer);
    float getScreenAspect() const { return aspect_; }
    float getSampleScale() const { return sampleScale_; }

    uint32_t getTrackingRequirement() const override { return FacelessTextureConstants::FACE_TRACKING_REQUIREMENT; }
    void updateTrackingParameters(TrackingParameters& parameters) const override;
    void render(Rendering::IRenderer& renderer) override;

    void load(LoadHint hint) override;
    void clear() override;
    // The input's status, not the drawn one.
    LoadStatus getLoadStatus() const override;
    Graphics::INativeTexture* acquireInternal() override;
    void read(Serialization::IDeserializationContext* context) override;
    void write(Serialization::ISerializationContext* context) override;
    void visit(IResourceProviderVisitor* visitor) override;

    static void bindScript(Scripting::Binder& binder);

private:
    // The input texture's provider, else the scene's camera picture.
    std::shared_ptr<TextureProvider> inputProvider() const;

    std::unique_ptr<Candide> faceModel_;
    std::int32_t faceIndex_ = 0;
    std::shared_ptr<Primitives::Texture> inputTexture_;
    std::shared_ptr<Graphics::INativeTexture> outputTexture_;
    std::shared_ptr<MeshRenderObjectProvider> screenQuad_;
    // Carries the input's native texture and transform into the pass, pointed afresh each frame.
    std::shared_ptr<ProxyTextureProvider> inputProxy_;
    std::shared_ptr<Primitives::Material> material_;
    std::array<std::shared_ptr<SkinSample>, 6> samples_;
    std::int32_t screenWidth_ = 0;
    std::int32_t screenHeight_ = 0;
    float aspect_ = 1.0f;
    float sampleScale_ = 0.0f;
    bool reportedMissingModel_ = false;
    mutable bool reportedBadIndices_ = false;
    // The frame's own copy of the pass parameters, so the material keeps its own.
    Primitives::Pass::ParameterMap frameParameters_;
    Infrastructure::SceneEntity renderingRegistration_;
};

}  // namespace BV::Diorel::Resources
