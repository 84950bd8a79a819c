#pragma once
// The depth map of the camera picture as a texture. The provider switches the depth
// tracker on, picks its model source when the lens gives a depth model, and passes the
// lens's processing options to it. Once per frame it lends the texture the depth tracker
// data builds for the selected depth frame (both frames stacked for a stereo pair), or a
// one-texel white placeholder until depth arrives. With the guided filter on, rendering
// refines that texture along the camera picture's edges. Scripts read single depth values
// of the scene's current frame.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include <glm/vec2.hpp>

#include "Src/Diorel/Infrastructure/IUseTracking.h"
#include "Src/Diorel/Core/Infrastructure/SceneEntity.h"
#include "Src/Diorel/Graphics/IUseRendering.h"
#include "Src/Diorel/Primitives/TextureProvider.h"
#include "Src/Diorel/Scripting/ScriptObject.h"
#include "Src/Tracking/Parameters/DepthTrackerParams.h"

namespace BV::Tracking::Depth {
struct TrackerData;
}
namespace BV::Diorel::Primitives {
class BinAsset;
class DepthExtractionModel;
}  // namespace BV::Diorel::Primitives
namespace BV::Diorel::Rendering {
class DepthGuidedFilterGPU;
}
namespace BV::Diorel::Scripting {
class Binder;
}

namespace BV::Diorel::Resources {

namespace DepthTextureConstants {
// The camera picture and the depth tracker.
constexpr uint32_t TRACKING_REQUIREMENT = 0xA;
// This over the scale is the numerator the filter packs with: disparity = numerator * 0.1 / depth.
constexpr float DEPTH_TO_DISPARITY = 10.0f;
// What `getDepth` answers without a depth map.
constexpr float NO_DEPTH = -1.0f;
constexpr const char* FRAME_INDEX_MESSAGE = "Depth frame index must be 0 or 1";
constexpr const char* POINT_RANGE_MESSAGE = "Point.x or Point.y for indexing depth should be in range [0; 1)";
}  // namespace DepthTextureConstants

class DepthTextureProvider final : public TextureProvider,
                                   public Infrastructure::IUseTracking,
                                   public Rendering::IUseRendering {
public:
    static constexpr const char* typeNameString = "Provider.DepthTextureProvider";
    static int32_t getVisibility() { return 100; }
    static constexpr uint32_t TRACKING_REQUIREMENT = DepthTextureConstants::TRACKING_REQUIREMENT;
    using HoleFillingStrategy = Tracking::Depth::TrackerParams::HoleFillingStrategy;

    // The lens's depth processing options, shared with scripts for the provider's life.
    class DepthProcessingOptions final : public ScriptObject {
    public:
        static constexpr const char* typeNameString = "DepthProcessingOptions";
        bool isOfType(std::string_view name) const override {
            return name == typeNameString || ScriptObject::isOfType(name);
        }

        bool guidedFilterEnabled = false;
        float holeReplacementValue = 1000.0f;
        HoleFillingStrategy holeFillingStrategy = HoleFillingStrategy::MinimumInWindow;
        bool alignFrontFacingDepthToImage = false;
        bool cropDepthToImage = false;
        bool forceNormalizeDepth = false;
        bool dilatedDepthEnabled = false;

        // The script properties' accessors; any value is stored as given.
        bool getGuidedFilterEnabled() const { return guidedFilterEnabled; }
        void setGuidedFilterEnabled(bool value) { guidedFilterEnabled = value; }
        HoleFillingStrategy getHoleFillingStrategy() const { return holeFillingStrategy; }
        void setHoleFillingStrategy(HoleFillingStrategy value) { holeFillingStrategy = value; }
        float getHoleReplacementValue() const { return holeReplacementValue; }
        void setHoleReplacementValue(float value) { holeReplacementValue = value; }
        bool getAlignFrontFacingDepthToImage() const { return alignFrontFacingDepthToImage; }
        void setAlignFrontFacingDepthToImage(bool value) { alignFrontFacingDepthToImage = value; }
        bool getCropDepthToImage() const { return cropDepthToImage; }
        void setCropDepthToImage(bool value) { cropDepthToImage = value; }
    };

    explicit DepthTextureProvider(Scene* scene);
    ~DepthTextureProvider() override;

    std::string_view getTypeName() const override { return typeNameString; }
    bool isOfType(std::string_view name) const override {
        return name == typeNameString || TextureProvider::isOfType(name);
    }
    // "enableGuidedFilter" and "forceNormalizeDepth".
    void read(Serialization::IDeserializationContext* context) override;
    void write(Serialization::ISerializationContext* context) override;
    void load(LoadHint) override {}
    // Idle while the camera picture is; else Idle until the first tracking results,
    // Loaded from then on.
    LoadStatus getLoadStatus() const override;
    Graphics::INativeTexture* acquireInternal() override { return currentTexture_.get(); }
    const glm::mat3& getTransform() override { return textureTransform_; }
    void visit(IResourceProviderVisitor* visitor) override;

    uint32_t getTrackingRequirement() const override { return TRACKING_REQUIREMENT; }
    void updateTrackingParameters(TrackingParameters& parameters) const override;
    void onTrackingDataUpdated(const Infrastructure::ITrackingFrame* frame) override;
    void render(Rendering::IRenderer& renderer) override;

    // The depth of the scene's current frame at a point of [0, 1)², -1 without a map.
    float getDepthValue(const glm::vec2& point) const;
    // The depth scale of the scene's current frame; 1 without a map.
    float getScale() const;
    float getDepthToDisparityNumerator() const { return DepthTextureConstants::DEPTH_TO_DISPARITY / getScale(); }

    const std::shared_ptr<Primitives::DepthExtractionModel>& getModel() const { return model_; }
    void setModel(std::shared_ptr<Primitives::DepthExtractionModel> model) { model_ = std::move(model); }
    // A depth model over the asset's file; null clears the model.
    void setModelBinAsset(const std::shared_ptr<Primitives::BinAsset>& asset);
    const std::shared_ptr<DepthProcessingOptions>& getDepthProcessingOptions() const { return options_; }
    bool getDilatedDepthEnabled() const { return options_->dilatedDepthEnabled; }
    void setDilatedDepthEnabled(bool value) { options_->dilatedDepthEnabled = value; }
    bool hasGuidedFilter() const { return guidedFilter_ != nullptr; }

    static void bindScript(Scripting::Binder& binder);

private:
    // The scene's current depth tracker data; null without one.
    const Tracking::Depth::TrackerData* currentDepthData(std::size_t& index) const;

    std::shared_ptr<Graphics::INativeTexture> currentTexture_;
    glm::mat3 textureTransform_{1.0f};
    std::shared_ptr<Primitives::DepthExtractionModel> model_;
    std::unique_ptr<Rendering::DepthGuidedFilterGPU> guidedFilter_;
    const std::shared_ptr<DepthProcessingOptions> options_ = std::make_shared<DepthProcessingOptions>();
    Infrastructure::SceneEntity renderingRegistration_;
    // Whether `currentTexture_` holds depth not filtered yet: the filter's output is not
    // filtered again on frames without new depth.
    bool unfiltered_ = false;
};

}  // namespace BV::Diorel::Resources
