#pragma once
// Pinhole cameras of the stereo rig: one focal length for both axes, an image
// size and an optional per-pixel ray table; the transformed model adds the
// rigid placement world = R * camera + t. Plain values: copies share the ray
// table's pixels.

#include <opencv2/core/mat.hpp>
#include <opencv2/core/matx.hpp>

namespace ORV_STEREO {

namespace CameraModel {
// What a projection of a point not in front of the camera returns.
constexpr float BEHIND_CAMERA = -10000000.0f;
}  // namespace CameraModel

struct ORVCameraModel {
    float cx = 0.0f;
    float cy = 0.0f;
    float focalLength = 0.0f;
    int width = 0;
    int height = 0;
    cv::Rect imageRect;
    cv::Mat rayTable;  // CV_32FC3, (j - cx) / f, (i - cy) / f, 1
    bool buildRayTable = false;

    // Unchanged intrinsics return at once. New intrinsics drop a table built
    // for the old ones; the flag builds a new one.
    void Initialize(float cx, float cy, float focalLength, int width, int height, bool buildRayTable);

    cv::Vec2f worldToScreenProjection(const cv::Vec3f& p, bool rejectBehindCamera) const;
    // The camera ray (z = 1) of a pixel; with a table, the entry of the
    // nearest pixel (ties to even), or (-1, 0, 0) outside the image.
    cv::Vec3f imgToWorldProjection(const cv::Vec2f& pixel) const;
    // Depth (z) to points: needs the ray table of the depth's size.
    void depthImgToXYZ(const cv::Mat& depth, cv::Mat& xyz) const;
    void depthImgToXYZ(const cv::UMat& depth, cv::UMat& xyz) const;
    void xyzToDistance(const cv::Mat& xyz, cv::Mat& distance) const;
};

struct ORVTransformedCameraModel : ORVCameraModel {
    cv::Matx33f worldToCameraRotation = cv::Matx33f::eye();
    cv::Matx33f cameraToWorldRotation = cv::Matx33f::eye();
    cv::Vec3f translation{0.0f, 0.0f, 0.0f};

    // worldToCamera = Rx(-ax) Ry(-ay) Rz(-az); the translation stays.
    void SetRotationMatrixEuler(float ax, float ay, float az);

    cv::Vec2f worldToScreenProjection(const cv::Vec3f& p, bool rejectBehindCamera) const;
    // World-axes direction of a pixel's ray, and its offset from the camera
    // centre at `depth` (the translation is not added).
    cv::Vec3f imgToWorldProjection(const cv::Vec2f& pixel) const;
    cv::Vec3f imgToWorldProjection(const cv::Vec2f& pixel, float depth) const;
    void cameraXYZToWorldXYZ(cv::Mat& xyz) const;
    void cameraXYZToWorldXYZ(const cv::Mat& src, cv::Mat& dst) const;

    // The look-at view of GetCameraView (right, down-up, backward rows).
    cv::Matx44f GetCameraViewMtx() const;
    void GetCameraView(cv::Vec3f& eye, cv::Vec3f& center, cv::Vec3f& up) const;

    // T <- T * m.
    void AddTransformation(const cv::Matx44f& m);
    void AddTransformation(const cv::Matx33f& r, const cv::Vec3f& v);
    void SetTransformation(const cv::Matx44f& m);
    cv::Matx44f GetTransformation() const;
    // Intrinsics (without the flag) and placement into `target`, sharing the
    // ray table.
    void GetThinCopy(ORVTransformedCameraModel& target) const;
};

}  // namespace ORV_STEREO
