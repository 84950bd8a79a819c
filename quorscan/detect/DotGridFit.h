#pragma once

#include <opencv2/core.hpp>

#include <optional>

namespace quorscan {

class Quorcode;

// The homography that moves the dots of an upright, binarised code image
// (dark 0) onto the variant's grid: each compact dark blob near a grid point
// where the variant prints dots is paired with that point, and the pairs are
// fitted robustly. Corners found to a fraction of a cell leave the grid off
// by as much across a tilted code; the dots themselves say where it lies.
// Empty when too few dots pair up.
std::optional<cv::Matx33d> fitDotGrid(const cv::Mat& upright, const Quorcode& code);

}  // namespace quorscan
