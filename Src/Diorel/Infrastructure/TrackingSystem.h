#pragma once
// The scene's view of the frame's tracking: the tracking data the host handed it for
// the frame being run (null outside a frame and before the first one).

#include <cstdint>
#include <string_view>

#include "Src/Diorel/Infrastructure/SceneSystems.h"

namespace BV {
struct TrackingData;
struct TrackingParameters;
}  // namespace BV

namespace BV::Diorel::Infrastructure {

class TrackingSystem final : public ISceneSystem {
public:
    std::string_view systemName() const override { return "TrackingSystem"; }
    // The host hands the frame's data before the scene updates and null after it: the
    // data is the host's and lives only for the frame.
    void update(const TrackingData* data) { data_ = data; }
    const TrackingData* getTrackingData() const { return data_; }
    void updateTrackingDataConsumers() {}
    uint32_t getTrackingRequirements() const { return 0; }
    void updateTrackingParameters(TrackingParameters&) const {}

private:
    const TrackingData* data_ = nullptr;
};

}  // namespace BV::Diorel::Infrastructure
