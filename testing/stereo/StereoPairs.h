#pragma once
// Synthetic rectified stereo pairs with exact ground truth: textured planes
// whose disparity is affine in the image (fronto-parallel planes, steps
// between them, slanted ramps, which a homography maps exactly), and flat
// textureless bands. The nearer surface (larger disparity) hides the farther.
// Left pixel x matches right column x - d.

#include <opencv2/core/mat.hpp>

#include <cstdint>
#include <vector>

namespace StereoTesting {

struct PlaneRegion {
    cv::Rect area;           // in the left image
    float disparity = 0.0f;  // d = disparity + slopeX x + slopeY y (pixels)
    float slopeX = 0.0f;
    float slopeY = 0.0f;
    std::uint64_t seed = 1;  // texture; 0: flat `colour`
    cv::Vec3b colour{200, 200, 200};
    float featurePixels = 4.0f;  // size of the texture's grains
};

struct SyntheticPair {
    cv::Mat left, right;                    // 8-bit BGR
    cv::Mat leftDisparity, rightDisparity;  // float pixels, >= 0 (right view matches x + d)
    cv::Mat leftVisible, rightVisible;      // 255 where the surface is seen in both views
    cv::Mat leftRegion, rightRegion;        // 8-bit index of the region each pixel sees
};

SyntheticPair renderStereoPair(const cv::Size& size, const std::vector<PlaneRegion>& regions);

// The fixture of the matching tests at full resolution: a far textured
// background, a nearer box (a step), a slanted floor ramp and a flat sky band
// at infinity.
std::vector<PlaneRegion> planesScene(const cv::Size& size, float scale);

}  // namespace StereoTesting
