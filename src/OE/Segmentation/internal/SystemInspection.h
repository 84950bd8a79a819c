#pragma once
// The segmentation system's internal mask steps, which show only through the
// masks it hands out, for its tests.

#include "src/OE/Segmentation/internal/SegmentationSystemImpl.h"

namespace OE::Segmentation {

struct SystemInspection {
    static cv::Mat alignWithHorizon(const cv::Mat& image, bool toCameraView, const System::DeviceInfo& info) {
        return System::Impl::alignWithHorizon(image, toCameraView, info);
    }
    static cv::Mat improveMask(const cv::Mat& reference, cv::Mat& filtered, int low, int high) {
        return System::Impl::improveMask(reference, filtered, low, high);
    }
    static void PostProcessOpticalFlowMask(MaskTable& masks) { System::Impl::PostProcessOpticalFlowMask(masks); }
};

}  // namespace OE::Segmentation
