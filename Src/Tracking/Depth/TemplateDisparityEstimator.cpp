/*
 * Measures how far one object is shifted sideways between the left and the right image. Both
 * images are scaled by the same factor, the object is cut out of the left one, and the right one
 * is searched on the same rows from the object's column to the right edge. An accepted shift is
 * kept in previousDisparity, where it narrows later searches and stands in for a measurement that
 * is rejected. That state makes sense only while successive calls follow the same object.
 */
#include "Src/Tracking/Depth/TemplateDisparityEstimator.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include <opencv2/imgproc.hpp>

namespace BV::Tracking {

namespace {
constexpr float SCALED_WIDTH = 40.0f;
constexpr int MIN_ACCEPTED = 48;
constexpr int MAX_ACCEPTED = 199;
constexpr float NARROWED_START = 0.9f;
constexpr float NARROWED_WIDTH = 1.3f;

cv::Mat blurred(const cv::Mat& image) {
    cv::Mat out;
    cv::GaussianBlur(image, out, cv::Size(7, 7), 5.0, 0.0);
    return out;
}

// The keypoint is the centre of the rectangle, rounded; in the default rounding mode halves go to
// even, so x 10 with width 5 gives 12.
cv::KeyPoint keyPoint(int x, int y, int width, int height) {
    return cv::KeyPoint(static_cast<float>(std::lrint((2.0 * x + width) * 0.5)),
                        static_cast<float>(std::lrint((2.0 * y + height) * 0.5)), 1.0f, -1.0f, 0.0f, 0, -1);
}
}  // namespace

DisparityEstimationResult TemplateDisparityEstimator::operator()(const cv::Mat& left, const cv::Mat& right,
                                                                 const cv::Rect& rect) {
    DisparityEstimationResult result;
    result.leftRect = rect;
    // The one match pairs keypoint 0 on the left with keypoint 0 on the right, the only ones that
    // finish creates.
    result.matches.emplace_back(0, 0, -1, 0.0f);
    // Without a prior a bound stands in; with one the last accepted value.
    const auto unusable = [&](float scale, int measured) {
        if (previousDisparity) {
            result.disparity = *previousDisparity / scale;
            return;
        }
        // With the default bounds, a rejected whole number is at most 47 or at least 200 and so
        // ends up as exactly 47.02 or 200.
        result.disparity = std::clamp(static_cast<float>(measured), minDisparity, maxDisparity);
        result.clamped = true;
    };
    // Until a search has run, the right rectangle equals the left one; the early exits report it
    // that way.
    int matchX = rect.x;
    int matchY = rect.y;
    const auto finish = [&] {
        result.leftKeypoints = {keyPoint(rect.x, rect.y, rect.width, rect.height)};
        result.rightKeypoints = {keyPoint(matchX, matchY, rect.width, rect.height)};
        result.rightRect = cv::Rect(matchX, matchY, rect.width, rect.height);
        return result;
    };
    if (rect.width <= 0 || left.empty() || right.empty() || left.size() != right.size()) {
        unusable(1.0f, 0);
        return finish();
    }

    // A rectangle 80 wide gives 0.5 and one 20 wide gives 2, so small objects are enlarged.
    const float s = SCALED_WIDTH / static_cast<float>(rect.width);
    cv::Mat leftScaled;
    cv::Mat rightScaled;
    cv::resize(left, leftScaled, cv::Size(), s, s, cv::INTER_NEAREST);
    cv::resize(right, rightScaled, cv::Size(), s, s, cv::INTER_NEAREST);
    const int columns = leftScaled.cols;
    const int rows = leftScaled.rows;

    // The scaled rectangle, kept inside the image.
    float x = std::clamp(static_cast<float>(rect.x) * s, 0.0f, static_cast<float>(columns));
    float y = std::clamp(static_cast<float>(rect.y) * s, 0.0f, static_cast<float>(rows));
    float w = static_cast<float>(rect.width) * s;
    float h = static_cast<float>(rect.height) * s;
    if (x + w > static_cast<float>(columns))
        w = static_cast<float>(columns) - x;
    if (y + h > static_cast<float>(rows))
        h = static_cast<float>(rows) - y;
    const cv::Rect templateRect(static_cast<int>(x), static_cast<int>(y), static_cast<int>(w), static_cast<int>(h));
    // A rectangle starting beyond the right edge is clamped to the last column, keeps no width and
    // ends here.
    if (templateRect.width <= 0 || templateRect.height <= 0) {
        unusable(s, 0);
        return finish();
    }

    const cv::Rect fullStrip(templateRect.x, templateRect.y, static_cast<int>(static_cast<float>(columns) - x),
                             templateRect.height);
    cv::Rect strip = fullStrip;
    if (previousDisparity && priorFrames < maxPriorFrames) {
        ++priorFrames;
        const float p = x + *previousDisparity;
        if (p >= 0.0f && p < static_cast<float>(columns)) {
            // With x 100, a prior of 30 and w 40, the strip starts at 127 and is 52 wide. The
            // template then fits at 13 positions, covering scaled shifts of 27 to 39.
            const float start = x + static_cast<float>(static_cast<int>(*previousDisparity * NARROWED_START));
            const float width = std::min(w * NARROWED_WIDTH, static_cast<float>(columns) - start);
            strip = cv::Rect(static_cast<int>(start), templateRect.y, static_cast<int>(width), templateRect.height);
        }
    } else {
        // A full search restarts the count, so with the default limit a wrong prior narrows at
        // most 20 calls in a row.
        priorFrames = 0;
    }
    // A narrowed strip that no longer holds the template falls back to the full one.
    if (strip.width < templateRect.width || strip.x + strip.width > columns)
        strip = fullStrip;
    if (strip.width < templateRect.width) {
        unusable(s, 0);
        return finish();
    }

    const cv::Mat templ = blurred(leftScaled(templateRect));
    const cv::Mat search = blurred(rightScaled(strip));
    cv::matchTemplate(search, templ, matchResult, matchMethod);
    double minValue = 0.0;
    double maxValue = 0.0;
    cv::Point minLocation;
    cv::Point maxLocation;
    cv::minMaxLoc(matchResult, &minValue, &maxValue, &minLocation, &maxLocation);
    // The squared-difference methods are best at their minimum, the others at their maximum.
    const cv::Point best =
        matchMethod == cv::TM_SQDIFF || matchMethod == cv::TM_SQDIFF_NORMED ? minLocation : maxLocation;
    // Back to full resolution, where one scaled pixel spans 1 / s: at a scale of 0.5 the result
    // moves in steps of 2.
    matchX = static_cast<int>(static_cast<float>(strip.x + best.x) / s);
    matchY = static_cast<int>(static_cast<float>(strip.y + best.y) / s);
    const int d = std::abs(matchX - rect.x);
    if (d >= MIN_ACCEPTED && d <= MAX_ACCEPTED) {
        result.disparity = static_cast<float>(d);
        previousDisparity = static_cast<float>(d) * s;
    } else {
        // A rejected match leaves previousDisparity as it was, though its position still goes into
        // the right rectangle and keypoint.
        unusable(s, d);
    }
    return finish();
}

}  // namespace BV::Tracking
