#pragma once
// Follows one skeleton with a crop of the tracker model's aspect ratio: a
// crop centre in frame pixels and the object's scale (its height in pixels)
// place the crop so that the skeleton fills the share of the crop height the
// model expects; the landmarks found in the crop are mapped back to the frame
// and give centre and scale for the next frame.

#include <cstdint>
#include <memory>
#include <opencv2/core/mat.hpp>
#include <string>
#include <vector>

#include "src/OE/ObjectTracker2D/Core/Object.h"
#include "src/OE/ObjectTracker2D/TrackLogic/TrackObject.h"

namespace OE::ObjectTracker2D {

class NeuralBasedTrackerConfig;

class BoxTracker {
public:
    enum class BoxTrackerInitMode : std::uint8_t { FrameCenter = 0, BoundingBox = 1 };
    struct Connection {
        int first = 0;
        int second = 0;
        float factor = 0.0f;
    };

    // Empty when every "landmark_connections" entry has three numbers and
    // indices inside "landmark_labels"; else what is wrong.
    static std::string CheckConnections(const NeuralBasedTrackerConfig& config);

    BoxTracker(const std::shared_ptr<NeuralBasedTrackerConfig>& config, BoxTrackerInitMode mode);

    void SetInputFrameSize(const cv::Size& size) { frameSize = size; }
    // Throws std::runtime_error, changing nothing, for a landmark count other than the names'.
    void Update(const std::vector<Object::Landmark>& landmarks, TrackObject& track);
    void EstimateCenter(TrackObject& track, const cv::Size& size);
    bool EstimateScale(std::shared_ptr<Object> object, const cv::Size& size);
    void InitObject(const cv::Size& size, TrackObject& track, cv::Rect_<float> box);
    void Crop(const cv::Mat& frame, TrackObject& track, cv::Mat& output, cv::Rect_<float> box);

    cv::Point2f Center() const { return center; }
    float AspectRatio() const { return aspectRatio; }
    float ReferenceRatio() const { return referenceRatio; }

private:
    int referenceHeight;
    int imageHeight;
    int imageWidth;
    int minJointsEstScale;
    int maxScaleFactor;
    float minLandmarkScore;
    float minObjectScale;
    float maxObjectScale;
    float minScaleDifference;
    float minCenterDifference;
    std::vector<std::string> names;
    std::vector<Connection> connections;
    std::vector<float> scaleFactors;
    BoxTrackerInitMode mode;
    float aspectRatio;
    float referenceRatio;

    cv::Size frameSize;
    cv::Point2f center;
    std::uint64_t nextScaleFactor = 0;
};

}  // namespace OE::ObjectTracker2D
