#pragma once
// The scannable code's geometry: its corners in the displayed picture and
// its pose from the four corners of one camera frame.

#include "Src/Common/RectTransform.h"

#include <opencv2/core/matx.hpp>
#include <opencv2/core/types.hpp>

#include <optional>
#include <vector>

namespace BV::QuorcodeGeometry {

// Frame pixels of a width x height frame to [0, 1] x [0, 1] of the picture that the
// display transform shows, ordered clockwise (y down) from the leftmost corner.
std::vector<cv::Point2f> displayedCorners(std::vector<cv::Point2f> corners, int width, int height,
                                          RectTransform transform);
// The corners of a frame of `from` pixels in a frame of `to` pixels.
std::vector<cv::Point2f> rescaledCorners(std::vector<cv::Point2f> corners, cv::Size from, cv::Size to);
// The pose of the unit code square (corners 0 and 1 one edge, 2 and 3 the opposite one,
// in the same sense) seen by a pinhole camera of the horizontal field of view (degrees)
// centred on the frame: code coordinates to camera coordinates (x right, y down, z
// forward). Needs four corners; none when the corners give no pose in front of the camera.
std::optional<cv::Matx44d> codePose(const std::vector<cv::Point2f>& corners, int width, int height,
                                    double horizontalFovDegrees);

}  // namespace BV::QuorcodeGeometry
