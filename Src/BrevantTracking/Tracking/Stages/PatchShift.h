#pragma once
// The translation between two grey patches of one size, by phase correlation.

#include <optional>

#include <opencv2/core.hpp>

#include "Src/BrevantTracking/Utilities/ParseHelper.h"

namespace BV {

// How far the content of `to` lies from that of `from`, in patch pixels (to the right and
// down positive); none when the patches differ in size or type, are not one-channel
// 32-bit floats, or hold no clear common content.
std::optional<Point<float>> patchShift(cv::Mat const& from, cv::Mat const& to);

}  // namespace BV
