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

class ObjectDetectionProviderImpl;

class ObjectDetectionProvider : public ContextProviderBase {
public:
    using Object = Tracking::ObjectDetectorTracker::TrackerData::Object;

    ObjectDetectionProvider();
    ~ObjectDetectionProvider() override;
    ObjectDetectionProvider(const ObjectDetectionProvider&) = delete;
    ObjectDetectionProvider& operator=(const ObjectDetectionProvider&) = delete;

    // The last frame's objects, shared with its tracking data; a frame without any empties them.
    void updateContext(const TrackingData* data) override;
    void updateTrackingParameters(TrackingParameters& parameters) const override;
    // "objectdetection" 0x80000.
    const std::unordered_map<std::string, uint32_t>& getRequestMappings() const override;

    void setModelDataPath(const std::string& path);
    // "quordnn" or "hand"; any other name throws "N\A" and keeps the type.
    void setObjectDetectionModelType(const std::string& name);
    void setEnableCatalystSgemmTuning(bool enable);
    const TrackingParameters::ObjectDetectorParams& parameters() const;

    // New values each call, in the detector's order.
    std::vector<std::shared_ptr<Diorel::Primitives::DetectedObject>> getDetectedObjects() const;
    bool isObjectDetectionSupported() const;
    // Back to the default settings; the stored objects stay.
    void clear();

private:
    std::unique_ptr<ObjectDetectionProviderImpl> impl_;
};

}  // namespace BV
