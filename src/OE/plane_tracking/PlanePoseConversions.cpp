/*
 * Moves between a target's homography and its angles, scale and position, and builds 3D matrices
 * from that pose. One helper composes the rotation, from which the homography and the model-view
 * matrix both start; another removes lens distortion from the position before either 3D matrix
 * uses it. convertToHomography takes its position as given, so correcting it is up to the caller.
 * Angles are in radians.
 */
#include "src/OE/plane_tracking/PlanePoseConversions.h"

#include <algorithm>
#include <cmath>

#include "src/OE/plane_tracking/internal/PlanePoseSteps.h"

namespace OE::PlaneTracking {

void convertToTransformParameters(const cv::Mat& h, float& angle, float& scale, float& tx, float& ty, float& angleX,
                                  float& angleY) {
    // Continuity matters because e[3] to e[7] are reached by running past the first row.
    CV_Assert(h.rows == 3 && h.cols == 3 && h.type() == CV_32F && h.isContinuous());
    const float* e = h.ptr<float>(0);
    tx = e[2];
    ty = e[5];
    scale = std::sqrt(e[0] * e[0] + e[3] * e[3] + e[6] * e[6]);
    angle = std::atan2(e[3], e[0]);
    if (!(scale > 0.0f)) {
        // No axis to tilt: zero rather than the NaN of 0/0.
        angleX = 0.0f;
        angleY = 0.0f;
        return;
    }
    angleY = std::asin(std::clamp(-e[6], -1.0f, 1.0f));
    // The 2x2 minor equals scale² · cos(angleY) · cos(angleX), so dividing by scale matches the
    // factor in e[7]. It replaces the bottom-right entry, which convertToHomography overwrites
    // with 1.
    angleX = std::atan2(e[7], (e[4] * e[0] - e[1] * e[3]) / scale);
}

namespace Detail {

cv::Mat convertToRotationMatrix(float angle, float angleX, float angleY) {
    const float ca = std::cos(angle), sa = std::sin(angle);
    const float cb = std::cos(angleX), sb = std::sin(angleX);
    const float cc = std::cos(angleY), sc = std::sin(angleY);
    const cv::Mat rx = (cv::Mat_<float>(3, 3) << 1, 0, 0, 0, cb, -sb, 0, sb, cb);
    const cv::Mat ry = (cv::Mat_<float>(3, 3) << cc, 0, sc, 0, 1, 0, -sc, 0, cc);
    const cv::Mat rz = (cv::Mat_<float>(3, 3) << ca, -sa, 0, sa, ca, 0, 0, 0, 1);
    return cv::Mat((rz * ry) * rx);
}

cv::Point2f undistortPoint(float x, float y, float focal, float cx, float cy, float k1, float k2) {
    if (!(focal > 0.0f))
        return cv::Point2f(x, y);
    const float u = (x - cx) / focal, v = (y - cy) / focal;
    float r2 = u * u + v * v;
    float d = 1.0f;
    // The divisor depends on the undistorted radius, which is unknown, so each round re-estimates
    // it. With k1 = 0.1, k2 = 0, u = 0.5 and v = 0, d goes from 1.025 to 1.0238 and settles,
    // giving u / d of about 0.488.
    for (int i = 0; i < 4; ++i) {
        d = 1.0f + k1 * r2 + k2 * r2 * r2;
        r2 = (u / d) * (u / d) + (v / d) * (v / d);
    }
    d = 1.0f + k1 * r2 + k2 * r2 * r2;
    return cv::Point2f(cx + focal * u / d, cy + focal * v / d);
}

}  // namespace Detail

cv::Mat convertToHomography(float angle, float scale, float tx, float ty, float angleX, float angleY) {
    cv::Mat h = Detail::convertToRotationMatrix(angle, angleX, angleY) * scale;
    h.at<float>(0, 2) = tx;
    h.at<float>(1, 2) = ty;
    h.at<float>(2, 2) = 1.0f;
    return h;
}

cv::Mat convertToOpenGLModelViewMatrix(float angle, float scale, float tx, float ty, float angleX, float angleY,
                                       const cv::Mat& cameraMatrix, float depth, float focal, float cx, float cy,
                                       float k1, float k2) {
    CV_Assert(cameraMatrix.rows == 3 && cameraMatrix.cols == 3 && cameraMatrix.type() == CV_32F &&
              cameraMatrix.isContinuous());
    const cv::Point2f p = Detail::undistortPoint(tx, ty, focal, cx, cy, k1, k2);
    cv::Mat m = cv::Mat::eye(4, 4, CV_32F);
    Detail::convertToRotationMatrix(angle, angleX, angleY).copyTo(m(cv::Rect(0, 0, 3, 3)));
    const float* k = cameraMatrix.ptr<float>(0);
    // Larger means nearer: depth 10 at scale 2 puts the target at 5. The scale must not be zero.
    const float d = depth / scale;
    m.at<float>(0, 3) = (p.x - k[2]) / k[0] * d;
    m.at<float>(1, 3) = (p.y - k[5]) / k[4] * d;
    m.at<float>(2, 3) = d;
    // Changes from a camera with y down and z forward to OpenGL's y up and z backward. Entries
    // where rows and columns 1 and 2 cross flip twice and keep their sign; the translation flips
    // once, so the depth ends as −d.
    for (int i = 1; i <= 2; ++i) {
        m.row(i) *= -1.0f;
        m.col(i) *= -1.0f;
    }
    return m;
}

cv::Mat convertToCATransform3D(float angle, float scale, float tx, float ty, float angleX, float angleY,
                               float viewWidth, float viewHeight, float pixelScale, float focal, float cx, float cy,
                               float k1, float k2) {
    const cv::Point2f p = Detail::undistortPoint(tx, ty, focal, cx, cy, k1, k2);
    const cv::Mat h = convertToHomography(angle, scale, p.x, p.y, angleX, angleY);
    cv::Mat m = cv::Mat::eye(4, 4, CV_32F);
    const float k = pixelScale, side = std::max(viewHeight, viewWidth);
    m.at<float>(0, 0) = h.at<float>(0, 0) * k;
    m.at<float>(0, 1) = h.at<float>(0, 1) * k;
    m.at<float>(1, 0) = h.at<float>(1, 0) * k;
    m.at<float>(1, 1) = h.at<float>(1, 1) * k;
    // Position 75 in a view 100 wide is 25 from the centre, or 12.5 at pixelScale 0.5.
    m.at<float>(0, 3) = (h.at<float>(0, 2) - viewWidth / 2.0f) * k;
    m.at<float>(1, 3) = (h.at<float>(1, 2) - viewHeight / 2.0f) * k;
    // Perspective terms; row and column 2 stay identity, so z passes through unchanged.
    m.at<float>(3, 0) = h.at<float>(2, 0) / side;
    m.at<float>(3, 1) = h.at<float>(2, 1) / side;
    return m;
}

}  // namespace OE::PlaneTracking
