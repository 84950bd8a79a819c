#pragma once
// Decoding of one output scale of the hand anchor network into candidate
// hands, and the fit of the candidates' boxes to the unpadded frame.

#include <utility>
#include <vector>

#include "src/OE/ObjectDetector/ObjectDetector.h"

namespace OE::ObjectDetector {

// Values per anchor of the six outputs of a scale.
namespace HandOutputWidths {
constexpr int CLS = 2;
constexpr int LOC = 4;
constexpr int DIR = 6;
constexpr int SIZE = 1;
constexpr int JOINT = 4;
constexpr int POSE = 3;
}  // namespace HandOutputWidths

// The six outputs of one scale, each G × G × A anchors row-major.
struct HandScaleOutputs {
    const float* cls = nullptr;
    const float* loc = nullptr;
    const float* dir = nullptr;
    const float* size = nullptr;
    const float* joint = nullptr;
    const float* pose = nullptr;
};

struct HandScaleGeometry {
    int gridSize = 0;
    int anchors = 0;
    // At least `anchors` each, normalised to the square input.
    std::vector<float> widths;
    std::vector<float> heights;
};

// Appends one candidate per anchor whose hand probability is above the
// threshold; `nextId` gives each its id. `poseThresholds` holds three values.
template <class NextId>
void decodeHandScale(const HandScaleOutputs& outputs, const HandScaleGeometry& geometry, float detectionThreshold,
                     const std::vector<float>& poseThresholds, NextId&& nextId,
                     std::vector<ObjectDetector::ObjectInfo>& candidates);

// Clips each box to the frame's share (ratio) of the square input, rescales
// it to the frame and drops boxes left without width or height.
void fitBoxesToImage(std::vector<ObjectDetector::ObjectInfo>& candidates, float widthRatio, float heightRatio);

namespace Detail {
bool decodeHandAnchor(const HandScaleOutputs& outputs, const HandScaleGeometry& geometry, int row, int column,
                      int anchor, float detectionThreshold, const std::vector<float>& poseThresholds,
                      ObjectDetector::ObjectInfo& out);
}  // namespace Detail

template <class NextId>
void decodeHandScale(const HandScaleOutputs& outputs, const HandScaleGeometry& geometry, float detectionThreshold,
                     const std::vector<float>& poseThresholds, NextId&& nextId,
                     std::vector<ObjectDetector::ObjectInfo>& candidates) {
    for (int r = 0; r < geometry.gridSize; ++r)
        for (int c = 0; c < geometry.gridSize; ++c)
            for (int a = 0; a < geometry.anchors; ++a) {
                ObjectDetector::ObjectInfo info;
                if (Detail::decodeHandAnchor(outputs, geometry, r, c, a, detectionThreshold, poseThresholds, info)) {
                    info.id = nextId();
                    candidates.push_back(std::move(info));
                }
            }
}

}  // namespace OE::ObjectDetector
