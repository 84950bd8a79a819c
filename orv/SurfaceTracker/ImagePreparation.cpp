/*
 * Crops, halves, subsamples and turns grey images, and converts attitude angles for the tracker.
 * No state is kept: the image functions read the caller's source and fill a destination the caller
 * has sized. Cropping takes two steps, since calcCropingParams gives the excess that
 * CropInputImageFromEnd then removes.
 */
#include "orv/SurfaceTracker/ImagePreparation.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "orv/SurfaceTracker/Geometry.h"
#include "orv/SurfaceTracker/PointTransforms.h"

namespace orv {

bool calcCropingParams(int w, int h, int* cropW, int* cropH) {
    *cropW = w % 8;
    *cropH = h % 8;
    return *cropW > 0 || *cropH > 0;
}

void CropInputImageFromEnd(uint8_t* src, int w, int h, int cropW, int cropH, int srcStride, uint8_t* dst) {
    // The excess comes off the right and bottom, and stride padding goes too: with w = 1283 and
    // cropW = 3 each output row is 1280 bytes, packed.
    const int outW = w - cropW;
    const int outH = h - cropH;
    for (int r = 0; r < outH; ++r)
        std::memcpy(dst + static_cast<size_t>(r) * outW, src + static_cast<size_t>(r) * srcStride,
                    static_cast<size_t>(outW));
}

void ShrinkImg(const uint8_t* src, uint8_t* dst, int w, int h) {
    if (w < 2 || h < 2)
        return;
    const int outW = w / 2;
    const int outH = h / 2;
    for (int i = 0; i < outH; ++i) {
        const uint8_t* top = src + static_cast<size_t>(2 * i) * w;
        const uint8_t* bottom = top + w;
        uint8_t* out = dst + static_cast<size_t>(i) * outW;
        for (int j = 0; j < outW; ++j) {
            // Four bytes add up to at most 1020, and the shift rounds down: 255, 255, 255, 254
            // gives 1019 >> 2 = 254.
            const int sum = top[2 * j] + top[2 * j + 1] + bottom[2 * j] + bottom[2 * j + 1];
            out[j] = static_cast<uint8_t>(sum >> 2);
        }
    }
}

void ShrinkImgForRTDP(uint8_t* src, int w, int h, uint8_t* dst) { ShrinkImg(src, dst, w, h); }

void _KLTComputeSubSampling(float* img, int w, int h, int ss, float* out) {
    const int outW = w / ss;
    const int outH = h / ss;
    const int o = ss / 2;
    for (int r = 0; r < outH; ++r)
        for (int c = 0; c < outW; ++c)
            out[r * outW + c] = img[(r * ss + o) * w + c * ss + o];
}

// Rounding can push a quotient just past ±1, where acos returns NaN.
static double clampUnit(double v) { return std::clamp(v, -1.0, 1.0); }

void ConvertEulerForRTDP(float a, float b, float c, float* out0, float* out1, float* out2) {
    const double da = a, db = b, dc = c;
    const double beta = std::asin(std::sin(da) * std::cos(db));
    const double cb = std::cos(beta);
    double gamma;
    double delta;
    // The quotients in this branch divide by cb, so beta beyond about 78° (cosine 0.2) takes the
    // other one.
    if (std::fabs(cb) > static_cast<double>(0.2f)) {
        const double alpha0 = std::acos(clampUnit(std::cos(da) * std::cos(db) / cb));
        // acos gives only the size of the angle; the sign kept is the one that brings sin(gamma) ·
        // cb closer to sin(db). For a = 0, b = 0.3 the positive angle fits, so gamma is 0.3 and
        // out0 is −0.3.
        gamma = std::fabs(std::sin(-alpha0) * cb - std::sin(db)) < std::fabs(std::sin(alpha0) * cb - std::sin(db))
                    ? -alpha0
                    : alpha0;
        const double r = (std::cos(da) * std::cos(dc) - std::sin(-da) * std::sin(db) * std::sin(-dc)) / cb;
        const double delta0 = std::acos(clampUnit(r));
        const double A = std::sin(-beta) * std::sin(gamma) * std::cos(delta0);
        const double B = std::cos(gamma) * std::sin(delta0);
        const double K = std::cos(db) * std::sin(-dc);
        // Flipping delta0 changes the sign of B alone, so the smaller of the two residuals settles
        // the sign.
        delta = std::fabs(A + B + K) < std::fabs(A - B + K) ? -delta0 : delta0;
    } else {
        const double E = std::sin(-da) * std::sin(-dc) - std::sin(db) * std::cos(da) * std::cos(dc);
        const double K = -std::cos(db) * std::sin(-dc);
        const double p1 = std::asin((K + E) / (std::sin(-beta) - 1.0));
        const double p2 = std::asin((K - E) / (std::sin(-beta) + 1.0));
        // p1 and p2 act as gamma + delta and gamma − delta, hence the half sum and half
        // difference.
        gamma = (p1 + p2) / 2.0;
        delta = (p1 - p2) / 2.0;
    }
    *out0 = static_cast<float>(-gamma);
    *out1 = static_cast<float>(beta);
    *out2 = static_cast<float>(-delta);
}

bool CalcWallAngle(float angleX, float angleY) {
    float R[9];
    CreateRotationMatrixEuler(-angleX, -angleY, 0.0f, R);
    const sPos centre{0.0f, 0.0f, 1};
    sPos mapped;
    RotAndNormCoords(&centre, R, &mapped, 1);
    constexpr double LIMIT = 2.74;
    return std::fabs(static_cast<double>(mapped.y)) > LIMIT || std::fabs(static_cast<double>(mapped.x)) > LIMIT;
}

void RotateImgForRTDP(uint8_t* src, int w, int h, uint8_t* dst) {
    if (w <= 0 || h <= 0)
        return;
    // Source pixel (r, c) goes to row c, column h − 1 − r of an image h wide: with w = 4, h = 3
    // the first pixel lands at index 2, the top right corner.
    for (int r = 0; r < h; ++r)
        for (int c = 0; c < w; ++c)
            dst[c * h + (h - 1 - r)] = src[r * w + c];
}

void RotateShrinkImgForRTDP(uint8_t* src, int w, int h, uint8_t* dst) {
    if (w <= 0 || h < 2)
        return;
    const int h2 = h / 2;
    const int w2 = w / 2;
    for (int i = 0; i < h2; ++i)
        for (int j = 0; j < w2; ++j)
            dst[j * h2 + (h2 - 1 - i)] = src[2 * i * w + 2 * j];
}

void HandleImageSimulation(const uint8_t* yuv, int w, int h, int outW, int outH, int rotate, uint8_t* dst) {
    const cv::Mat source(h + h / 2, w, CV_8UC1, const_cast<uint8_t*>(yuv));
    cv::Mat grey;
    cv::cvtColor(source, grey, cv::COLOR_YUV2GRAY_420);
    // Transposing and then mirroring left to right makes a clockwise quarter turn. It comes before
    // the resize, so outW and outH are the size of the turned image.
    if (rotate != 0) {
        cv::Mat turned;
        cv::transpose(grey, turned);
        cv::flip(turned, grey, 1);
    }
    cv::Mat resized;
    cv::resize(grey, resized, cv::Size(outW, outH), 0.0, 0.0, cv::INTER_LINEAR);
    std::memcpy(dst, resized.data, static_cast<size_t>(outW) * outH);
}

}  // namespace orv
