#pragma once
// The engine's segmentation context as the scene sees it: mask providers registered by
// name for a model, the frame's segmentation requests and the frame's masks. The engine
// facade, which owns the real provider, installs the maker; without one scenes get no
// masks.

#include <functional>
#include <memory>
#include <string>

namespace BV {
struct TrackingParameters;
}

namespace BV::Diorel::Infrastructure {

class ISegmentationMasks;
class ITrackingFrame;

class ISegmentationService {
public:
    virtual ~ISegmentationService() = default;
    // The provider registered under `name`, made when the name is new.
    virtual ISegmentationMasks* registerSystem(const std::string& name, const std::string& modelPath) = 0;
    virtual void unregisterSystem(const std::string& name) = 0;
    virtual void updateTrackingParameters(TrackingParameters& parameters) const = 0;
    virtual void updateContext(const ITrackingFrame* frame) = 0;
};

using SegmentationServiceMaker = std::function<std::shared_ptr<ISegmentationService>()>;
// Process-wide; an empty maker removes it.
void registerSegmentationServiceMaker(SegmentationServiceMaker maker);
std::shared_ptr<ISegmentationService> makeSegmentationService();

}  // namespace BV::Diorel::Infrastructure
