#pragma once
// The tracker's one result record: identity, label, confidence, a box and
// named landmarks, directions and events, normalised to the frame outside a
// track logic. Always held by shared_ptr; holders change it in place.

#include <climits>
#include <optional>
#include <opencv2/core/mat.hpp>
#include <opencv2/core/types.hpp>
#include <string>
#include <unordered_map>

namespace OE::ObjectTracker2D {

// x, y, z, w.
using Quaternion = cv::Vec4f;

inline const Quaternion DefaultAttitude{0.0f, 0.0f, 0.0f, 1.0f};

struct Object {
    struct Landmark {
        float x = 0.0f;
        float y = 0.0f;
        // Quality as its producer defines it (spread of a heatmap, peak score).
        float spread = 0.0f;
        bool isValid = true;
    };
    struct Event {
        float confidence = 0.0f;
        bool isActive = false;
        bool justStarted = false;
        bool justFinished = false;
    };
    struct HandInfo {
        int isLeft = 0;
        float leftScore = 0.0f;
    };

    int id = INT_MIN;
    float confidence = 0.5f;
    std::string label;
    cv::Rect_<float> boundingBox;
    std::unordered_map<std::string, Landmark> landmarks;
    std::unordered_map<std::string, cv::Point3_<float>> landmarks3D;
    std::unordered_map<std::string, cv::Point3_<float>> absoluteLandmarks3D;
    std::unordered_map<std::string, cv::Point3_<float>> directions;
    std::unordered_map<std::string, Event> events;
    cv::Mat mask;
    cv::Rect_<float> maskRect;
    Quaternion attitude = DefaultAttitude;
    float scale = 1.0f;
    std::optional<HandInfo> handInfo;
};

}  // namespace OE::ObjectTracker2D
