/*
 * Turns a normalised hand box into a crop that is square in pixels and stays inside the frame, and
 * picks the quarter turn for a hand's direction.
 */
#include "src/OE/ObjectDetector/HandCrop.h"

#include <algorithm>
#include <cmath>

namespace OE::ObjectDetector {

HandCrop cropAbout(const cv::Rect_<float>& box, float frameWidth, float frameHeight, float expansionRatio) {
    float cw, ch;
    if (box.width * frameWidth > box.height * frameHeight) {
        // For a 1280x720 frame, a 0.1 x 0.1 box and ratio 2, cw is 0.2 and ch about 0.356: 256
        // pixels both ways.
        cw = box.width * expansionRatio;
        ch = box.width * frameWidth / frameHeight * expansionRatio;
    } else {
        cw = box.height * frameHeight / frameWidth * expansionRatio;
        ch = box.height * expansionRatio;
    }
    if (cw > 1.0f) {
        ch = ch / cw;
        cw = 1.0f;
    }
    if (ch > 1.0f) {
        cw = cw / ch;
        ch = 1.0f;
    }
    const float left = std::max(0.0f, box.x + (box.width - cw) / 2.0f);
    const float top = std::max(0.0f, box.y + (box.height - ch) / 2.0f);
    const float right = std::min(1.0f, box.x + (box.width + cw) / 2.0f);
    const float bottom = std::min(1.0f, box.y + (box.height + ch) / 2.0f);
    // What clamping cut off one side is added to the other: cw 0.4 about centre 0.1 gives 0 to
    // 0.3, then 0 to 0.4.
    const float slidLeft = std::max(0.0f, left - (cw - (right - left)));
    const float slidTop = std::max(0.0f, top - (ch - (bottom - top)));
    const float slidRight = std::min(1.0f, right + (cw - (right - slidLeft)));
    const float slidBottom = std::min(1.0f, bottom + (ch - (bottom - slidTop)));
    return {slidLeft, slidTop, slidRight, slidBottom};
}

HandRegressor::RotateFlags rotationFor(const cv::Point3_<float>& direction) {
    // A tie counts as vertical, so a zero direction gives NONE.
    if (std::abs(direction.x) > std::abs(direction.y))
        return direction.x > 0 ? HandRegressor::COUNTER_CLOCKWISE : HandRegressor::CLOCKWISE;
    return direction.y > 0 ? HandRegressor::HALF : HandRegressor::NONE;
}

}  // namespace OE::ObjectDetector
