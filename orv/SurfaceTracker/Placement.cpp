/*
 * Supplies the arithmetic behind model placement: resets of a model's user offsets, a one-value
 * Kalman filter and 4×4 matrix operations. Matrices are column-major, so row r of column c sits at
 * m[4 * c + r]. Inversion is built from the determinant and 3×3 minors, and rotation from the
 * general product. Only the model and the filter keep state between calls.
 */
#include "orv/SurfaceTracker/Placement.h"
#include "orv/SurfaceTracker/internal/MatrixProduct.h"

#include <cmath>
#include <cstring>

namespace orv {

void Model3D::ResetUserTranslate() { userTranslate[0] = userTranslate[1] = userTranslate[2] = 0.0f; }
// Restores components 0 and 1 alone; the user translation and rotation have their own resets.
void Model3D::RstToInitPosition() {
    position[0] = initialPosition[0];
    position[1] = initialPosition[1];
}
void Model3D::RstRotation() { userRotate[0] = userRotate[1] = userRotate[2] = 0.0f; }

// Each call first grows the error by processNoise, then weighs the sample against it. With value
// 0, estimatedError 1, processNoise 0 and sensorNoise 1, a sample of 10 gives gain 0.5, value 5
// and error 0.5; a second 10 gives gain 1/3 and value about 6.67.
double Kalman::getFilteredValue(double z) {
    const double p = estimatedError + processNoise;
    gain = p / (sensorNoise + p);
    value = value + (z - value) * gain;
    estimatedError = (1.0 - gain) * p;
    return value;
}

namespace {

// Returns the unsigned minor; callers apply the alternating sign. Skipping row 0 and column 0
// fills a from m[5], m[6], m[7], m[9] and so on.
float minor3(const float* m, int skipRow, int skipCol) {
    float a[9];
    int k = 0;
    for (int c = 0; c < 4; ++c) {
        if (c == skipCol)
            continue;
        for (int r = 0; r < 4; ++r) {
            if (r == skipRow)
                continue;
            a[k++] = m[4 * c + r];
        }
    }
    // a is column-major 3×3.
    return a[0] * (a[4] * a[8] - a[7] * a[5]) - a[3] * (a[1] * a[8] - a[7] * a[2]) + a[6] * (a[1] * a[5] - a[4] * a[2]);
}

}  // namespace

// Expands along row 0, whose elements are m[0], m[4], m[8] and m[12].
float Determinant44(const float* m) {
    float det = 0.0f;
    for (int c = 0; c < 4; ++c) {
        const float sign = (c % 2 == 0) ? 1.0f : -1.0f;
        det += sign * m[4 * c] * minor3(m, 0, c);
    }
    return det;
}

// The input must be invertible: a zero determinant yields infinities or NaNs, with no error
// reported.
void InvertMatrix44(const float* in, float* out) {
    const float det = Determinant44(in);
    float tmp[16];
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c) {
            const float sign = ((r + c) % 2 == 0) ? 1.0f : -1.0f;
            // inverse(r, c) = cofactor(c, r) / det
            tmp[4 * c + r] = sign * minor3(in, c, r) / det;
        }
    }
    std::memcpy(out, tmp, sizeof tmp);
}

// C = A·B. Collecting the result in tmp lets C be the same array as A or B.
void MultiplyMatrix44(const float* A, const float* B, float* C) {
    float tmp[16];
    for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 4; ++r) {
            float s = 0.0f;
            for (int k = 0; k < 4; ++k)
                s += A[4 * k + r] * B[4 * c + k];
            tmp[4 * c + r] = s;
        }
    std::memcpy(C, tmp, sizeof tmp);
}

// The axis may have any non-zero length, since it is normalised first.
void RotateMatrix44(float* M, float degrees, float x, float y, float z) {
    const float len = std::sqrt(x * x + y * y + z * z);
    x /= len;
    y /= len;
    z /= len;
    const double a = static_cast<double>(degrees) * 3.141592653589793 / 180.0;
    const float c = static_cast<float>(std::cos(a)), s = static_cast<float>(std::sin(a));
    const float t = 1.0f - c;
    const float R[16] = {x * x * t + c,
                         x * y * t + z * s,
                         x * z * t - y * s,
                         0,
                         x * y * t - z * s,
                         y * y * t + c,
                         y * z * t + x * s,
                         0,
                         x * z * t + y * s,
                         y * z * t - x * s,
                         z * z * t + c,
                         0,
                         0,
                         0,
                         0,
                         1};
    float out[16];
    // R multiplies from the right, so the turn is about M's own axes: 90 degrees about z makes M's
    // old second column its new first.
    MultiplyMatrix44(M, R, out);
    // The fourth column is M's own.
    std::memcpy(M, out, 12 * sizeof(float));
}

}  // namespace orv
