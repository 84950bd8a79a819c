#pragma once
// What the object detector found in the last frame, and the lens's detector
// settings (model file and kind) for the tracking request. Lenses see hands
// of the hand model only; the general model's objects stay internal.

#include <memory>
#include <string>
#include <vector>

#include "Src/CoreManager/ContextProviders/ContextProviderBase.h"
#include "Src/Tracking/TrackerRecords.h"
#include "Src/Tracking/Parameters/TrackingParameters.h"

namespace BV::Diorel::Primitives {
class DetectedObject;
}

namespace BV {

class ObjectDetectionProvider : public ContextProviderBase {
public:
    using Object = Tracking::ObjectDetectorTracker::TrackerData::Object;

    // The last frame's objects, shared with its tracking data; a frame without any empties them.
    void updateContext(const TrackingData* data) override;
    void updateTrackingParameters(TrackingParameters& parameters) const override;
    // "objectdetection" 0x80000.
    const std::map<std::string, uint32_t>& getRequestMappings() const override;

    void setModelDataPath(const std::string& path) { parameters_.modelDataPath = path; }
    // "quordnn" or "hand"; any other name throws "N\A" and keeps the type.
    void setObjectDetectionModelType(const std::string& name);
    void setEnableCatalystSgemmTuning(bool enable) { parameters_.enableCatalystSgemmTuning = enable; }
    const TrackingParameters::ObjectDetectorParams& parameters() const { return parameters_; }

    // New values each call, in the detector's order.
    std::vector<std::shared_ptr<Diorel::Primitives::DetectedObject>> getDetectedObjects() const;
    bool isObjectDetectionSupported() const;
    // Back to the default settings; the stored objects stay.
    void clear() { parameters_ = {}; }

private:
    TrackingParameters::ObjectDetectorParams parameters_;
    std::vector<std::shared_ptr<Object>> objects_;
};

}  // namespace BV
