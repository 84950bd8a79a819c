#pragma once
// Decoding of one output scale of the hand anchor network into candidate
// hands, and the fit of the candidates' boxes to the unpadded frame.

#include <algorithm>
#include <cstddef>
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

// One table of anchors, each a row of values in input pixels: score logit,
// palm box centre offset from the anchor and palm box size, then key point
// offsets (x, y) from the anchor. A candidate's points are the wrist and the
// palm's centre; its direction runs from the wrist to the middle finger. Anchors are the cell centres of each head's
// grid, `anchorsPerCell` in a row, heads in turn.
struct HandTableGeometry {
    int inputSize = 0;
    int values = 0;
    std::vector<int> gridSizes;
    std::vector<int> anchorsPerCell;
    // Key points of the wrist and of the middle finger's base.
    int wristPoint = 0;
    int middlePoint = 2;
    // The hand about the palm: a square `boxScale` times the palm's longer
    // side, its centre moved `boxShift` sides from the wrist to the fingers.
    float boxScale = 1.0f;
    float boxShift = 0.0f;

    std::size_t anchorCount() const;
};

// Appends one candidate per row whose sigmoid score is above the threshold.
// `table` holds geometry.anchorCount() rows.
template <class NextId>
void decodeHandTable(const float* table, const HandTableGeometry& geometry, float detectionThreshold, NextId&& nextId,
                     std::vector<ObjectDetector::ObjectInfo>& candidates);

// Clips each box to the frame's share (ratio) of the square input, rescales
// it to the frame and drops boxes left without width or height.
void fitBoxesToImage(std::vector<ObjectDetector::ObjectInfo>& candidates, float widthRatio, float heightRatio);

// The cell centres of a grid of `gridSize` cells: 1 / (2 gridSize), then one step
// of 1 / gridSize after another while the value stays at most 1.
std::vector<float> cellCentres(int gridSize);

namespace Detail {
bool decodeHandAnchor(const HandScaleOutputs& outputs, const HandScaleGeometry& geometry, float anchorX, float anchorY,
                      std::size_t cell, int anchor, float detectionThreshold, const std::vector<float>& poseThresholds,
                      ObjectDetector::ObjectInfo& out);
bool decodeHandRow(const float* row, const HandTableGeometry& geometry, float anchorX, float anchorY,
                   float detectionThreshold, ObjectDetector::ObjectInfo& out);
}  // namespace Detail

template <class NextId>
void decodeHandScale(const HandScaleOutputs& outputs, const HandScaleGeometry& geometry, float detectionThreshold,
                     const std::vector<float>& poseThresholds, NextId&& nextId,
                     std::vector<ObjectDetector::ObjectInfo>& candidates) {
    const std::vector<float> centres = cellCentres(geometry.gridSize);
    const std::size_t cells = std::min(centres.size(), static_cast<std::size_t>(std::max(geometry.gridSize, 0)));
    for (std::size_t r = 0; r < cells; ++r)
        for (std::size_t c = 0; c < cells; ++c)
            for (int a = 0; a < geometry.anchors; ++a) {
                ObjectDetector::ObjectInfo info;
                const std::size_t cell = r * static_cast<std::size_t>(geometry.gridSize) + c;
                if (Detail::decodeHandAnchor(outputs, geometry, centres[c], centres[r], cell, a, detectionThreshold,
                                             poseThresholds, info)) {
                    info.id = nextId();
                    candidates.push_back(std::move(info));
                }
            }
}

template <class NextId>
void decodeHandTable(const float* table, const HandTableGeometry& geometry, float detectionThreshold, NextId&& nextId,
                     std::vector<ObjectDetector::ObjectInfo>& candidates) {
    const float* row = table;
    for (std::size_t head = 0; head < geometry.gridSizes.size(); ++head) {
        const int grid = geometry.gridSizes[head];
        for (int r = 0; r < grid; ++r)
            for (int c = 0; c < grid; ++c)
                for (int a = 0; a < geometry.anchorsPerCell[head]; ++a, row += geometry.values) {
                    ObjectDetector::ObjectInfo info;
                    const float ax = (static_cast<float>(c) + 0.5f) / static_cast<float>(grid);
                    const float ay = (static_cast<float>(r) + 0.5f) / static_cast<float>(grid);
                    if (Detail::decodeHandRow(row, geometry, ax, ay, detectionThreshold, info)) {
                        info.id = nextId();
                        candidates.push_back(std::move(info));
                    }
                }
    }
}

}  // namespace OE::ObjectDetector
