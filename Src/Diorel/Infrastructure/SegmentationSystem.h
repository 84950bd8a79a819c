#pragma once
// One segmentation mask provider per segmentation model a scene uses: texture providers
// of a model share one handle, the model is registered with the scene's segmentation
// service on first use and unregistered when the last handle goes. While it has models
// it asks tracking for segmentation and hands the service each frame's data.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>

#include "Src/Diorel/Infrastructure/IUseTracking.h"
#include "Src/Diorel/Infrastructure/SceneSystems.h"

namespace BV::Diorel::Primitives {
class SegmentationModel;
}

namespace BV::Diorel::Infrastructure {

class ISegmentationMasks;
class ISegmentationService;

namespace SegmentationConstants {
constexpr std::uint32_t SEGMENTATION_REQUIREMENT = 0x20000;
}

class SegmentationSystem final : public ISceneSystem, public IUseTracking {
public:
    explicit SegmentationSystem(Scene* scene);
    ~SegmentationSystem() override;
    std::string_view systemName() const override { return "SegmentationSystem"; }

    // Empty for a model without a file, or when the scene has no segmentation service.
    std::shared_ptr<ISegmentationMasks> getSegmentationMaskProvider(Primitives::SegmentationModel* model);
    uint32_t getTrackingRequirement() const override;
    void updateTrackingParameters(TrackingParameters& parameters) const override;
    // Counts the frame, hands it to the service, then lets every segmentation texture
    // provider of the scene follow its mask's size.
    void onTrackingDataUpdated(const ITrackingFrame* frame) override;
    std::int32_t getUpdateCount() const { return updateCount_; }
    const std::shared_ptr<ISegmentationService>& getService() const { return service_; }

private:
    struct Entry {
        ISegmentationMasks* provider = nullptr;
        std::weak_ptr<ISegmentationMasks> handle;
    };

    Scene* scene_ = nullptr;
    std::shared_ptr<ISegmentationService> service_;
    std::unordered_map<std::string, Entry> maskProviders_;
    std::int32_t updateCount_ = 0;
};

}  // namespace BV::Diorel::Infrastructure
