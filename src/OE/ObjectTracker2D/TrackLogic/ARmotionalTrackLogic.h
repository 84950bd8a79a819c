#pragma once
// The logic for objects picked on the camera picture and followed as flat
// targets in space: a detector (by default the SSD detector) finds candidates
// on a schedule and under a tap, trackers (by default one sticker tracker)
// follow every target. Detection is synchronous; there is no worker.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "src/OE/Common/IConfig.h"
#include "src/OE/ObjectTracker2D/Core/ITrackLogic.h"

namespace OE::ObjectTracker2D {

class IDetector;
class ITracker;
struct IDetectionParameters;
class Sticker3DTrackerConfig;
class SSDDetectorConfig;

// Root and device-class section, key by key.
class ARmotionalTrackLogicConfig : public IConfig {
public:
    // False (with an error line) for a size list of fewer than two values.
    bool Load(std::shared_ptr<JsonFileReader> reader, TargetDeviceClass deviceClass) override;

    bool disable_detection = false;
    bool disable_saliency = false;
    std::uint64_t rescale_width = 0;
    std::int64_t redetection_interval_ms = 0;
    float redetection_iou_threshold = 0.6f;
    std::vector<float> redetection_min_bounding_box_size{0.0f, 0.0f};
    std::vector<float> redetection_max_bounding_box_size{1.0f, 1.0f};
    float redetection_max_distance_from_point = 0.3f;
    bool run_detection_on_tap = true;
    std::string detector_type = "SSDDetector";
    std::string tracker_type = "Sticker3DTracker";
    std::shared_ptr<Sticker3DTrackerConfig> stickerTrackerConfig;
    std::shared_ptr<SSDDetectorConfig> detectorConfig;
};

// Wall-clock microseconds; replaceable so that the re-detection interval can be tested.
using WallClock = std::function<std::int64_t()>;
std::int64_t WallNowMicroseconds();

class ARmotionalTrackLogic : public ITrackLogic {
public:
    explicit ARmotionalTrackLogic(WallClock clock = WallNowMicroseconds);
    ~ARmotionalTrackLogic() override;

    // False for an unknown detector or tracker type or a rejected
    // configuration; a detector whose own set-up fails is logged and kept.
    bool Setup(const std::shared_ptr<FileFactory>& files, std::shared_ptr<SystemConfig> systemConfig,
               TargetDeviceClass deviceClass, const std::string& cachePath) override;
    void SetFrameData(const FrameData& frame) override;
    void Update(const std::shared_ptr<IUpdateParameters>& parameters) override;
    std::vector<std::shared_ptr<Object>> GetObjects() override;

    // Takes over the box, label and confidence of the detection under the tap.
    void getDetectionOnTap(const cv::Mat& image, Object& tapped) const;
    void resizeBoxForDetectionOnTap(cv::Rect_<float>& box) const;

    const FrameData& Frame() const;
    std::int64_t LastDetectionTime() const;
    std::size_t TrackerCount() const;
    const ARmotionalTrackLogicConfig* Config() const;

private:
    struct State;
    void updateTrackers();
    void runDetector();
    void addTrackFor(const FrameData& frame, const std::shared_ptr<Object>& object);
    void removeTrackFor(const std::vector<int>& ids);

    std::unique_ptr<State> state;
    std::shared_ptr<FileFactory> files;
    WallClock clock;
};

}  // namespace OE::ObjectTracker2D
