#pragma once
// What a marker asset knows of its marker's kind. Each frame a provider writes its request
// into the trackers' parameters, says which tracker it needs, and picks its own tracked
// instance out of the frame's markers. The kinds are in Resources/MarkerProvider.h.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Src/Diorel/Primitives/IResourceProvider.h"
#include "Src/Diorel/Primitives/TrackingFrame.h"
#include "Src/Tracking/Parameters/TrackingParameters.h"

namespace BV::Diorel::Resources {

namespace MarkerRequirements {
inline constexpr uint32_t NATURAL_FEATURE = 64;
inline constexpr uint32_t SCANNABLE_CODE = 1024;
}  // namespace MarkerRequirements

class MarkerProvider : public IResourceProvider {
public:
    static constexpr const char* typeNameString = "Provider.MarkerProvider";

    explicit MarkerProvider(Scene* scene) : IResourceProvider(scene) {}

    std::string_view getTypeName() const override { return typeNameString; }
    bool isOfType(std::string_view name) const override {
        return name == typeNameString || IResourceProvider::isOfType(name);
    }
    // Held in memory: always Loaded, nothing to load or clear.
    void load(LoadHint) override {}
    void clear() override {}
    void visit(IResourceProviderVisitor*) override {}
    void write(Serialization::ISerializationContext* context) override;

    virtual void updateTrackingParameters(TrackingParameters& parameters) const = 0;
    virtual std::optional<Infrastructure::MarkerInstance> getMatchingInstance(
        const Infrastructure::ITrackingFrame* frame, int32_t index) const = 0;
    virtual uint32_t getTrackingRequirement() const { return MarkerRequirements::NATURAL_FEATURE; }
    virtual float getAspectRatio() const = 0;
    virtual Tracking::NFT::ExtendedTrackingMode getExtendedTrackingMode() const = 0;
    virtual void setExtendedTrackingMode(Tracking::NFT::ExtendedTrackingMode mode) = 0;
    virtual void setExtendedTrackingFilterWeights(const std::vector<double>& measurement,
                                                  const std::vector<double>& recursive) = 0;
    // "Marker type does not support chunking." but for location markers.
    virtual void setActiveChunks(const std::vector<std::string>& chunks);
    virtual void setTrackingDebugConfig(const std::string& config) = 0;
    virtual void setMarkerHeight(float height) = 0;

    static void bindScript(Scripting::Binder& binder);
};

}  // namespace BV::Diorel::Resources
