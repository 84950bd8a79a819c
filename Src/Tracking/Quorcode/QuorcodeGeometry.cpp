/*
 * Maps the corners of a found code into the displayed picture, carries them between image sizes,
 * and recovers the code's pose relative to the camera. The functions keep no state. Corner order
 * matters: the pose needs the corners row by row, while the display mapping returns them in order
 * round the outline, so its output does not suit the pose.
 */
#include "Src/Tracking/Quorcode/QuorcodeGeometry.h"

#include "quorscan/rpp/Rpp.h"

#include <opencv2/core.hpp>

#include <algorithm>
#include <cmath>
#include <optional>
#include <stdexcept>

namespace BV::QuorcodeGeometry {

namespace {

// u, v in [0, 1] of the frame to the displayed picture, before the shift onto [0, 1].
cv::Point2f turned(float u, float v, RectTransform transform) {
    // Exact cosines and sines of 0, 90, 180 and 270 degrees; one quarter turn maps (u, v) to (-v,
    // u).
    static constexpr int COS[] = {1, 0, -1, 0};
    static constexpr int SIN[] = {0, 1, 0, -1};
    const std::uint32_t r = transform.quarterTurns();
    float x = u * static_cast<float>(COS[r]) - v * static_cast<float>(SIN[r]);
    float y = u * static_cast<float>(SIN[r]) + v * static_cast<float>(COS[r]);
    const bool flipY = (transform.code & RectTransform::FLIP_Y) != 0;
    const bool flipX = (transform.code & RectTransform::FLIP_X) != 0;
    // For odd turns the flips act on the other axis.
    const bool negateX = transform.swapsAxes() ? flipY : flipX;
    const bool negateY = transform.swapsAxes() ? flipX : flipY;
    if (negateX)
        x = -x;
    if (negateY)
        y = -y;
    return {x, y};
}

}  // namespace

std::vector<cv::Point2f> displayedCorners(std::vector<cv::Point2f> corners, int width, int height,
                                          RectTransform transform) {
    if (corners.empty() || width <= 0 || height <= 0)
        return corners;
    float minX = 0.0f;
    float minY = 0.0f;
    bool first = true;
    // Turns and flips can make coordinates negative, so the minimum over the whole frame's corners
    // is subtracted. For one quarter turn without flips, pixel (100, 50) of a 400x200 frame goes
    // to (-0.25, 0.25), minX is -1, and the result is (0.75, 0.25).
    for (const cv::Point2f unit : {cv::Point2f(0, 0), cv::Point2f(1, 0), cv::Point2f(0, 1), cv::Point2f(1, 1)}) {
        const cv::Point2f p = turned(unit.x, unit.y, transform);
        minX = first ? p.x : std::min(minX, p.x);
        minY = first ? p.y : std::min(minY, p.y);
        first = false;
    }
    for (cv::Point2f& corner : corners) {
        const cv::Point2f p =
            turned(corner.x / static_cast<float>(width), corner.y / static_cast<float>(height), transform);
        corner = {p.x - minX, p.y - minY};
    }
    // With the leftmost corner first, the others lie within a half-plane, where the sign of the
    // cross product orders them by angle: clockwise on screen, with y pointing down.
    const auto leftmost = std::min_element(corners.begin(), corners.end(),
                                           [](const cv::Point2f& a, const cv::Point2f& b) { return a.x < b.x; });
    std::iter_swap(corners.begin(), leftmost);
    const cv::Point2f a = corners.front();
    std::sort(corners.begin() + 1, corners.end(), [a](const cv::Point2f& p, const cv::Point2f& q) {
        return (p.x - a.x) * (q.y - a.y) - (p.y - a.y) * (q.x - a.x) > 0.0f;
    });
    return corners;
}

std::vector<cv::Point2f> rescaledCorners(std::vector<cv::Point2f> corners, cv::Size from, cv::Size to) {
    if (from.width <= 0 || from.height <= 0 || from == to)
        return corners;
    const float sx = static_cast<float>(to.width) / static_cast<float>(from.width);
    const float sy = static_cast<float>(to.height) / static_cast<float>(from.height);
    for (cv::Point2f& corner : corners)
        corner = {corner.x * sx, corner.y * sy};
    return corners;
}

std::optional<cv::Matx44d> codePose(const std::vector<cv::Point2f>& corners, int width, int height,
                                    double horizontalFovDegrees) {
    if (corners.size() != 4)
        throw std::invalid_argument("a code pose needs four corners");
    // Half the width over the tangent of half the angle is the focal length in pixels: 640 pixels
    // at 90 degrees give f = 320. Both axes share f, and the optical centre is the middle of the
    // picture.
    const double t = std::tan(horizontalFovDegrees * 0.5 * CV_PI / 180.0);
    const double f = (width * 0.5) / t;
    const cv::Matx33d k(f, 0.0, width * 0.5, 0.0, f, height * 0.5, 0.0, 0.0, 1.0);
    cv::Matx33d inverse;
    cv::invert(k, inverse, cv::DECOMP_LU);
    cv::Mat image(3, 4, CV_64F);
    // Each pixel becomes a point on the plane at depth 1: with the numbers above, x = 480 gives
    // (480 - 320) / 320 = 0.5.
    for (int i = 0; i < 4; ++i) {
        const cv::Vec3d n =
            inverse * cv::Vec3d(corners[static_cast<std::size_t>(i)].x, corners[static_cast<std::size_t>(i)].y, 1.0);
        image.at<double>(0, i) = n[0];
        image.at<double>(1, i) = n[1];
        image.at<double>(2, i) = 1.0;
    }
    // Each column is a corner of a square of side 1 centred on the origin, in the order of
    // corners, so the translation is measured in code sides, not metres.
    const cv::Mat model = (cv::Mat_<double>(3, 4) << -0.5, 0.5, -0.5, 0.5, 0.5, 0.5, -0.5, -0.5, 0.0, 0.0, 0.0, 0.0);
    cv::Mat r;
    cv::Mat translation;
    int iterations = 0;
    double objectError = 0.0;
    double imageError = 0.0;
    // A failed second-pose search leaves the first pose, which stands when it is a pose
    // at all: finite and in front of the camera.
    RPP::Rpp(model, image, r, translation, iterations, objectError, imageError);
    if (r.rows != 3 || r.cols != 3 || translation.rows != 3 || !cv::checkRange(r) || !cv::checkRange(translation) ||
        !(translation.at<double>(2, 0) > 0.0))
        return std::nullopt;
    cv::Matx44d pose = cv::Matx44d::eye();
    for (int row = 0; row < 3; ++row) {
        for (int column = 0; column < 3; ++column)
            pose(row, column) = r.at<double>(row, column);
        pose(row, 3) = translation.at<double>(row, 0);
    }
    return pose;
}

}  // namespace BV::QuorcodeGeometry
