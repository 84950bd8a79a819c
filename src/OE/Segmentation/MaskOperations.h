#pragma once
// The segmentation system's per-pixel mask operations: the erosion and crop
// band of the guided-filter stage, the flow maps and the warp that carries
// masks between predictions, and the landmark transform.

#include <opencv2/core.hpp>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "src/OE/Segmentation/SegmentationSystem.h"
#include "src/OE/optical_flow/OpticalFlowSystem.h"

namespace OE::Segmentation {

using MaskTable = std::unordered_map<std::string, cv::Mat>;

// A 3x3 square erosion with the border left out of the minimum (cv::erode's
// default border), as two separable passes of element-wise minima over
// shifted views: the same pixels as cv::erode, without the filter engine it
// builds per call. `rows` is the first pass's kept buffer.
void erodeSquare3Into(const cv::Mat& source, cv::Mat& eroded, cv::Mat& rows);
// The band of rows [y0, y1) of a guide `targetHeight` rows high that a mask
// with foreground rows top..bottom maps to.
std::pair<int, int> cropBand(int top, int bottom, float ratio, int scaleRatio, int targetHeight);

// The flow's direct maps, with (accX, accY) chaining them onto the
// accumulated maps unless `restart`.
void buildFlowMaps(const OpticalFlow::System::Flow& flow, bool restart, const cv::Mat& accumulatedX,
                   const cv::Mat& accumulatedY, cv::Mat& mapX, cv::Mat& mapY, cv::Mat& accX, cv::Mat& accY);
// Bilinear pull of every mask through the maps; missing neighbours count 0.
MaskTable warpMasks(const MaskTable& masks, const cv::Mat& mapX, const cv::Mat& mapY);
// What warpMasks keeps between calls: the masks brought to the maps' size and
// the pairs of source and result.
struct WarpScratch {
    std::vector<cv::Mat> sized;
    std::vector<std::pair<const cv::Mat*, cv::Mat*>> pairs;
};
// The same into `moved` (which must not be `masks`): its entries of the masks'
// labels are refilled in place, others dropped, so a frame like the last
// allocates nothing.
void warpMasksInto(const MaskTable& masks, const cv::Mat& mapX, const cv::Mat& mapY, MaskTable& moved,
                   WarpScratch& scratch);
// The scale-and-shift transform between two landmark pairs (row, column
// normalised) for W x H masks; identity without a usable previous face.
cv::Mat landmarkTransform(const cv::Point2f current[2], const cv::Point2f previous[2], int width, int height);

}  // namespace OE::Segmentation
