#pragma once
// Limits on what the hand model folder's configuration may ask for, checked before
// anything is sized from it: the shipped file stays far inside them, a hostile one is
// refused naming the key and the file instead of overflowing or allocating gigabytes.

#include <string>

namespace OE::ObjectDetector {

namespace HandConfigConstants {
// The hand system's configuration, in its model folder.
inline constexpr const char* FILE_NAME = "hand_data.json";
inline constexpr int MAX_INPUT_SIZE = 1024;              // the detector's and the tracker's network side
inline constexpr int MAX_GRID_SIZE = 1024;               // "shapes"
inline constexpr int MAX_ANCHORS_PER_CELL = 64;          // "anchors_number", "anchors_per_cell"
inline constexpr long long MAX_ANCHORS = 1 << 20;        // anchors of all heads together
inline constexpr int MAX_BOX_VALUES = 4096;              // "box_values"
inline constexpr int MAX_KEYPOINT = 1023;                // "keypoints", "landmark_points" - 1
inline constexpr float MAX_TOP_COUNT = 2147483520.0f;    // "nms" / "top_cnt": the largest float an int holds
inline constexpr float MAX_ZOOM_OUT = 4.0f;              // "zoom_out"
inline constexpr int MAX_TTL = 1000;                     // "max_ttl"
inline constexpr int MAX_CLASSIFICATION_OUTPUTS = 1024;  // "cls_output_cnt"
}  // namespace HandConfigConstants

// Whether a configured model name stays inside the model folder: relative, without a
// ".." part, not empty.
bool isModelPathInsideFolder(const std::string& name);

}  // namespace OE::ObjectDetector
