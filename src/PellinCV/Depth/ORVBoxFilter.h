#pragma once
// The box mean the stereo filters share: a normalised mean over a window
// centred on each pixel, borders mirrored with the edge pixel repeated
// (BORDER_REFLECT: "c b a | a b c d | d c b").

#include <opencv2/core/mat.hpp>

namespace ORV_STEREO {

class ORVBufferPool;

// `pool` is taken for the callers' symmetry and not used.
void ORVBoxFilter(ORVBufferPool* pool, const cv::Mat& source, cv::Mat& destination, cv::Size kernel);

}  // namespace ORV_STEREO
