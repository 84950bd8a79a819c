#pragma once
// Follows stickers: flat image targets placed from an object's box, each
// followed by the vision core's many-target plane tracker, which gives its
// position, scale and rotation in space. Holds any number of targets and runs
// no network.

#include <memory>
#include <unordered_map>

#include "src/OE/Common/IConfig.h"
#include "src/OE/ObjectTracker2D/Tracker/ITracker.h"

namespace OE::PlaneTracking {
class ManyTargetTracker;
}

namespace OE::ObjectTracker2D {

// The top-level "tracker" section only.
class Sticker3DTrackerConfig : public IConfig {
public:
    bool Load(std::shared_ptr<JsonFileReader> reader, TargetDeviceClass deviceClass) override;

    float inscreen_margin = -1.0f;
    int min_resolution_level = 1;
    int max_resolution_level = 6;
    float max_rotation_rate = 0.4f;
    float max_scaling_rate = 1.5f;
    float max_translation_rate = 0.4f;
    float min_target_size = 0.3f;
};

// The unit quaternion (x, y, z, w) of Rx(alpha) * Ry(beta) * Rz(gamma).
Quaternion AttitudeFromAngles(float alpha, float beta, float gamma);

class Sticker3DTracker : public ITracker {
public:
    Sticker3DTracker();
    ~Sticker3DTracker() override;

    // False without a Sticker3DTrackerConfig.
    bool Setup(const std::shared_ptr<FileFactory>& files, std::shared_ptr<ITrackerSetupParameters> params) override;
    // The objects of the targets still followed, changed in place; lost targets are dropped.
    std::vector<std::shared_ptr<Object>> Track(const FrameData& frame) override;
    // A box that is not normalised is taken as pixels. An id already followed keeps its first object.
    void SetBoundingBox(const FrameData& frame, std::shared_ptr<Object> object) override;
    void RemoveTargets(const std::vector<int>& ids) override;
    bool IsMultiTarget() override { return true; }

    std::size_t TargetCount() const { return targets.size(); }

private:
    struct Target {
        std::shared_ptr<Object> object;
        cv::Rect_<float> box;
    };

    std::unique_ptr<PlaneTracking::ManyTargetTracker> planeTracker;
    std::unordered_map<int, Target> targets;
    std::shared_ptr<Sticker3DTrackerConfig> config;
};

}  // namespace OE::ObjectTracker2D
