#pragma once
// An image or location marker a lens tracks: owns the marker provider that knows the
// marker's kind, keeps the marker's physical height, and passes tracking's questions on
// to the provider.

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Src/Diorel/Primitives/TrackingFrame.h"
#include "Src/Diorel/Core/Asset.h"
#include "Src/Diorel/Primitives/IAssetVisitor.h"
#include "Src/Diorel/Primitives/MarkerProvider.h"

namespace BV::Diorel::Primitives {

class MarkerAsset : public Asset {
public:
    static constexpr std::string_view typeNameString = "Asset.MarkerAsset";
    static int32_t getVisibility() { return 100; }

    MarkerAsset(Scene* scene, const BV::uid& id, std::shared_ptr<Resources::MarkerProvider> provider = nullptr);

    std::string_view getTypeName() const override { return typeNameString; }
    bool isOfType(std::string_view name) const override { return name == typeNameString || Asset::isOfType(name); }
    // "markerHeight", then the provider's record under "provider" when there is one.
    void read(Serialization::IDeserializationContext* context) override;
    void write(Serialization::ISerializationContext* context) override;
    // A new uid over the same provider, at the default height.
    Asset* copy(SceneObject* owner, Serialization::ReferenceSerializationContext* context) const override;
    void visit(IAssetVisitor* visitor) override {
        if (visitor)
            visitor->visit(this);
    }

    void updateTrackingParameters(TrackingParameters& parameters) const;
    std::optional<Infrastructure::MarkerInstance> getMatchingInstance(const Infrastructure::ITrackingFrame* frame,
                                                                      int32_t index) const;
    // 0 without a provider.
    uint32_t getTrackingRequirement() const;

    // These fail without a provider.
    float getAspectRatio() const;
    bool getAllowExtendedTracking() const;
    // False changes nothing; true asks for gyro tracking.
    void setAllowExtendedTracking(bool allow);
    Tracking::NFT::ExtendedTrackingMode getExtendedTrackingMode() const;
    void setExtendedTrackingMode(Tracking::NFT::ExtendedTrackingMode mode);
    void setExtendedTrackingFilterWeights(const std::vector<double>& measurement, const std::vector<double>& recursive);
    void setTrackingDebugConfig(const std::string& config);

    float getMarkerHeight() const { return markerHeight_; }
    void setMarkerHeight(float height);
    const std::shared_ptr<Resources::MarkerProvider>& getProvider() const { return provider_; }

    static void bindScript(Scripting::Binder& binder);

private:
    Resources::MarkerProvider& requireProvider(const char* failure) const;

    std::shared_ptr<Resources::MarkerProvider> provider_;
    float markerHeight_ = 1.0f;
};

}  // namespace BV::Diorel::Primitives
