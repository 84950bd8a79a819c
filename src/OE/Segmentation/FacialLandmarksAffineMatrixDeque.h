#pragma once
// The per-frame 2x3 transforms (32-bit float) recorded since the running
// prediction was launched; launchMarker is the newest one at its launch.

#include <deque>
#include <opencv2/core/mat.hpp>

namespace OE::Segmentation {

struct FacialLandmarksAffineMatrixDeque {
    std::deque<cv::Mat> matrices;
    const cv::Mat* launchMarker = nullptr;

    // Removes the transforms up to and including the marked one; all of them
    // when the marker is not in the deque. The marker is cleared.
    void flush();
};

}  // namespace OE::Segmentation
