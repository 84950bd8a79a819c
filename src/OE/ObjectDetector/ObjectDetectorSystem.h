#pragma once
// Finds hands in the camera image and follows them: the hand detector runs
// at most once per run period on a private frame copy (normally on the
// system's one worker thread) while the hand box tracker follows the hands
// on every frame. All calls come from one thread; nothing here waits for
// the worker, the destructor included.

#include <Eigen/Geometry>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include "src/OE/Common/IConfig.h"
#include "src/OE/ObjectDetector/ObjectDetector.h"

namespace cv {
class Mat;
}

namespace OE {
class Camera;
class FileFactory;
class TestLogger;

namespace ObjectDetector {

class System {
public:
    struct Params {
        // The detector runs on the worker and Update only collects it.
        bool asyncDetection = true;
        // 1 the neural hand detector; 0 the retired detector (refused); else none.
        int detectorType = 1;
        bool enableTracking = true;
        // Seconds between detector runs, before "detector_run_period_mult".
        float detectorRunPeriod = 0.2f;
        // Converted models go here; empty: no conversion.
        std::string cachePath;
        TargetDeviceClass targetDeviceClass{};
    };
    // Throws std::runtime_error "QuorDnn object detector is deprecated" for
    // detector type 0.
    explicit System(const Params& params);
    ~System();
    System(const System&) = delete;
    System& operator=(const System&) = delete;

    // Reads "hand_data.json" and registers the detector's and the tracker's
    // models, on the worker or before returning; the future yields true on
    // success and holds the error of a model that cannot be loaded.
    std::future<bool> RegisterModel(const std::shared_ptr<FileFactory>& fileFactory, bool registerFlag,
                                    bool runOnWorker);
    void SetDefaultImuToCameraRotation(bool portrait);
    void SetImuToCameraRotation(const Eigen::Quaternion<float>& rotation);
    // `frame` is RGBA; its pixels are shared until the next call.
    void SetFrameData(const Camera& camera, const cv::Mat& frame);
    // Collects a finished detection, starts one when due, tracks. Does
    // nothing before a registration succeeded; a stored detector error is
    // thrown from the Update that collects it.
    void Update();
    // 0 nothing registered, 2 registered or no hand tracked, 1 hands tracked.
    int GetState() const;
    const Camera& GetCamera() const;
    void EnableLogging(std::shared_ptr<TestLogger> logger);
    std::vector<ObjectDetector::ObjectInfo> GetDetectedObjects() const;
    std::vector<ObjectDetector::ObjectInfo> GetTrackedObjects() const;

    class Impl;

private:
    friend struct HandClockAccess;  // the folder's tests and tools set the clock
    std::shared_ptr<Impl> impl_;
};

}  // namespace ObjectDetector
}  // namespace OE
