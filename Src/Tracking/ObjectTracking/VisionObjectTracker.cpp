/*
 * Adapts the vision package's 2D object-tracking system to the interface the object tracking
 * tracker works with. The creator builds a system for a key's frame size, then runs its set-up on
 * the key's model folder, and hands it out only if that succeeds, so whoever holds the interface
 * has a system that is past set-up. Frames, updates and object queries are then forwarded
 * unchanged.
 */
#include "Src/Tracking/ObjectTracking/VisionObjectTracker.h"

#include "Src/Tracking/ObjectTracking/IObjectTrackerSystem.h"

#include "Src/Common/DeviceProperties.h"
#include "Src/Common/Utils.h"
#include "Src/Tracking/ResourceFiles/ResourceFile.h"
#include "src/OE/ObjectTracker2D/ObjectTracker2DSystem.h"

namespace BV::Tracking::ObjectTracking {

namespace {
class VisionObjectTracker final : public IObjectTrackerSystem {
public:
    explicit VisionObjectTracker(const OE::ObjectTracker2D::System::Params& params) : system_(params) {}

    bool setup(const std::string& folder) { return system_.Setup(std::make_shared<ResourceFileFactory>(folder)); }
    void setFrame(const cv::Mat& rgba, const OE::ObjectTracker2D::Quaternion& attitude, double time) override {
        system_.SetFrame(rgba, attitude, time);
    }
    void update(const std::shared_ptr<OE::ObjectTracker2D::IUpdateParameters>& parameters) override {
        system_.Update(parameters);
    }
    std::vector<std::shared_ptr<OE::ObjectTracker2D::Object>> getObjects() const override {
        return system_.GetObjects();
    }

private:
    OE::ObjectTracker2D::System system_;
};
}  // namespace

std::shared_ptr<IObjectTrackerSystem> createVisionObjectTracker(const SystemKey& key) {
    OE::ObjectTracker2D::System::Params params;
    params.runAsync = true;
    params.cachePath = Utils::getCachePath();
    params.targetDeviceClass = static_cast<OE::TargetDeviceClass>(DeviceProperties::getTargetDeviceClass());
    params.frameWidth = key.width;
    params.frameHeight = key.height;
    auto system = std::make_shared<VisionObjectTracker>(params);
    // A false from setup drops the only reference, so the refused system is destroyed on return;
    // an exception from it passes straight through to the caller.
    return system->setup(key.modelPath) ? system : nullptr;
}

void registerVisionObjectTracker() { setSystemCreator(createVisionObjectTracker); }

}  // namespace BV::Tracking::ObjectTracking
