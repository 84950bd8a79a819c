#pragma once
// Clean-up of segmentation masks and mattes of a face photo: one connected
// component kept (the one that best overlaps the landmarks' hull, or the
// largest), edges median-smoothed at a face-sized aperture, and the head's alpha
// built from the face zones, the landmarks and head matting.

#include <opencv2/core/mat.hpp>

#include "ombrels/Common/FaceZones.h"
#include "ombrels/FaceSegmentation/Matting.h"

namespace BV::Ombrels::FaceSegmentation {

class SegmentationUtils {
public:
    // Float alphas in 0..1, edited in place. Only the component above the
    // threshold that best overlaps the guide is kept; with keepComponentOnly
    // everything outside it becomes 0, otherwise only the other components.
    static void leaveOneConnectedComponent(cv::Mat& alpha, const cv::Mat_<float>& landmarks, float threshold,
                                           bool keepComponentOnly);
    static void leaveOneConnectedComponent(cv::Mat& alpha, float threshold, bool keepComponentOnly);
    // 8-bit alpha of the image's size; needs landmarks 0, 1, 15 and 16.
    static cv::Mat getHeadAlpha(const cv::Mat& image, const Common::FaceZones& faceZones,
                                const cv::Mat_<float>& landmarks, int headAlphaMaxSize, int mattingMaxSize,
                                const Matting::GuidedFilter& guidedFilter);
    static cv::Mat smoothEdgesMedianBlur(const cv::Mat& mask, const cv::Mat_<float>& landmarks, double kernelFactor);

    // The mask above the line through two landmarks, up to the top edge.
    static cv::Mat maskAboveLandmarkLine(cv::Size size, const cv::Mat_<float>& landmarks, int id1, int id2);
    // The face mask blurred at a face-sized sigma and ramped: a soft core.
    static cv::Mat faceCoreAlpha(const cv::Mat& faceMask, const cv::Mat_<float>& landmarks);
};

}  // namespace BV::Ombrels::FaceSegmentation
