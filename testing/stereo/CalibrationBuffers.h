#pragma once
// Calibration buffers (".clb") written the way a device's factory would: the
// 1024 header slots, then the patch records, little-endian.

#include <opencv2/core/types.hpp>

#include <vector>

#include "src/PellinCV/Depth/ORVCalibData.h"

namespace StereoTesting {

struct CalibrationContents {
    ORV_STEREO::ORVCalibHeader header{};
    std::vector<ORV_STEREO::poly_recti_data> forwardLeft, forwardRight, inverseLeft, inverseRight;
};

// Version 3.1, 640 x 480 views in both sets, 10 grid pixels per square and
// 48 squares (a 640 x 480 grid, origin (320, 240)), a 640 x 480 crop (its
// half width unset), centred principal points, sigmoids of centre 30 and
// scale 3 px, least weight 0.3, a 640 x 480 inverse table; no records.
CalibrationContents standardCalibration();

// A 64 x 48 board grid (one pixel per square) over 640 x 480 views, forward
// and inverse tables the linear map onto the view, sigmoids (100, 10): quick
// to build.
std::vector<unsigned char> smallBoardCalibration(float version = 3.1f);

// Views already rectified: `view` in both sets, principal points centred,
// exact identity records; the board grid samples every `gridStep`-th view
// pixel (the view's sides multiples of it), so the tables are cheap to
// build. `focal` in pixels, `baseline` in millimetres.
std::vector<unsigned char> identityCalibration(cv::Size view, float focal, float baseline, int gridStep = 4);

// The buffer; with `writeCounts` the header's record counts are those of
// the four lists.
std::vector<unsigned char> writeCalibrationBuffer(const CalibrationContents& contents, bool writeCounts = true);

}  // namespace StereoTesting
