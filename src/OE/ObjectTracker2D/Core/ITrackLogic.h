#pragma once
// What the system facade drives: set up once from the model package, then per
// frame SetFrameData, Update and GetObjects on one thread.

#include <memory>
#include <string>
#include <vector>

#include "src/OE/ObjectTracker2D/Core/SystemConfig.h"

namespace OE {
class FileFactory;
}

namespace OE::ObjectTracker2D {

class ITrackLogic {
public:
    virtual ~ITrackLogic() = default;
    virtual bool Setup(const std::shared_ptr<FileFactory>& files, std::shared_ptr<SystemConfig> systemConfig,
                       TargetDeviceClass deviceClass, const std::string& cachePath) = 0;
    virtual void SetFrameData(const FrameData& frame) = 0;
    virtual void Update(const std::shared_ptr<IUpdateParameters>& parameters) = 0;
    virtual std::vector<std::shared_ptr<Object>> GetObjects() = 0;
};

}  // namespace OE::ObjectTracker2D
