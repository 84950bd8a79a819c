#pragma once
// What the object tracking tracker needs of a 2D object-tracking system: one per model
// folder and frame size, built (with its model set up) by the installed creator on a
// worker thread, then handed each prepared RGBA frame, updated with what the scene asks
// and asked for its objects. The perception layer installs the vision package's
// tracker; until one is installed the tracker tracks nothing.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "src/OE/ObjectTracker2D/Core/Object.h"
#include "src/OE/ObjectTracker2D/Core/SystemConfig.h"

namespace BV::Tracking::ObjectTracking {

// The system of a model folder at one prepared-frame size.
struct SystemKey {
    int width = 0;
    int height = 0;
    std::string modelPath;

    bool operator==(const SystemKey&) const = default;
    struct Hash {
        std::size_t operator()(const SystemKey& key) const;
    };
};

class IObjectTrackerSystem {
public:
    virtual ~IObjectTrackerSystem() = default;
    virtual void setFrame(const cv::Mat& rgba, const OE::ObjectTracker2D::Quaternion& attitude, double time) = 0;
    virtual void update(const std::shared_ptr<OE::ObjectTracker2D::IUpdateParameters>& parameters) = 0;
    virtual std::vector<std::shared_ptr<OE::ObjectTracker2D::Object>> getObjects() const = 0;
};

// Builds the system of `key` with its model set up; empty when the model is refused,
// throws when setting it up fails.
using SystemCreator = std::function<std::shared_ptr<IObjectTrackerSystem>(const SystemKey& key)>;

// Installed once, before tracking starts; object tracking trackers made afterwards use it.
void setSystemCreator(SystemCreator creator);
SystemCreator installedSystemCreator();

}  // namespace BV::Tracking::ObjectTracking
