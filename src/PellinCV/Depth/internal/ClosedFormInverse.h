#pragma once
// The 3 x 3 inverse the stereo geometry uses throughout: adjugate over
// determinant, and the zero matrix when the determinant is exactly 0.

#include <opencv2/core/matx.hpp>

namespace ORV_STEREO {

// Adjugate over determinant; the zero matrix for an exactly singular one.
inline cv::Matx33f closedFormInverse(const cv::Matx33f& m) {
    const float c00 = m(1, 1) * m(2, 2) - m(1, 2) * m(2, 1);
    const float c01 = m(1, 2) * m(2, 0) - m(1, 0) * m(2, 2);
    const float c02 = m(1, 0) * m(2, 1) - m(1, 1) * m(2, 0);
    const float det = m(0, 0) * c00 + m(0, 1) * c01 + m(0, 2) * c02;
    if (det == 0.0f) {
        return cv::Matx33f::zeros();
    }
    const float s = 1.0f / det;
    return cv::Matx33f(
        c00 * s, (m(0, 2) * m(2, 1) - m(0, 1) * m(2, 2)) * s, (m(0, 1) * m(1, 2) - m(0, 2) * m(1, 1)) * s, c01 * s,
        (m(0, 0) * m(2, 2) - m(0, 2) * m(2, 0)) * s, (m(0, 2) * m(1, 0) - m(0, 0) * m(1, 2)) * s, c02 * s,
        (m(0, 1) * m(2, 0) - m(0, 0) * m(2, 1)) * s, (m(0, 0) * m(1, 1) - m(0, 1) * m(1, 0)) * s);
}

}  // namespace ORV_STEREO
