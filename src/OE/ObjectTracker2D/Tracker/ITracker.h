#pragma once
// What a track logic asks of a tracker: set up once, then find its object in
// a crop (coordinates normalised to the crop). Multi-target trackers also
// take and drop targets by id.

#include <memory>
#include <vector>

#include "src/OE/ObjectTracker2D/Core/Object.h"
#include "src/OE/ObjectTracker2D/Core/SystemConfig.h"

namespace OE {
class FileFactory;
namespace Utility {
class ZavaVidModelConverter;
}
}  // namespace OE

namespace OE::ObjectTracker2D {

struct ITrackerSetupParameters {
    virtual ~ITrackerSetupParameters() = default;
    bool runAsync = true;
    std::shared_ptr<IConfig> config;
};

struct NeuralTrackerSetupParameters : ITrackerSetupParameters {
    std::shared_ptr<Utility::ZavaVidModelConverter> modelConverter;
};

class ITracker {
public:
    virtual ~ITracker() = default;
    virtual bool Setup(const std::shared_ptr<FileFactory>& files, std::shared_ptr<ITrackerSetupParameters> params) = 0;
    virtual std::vector<std::shared_ptr<Object>> Track(const FrameData& frame) = 0;
    virtual void SetBoundingBox(const FrameData& frame, std::shared_ptr<Object> object) = 0;
    virtual void RemoveTargets(const std::vector<int>& ids) = 0;
    virtual bool IsMultiTarget() = 0;
};

}  // namespace OE::ObjectTracker2D
