#pragma once
// Runs the hand tracking network on one crop around a followed hand, turned
// by a quarter-turn code so that the hand points up, and reads its box,
// directions, pose scores and hand-classification score.

#include <memory>
#include <opencv2/core/types.hpp>
#include <string>
#include <vector>

namespace cv {
class Mat;
}
namespace ZavaVid {
class ZavaVid;
}

namespace OE::ObjectDetector {

struct HandBox {
    // 0.5 without a classification output.
    float score = 0.5f;
    // Normalised to the turned network input.
    cv::Rect_<float> box;
    // Palm and normal directions in the turned input's axes.
    std::vector<cv::Point3_<float>> directions;
    // One entry: open, close, point.
    std::vector<cv::Point3_<float>> poseScores;
};

// A hand landmark network in place of the box network: the box is the
// points' bounding box grown `boxScale` times about its centre, the
// direction runs from the wrist to the middle finger's base, the score is
// the network's hand score and no pose is read.
struct HandLandmarkCoding {
    int points = 21;
    int wristPoint = 0;
    int middlePoint = 9;
    float boxScale = 1.0f;
};

class HandRegressor {
public:
    // 0 none, 1 a quarter turn counter-clockwise, 2 a half turn, 3 a quarter
    // turn clockwise; other values turn nothing.
    enum RotateFlags : int { NONE = 0, COUNTER_CLOCKWISE = 1, HALF = 2, CLOCKWISE = 3 };

    HandRegressor();
    ~HandRegressor();

    // Output names in the order box, directions, pose[, classification].
    // Throws std::invalid_argument for fewer names than that.
    bool RegisterModel(std::unique_ptr<ZavaVid::ZavaVid> network, const std::vector<std::string>& outputLayerNames,
                       int modelSize, bool hasClassificationOutput);
    // Output names: the points (x, y, z in input pixels), then the hand score.
    // Throws std::invalid_argument for fewer names or key points past the points.
    bool RegisterLandmarkModel(std::unique_ptr<ZavaVid::ZavaVid> network,
                               const std::vector<std::string>& outputLayerNames, int modelSize,
                               const HandLandmarkCoding& coding);
    void SetClassificationOutputCount(int count);
    // The crop's pixels are multiplied by this before the network (1 by default).
    void SetInputScale(float scale);
    // A crop larger than the input is shrunk by area instead of bilinearly (off by default).
    void SetShrinkByArea(bool byArea);
    // `crop` has four 8-bit channels. Throws std::logic_error before
    // RegisterModel and std::runtime_error for outputs smaller than read.
    HandBox GetHandBox(const cv::Mat& crop, RotateFlags code);

private:
    std::unique_ptr<ZavaVid::ZavaVid> network;
    std::vector<std::string> outputLayerNames;
    int modelSize = 0;
    int classificationOutputCount = 0;
    bool hasClassificationOutput = false;
    bool landmarks_ = false;
    HandLandmarkCoding landmarkCoding_;
    float inputScale_ = 1.0f;
    bool shrinkByArea_ = false;
};

}  // namespace OE::ObjectDetector
