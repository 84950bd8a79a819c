#pragma once
// The 2D object tracker's one entry point: set up once from a model package's
// "config.json", then per frame SetFrame, Update and GetObjects, each
// forwarded to the track logic that the configuration names. Not locked: one
// caller thread at a time, after Setup has returned.

#include <functional>
#include <memory>
#include <opencv2/core/mat.hpp>
#include <optional>
#include <string>
#include <vector>

#include "src/OE/ObjectTracker2D/Core/ITrackLogic.h"

namespace OE::ObjectTracker2D {

class System {
public:
    struct Params {
        bool runAsync = true;
        std::string cachePath;
        TargetDeviceClass targetDeviceClass = TargetDeviceClass(2);
        int frameWidth = 0;
        int frameHeight = 0;
        std::optional<StereoCalibration> stereoCalibration;
    };
    // Makes the logic of a name, empty when unknown.
    using TrackLogicCreator = std::function<std::shared_ptr<ITrackLogic>(const std::string&)>;

    explicit System(const Params& params);
    // Logics from `creator` in place of the registry (tests, tools).
    System(const Params& params, TrackLogicCreator creator);
    ~System();

    // False with an error line when refused or misconfigured; a missing or
    // malformed "config.json" and the logic's own exceptions propagate (the
    // logic is then dropped, so a corrected package can set up again).
    bool Setup(const std::shared_ptr<FileFactory>& files);
    // Shares the caller's pixels; no copy.
    void SetFrame(const cv::Mat& image, const Quaternion& attitude, double time);
    void Update(const std::shared_ptr<IUpdateParameters>& parameters);
    std::vector<std::shared_ptr<Object>> GetObjects() const;

private:
    struct Impl;
    std::shared_ptr<Impl> impl_;
};

}  // namespace OE::ObjectTracker2D
