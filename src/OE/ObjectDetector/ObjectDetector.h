#pragma once
// The hand record that detectors, trackers and the hand system exchange, and
// the interface through which the system reaches its detector.

#include <memory>
#include <opencv2/core/types.hpp>
#include <string>
#include <vector>

namespace cv {
class Mat;
}

namespace OE {
class Camera;
class FileFactory;

namespace ObjectDetector {

class ObjectDetector {
public:
    // One detected or tracked object; boxes are normalised to the frame.
    struct ObjectInfo {
        cv::Rect_<float> box;
        float score = 0.0f;
        std::string label;
        int classId = 0;
        // A track keeps the id of the detection that started it.
        int id = 0;
        // [0] wrist, [1] palm, relative to `box` (0..1 inside it).
        std::vector<cv::Point_<float>> keypoints;
        // [0] palm direction, [1] normal direction, unit length.
        std::vector<cv::Point3_<float>> directions;
        float handSize = 0.0f;
        bool isOpen = false;
        bool isClose = false;
        bool isPoint = false;
    };

    virtual ~ObjectDetector() = default;
    virtual bool RegisterModel(const std::shared_ptr<FileFactory>& fileFactory, bool registerFlag) = 0;
    virtual bool Detect(const Camera& camera, const cv::Mat& frame) = 0;
    virtual std::vector<ObjectInfo> GetDetections() const = 0;
    virtual const std::vector<std::string>& GetSupportedLabels() const = 0;
};

}  // namespace ObjectDetector
}  // namespace OE
