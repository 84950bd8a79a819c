#pragma once
// Conversions between a planar target's homography and its six pose
// parameters (angle, scale, tx, ty, angleX, angleY; rotation
// Rz(angle)·Ry(angleY)·Rx(angleX)), and from the parameters to an OpenGL
// model-view matrix and a matrix centred on a view. Stateless.

#include <opencv2/core.hpp>

namespace OE::PlaneTracking {

// A zero scale gives zero tilts; the tilt's sine is held to [−1, 1].
void convertToTransformParameters(const cv::Mat& h, float& angle, float& scale, float& tx, float& ty, float& angleX,
                                  float& angleY);
cv::Mat convertToHomography(float angle, float scale, float tx, float ty, float angleX, float angleY);
cv::Mat convertToOpenGLModelViewMatrix(float angle, float scale, float tx, float ty, float angleX, float angleY,
                                       const cv::Mat& cameraMatrix, float depth, float focal, float cx, float cy,
                                       float k1, float k2);
cv::Mat convertToCATransform3D(float angle, float scale, float tx, float ty, float angleX, float angleY,
                               float viewWidth, float viewHeight, float pixelScale, float focal, float cx, float cy,
                               float k1, float k2);

}  // namespace OE::PlaneTracking
