#pragma once
// The engine's input record of one 3-D photo capture.

#include <opencv2/core/mat.hpp>

#include "src/PellinCV/Core/Types/CoreTypes.h"
#include "src/PellinCV/Depth/ORVStereoTypes.h"

namespace PellinCV::DozorIdovoz {

using DozorIdovozInput = ORV_STEREO::ORVStereoInput;

// Entries in the engine's slot order: i1, i5, i2, i6, the negated i3, i7,
// i4, i8 (empty images: null data, zero sizes); the camera's baseline (right
// extrinsics, row 0 column 3), focal length and principal point (twice);
// the wide-image flag for a camera 1728 pixels wide. The record points into
// the images, which must outlive it.
DozorIdovozInput makeDozorIdovozInput(const Core::CameraData& camera, const cv::Mat& i1, const cv::Mat& i2,
                                      const cv::Mat& negatedI3, const cv::Mat& i4, const cv::Mat& i5, const cv::Mat& i6,
                                      const cv::Mat& i7, const cv::Mat& i8);

}  // namespace PellinCV::DozorIdovoz
