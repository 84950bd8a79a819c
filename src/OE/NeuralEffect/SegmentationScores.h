#pragma once
// Per-label scores of a segmentation network over a picture: the soft mask of
// each label, normalised so the labels add up to 1 wherever any mask is
// non-zero (0 elsewhere), one float channel per label at the picture's size.

#include <memory>

#include <opencv2/core/mat.hpp>

namespace seg {
class CnnModel;
}

namespace OE::NeuralEffect {

// The network runs with the picture's shorter side scaled to `shorterSide`.
// Zero labels fail with OpenCV's error (nothing to merge).
cv::Mat computeSegmentationScores(const cv::Mat& image, int shorterSide,
                                  const std::unique_ptr<seg::CnnModel>& segmentor, int labelCount);

}  // namespace OE::NeuralEffect
