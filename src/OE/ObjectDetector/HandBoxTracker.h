#pragma once
// Follows detected hands from frame to frame: a square crop about each hand
// goes through the hand regressor, whose box, score, directions and pose
// scores become the hand's state; detections start and refresh tracks, and
// a per-track time to live decides when a hand is lost. One thread at a time.

#include <memory>
#include <string>
#include <vector>

#include "src/OE/Common/IConfig.h"
#include "src/OE/ObjectDetector/HandRegressor.h"
#include "src/OE/ObjectDetector/ObjectTracker.h"

namespace OE {
class FileFactory;
class JsonFileReader;
namespace Utility {
class ZavaVidModelConverter;
}

namespace ObjectDetector {

class HandBoxTracker : public ObjectTracker {
public:
    // Reads the "tracker" section of the hand configuration (with its device
    // class sub-section) and loads the tracking network. Errors of the file
    // factory, the network or the configuration's types propagate.
    HandBoxTracker(const std::vector<std::string>& labels, const std::shared_ptr<FileFactory>& fileFactory,
                   const JsonFileReader& config, std::shared_ptr<Utility::ZavaVidModelConverter> converter,
                   TargetDeviceClass deviceClass);
    ~HandBoxTracker() override;

    void TrackDetectedBoxes(const cv::Mat& frame, const cv::Mat& detectionFrame,
                            const std::vector<ObjectDetector::ObjectInfo>& detections,
                            std::uint64_t frameIndex) override;
    bool TrackFrame(const cv::Mat& frame, std::uint64_t frameIndex) override;
    const std::vector<ObjectDetector::ObjectInfo>& GetTrackedObjects() const override;

    class Impl;

private:
    friend struct HandClockAccess;  // the folder's tests and tools set the clock
    std::unique_ptr<Impl> impl_;
};

}  // namespace ObjectDetector
}  // namespace OE
