#pragma once
// Where the face box lands in a picture: roi clipped to the picture, and the
// same area in ROI-local pixels; both empty when they do not overlap.

#include <opencv2/core/types.hpp>

namespace OE::NeuralEffect {

struct PasteRects {
    cv::Rect frameRect;
    cv::Rect localRect;
};

inline PasteRects pasteRects(const cv::Rect& roi, int rows, int cols) {
    const cv::Rect frame = roi & cv::Rect(0, 0, cols, rows);
    if (frame.empty())
        return {};
    return {frame, frame - roi.tl()};
}

}  // namespace OE::NeuralEffect
