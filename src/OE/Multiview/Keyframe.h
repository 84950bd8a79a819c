#pragma once
// A stored camera frame of a map: a deep copy of the frame, its pose and
// inverse, and the landmark measurements made in it with the order in which
// users visit them. Record: the frame, then the pose.

#include <Eigen/Core>
#include <cstddef>
#include <random>
#include <string>
#include <unordered_set>
#include <vector>

#include "src/OE/Common/Pose.h"
#include "src/OE/Multiview/FrameData.h"
#include "src/OE/Multiview/Measurement.h"

namespace OE {

class SerialiseReader;
class SerialiseWriter;
struct Landmark;

namespace KeyframeKind {
constexpr int LIVE = 0;
constexpr int STORED = 4;
}  // namespace KeyframeKind

struct Vector3fHash {
    std::size_t operator()(const Eigen::Vector3f& p) const;
};

class Keyframe {
public:
    Keyframe(const FrameData& frame, const Pose& pose, double pyramidScaleFactor);
    // Kind STORED: the frame record, then the pose record.
    explicit Keyframe(SerialiseReader& reader);

    // Writes the frame and the pose only.
    void Serialise(SerialiseWriter& writer) const;

    void SetPose(const Pose& pose);
    void AddMeasurement(const Measurement& measurement);
    bool HasMeasurementForLandmarkPosition(const Eigen::Vector3f& position) const;
    bool HasMeasurementForLandmark(const Landmark* landmark) const;
    // Landmarks with more observations first.
    void SortMeasurementOrder();
    void ShuffleMeasurementOrder(std::mt19937& rng);

    int kind = KeyframeKind::LIVE;
    FrameData frame;
    double pyramidScaleFactor = 1.0;
    Pose pose;
    Pose inversePose;
    std::vector<int> measurementOrder;
    Measurements measurements;
    std::string name;
    std::unordered_set<Eigen::Vector3f, Vector3fHash, std::equal_to<Eigen::Vector3f>,
                       Eigen::aligned_allocator<Eigen::Vector3f>>
        measuredLandmarkPositions;

private:
    void initPositions();
};

}  // namespace OE
