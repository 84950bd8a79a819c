#pragma once
// The colour-guided filter over horizontal bands, one band per task, each
// with 2 radius rows of margin above and below so its own rows come out as
// in a whole-image filter; only a band's own rows are written. The guide
// must have three channels and the source one (refused before any band runs);
// the destination has the source's size, keeps its type and is another image
// than the source and the guide (refused otherwise).

#include <opencv2/core/mat.hpp>

namespace ORV_STEREO {

class ORVBufferPool;

void ORVGuidedFilterParts(ORVBufferPool* pool, const cv::Mat& guide, const cv::Mat& source, cv::Mat& destination,
                          float epsilon, int radius);

}  // namespace ORV_STEREO
