#pragma once
// Reads element i of a point matrix (one row or one column of 2- or
// 3-channel elements, or N rows of 2 or 3 scalars) as doubles, whatever
// its precision.

#include <opencv2/core.hpp>

namespace OE::Localizer {

inline double pointCoordinate(const cv::Mat& points, int i, int coordinate) {
    const int dims = points.channels() == 1 ? points.cols : points.channels();
    const int index = i * dims + coordinate;
    if (points.depth() == CV_32F)
        return points.ptr<float>()[index];
    return points.ptr<double>()[index];
}

inline cv::Point3d readPoint3(const cv::Mat& points, int i) {
    return {pointCoordinate(points, i, 0), pointCoordinate(points, i, 1), pointCoordinate(points, i, 2)};
}

inline cv::Point2d readPoint2(const cv::Mat& points, int i) {
    return {pointCoordinate(points, i, 0), pointCoordinate(points, i, 1)};
}

}  // namespace OE::Localizer
