#pragma once
// The engine's object-detection context as an object detector component sees it: the
// model file and kind for the tracking request, the requirement it switches on, and the
// detections of the last frame. The engine facade, which owns the real provider,
// installs the maker; without one a detector asks for nothing and detects nothing.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace BV {
struct TrackingParameters;
}
namespace BV::Diorel::Primitives {
class DetectedObject;
}

namespace BV::Diorel::Infrastructure {

class ITrackingFrame;

class IObjectDetectionService {
public:
    virtual ~IObjectDetectionService() = default;
    virtual void setModelDataPath(const std::string& path) = 0;
    // "quordnn" or "hand".
    virtual void setObjectDetectionModelType(const std::string& name) = 0;
    // "objectdetection" is the detector's requirement bit.
    virtual void enableRequirement(const std::string& request) = 0;
    virtual void disableRequirement(const std::string& request) = 0;
    virtual uint32_t getTrackingRequirements() const = 0;
    virtual void updateTrackingParameters(TrackingParameters& parameters) const = 0;
    virtual void updateContext(const ITrackingFrame* frame) = 0;
    // New objects on every call, in the detector's order.
    virtual std::vector<std::shared_ptr<Primitives::DetectedObject>> getDetectedObjects() const = 0;
    virtual bool isObjectDetectionSupported() const = 0;
    // Back to no model path and no model kind.
    virtual void clear() = 0;
};

using ObjectDetectionServiceMaker = std::function<std::unique_ptr<IObjectDetectionService>()>;
// Process-wide; an empty maker removes it.
void registerObjectDetectionServiceMaker(ObjectDetectionServiceMaker maker);
std::unique_ptr<IObjectDetectionService> makeObjectDetectionService();

}  // namespace BV::Diorel::Infrastructure
