/*
 * Converts depth maps pixel by pixel, with mapPixels running a small function over the input and
 * collecting the results in a new matrix. Packing splits a value into four base-255 digits, one
 * per byte, and unpacking adds them up again with matching weights.
 */
#include "Src/Common/Depth/DepthPacking.h"

#include <algorithm>
#include <cmath>

namespace BV {

namespace {

// The powers of 1/255, first to fourth, which are the weights of the four digits.
constexpr float INV_255 = 0.003921569f;
constexpr float INV_255_2 = 1.53787e-5f;
constexpr float INV_255_3 = 6.030863e-8f;
constexpr float INV_255_4 = 2.3650443e-10f;
// Kept below 1 because the fractional part of 1 is 0, so a full value would pack as zero.
constexpr float MAX_PACKED = 0.9999f;

float fract(float x) { return x - std::floor(x); }

unsigned char toByte(float e) {
    const long rounded = std::lrintf(e * 255.0f);
    return static_cast<unsigned char>(std::clamp(rounded, 0L, 255L));
}

template <class Out, class In, class F>
cv::Mat_<Out> mapPixels(const cv::Mat_<In>& in, F&& f) {
    cv::Mat_<Out> out(in.rows, in.cols);
    for (int y = 0; y < in.rows; ++y) {
        const In* src = in[y];
        Out* dst = out[y];
        for (int x = 0; x < in.cols; ++x)
            dst[x] = f(src[x]);
    }
    return out;
}

}  // namespace

cv::Mat_<float> depthToInverseDepth(const cv::Mat_<float>& depth, float nearDistance, float farDistance) {
    const float g = nearDistance / (nearDistance - farDistance);
    // With near 1 and far 10, g is -1/9, and a depth of 2 gives -1/9 * (2 - 10) / 2 = 0.444.
    return mapPixels<float>(depth,
                            [g, farDistance](float z) { return std::clamp(g * (z - farDistance) / z, 0.0f, 1.0f); });
}

cv::Mat_<float> inverseDepthToDepth(const cv::Mat_<float>& inverseDepth, float nearDistance, float farDistance) {
    const float g = nearDistance / (nearDistance - farDistance);
    return mapPixels<float>(inverseDepth, [g, farDistance](float v) { return (farDistance * g) / (g - v); });
}

cv::Mat_<cv::Vec4b> packDepthmap(const cv::Mat_<float>& values) {
    return mapPixels<cv::Vec4b>(values, [](float value) {
        // NaN packs as 0 rather than as whatever the byte casts make of it.
        const float d = value > 0.0f ? std::min(value, MAX_PACKED) : 0.0f;
        float e0 = fract(d);
        float e1 = fract(255.0f * d);
        float e2 = fract(65025.0f * d);
        const float e3 = fract(16581375.0f * d);
        // Each fraction still contains what the next byte will hold, so that share is taken off to
        // avoid counting it twice. For 0.5 all four fractions are 0.5: the first three become 127
        // and the last, with nothing to take off, rounds from 127.5 to 128.
        e0 -= e1 * INV_255;
        e1 -= e2 * INV_255;
        e2 -= e3 * INV_255;
        return cv::Vec4b(toByte(e0), toByte(e1), toByte(e2), toByte(e3));
    });
}

cv::Mat_<float> unpackDepthmap(const cv::Mat_<cv::Vec4b>& packed, bool swap) {
    const float w0 = swap ? INV_255_3 : INV_255;
    const float w2 = swap ? INV_255 : INV_255_3;
    return mapPixels<float>(packed, [w0, w2](const cv::Vec4b& b) {
        float value = b[0] * w0;
        value += b[1] * INV_255_2;
        value += b[2] * w2;
        value += b[3] * INV_255_4;
        // Four bytes of 255 add up to about 1.0039, hence the cap.
        return std::min(value, 1.0f);
    });
}

}  // namespace BV
