#pragma once
// Local rectification polynomials fitted to a known smooth map, as a
// calibration would store them: one record per grid centre, its quadratic
// coefficients (the higher ones 0) fitted by least squares to the map's
// samples around the centre.

#include <opencv2/core/matx.hpp>
#include <opencv2/core/types.hpp>

#include <functional>
#include <vector>

#include "src/PellinCV/Depth/ORVCalibData.h"

namespace StereoTesting {

using SourceMap = std::function<cv::Vec2f(float x, float y)>;

// Centres every `spacing` pixels over `size`, each fitted over the samples
// within `patchRadius`; every record has weight value `weightValue`.
std::vector<ORV_STEREO::poly_recti_data> fitPolynomialRecords(cv::Size size, int spacing, int patchRadius,
                                                              const SourceMap& source, int weightValue = 1);

// Records of the affine map (x, y) -> (ax x + bx y + cx, ay x + by y + cy),
// written exactly (no fit), centres every `spacing` pixels over `size`.
std::vector<ORV_STEREO::poly_recti_data> affineRecords(cv::Size size, int spacing, const cv::Matx23f& map,
                                                       int weightValue = 1);

}  // namespace StereoTesting
