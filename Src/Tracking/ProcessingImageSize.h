#pragma once
// The size at which a tracker analyses a frame: the short side becomes `shortSide`, the
// long side keeps the aspect ratio, rounded and then cut to a multiple of 8 (after adding
// 3); width and height swap when the input transform turns by a quarter.

#include "Src/Common/Geometry/Size.h"
#include "Src/Common/RectTransform.h"

#include <algorithm>

namespace BV::Tracking {

inline Size<int> processingImageSize(int width, int height, int shortSide, RectTransform transform) {
    const int longSide = std::max(width, height);
    const int shorter = std::max(std::min(width, height), 1);
    const float ratio = static_cast<float>(longSide) / static_cast<float>(shorter);
    int scaled = static_cast<int>(static_cast<double>(ratio * static_cast<float>(shortSide)) + 0.5);
    scaled = (scaled + 3) & ~7;
    Size<int> size = width > height ? Size<int>{scaled, shortSide} : Size<int>{shortSide, scaled};
    if ((transform.code & 1u) != 0)
        std::swap(size.width, size.height);
    return size;
}

}  // namespace BV::Tracking
