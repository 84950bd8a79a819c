#pragma once
// Coarse person masks into alpha mattes with soft, colour-true edges: a trimap
// from the masks, its known regions grown where colours match, the unknown band
// solved by global sampling, smoothed by the caller's guided filter, and the
// known regions pinned back. Alphas are 8-bit single channel of the image's size.

#include <opencv2/core/mat.hpp>

#include "Src/Common/Base/Callable.h"

namespace BV::Ombrels::FaceSegmentation {

class Matting {
public:
    // Called with the working picture (the guide) and an 8-bit alpha; returns the
    // filtered alpha of the same size.
    using GuidedFilter = ::BV::Common::Callable<cv::Mat(cv::Mat, cv::Mat)>;

    // Trimap: 0 background, 255 foreground, 128 unknown. The image is 8-bit
    // colour; trimap, default alpha and allowed foreground 8-bit single channel,
    // all of one size. Deterministic for given inputs.
    static cv::Mat globalMatting(const cv::Mat& image, const cv::Mat& trimap, const cv::Mat& defaultAlpha,
                                 const cv::Mat& allowedForeground);
    static void expansionOfKnownRegions(const cv::Mat& image, cv::Mat_<unsigned char>& trimap, int iterations);
    // Body and hair probability maps (floats in 0..1) with the 68 face landmarks.
    static cv::Mat bodyMatting(const cv::Mat& image, const cv::Mat_<float>& landmarks, const cv::Mat& bodyAlpha,
                               const cv::Mat& hairAlpha, int mattingMaxSize, const GuidedFilter& guidedFilter);
    static cv::Mat headMatting(const cv::Mat& image, const cv::Mat& coarseHead, int mattingMaxSize,
                               const GuidedFilter& guidedFilter);
};

}  // namespace BV::Ombrels::FaceSegmentation
