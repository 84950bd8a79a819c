/*
 * Warps an image column by column so that the horizon, found from the device's rotation, becomes a
 * level row, or warps a one-channel mask back to the camera's view. The horizon is projected as a
 * line and read off at both side edges. Rows above it are shifted and rows below it stretched or
 * squeezed. Both directions use the same line and level row, so one undoes the other except for
 * resampling and rows pushed out of the image.
 */
#include <algorithm>
#include <cmath>
#include <glm/glm.hpp>
#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/quaternion.hpp>

#include "src/OE/Segmentation/internal/SegmentationSystemImpl.h"

namespace OE::Segmentation {

namespace {

// Clamp that maps NaN to the lower bound.
float clampLow(float value, float low, float high) {
    if (!(value >= low))
        return low;
    return std::min(value, high);
}

unsigned char nearestByte(float value) { return cv::saturate_cast<unsigned char>(value); }

}  // namespace

cv::Mat System::Impl::alignWithHorizon(const cv::Mat& image, bool toCameraView, const DeviceInfo& info) {
    // The result shares its pixels with the input here; otherwise a new matrix is returned.
    if (!info.isValid)
        return image;
    const int rowsI = image.rows, colsI = image.cols;
    const float rows = static_cast<float>(rowsI), cols = static_cast<float>(colsI);
    const float aspect = cols / rows;
    // The vertical half angle, from the horizontal one in degrees: 90 degrees at aspect 2 gives
    // atan(1 / 2), about 26.6 degrees.
    const float halfV = std::atan(std::tan(info.horizontalFieldOfView * 0.017453292f * 0.5f) / aspect);
    const glm::mat4 projection = glm::infinitePerspective(2.0f * halfV, aspect, 1.0f);

    const float* m = info.rotation;
    const glm::mat3 rotation(m[0], m[1], m[2], m[3], m[4], m[5], m[6], m[7], m[8]);
    glm::quat q = glm::quat_cast(rotation);
    // A quarter turn about x, multiplied from the right and so applied before the device's
    // rotation.
    q = q * glm::quat(0.70710677f, 0.70710677f, 0.0f, 0.0f);
    if (info.isFrontCamera) {
        // Mirroring z on both sides keeps the matrix a proper rotation, so it can become a
        // quaternion again.
        const glm::mat3 mirror(1, 0, 0, 0, 1, 0, 0, 0, -1);
        q = glm::quat_cast(mirror * glm::mat3_cast(q) * mirror);
    }
    const float length = glm::length(q);
    q = length > 0.0f ? q / length : glm::quat(1.0f, 0.0f, 0.0f, 0.0f);
    const glm::mat4 M = glm::mat4_cast(glm::conjugate(q));
    const glm::mat4 PV = projection * glm::inverse(M);
    const float tilt = std::acos(M[2][1]);

    const auto toPixel = [&](const glm::vec4& d) {
        const glm::vec4 c = PV * d;
        const float u = (c.x / c.w) * 0.5f + 0.5f, v = (c.y / c.w) * 0.5f + 0.5f;
        return glm::vec2(u * cols, rows - v * rows);
    };
    // Two directions with y = 0, on either side of the view axis. Their w of 0 marks points at
    // infinity, so they project onto the horizon.
    const glm::vec2 p1 = toPixel({-(M[2][0] + M[0][0]), 0.0f, -(M[2][2] + M[0][2]), 0.0f});
    const glm::vec2 p2 = toPixel({M[0][0] - M[2][0], 0.0f, M[0][2] - M[2][2], 0.0f});
    const glm::vec2 u = glm::normalize(p2 - p1);
    const auto edgeRow = [&](float x) {
        float y = (x - p1.x) / u.x * u.y + p1.y;
        if (y > rows)
            y = 0.0f;
        return clampLow(y, 0.0f, rows);
    };
    const float yL = edgeRow(0.0f), yR = edgeRow(cols);

    // The level row J is 0 at tilt 0 and the middle row from tilt c0 upwards; halfway between, 480
    // rows give J = 120.
    const float c0 = static_cast<float>(M_PI / 2.0 - static_cast<double>(halfV));
    const float a = clampLow((tilt - c0) / (0.0f - c0), 0.0f, 1.0f);
    const float J = (0.0f - rows * 0.5f) * a + rows * 0.5f;

    cv::Mat out(image.size(), image.type());
    for (int i = 0; i < rowsI; ++i) {
        const float fi = static_cast<float>(i);
        for (int j = 0; j < colsI; ++j) {
            const float Q = yL + ((static_cast<float>(j) + 0.5f) / cols) * (yR - yL);
            if (toCameraView) {
                // With 480 rows, J = 240 and Q = 300, row 390 reads from 240 + 240 * 90 / 180 =
                // 360, and row 200 from 140.
                const float e = fi > Q ? J + (rows - J) * clampLow((fi - Q) / (rows - Q), 0.0f, 1.0f) : fi - Q + J;
                unsigned char& o = out.at<unsigned char>(i, j);
                // Written as negations so that NaN is refused too; the upper bound leaves room for
                // reading row k + 1.
                if (!(e >= 0.0f) || j >= image.cols || !(e < rows - 1.0f)) {
                    o = 0;
                    continue;
                }
                const int k = static_cast<int>(e);
                const float g = e - std::floor(e);
                o = static_cast<unsigned char>(static_cast<int>(image.at<unsigned char>(k, j) * (1.0f - g) +
                                                                image.at<unsigned char>(k + 1, j) * g));
            } else {
                // The inverse mapping: with the same numbers, row 360 reads from 300 + 180 * 120 /
                // 240 = 390.
                const float y = fi > J ? Q + (rows - Q) * clampLow((fi - J) / (rows - J), 0.0f, 1.0f) : Q + fi - J;
                cv::Vec3b& o = out.at<cv::Vec3b>(i, j);
                if (!(y >= 0.0f) || j >= image.cols || !(y < rows - 1.0f)) {
                    o = cv::Vec3b(255, 255, 255);
                    continue;
                }
                const int k = static_cast<int>(y);
                const float g = y - std::floor(y);
                const cv::Vec3b& s0 = image.at<cv::Vec3b>(k, j);
                const cv::Vec3b& s1 = image.at<cv::Vec3b>(k + 1, j);
                // Each share is rounded by itself before the sum, unlike the mask's blend, which
                // truncates the sum.
                for (int c = 0; c < 3; ++c)
                    o[c] = cv::saturate_cast<unsigned char>(static_cast<int>(nearestByte(s0[c] * (1.0f - g))) +
                                                            static_cast<int>(nearestByte(s1[c] * g)));
            }
        }
    }
    return out;
}

}  // namespace OE::Segmentation
