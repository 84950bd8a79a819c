#pragma once
// New images whose pixels come from blocks kept for reuse. The masks handed out every
// frame are images of their own (a later read never writes into an earlier mask), and
// each block goes back for the next image of its size when the image's last holder lets
// go, on any thread, so a steady frame allocates nothing.

#include <cstddef>
#include <opencv2/core.hpp>

namespace OE::Segmentation {

namespace RecycledImageConstants {
// Pixel blocks kept at most, of all sizes together; past it the oldest is freed. A
// frame's masks take one or two for each label.
constexpr std::size_t MAX_KEPT_BLOCKS = 16;
// The alignment of OpenCV's own pixel blocks.
constexpr std::size_t BLOCK_ALIGNMENT = 64;
}  // namespace RecycledImageConstants

// A new continuous image of `size` and `type`, its pixels not set.
cv::Mat newRecycledImage(cv::Size size, int type);
// The same, all zero.
cv::Mat newRecycledZeros(cv::Size size, int type);
// Pixel blocks waiting for an image.
std::size_t keptImageBlocks();

}  // namespace OE::Segmentation
