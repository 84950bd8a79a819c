#pragma once
// The scene's view of the frame's tracking: the tracking data the host handed it for
// the frame being run (null outside a frame and before the first one).

#include <cstdint>
#include <memory>
#include <string_view>

#include "Src/Diorel/Infrastructure/SceneSystems.h"
#include "Src/Diorel/Infrastructure/TrackingFrame.h"

namespace BV {
class ImageProcessingConfig;
}

namespace BV::Diorel::Infrastructure {

class TrackingSystem final : public ISceneSystem {
public:
    std::string_view systemName() const override { return "TrackingSystem"; }
    // The host hands the frame's data before the scene updates and null after it: the
    // data is the host's and lives only for the frame.
    void update(const ITrackingFrame* frame) { frame_ = frame; }
    const ITrackingFrame* getTrackingData() const { return frame_; }
    void updateTrackingDataConsumers() {}
    uint32_t getTrackingRequirements() const { return 0; }
    void updateTrackingParameters(TrackingRequest&) const {}
    // The current frame's image-processing configuration (its cameras); none before the
    // first frame.
    const std::shared_ptr<const ImageProcessingConfig>& getImageProcessingConfig() const {
        return imageProcessingConfig_;
    }
    void setImageProcessingConfig(std::shared_ptr<const ImageProcessingConfig> config) {
        imageProcessingConfig_ = std::move(config);
    }

private:
    const ITrackingFrame* frame_ = nullptr;
    std::shared_ptr<const ImageProcessingConfig> imageProcessingConfig_;
};

}  // namespace BV::Diorel::Infrastructure
