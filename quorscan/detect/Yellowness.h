#pragma once
// How yellow an RGB frame's pixels are, and masks of its yellow: the codes'
// printed body is the yellow both detectors search.

#include <opencv2/core.hpp>

namespace quorscan {

namespace yellow {
// Markedly yellow: min(R, G) - B less twice |R - G| above this, the least of
// the code's yellow (252 as drawn) after blur, noise and JPEG's halved
// chroma; white, grey and black have none.
constexpr double THRESHOLD = 96.0;
// The strong yellow: a share (these two, in turn) of the yellowness the
// frame's top PEAK_SHARE of markedly yellow pixels reach.
inline constexpr double STRONG_SHARES[] = {0.8, 0.9};
constexpr double PEAK_SHARE = 0.005;
}  // namespace yellow

// min(R, G) - B less twice |R - G| of every pixel, saturated to 8 bits: the
// codes' yellow, not orange or green.
cv::Mat yellowness(const cv::Mat& rgb);
// 255 where the yellowness is above the threshold, else 0.
cv::Mat yellowMask(const cv::Mat& rgb, double threshold = yellow::THRESHOLD);
// The yellowness the frame's most yellow pixels reach; 0 when none is
// markedly yellow.
double peakYellowness(const cv::Mat& rgb);
// The threshold of the frame's strong yellow (the code's own printed
// yellow where it is in view); 0 when it would not be above the markedly
// yellow threshold. Yellow clutter touching the code (a yellow fish, a
// sunlit wall) falls below it.
double strongYellowThreshold(const cv::Mat& rgb, double share);

}  // namespace quorscan
