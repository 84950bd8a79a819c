#pragma once
// What the object detector tracker needs of a detector system: it is made with its
// model registered by the installed creator (on a worker thread), then handed RGBA
// frames with the camera's field of view, updated, and asked for the objects it tracks.
// The perception layer installs the vision package's hand detector; until one is
// installed the tracker detects nothing.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <glm/vec2.hpp>

namespace cv {
class Mat;
}

namespace BV::Tracking::ObjectDetectorTracker {

namespace ObjectDetectorConstants {
constexpr int STATE_RUNNING = 1;  // objects are being tracked
}  // namespace ObjectDetectorConstants

// One tracked object as the detector reports it; a hand has two points (wrist, palm)
// and six direction floats (palm direction, normal direction).
struct DetectorObject {
    std::string label;
    float x = 0.0f;
    float y = 0.0f;
    float width = 0.0f;
    float height = 0.0f;
    int id = 0;
    std::vector<glm::vec2> points;
    std::vector<float> directions;
    float handSize = 0.0f;
    bool isOpen = false;
    bool isClose = false;
    bool isPoint = false;
};

class IDetectorSystem {
public:
    virtual ~IDetectorSystem() = default;
    virtual void setDefaultImuToCameraRotation(bool portrait) = 0;
    virtual void setFrameData(int cameraWidth, int cameraHeight, double horizontalFieldOfViewDegrees,
                              const cv::Mat& rgba) = 0;
    virtual void update() = 0;
    virtual int getState() const = 0;
    virtual std::vector<DetectorObject> getTrackedObjects() const = 0;
};

// Makes a detector of `detectorIndex` with the model of `folder` registered; empty when
// the model cannot be registered.
using DetectorCreator = std::function<std::shared_ptr<IDetectorSystem>(int detectorIndex, const std::string& folder,
                                                                       bool enableCatalystSgemmTuning)>;

// Installed once, before tracking starts; object detector trackers made afterwards use it.
void setDetectorCreator(DetectorCreator creator);
DetectorCreator installedDetectorCreator();

}  // namespace BV::Tracking::ObjectDetectorTracker
