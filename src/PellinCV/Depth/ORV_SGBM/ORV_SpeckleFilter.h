#pragma once
// Post-processing of disparity maps: removal of small connected regions of
// similar disparity, the largest removable size depending on the region's
// disparity, and invalidation of disparities a reverse match contradicts.

#include <opencv2/core/mat.hpp>

#include <vector>

namespace ORV_STEREO {

// `image` CV_8U or CV_16S, one channel, in place. Neighbours (below, above,
// right, left) join a region when 10 |a - b| <= max(10 diff, a); a region of
// at most table[seed >> log2(scale)] pixels becomes newValue (seeds past
// the table take its last entry; an empty table removes nothing). `buffer`
// (9 bytes per pixel) is reused when large enough.
void ORV_filterSpeckles(cv::InputOutputArray image, double newValue, const std::vector<int>& maxSpeckleSizes,
                        double maxDiff, int scale, cv::InputOutputArray buffer = cv::noArray());

// `disparity` CV_16S in sixteenths; `cost` CV_16S or CV_32S of its size.
// A disparity becomes invalid when the best reverse disparities at both
// neighbouring columns are valid and differ by more than 16 disp12MaxDiff.
void ORV_validateDisparity(cv::InputOutputArray disparity, cv::InputArray cost, int minDisparity,
                           int numberOfDisparities, int disp12MaxDiff);

}  // namespace ORV_STEREO
