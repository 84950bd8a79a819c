/*
 * Projects points to pixels and pixels to rays, for a plain pinhole camera and for one placed in
 * the world. The transformed model gets its camera-space ray from the base class, which reads the
 * ray table if there is one, and then rotates it. Its two rotations must stay inverses of each
 * other: the Euler setter and SetTransformation each write one and derive the other, so code that
 * assigns one directly has to update both.
 */
#include "src/PellinCV/Depth/ORVCameraModel.h"

#include "src/PellinCV/Depth/ORVGeometryUtils.h"
#include "src/PellinCV/Depth/internal/ClosedFormInverse.h"

#include <opencv2/core.hpp>

#include <cmath>

namespace ORV_STEREO {
namespace {

bool sameIntrinsics(const ORVCameraModel& a, float cx, float cy, float f, int w, int h) {
    // Exact comparison: the smallest change in a value counts as new intrinsics, and a NaN never
    // matches.
    return a.cx == cx && a.cy == cy && a.focalLength == f && a.width == w && a.height == h;
}

}  // namespace

void ORVCameraModel::Initialize(float newCx, float newCy, float newFocal, int newWidth, int newHeight, bool build) {
    // The build flag is not compared, so asking for a table with unchanged intrinsics does not add
    // one.
    if (sameIntrinsics(*this, newCx, newCy, newFocal, newWidth, newHeight)) {
        return;
    }
    cx = newCx;
    cy = newCy;
    focalLength = newFocal;
    width = newWidth;
    height = newHeight;
    imageRect = cv::Rect(0, 0, width, height);
    buildRayTable = build;
    // A table of other intrinsics would answer for the wrong camera.
    rayTable.release();
    if (!build) {
        return;
    }
    rayTable.create(height, width, CV_32FC3);
    for (int i = 0; i < height; ++i) {
        auto* row = rayTable.ptr<cv::Vec3f>(i);
        for (int j = 0; j < width; ++j) {
            // With focal length 500 and cx 320, column 420 gets x = 100 / 500 = 0.2.
            row[j] =
                cv::Vec3f((static_cast<float>(j) - cx) / focalLength, (static_cast<float>(i) - cy) / focalLength, 1.0f);
        }
    }
}

// Without the rejection flag a point behind the camera still yields a mirrored pixel, and z = 0
// yields infinity or NaN.
cv::Vec2f ORVCameraModel::worldToScreenProjection(const cv::Vec3f& p, bool rejectBehindCamera) const {
    if (rejectBehindCamera && p[2] <= 0.0f) {
        return {CameraModel::BEHIND_CAMERA, CameraModel::BEHIND_CAMERA};
    }
    return {p[0] / p[2] * focalLength + cx, p[1] / p[2] * focalLength + cy};
}

cv::Vec3f ORVCameraModel::imgToWorldProjection(const cv::Vec2f& pixel) const {
    if (rayTable.data != nullptr && rayTable.total() != 0) {
        const float jf = std::nearbyint(pixel[0]);
        const float i_f = std::nearbyint(pixel[1]);
        // Compare as floats: a huge or NaN position must not reach an int cast.
        if (jf >= static_cast<float>(imageRect.x) && jf < static_cast<float>(imageRect.x + imageRect.width) &&
            i_f >= static_cast<float>(imageRect.y) && i_f < static_cast<float>(imageRect.y + imageRect.height) &&
            static_cast<int>(i_f) < rayTable.rows && static_cast<int>(jf) < rayTable.cols) {
            return rayTable.at<cv::Vec3f>(static_cast<int>(i_f), static_cast<int>(jf));
        }
        // Real rays have z = 1, so z = 0 marks a pixel outside the image.
        return {-1.0f, 0.0f, 0.0f};
    }
    // Without a table the position is neither rounded nor limited to the image: at focal length
    // 500 and cx 320, x = 420.4 gives 0.2008 where the table gives 0.2.
    const float inv = 1.0f / focalLength;
    return {(pixel[0] - cx) * inv, (pixel[1] - cy) * inv, 1.0f};
}

// Copies depth into three channels and multiplies by the ray (x, y, 1), so z stays the depth
// itself. Depth must be single-channel float, because multiply expects both inputs to have the
// same type.
void ORVCameraModel::depthImgToXYZ(const cv::Mat& depth, cv::Mat& xyz) const {
    const cv::Mat planes[] = {depth, depth, depth};
    cv::merge(planes, 3, xyz);
    cv::multiply(xyz, rayTable, xyz, 1.0);
}

void ORVCameraModel::depthImgToXYZ(const cv::UMat& depth, cv::UMat& xyz) const {
    const int pairs[] = {0, 0, 0, 1, 0, 2};
    std::vector<cv::UMat> src{depth};
    std::vector<cv::UMat> dst{xyz};
    // mixChannels does not allocate its output: the caller must pass xyz already sized like depth,
    // with three float channels. The vector's element shares xyz's buffer, so the writes reach it.
    cv::mixChannels(src, dst, pairs, 3);
    cv::multiply(xyz, rayTable, xyz, 1.0);
}

void ORVCameraModel::xyzToDistance(const cv::Mat& xyz, cv::Mat& distance) const {
    CV_Assert(xyz.type() == CV_32FC3);
    distance.create(xyz.rows, xyz.cols, CV_32F);
    for (int i = 0; i < xyz.rows; ++i) {
        const auto* in = xyz.ptr<cv::Vec3f>(i);
        auto* out = distance.ptr<float>(i);
        for (int j = 0; j < xyz.cols; ++j) {
            // Straight-line range from the camera centre, not z: the point (3, 4, 12) gives 13.
            out[j] = std::sqrt(in[j][0] * in[j][0] + in[j][1] * in[j][1] + in[j][2] * in[j][2]);
        }
    }
}

// Replaces the rotation instead of adding to it. With az at 90 degrees and the others 0, the world
// y axis becomes the camera x axis.
void ORVTransformedCameraModel::SetRotationMatrixEuler(float ax, float ay, float az) {
    const float sa = std::sin(ax), ca = std::cos(ax);
    const float sb = std::sin(ay), cb = std::cos(ay);
    const float sc = std::sin(az), cc = std::cos(az);
    worldToCameraRotation = cv::Matx33f(cc * cb, sc * cb, -sb,                                    //
                                        cc * sb * sa - sc * ca, sc * sb * sa + cc * ca, cb * sa,  //
                                        cc * sb * ca + sc * sa, sc * sb * ca - cc * sa, cb * ca);
    cameraToWorldRotation = closedFormInverse(worldToCameraRotation);
}

cv::Vec2f ORVTransformedCameraModel::worldToScreenProjection(const cv::Vec3f& p, bool rejectBehindCamera) const {
    // The translation is the camera centre in world axes, so it is subtracted before rotating.
    // These methods are not virtual: a call through a base reference ignores the placement.
    const cv::Vec3f c = worldToCameraRotation * (p - translation);
    if (rejectBehindCamera && c[2] <= 0.0f) {
        return {CameraModel::BEHIND_CAMERA, CameraModel::BEHIND_CAMERA};
    }
    return {cx + focalLength * (c[0] / c[2]), cy + focalLength * (c[1] / c[2])};
}

cv::Vec3f ORVTransformedCameraModel::imgToWorldProjection(const cv::Vec2f& pixel) const {
    return cameraToWorldRotation * ORVCameraModel::imgToWorldProjection(pixel);
}

cv::Vec3f ORVTransformedCameraModel::imgToWorldProjection(const cv::Vec2f& pixel, float depth) const {
    // The ray has z = 1, so depth is measured along the optical axis, not along the ray.
    return (cameraToWorldRotation * ORVCameraModel::imgToWorldProjection(pixel)) * depth;
}

void ORVTransformedCameraModel::cameraXYZToWorldXYZ(cv::Mat& xyz) const { cameraXYZToWorldXYZ(xyz, xyz); }

void ORVTransformedCameraModel::cameraXYZToWorldXYZ(const cv::Mat& src, cv::Mat& dst) const {
    // Only the rotation is applied; the points stay relative to the camera centre.
    cv::transform(src, dst, cv::Mat(cameraToWorldRotation));
}

// The ray through the principal point is the viewing direction, and center lies one unit along it.
// Up is -y because image rows grow downwards.
void ORVTransformedCameraModel::GetCameraView(cv::Vec3f& eye, cv::Vec3f& center, cv::Vec3f& up) const {
    eye = translation;
    const cv::Vec3f f = cameraToWorldRotation * ORVCameraModel::imgToWorldProjection(cv::Vec2f(cx, cy));
    center = eye + f * (1.0f / static_cast<float>(cv::norm(f)));
    up = cameraToWorldRotation * cv::Vec3f(0.0f, -1.0f, 0.0f);
}

// The camera looks along its negative z axis here. An unrotated camera at the origin gets the rows
// (1, 0, 0), (0, -1, 0) and (0, 0, -1).
cv::Matx44f ORVTransformedCameraModel::GetCameraViewMtx() const {
    cv::Vec3f eye, center, up;
    GetCameraView(eye, center, up);
    const cv::Vec3f f = cv::normalize(center - eye);
    const cv::Vec3f s = cv::normalize(f.cross(up));
    const cv::Vec3f u = s.cross(f);
    return cv::Matx44f(s[0], s[1], s[2], -s.dot(eye),    //
                       u[0], u[1], u[2], -u.dot(eye),    //
                       -f[0], -f[1], -f[2], f.dot(eye),  //
                       0.0f, 0.0f, 0.0f, 1.0f);
}

// Multiplying on the right applies m in the camera's own axes: a shift of (0, 0, 1) moves it along
// its viewing direction, however it is turned.
void ORVTransformedCameraModel::AddTransformation(const cv::Matx44f& m) { SetTransformation(GetTransformation() * m); }

void ORVTransformedCameraModel::AddTransformation(const cv::Matx33f& r, const cv::Vec3f& v) {
    cv::Matx44f m;
    ConvertRTToHomogeneous(r, v, m);
    AddTransformation(m);
}

void ORVTransformedCameraModel::SetTransformation(const cv::Matx44f& m) {
    ConvertHomogeneousToRT(m, cameraToWorldRotation, translation);
    worldToCameraRotation = closedFormInverse(cameraToWorldRotation);
}

cv::Matx44f ORVTransformedCameraModel::GetTransformation() const {
    cv::Matx44f m;
    ConvertRTToHomogeneous(cameraToWorldRotation, translation, m);
    return m;
}

void ORVTransformedCameraModel::GetThinCopy(ORVTransformedCameraModel& target) const {
    if (!sameIntrinsics(target, cx, cy, focalLength, width, height)) {
        target.cx = cx;
        target.cy = cy;
        target.focalLength = focalLength;
        target.width = width;
        target.height = height;
        target.imageRect = cv::Rect(0, 0, width, height);
        target.buildRayTable = false;
    }
    target.SetTransformation(GetTransformation());
    if (&target != this) {
        // An empty table is handed over too, so the target cannot keep one made for other
        // intrinsics.
        target.rayTable = rayTable;
    }
}

}  // namespace ORV_STEREO
