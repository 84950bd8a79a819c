#pragma once
// The depth map of the camera picture as a texture. The frame's tracking results bring
// the depth tracker's map once per frame; the provider uploads it into a single-channel
// half-float texture of the map's size, whose texels times `getScale()` are distances from
// the camera. Until a map arrives it shows one far texel. The processing options are
// shared with scripts and live as long as the provider.

#include <cstdint>
#include <memory>
#include <vector>

#include "Src/Diorel/Infrastructure/IUseTracking.h"
#include "Src/Diorel/Resources/TextureProvider.h"

namespace BV::Diorel::Resources {

class DepthTextureProvider final : public TextureProvider, public Infrastructure::IUseTracking {
public:
    static constexpr const char* TYPE_NAME = "Provider.DepthTextureProvider";
    // The camera picture and the depth tracker.
    static constexpr uint32_t TRACKING_REQUIREMENT = 0xA;

    class DepthProcessingOptions {
    public:
        bool getGuidedFilterEnabled() const { return guidedFilterEnabled_; }
        void setGuidedFilterEnabled(bool value) { guidedFilterEnabled_ = value; }
        bool getForceNormalizeDepth() const { return forceNormalizeDepth_; }
        void setForceNormalizeDepth(bool value) { forceNormalizeDepth_ = value; }

    private:
        bool guidedFilterEnabled_ = false;
        bool forceNormalizeDepth_ = false;
    };

    explicit DepthTextureProvider(Scene* scene);
    ~DepthTextureProvider() override;

    std::string getTypeName() const override { return TYPE_NAME; }
    bool isOfType(const std::string& name) const override {
        return name == TYPE_NAME || TextureProvider::isOfType(name);
    }
    // "enableGuidedFilter" and "forceNormalizeDepth".
    void read(Serialization::IDeserializationContext* context) override;
    void write(Serialization::ISerializationContext* context) override;
    void load(LoadHint) override {}
    // Idle until the first tracking results, Loaded from then on.
    LoadStatus getLoadStatus() const override { return loaded_ ? LoadStatus::Loaded : LoadStatus::Idle; }
    Graphics::INativeTexture* acquireInternal() override { return texture_.get(); }
    const glm::mat3& getTransform() override { return transform_; }
    void visit(IResourceProviderVisitor* visitor) override;

    uint32_t getTrackingRequirement() const override { return TRACKING_REQUIREMENT; }
    void onTrackingDataUpdated(const Infrastructure::ITrackingFrame* frame) override;

    // The scale of the last depth map; 1 before any.
    float getScale() const { return scale_; }
    float getDepthToDisparityNumerator() const { return 10.0f / getScale(); }
    const std::shared_ptr<DepthProcessingOptions>& getDepthProcessingOptions() const { return options_; }

protected:
    void initInternal() override {}

private:
    void upload(const float* data, uint32_t width, uint32_t height, std::size_t strideBytes);

    std::shared_ptr<DepthProcessingOptions> options_ = std::make_shared<DepthProcessingOptions>();
    std::shared_ptr<Graphics::INativeTexture> texture_;
    // The engine texture under `texture_` while it holds a map.
    std::shared_ptr<TextureBase> depthTexture_;
    glm::mat3 transform_{1.0f};
    std::vector<float> texels_;
    float scale_ = 1.0f;
    bool loaded_ = false;
};

}  // namespace BV::Diorel::Resources
