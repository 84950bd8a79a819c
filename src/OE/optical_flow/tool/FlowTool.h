#pragma once
// The work of varora_flow_tool: the dense flow between two images as a
// colour-coded picture with its time and its mean difference from OpenCV's
// own dense inverse search, and a rectangle tracked over a folder of frames.

#include <Eigen/Core>
#include <opencv2/core.hpp>
#include <ostream>
#include <string>
#include <vector>

#include "src/OE/Common/Rect.h"

namespace OE::FlowTool {

// Hue from the direction, brightness from the magnitude relative to
// `maxMagnitude` (the largest magnitude when 0); 8-bit BGR.
cv::Mat FlowToColour(const cv::Mat& flowX, const cv::Mat& flowY, float maxMagnitude = 0.0f);

struct FlowReport {
    cv::Mat flowX;
    cv::Mat flowY;
    double milliseconds = 0.0;
    // Mean endpoint distance from cv::DISOpticalFlow at the same settings.
    double meanDifference = 0.0;
};

// Throws std::runtime_error for images that do not load or differ in size.
FlowReport ComputeFlow(const cv::Mat& first, const cv::Mat& second);

// Frame files of a folder (PNG, JPEG, BMP, PGM), sorted by name.
std::vector<std::string> FrameFiles(const std::string& folder);

// Templates cut from the first frame's rectangle; each later frame is
// tracked from the previous frame's warp. One level-0 pixel homography per
// later frame (empty when the rectangle makes no template).
std::vector<Eigen::Matrix3d> TrackRectangle(const std::vector<cv::Mat>& frames, const Rect& rectangle);

// "flow <first> <second> <out.png>" or "track <folder> <x> <y> <width> <height>".
int Run(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err);

}  // namespace OE::FlowTool
