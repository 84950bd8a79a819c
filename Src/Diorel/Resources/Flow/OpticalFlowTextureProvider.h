#pragma once
// The camera picture's dense optical flow as a two-channel float texture (one texel per cell
// of the flow tracker's grid, as fractions of the grid's width and height) and as script
// queries at a point and over the whole picture. The engine's flow context provider holds the
// latest flow; a frame without flow keeps it.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include <glm/vec2.hpp>

#include "Src/Diorel/Infrastructure/IUseTracking.h"
#include "Src/Diorel/Primitives/TextureProvider.h"

namespace BV {
class OpticalFlowProvider;
}

namespace BV::Diorel::Resources {

namespace OpticalFlowTextureConstants {
// Cells between the samples of the global flow, in both directions.
constexpr int GLOBAL_FLOW_STEP = 10;
}  // namespace OpticalFlowTextureConstants

class OpticalFlowTextureProvider final : public TextureProvider, public Infrastructure::IUseTracking {
public:
    static constexpr std::string_view typeNameString = "Provider.OpticalFlowTextureProvider";
    static int32_t getVisibility() { return 25; }

    explicit OpticalFlowTextureProvider(Scene* scene);
    ~OpticalFlowTextureProvider() override;

    uint32_t getTrackingRequirement() const override;
    void updateTrackingParameters(TrackingParameters& parameters) const override;
    void onTrackingDataUpdated(const Infrastructure::ITrackingFrame* frame) override;

    bool isOpticalFlowTrackingSupported() const;
    void setDeviceMotionCompensationEnabled(bool enabled);
    bool getDeviceMotionCompensationEnabled() const;
    // In grid cells; (0, 0) without flow.
    glm::vec2 getGlobalFlow() const;
    // x across and y down within [0, 1], else "Valid value to query flow is 0.0f - 1.0f".
    glm::vec2 getFlowAt(float x, float y) const;

    // Uploads the latest flow; Loading until there is one.
    void load(LoadHint hint) override;
    // Drops the flow provider for good and the texture: from then on the provider asks
    // only for optical flow and answers as without flow.
    void clear() override;
    Graphics::INativeTexture* acquireInternal() override { return nativeTexture_.get(); }
    float getAspect() override;
    uint32_t getWidth() override;
    uint32_t getHeight() override;
    Format getColorspace() override { return Format::RG32F; }
    void read(Serialization::IDeserializationContext* context) override;
    void write(Serialization::ISerializationContext* context) override;
    void visit(IResourceProviderVisitor* visitor) override;
    bool isOfType(std::string_view name) const override {
        return name == typeNameString || TextureProvider::isOfType(name);
    }
    std::string_view getTypeName() const override { return typeNameString; }
    // "OpticalFlowTextureProvider deviceMotionCompensated: B, isOpticalFlowSupported: B".
    std::string toString() const override;

    // "OpticalFlowTextureProvider": deviceMotionCompensated, isOpticalFlowSupported,
    // getGlobalFlow, getFlowAt.
    static void bindScript(Scripting::Binder& binder);

private:
    std::unique_ptr<::BV::OpticalFlowProvider> flowProvider_;
    std::shared_ptr<Graphics::INativeTexture> nativeTexture_;
};

}  // namespace BV::Diorel::Resources
