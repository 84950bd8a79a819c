#pragma once
// A camera path saved for replay without a renderer: its grey frames as
// "frame-NNNN.png" and the device's motion as a tracking-data recording
// ("motion.rec", the recorder's compressed part; frame N at N / FRAME_RATE s,
// its attitude the device-motion rotation).

#include <string>
#include <vector>

#include <opencv2/core.hpp>

namespace SavedPath {

constexpr double FRAME_RATE = 30.0;

struct Path {
    std::vector<cv::Mat> frames;         // CV_8UC1
    std::vector<cv::Matx33f> attitudes;  // device attitudes (FloorPaths::attitudeMatrix), one per frame
};

// Writes into `folder` (made as needed); throws std::runtime_error on a failed write.
void save(const std::string& folder, const Path& path);

// Reads a saved path back; throws std::runtime_error when the folder holds no
// frames, a frame is not a grey picture of the first one's size, or the
// recording has no motion for a frame.
Path load(const std::string& folder);

}  // namespace SavedPath
