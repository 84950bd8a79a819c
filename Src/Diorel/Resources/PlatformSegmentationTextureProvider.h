#pragma once
// The person or portrait mask that the host's platform tracking delegate delivers with the
// frame, as a single-channel texture, with the kinds the platform supports and the share of
// the picture the mask covers. Without a delegate no mask arrives and the provider stays
// Loading.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include <glm/mat3x3.hpp>

#include "Src/Diorel/Infrastructure/IUseTracking.h"
#include "Src/Diorel/Primitives/TextureProvider.h"
#include "Src/Tracking/Parameters/TrackingParameters.h"

namespace BV {
class ImageObjC;
}

namespace BV::Diorel::Resources {

class PlatformSegmentationTextureProvider final : public TextureProvider, public Infrastructure::IUseTracking {
public:
    static constexpr std::string_view typeNameString = "Provider.PlatformSegmentationTextureProvider";
    static int32_t getVisibility() { return 25; }
    // The segmentation tracker's own mask kinds: Portrait 0, Person 1.
    using PlatformMaskType = Tracking::Segmentation::TrackerParams::PlatformMaskType;

    explicit PlatformSegmentationTextureProvider(Scene* scene);
    ~PlatformSegmentationTextureProvider() override;

    uint32_t getTrackingRequirement() const override;
    // Asks the segmentation tracker for the platform path, the selected kind and the crop.
    void updateTrackingParameters(TrackingParameters& parameters) const override;
    // Takes the supported kinds and, when supported, a new image of the selected kind.
    void onTrackingDataUpdated(const Infrastructure::ITrackingFrame* frame) override;

    double getBinarizeThreshold() const { return binarizeThreshold_; }
    // Takes effect with the next mask image.
    void setBinarizeThreshold(double threshold) { binarizeThreshold_ = threshold; }
    PlatformMaskType getSelectedMask() const { return selectedMask_; }
    // A kind the platform does not support: "Unsupported mask %d, use value from supported types".
    void setSelectedMask(PlatformMaskType kind);
    bool getCropMaskToCameraFrame() const { return cropMaskToCameraFrame_; }
    void setCropMaskToCameraFrame(bool crop) { cropMaskToCameraFrame_ = crop; }
    bool isMaskAvailable() const { return maskImage_ != nullptr; }
    std::vector<std::int32_t> getSupportedMasks() const;
    // The share (0..1) of mask pixels above the threshold; -1 without a mask.
    float getMaskPercentage();
    // "portrait" or "Person"; another value: "Invalid platform maskType".
    static std::string getMaskStringForType(PlatformMaskType kind);

    void load(LoadHint hint) override;
    void clear() override;
    Graphics::INativeTexture* acquireInternal() override { return uploadedTexture_.get(); }
    // (u, v) to (u, 1 - v).
    const glm::mat3& getTransform() override { return flip_; }
    void read(Serialization::IDeserializationContext* context) override;
    void write(Serialization::ISerializationContext* context) override;
    void visit(IResourceProviderVisitor* visitor) override;
    bool isOfType(std::string_view name) const override {
        return name == typeNameString || TextureProvider::isOfType(name);
    }
    std::string_view getTypeName() const override { return typeNameString; }
    // The texture provider's text, then ", binarizeThreshold: " with six decimals.
    std::string toString() const override;

    // The enum "PlatformMaskType" and the class "PlatformSegmentationTextureProvider".
    static void bindScript(Scripting::Binder& binder);

private:
    std::shared_ptr<ImageObjC> maskImage_;
    std::shared_ptr<Graphics::INativeTexture> uploadedTexture_;
    bool maskDirty_ = false;
    double binarizeThreshold_ = 127.0;
    float cachedMaskPercentage_ = -1.0f;
    std::unordered_set<PlatformMaskType> supportedMasks_{PlatformMaskType::Portrait};
    PlatformMaskType selectedMask_ = PlatformMaskType::Portrait;
    bool cropMaskToCameraFrame_ = false;
    glm::mat3 flip_;
};

}  // namespace BV::Diorel::Resources
