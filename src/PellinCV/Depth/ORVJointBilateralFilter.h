#pragma once
// Joint bilateral filter: each neighbour within a circle of radius r weighs
// by its distance and by how far its joint value lies from the centre's.
// Joint / source pairs: 8-bit joint with 8-bit or float source, 16-bit
// signed joint with one-channel float source, float joint with float
// source; 1 or 3 channels each. A joint of any other depth goes the float
// way: flat, it gives the Gaussian blur of any source; otherwise it, like any
// other pair, is refused once the destination is made. The float paths'
// padded copies are pooled.

#include <opencv2/core/mat.hpp>

namespace ORV_STEREO {

class ORVBufferPool;

namespace JointBilateralConstants {
// The 16-bit joint's colour distance is capped here.
constexpr int INT16_DISTANCE_LIMIT = 511;
constexpr int FLOAT_BINS_PER_CHANNEL = 4096;
// An 8-bit three-channel joint over a float source sums its distance with
// byte saturation inside 16-pixel groups; a row's last 1..16 pixels are exact.
constexpr int GROUP_PIXELS = 16;
}  // namespace JointBilateralConstants

// d > 0: radius d / 2; d <= 0: 1.5 sigmaSpace rounded to even; at least 1.
int jointBilateralRadius(int diameter, double sigmaSpace);

void ORVJointBilateralFilter(cv::InputArray joint, cv::InputArray source, cv::OutputArray destination, int diameter,
                             double sigmaColor, double sigmaSpace, int borderType, ORVBufferPool* pool);

// The kernels the filter dispatches to, for callers that know their types. The
// destination must already have the source's size and type; joint and source
// must be of the same size and of the kernel's types (8-bit joint: 1 or 3
// channels; 16-bit signed joint: 1 channel over a 1-channel float source; float
// joint: 1 or 3 channels over a float source of 1 or 3), else cv::Exception;
// only the float kernel takes a flat joint of any depth over any source.
// A sigma of 0 or below counts as 1. The 8-bit kernel pads without the pool.
void jointBilateralFilter_8u(const cv::Mat& joint, const cv::Mat& source, cv::Mat& destination, int radius,
                             double sigmaColor, double sigmaSpace, int borderType, ORVBufferPool* pool);
void jointBilateralFilter_8u_32f(const cv::Mat& joint, const cv::Mat& source, cv::Mat& destination, int radius,
                                 double sigmaColor, double sigmaSpace, int borderType, ORVBufferPool* pool);
void jointBilateralFilter_16S_32f(const cv::Mat& joint, const cv::Mat& source, cv::Mat& destination, int radius,
                                  double sigmaColor, double sigmaSpace, int borderType, ORVBufferPool* pool);
void jointBilateralFilter_32f(const cv::Mat& joint, const cv::Mat& source, cv::Mat& destination, int radius,
                              double sigmaColor, double sigmaSpace, int borderType, ORVBufferPool* pool);

}  // namespace ORV_STEREO
