#pragma once
// One followed hand of the box tracker and the maintenance steps the
// tracker's implementation runs on its list, with its thresholds: duplicate
// and lost-track removal, capping, and temporal smoothing of boxes and
// directions. Plain computation, no network; the folder's own.

#include <array>
#include <cstdint>
#include <opencv2/core/types.hpp>
#include <unordered_map>
#include <vector>

#include "src/OE/ObjectDetector/ObjectDetector.h"

namespace OE::ObjectDetector {

struct HandTrack {
    // Matched by a strong detection in the latest merge.
    bool refreshed = false;
    // Lost at 0 or less.
    int timeToLive = 0;
    // The box the tracker centres its crop on.
    cv::Rect_<float> anchorBox;
    // Latest raw state; label, class, id and pose flags of the first detection.
    ObjectDetector::ObjectInfo info;
    // Active pose class 0..2, -1 for none.
    int poseIndex = -1;
    int poseLowCount = 0;
    // Raw box per frame number since the latest merge.
    std::unordered_map<std::uint64_t, cv::Rect_<float>> boxHistory;
    cv::Rect_<float> smoothedBox;
    std::vector<cv::Point3_<float>> smoothedDirections;
    // isOpen, isClose, isPoint.
    std::array<bool, 3> poseFlags{};
    // Detection merges survived.
    int age = 0;
    // Started or renewed by a strong detection the landmark network confirmed, in the latest merge.
    bool confirmed = false;
    // Lost by the landmark network since that merge: kept at its last box until the next merge,
    // which renews it or ends it.
    bool held = false;
    // Matched by a detection (or started) in the merge under way.
    bool matched = false;
};

HandTrack makeHandTrack(const ObjectDetector::ObjectInfo& detection, int timeToLive);

// Intersection over union; two empty boxes give NaN, which passes no test.
float boxIou(const cv::Rect_<float>& a, const cv::Rect_<float>& b);

// Orders the list oldest first and gives time to live 0 to tracks whose
// smoothed box has collapsed or that overlap an older live track by more than
// the drop threshold. Removes nothing itself.
void RemoveDuplicates(std::vector<HandTrack>& tracks, float minIntersectionDropThreshold);
// Erases every track with time to live 0 or less, keeping the others' order.
void RemoveLostTracks(std::vector<HandTrack>& tracks);
// Keeps the `maxHandsToTrack` best tracks: longer time to live, then
// refreshed, then higher score. A negative cap counts as 0.
void capTracks(std::vector<HandTrack>& tracks, int maxHandsToTrack);

// Blends towards `current` by max(1 - exp(-|current - previous| / sigma), alpha).
cv::Scalar_<double> SmoothValues(const cv::Scalar_<double>& current, const cv::Scalar_<double>& previous, float alpha,
                                 float sigma);
// Updates the smoothed box (centre and size separately) and the smoothed
// unit directions of one track from its raw state.
void smoothTrack(HandTrack& track, float alpha, float sigma);

}  // namespace OE::ObjectDetector
