#pragma once
// The keyframe map of a tracked scene or object: keyframes with their
// measurements and the landmarks they observe, both owned, with landmark
// statistics, a quality order and the optional covisibility graph.
//
// Landmark fields this map reads and writes: `status` (0 disabled; 2 and 3
// usable), `initial` (bundle adjusted at creation), `numAttempts` (keyframe
// measurements), `numFound` (inlier measurements) and `quality` (their
// ratio). A keyframe whose `kind` is 0 takes no part in maintenance.

#include <Eigen/Core>
#include <Eigen/Geometry>
#include <cstdint>
#include <memory>
#include <vector>

#include "OE/Multiview/observations.pb.h"

namespace OE {

class Keyframe;
class Pose;
struct Landmark;
class CovisibilityGraph;

// The map schema's descriptor kinds.
using DescriptorType = io_varora_multiview::FeatureDescriptorInfo_Type;
namespace FeatureDescriptorType {
constexpr DescriptorType ORB_BLURRY = io_varora_multiview::FeatureDescriptorInfo_Type_ORB_BLURRY;
constexpr DescriptorType SIFT = io_varora_multiview::FeatureDescriptorInfo_Type_SIFT;
constexpr DescriptorType BRISK = io_varora_multiview::FeatureDescriptorInfo_Type_BRISK;
constexpr DescriptorType ORB_SHARP = io_varora_multiview::FeatureDescriptorInfo_Type_ORB_SHARP;
}  // namespace FeatureDescriptorType

class Map {
public:
    explicit Map(DescriptorType descriptorType = FeatureDescriptorType::ORB_BLURRY);
    ~Map();
    Map(const Map&) = delete;
    Map& operator=(const Map&) = delete;

    // Drops every landmark and keyframe; the flags and the graph stay.
    void Reset();
    void AddKeyframe(std::unique_ptr<Keyframe> keyframe);
    // Returns the new landmark's index, which ranks last until reordered.
    int AddLandmark(std::unique_ptr<Landmark> landmark);

    // Recounts measurements and inliers over the keyframes, renews normals
    // and reorders the landmarks by quality.
    void PerformMaintenance();
    // Best first by inlier count times inlier ratio; ties keep index order.
    void UpdateLandmarkQualityOrdering();

    // Scales the map so that a low-rank depth of the bundled landmarks in the
    // first keyframe becomes targetDepth; logs and keeps the map otherwise.
    void FixScaleUsingInitialLandmarks(double targetDepth);
    // Refuses (returns false, no change) a non-finite or non-positive factor.
    bool Scale(double factor);
    void Translate(const Eigen::Vector3d& translation);
    void Transform(const Pose& transform);
    void Rotate(const Eigen::Quaterniond& rotation);

    const DescriptorType descriptorType;
    std::vector<std::unique_ptr<Keyframe>> keyframes;
    std::vector<std::unique_ptr<Landmark>> landmarks;
    // Set when keyframe pictures were read: the map is tracked against its
    // keyframe images rather than by descriptors alone.
    bool keyframeImagesLoaded = false;
    bool gravityAligned = false;
    std::vector<std::int32_t> landmarkQualityOrder;
    std::unique_ptr<CovisibilityGraph> covisibilityGraph;

private:
    // The map's own landmark that `landmark` points to, or -1.
    int ownIndex(const Landmark* landmark) const;
    void moveFrame(const Pose& transform);
};

}  // namespace OE
