#pragma once
// What the segmentation tracker needs of one segmentation system: it is made and loaded
// from a model folder by the installed creator (on a worker thread), gets its mask labels
// registered, and is then updated with upright BGR and grey frames of its input size and
// asked for one 8-bit mask per label. The perception layer installs the vision package's
// system; until one is installed the tracker produces no masks.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <glm/vec2.hpp>
#include <opencv2/core/mat.hpp>

#include "Src/Common/Geometry/Size.h"
#include "Src/Tracking/Parameters/TrackingParameters.h"

namespace cv {
class Mat;
}

namespace BV::Tracking::Segmentation {

// The camera and the device's attitude as the systems use them.
struct DeviceInfo {
    bool valid = false;
    bool isFrontCamera = false;
    float horizontalFieldOfView = 0.0f;
    float rotation[9] = {};  // columns of the device rotation
};

class ISystem {
public:
    virtual ~ISystem() = default;
    // False until a loaded model has its labels registered.
    virtual bool isSystemAvailable() const = 0;
    virtual void registerMaskLabelWithParams(const std::vector<std::string>& labels,
                                             const std::vector<MaskParameters>& params) = 0;
    virtual bool checkIfInputSizeMatches(int rows, int cols, bool guided) const = 0;
    virtual Size<int> getSystemInputSize() const = 0;
    virtual const GlobalParams& getGlobalParams() const = 0;
    virtual void setDeviceInfo(const DeviceInfo& info) = 0;
    // Face landmarks 0 and 16, normalised, each as (vertical, horizontal); zeros without a face.
    virtual void setLandmarks(glm::vec2 first, glm::vec2 second) = 0;
    virtual void update(const cv::Mat& bgr, const cv::Mat& grey) = 0;
    // A mask of the full guided filter shares pixels the next read overwrites; the others
    // are images of their own.
    virtual cv::Mat getMask(const std::string& label) = 0;
    virtual float getMaskPixelPercentage(const std::string& label) = 0;
    // The average duration of recent updates, in seconds.
    virtual double averageUpdateSeconds() const = 0;
};

// Makes a system and loads `fileName` (the configuration) of `folder` with `params`. A
// model that cannot be read gives an unavailable system; it may also throw.
using SystemCreator = std::function<std::shared_ptr<ISystem>(const std::string& folder, const std::string& fileName,
                                                             const GlobalParams& params)>;

// Installed once, before tracking starts; segmentation trackers made afterwards use it.
void setSystemCreator(SystemCreator creator);
SystemCreator installedSystemCreator();

}  // namespace BV::Tracking::Segmentation
