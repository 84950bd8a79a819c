#pragma once
// What a track logic asks of a lifter: set up once from the "lifter"
// section, then lift a track's 2D landmarks to 3D after each tracking pass.

#include <memory>

#include "src/OE/Common/IConfig.h"
#include "src/OE/ObjectTracker2D/Filtering/IFilter.h"
#include "src/OE/ObjectTracker2D/TrackLogic/TrackObject.h"

namespace OE {
class FileFactory;
namespace Utility {
class ZavaVidModelConverter;
}
}  // namespace OE

namespace OE::ObjectTracker2D {

struct ILifterSetupParameters {
    virtual ~ILifterSetupParameters() = default;
    std::shared_ptr<JsonFileReader> configReader;
};

struct NeuralLifterSetupParameters : ILifterSetupParameters {
    TargetDeviceClass targetDeviceClass = static_cast<TargetDeviceClass>(2);
    std::shared_ptr<Utility::ZavaVidModelConverter> modelConverter;
};

class ILifter {
public:
    virtual ~ILifter() = default;
    virtual bool Setup(const std::shared_ptr<FileFactory>& files,
                       const std::shared_ptr<ILifterSetupParameters>& params) = 0;
    virtual void Lift(TrackObject& track, const IFilter::StateParams& params) = 0;
};

}  // namespace OE::ObjectTracker2D
