#pragma once
// Blends two 8-bit 3-channel pictures of one size along a 0/1 weight map
// level by level of their Laplacian pyramids, so seams are smoothed at every
// scale. Keeps only the blended levels and the smallest ones.

#include <vector>

#include <opencv2/core/mat.hpp>

namespace OE::NeuralEffect {

class LaplacianPyramidBlender {
public:
    // `left` wins where `weights` (8-bit, values 0..1) is 1, `right` where 0.
    LaplacianPyramidBlender(const cv::Mat& left, const cv::Mat& right, const cv::Mat& weights, int levels);
    // A new 8-bit 3-channel picture of left's size.
    cv::Mat blend() const;

private:
    cv::Mat left;
    cv::Mat right;
    cv::Mat weights;
    std::vector<cv::Mat> blendedPyramid;  // finest first
    cv::Mat leftSmallest;
    cv::Mat rightSmallest;
    cv::Mat resultSmallest;
    int levels;
};

}  // namespace OE::NeuralEffect
