#pragma once
// Small geometry, matrix, polygon and file helpers shared by the stereo
// modules. Stateless: the polygon clipper keeps no lists between calls.

#include <opencv2/core/mat.hpp>
#include <opencv2/core/matx.hpp>

#include <cstdint>
#include <string>
#include <vector>

namespace ORV_STEREO {

struct ORVTransformedCameraModel;

// out = W * A + (1 - W) * B over CV_32FC1 images of A's size (-215 otherwise).
void lincomb(const cv::Mat& a, const cv::Mat& b, const cv::Mat& w, cv::Mat& out);
// One element per pixel: the sum of its channels, of depth `dtype` (< 0 keeps
// the source's).
void SumChannels(const cv::Mat& src, cv::Mat& dst, int dtype);
// A deep copy of the whole parent of `src`, cut back to src's rectangle, so
// the copy reports the same ROI offset and whole size.
void MatCloneWithROI(const cv::Mat& src, cv::Mat& dst);

void ConvertRTToHomogeneous(const cv::Matx33f& r, const cv::Vec3f& t, cv::Matx44f& m);
void ConvertHomogeneousToRT(const cv::Matx44f& m, cv::Matx33f& r, cv::Vec3f& t);
// Every 3-float element p becomes T * (p, 1) (4 channels) or R * p. The source
// must be CV_32F with 3 channels (-215 otherwise).
void ApplyTrans(const cv::Mat& src, const cv::Matx44f& m, cv::Mat& dst);
void ApplyTrans(const cv::Mat& src, const cv::Matx33f& r, cv::Mat& dst);
// The angles of R = Rz(az) * Ry(ay) * Rx(ax).
void transMatToAngs(const cv::Matx44f& m, float& ax, float& ay, float& az);

// (int)(x + 0.5f), truncating: -1.7 gives -1.
cv::Point vec2fToPoint(const cv::Vec2f& v);
float pgnArea(const std::vector<cv::Vec2f>& polygon);
// Area of the polygon clipped to the rectangle's pixel centres (x .. x + w - 1).
float pgnScreenIntersectionAreaSutherland(const std::vector<cv::Vec2f>& polygon, cv::Rect rect);
// Square pixels of camera 1's image covered by camera 2's frame at `depth`.
float cameraFrameOverlap(const ORVTransformedCameraModel& camera1, const ORVTransformedCameraModel& camera2,
                         float depth);

// Case-insensitive only for an all-lower or all-upper ending of `text`.
bool hasEnding(const std::string& text, const std::string& ending);
bool isDirectory(const std::string& path);
bool isFile(const std::string& path);
// First and last indices of non-zero elements; false (first = size, last = -1)
// when there is none.
bool findFirstLastValid(const std::vector<std::uint8_t>& mask, int& first, int& last);

}  // namespace ORV_STEREO
