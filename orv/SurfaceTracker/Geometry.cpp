/*
 * Supplies stateless arithmetic on points, small matrices, lines and samples; results go only to
 * the return value or the caller's output. The matrix routines build on each other: one strided
 * 3×3 inverse serves both plain and camera matrices, and the float Euler builder serves the other
 * two overloads. BuildSlamMatricesEuler runs the whole chain from pose to inverse camera matrix.
 * Point validity flags are not consulted, so callers must filter empty slots themselves.
 */
#include "orv/SurfaceTracker/Geometry.h"

#include <algorithm>
#include <cmath>

namespace orv {

void SetPos(float x, float y, sPos* p) {
    p->x = x;
    p->y = y;
    p->valid = 1;
}

void SetPos3D(float x, float y, float z, sPos3D* p) {
    p->x = x;
    p->y = y;
    p->z = z;
    p->valid = 1;
}

void ResetPos3D(sPos3D* p) { *p = sPos3D{0.0f, 0.0f, 0.0f, 0}; }

float EucDistSq(const sPos* a, const sPos* b) {
    const float dx = a->x - b->x;
    const float dy = a->y - b->y;
    return dx * dx + dy * dy;
}

float EucDist(const sPos* a, const sPos* b) { return std::sqrt(EucDistSq(a, b)); }

float EucDist3D(const sPos3D* a, const sPos3D* b) {
    const float dx = a->x - b->x;
    const float dy = a->y - b->y;
    const float dz = a->z - b->z;
    return std::sqrt(dx * dx + dy * dy + dz * dz);
}

float EucDist3D(const float* a, const float* b) {
    const float dx = a[0] - b[0];
    const float dy = a[1] - b[1];
    const float dz = a[2] - b[2];
    return std::sqrt(dx * dx + dy * dy + dz * dz);
}

// The angles are subtracted as they stand, without wrapping at a full turn: 3.1 and −3.1 radians
// about one axis are 6.2 apart.
float EucDistAngles(const sEulerData* a, const sEulerData* b) {
    const float dx = a->angleX - b->angleX;
    const float dy = a->angleY - b->angleY;
    const float dz = a->angleZ - b->angleZ;
    return std::sqrt(dx * dx + dy * dy + dz * dz);
}

float EucDistAngles(sRotAngles* a, sRotAngles* b) {
    const float dx = a->angleX - b->angleX;
    const float dy = a->angleY - b->angleY;
    const float dz = a->angleZ - b->angleZ;
    return std::sqrt(dx * dx + dy * dy + dz * dz);
}

double EucDistSqVec(double* a, double* b, int n) {
    double sum = 0.0;
    for (int i = 0; i < n; ++i)
        sum += (a[i] - b[i]) * (a[i] - b[i]);
    return sum;
}

float EucDistSqVec(float* a, float* b, int n) {
    float sum = 0.0f;
    for (int i = 0; i < n; ++i)
        sum += (a[i] - b[i]) * (a[i] - b[i]);
    return sum;
}

double SumSqVec(double* v, int n) {
    double sum = 0.0;
    for (int i = 0; i < n; ++i)
        sum += v[i] * v[i];
    return sum;
}

void ConvertFloatToDouble(float* src, double* dst, int n) {
    for (int i = 0; i < n; ++i)
        dst[i] = src[i];
}

// Half the cross-product sum, whose sign depends on the vertex order. For (0, 0), (4, 0), (0, 3)
// it is 0.5 · 4 · 3 = 6, and points on one line give 0.
float TriangleArea(const sPos* a, const sPos* b, const sPos* c) {
    return std::fabs(0.5f * (a->x * (b->y - c->y) + b->x * (c->y - a->y) + c->x * (a->y - b->y)));
}

void MyMulMat3X1(float* M, float* v, float* out) {
    // The vector is copied first, so out may be v itself.
    const float x = v[0], y = v[1], z = v[2];
    out[0] = M[0] * x + M[1] * y + M[2] * z;
    out[1] = M[3] * x + M[4] * y + M[5] * z;
    out[2] = M[6] * x + M[7] * y + M[8] * z;
}

void MyMulMat3X1(double* M, double* v, double* out) {
    const double x = v[0], y = v[1], z = v[2];
    out[0] = M[0] * x + M[1] * y + M[2] * z;
    out[1] = M[3] * x + M[4] * y + M[5] * z;
    out[2] = M[6] * x + M[7] * y + M[8] * z;
}

void MyMulMat3X1(float* M, sPos3D* v, sPos3D* out) {
    const float x = v->x, y = v->y, z = v->z;
    out->x = M[0] * x + M[1] * y + M[2] * z;
    out->y = M[3] * x + M[4] * y + M[5] * z;
    out->z = M[6] * x + M[7] * y + M[8] * z;
}

void MyMulMat3X3(float* A, float* B, float* C) {
    const float c0 = A[0] * B[0] + A[1] * B[3] + A[2] * B[6];
    const float c1 = A[0] * B[1] + A[1] * B[4] + A[2] * B[7];
    const float c2 = A[0] * B[2] + A[1] * B[5] + A[2] * B[8];
    const float c3 = A[3] * B[0] + A[4] * B[3] + A[5] * B[6];
    const float c4 = A[3] * B[1] + A[4] * B[4] + A[5] * B[7];
    const float c5 = A[3] * B[2] + A[4] * B[5] + A[5] * B[8];
    const float c6 = A[6] * B[0] + A[7] * B[3] + A[8] * B[6];
    const float c7 = A[6] * B[1] + A[7] * B[4] + A[8] * B[7];
    const float c8 = A[6] * B[2] + A[7] * B[5] + A[8] * B[8];
    // C is written only after all nine sums are done, because CreateRotationMatrixEuler passes the
    // same array as A and C.
    C[0] = c0;
    C[1] = c1;
    C[2] = c2;
    C[3] = c3;
    C[4] = c4;
    C[5] = c5;
    C[6] = c6;
    C[7] = c7;
    C[8] = c8;
}

// Writes B while still reading A. In place, the second assignment would destroy A[1] before B[3]
// picks it up.
template <class T>
static void transpose3x3(const T* A, T* B) {
    B[0] = A[0];
    B[1] = A[3];
    B[2] = A[6];
    B[3] = A[1];
    B[4] = A[4];
    B[5] = A[7];
    B[6] = A[2];
    B[7] = A[5];
    B[8] = A[8];
}

void TransposeMat3x3(const float* A, float* B) { transpose3x3(A, B); }
void TransposeMat3x3(const double* A, double* B) { transpose3x3(A, B); }

// Inverts the 3×3 block of M whose rows start at offsets 0, s and 2s.
template <class T>
static void invert3x3(const T* M, int s, T* out, int os) {
    // All nine inputs are read before any output is written, so out may be M. The separate strides
    // let the same code work on the 3×3 corner of a 4×4 matrix.
    const T a00 = M[0], a01 = M[1], a02 = M[2];
    const T a10 = M[s], a11 = M[s + 1], a12 = M[s + 2];
    const T a20 = M[2 * s], a21 = M[2 * s + 1], a22 = M[2 * s + 2];
    const T det = a00 * (a11 * a22 - a12 * a21) - a01 * (a10 * a22 - a12 * a20) + a02 * (a10 * a21 - a11 * a20);
    const T r = T(1) / det;
    // The cofactors are laid out already transposed, as the inverse needs. For a diagonal of 2, 4,
    // 5 the determinant is 40 and this entry is 20/40 = 0.5.
    out[0] = (a11 * a22 - a12 * a21) * r;
    out[1] = (a02 * a21 - a01 * a22) * r;
    out[2] = (a01 * a12 - a02 * a11) * r;
    out[os] = (a12 * a20 - a10 * a22) * r;
    out[os + 1] = (a00 * a22 - a02 * a20) * r;
    out[os + 2] = (a02 * a10 - a00 * a12) * r;
    out[2 * os] = (a10 * a21 - a11 * a20) * r;
    out[2 * os + 1] = (a01 * a20 - a00 * a21) * r;
    out[2 * os + 2] = (a00 * a11 - a01 * a10) * r;
}

void InvMat3x3(const float* A, float* B) { invert3x3(A, 3, B, 3); }
void InvMat3x3(const double* A, double* B) { invert3x3(A, 3, B, 3); }

void CalcCameraMatrixFromRT(float* R, float* c, float* P) {
    for (int r = 0; r < 3; ++r) {
        P[4 * r] = R[3 * r];
        P[4 * r + 1] = R[3 * r + 1];
        P[4 * r + 2] = R[3 * r + 2];
        // Chosen so that the camera position maps to the origin: with R the identity and c = (1,
        // 2, 3), the last column is −1, −2, −3.
        P[4 * r + 3] = -(R[3 * r] * c[0] + R[3 * r + 1] * c[1] + R[3 * r + 2] * c[2]);
    }
    P[12] = 0.0f;
    P[13] = 0.0f;
    P[14] = 0.0f;
    P[15] = 1.0f;
}

// Undoes y = A·x + t as x = A⁻¹·(y − t), so the new translation needs the inverted block first.
template <class T>
static void invertCameraMatrix(const T* P, T* Q) {
    invert3x3(P, 4, Q, 4);
    // The inverse above leaves the fourth column alone, so these values are still intact even when
    // Q is P.
    const T t0 = P[3], t1 = P[7], t2 = P[11];
    for (int r = 0; r < 3; ++r)
        Q[4 * r + 3] = -(Q[4 * r] * t0 + Q[4 * r + 1] * t1 + Q[4 * r + 2] * t2);
    Q[12] = T(0);
    Q[13] = T(0);
    Q[14] = T(0);
    Q[15] = T(1);
}

void InvCameraMatrix(const float* P, float* Q) { invertCameraMatrix(P, Q); }
void InvCameraMatrix(const double* P, double* Q) { invertCameraMatrix(P, Q); }

// Builds the product of the three axis rotations and transposes it, which for a rotation is its
// inverse. Angles are in radians. With a = b = 0 and c = π/2, R takes (1, 0, 0) to (0, −1, 0).
void CreateRotationMatrixEuler(float a, float b, float c, float* R) {
    const float sa = std::sin(a), ca = std::cos(a);
    const float sb = std::sin(b), cb = std::cos(b);
    const float sc = std::sin(c), cc = std::cos(c);
    float rz[9] = {cc, -sc, 0.0f, sc, cc, 0.0f, 0.0f, 0.0f, 1.0f};
    float ry[9] = {cb, 0.0f, sb, 0.0f, 1.0f, 0.0f, -sb, 0.0f, cb};
    float rx[9] = {1.0f, 0.0f, 0.0f, 0.0f, ca, -sa, 0.0f, sa, ca};
    float product[9];
    MyMulMat3X3(rz, ry, product);
    MyMulMat3X3(product, rx, product);
    // (Rz(c)·Ry(b)·Rx(a))ᵀ = Rx(−a)·Ry(−b)·Rz(−c).
    TransposeMat3x3(product, R);
}

void CreateRotationMatrixEuler(float a, float b, float c, sTrns* R) {
    float m[9];
    CreateRotationMatrixEuler(a, b, c, m);
    *R = sTrns{m[0], m[1], m[2], m[3], m[4], m[5], m[6], m[7], m[8]};
}

// The values are computed in single precision and only widened, so the result is no more exact
// than the float version.
void CreateRotationMatrixEuler(float a, float b, float c, double* R) {
    float m[9];
    CreateRotationMatrixEuler(a, b, c, m);
    ConvertFloatToDouble(m, R, 9);
}

// The pose holds three angles, then the camera position. Negating the angles makes rot equal
// Rx(a)·Ry(b)·Rz(c). Each step uses the one before it: rot and camPos must be set before camMat,
// and camMat before its inverse.
void BuildSlamMatricesEuler(const float* pose, baframeData1* frame) {
    CreateRotationMatrixEuler(-pose[0], -pose[1], -pose[2], frame->rot);
    InvMat3x3(frame->rot, frame->rotInv);
    frame->camPos[0] = pose[3];
    frame->camPos[1] = pose[4];
    frame->camPos[2] = pose[5];
    CalcCameraMatrixFromRT(frame->rot, frame->camPos, frame->camMat);
    InvCameraMatrix(frame->camMat, frame->camMatInv);
    for (int i = 0; i < 6; ++i)
        frame->pose[i] = pose[i];
}

void FindLineEqFrom2Points(const sPos* p, const sPos* q, sLineEq* L) {
    // Vertical lines are handled first because the slope would divide by zero. Two identical
    // points also end here and give the vertical line through them.
    if (p->x == q->x) {
        *L = sLineEq{1.0f, 0.0f, -p->x};
    } else if (p->y == q->y) {
        *L = sLineEq{0.0f, 1.0f, -p->y};
    } else {
        // For (0, 1) and (2, 5) the slope is 2 and the line is −2x + y − 1 = 0.
        const float m = (p->y - q->y) / (p->x - q->x);
        *L = sLineEq{-m, 1.0f, -(p->y - p->x * m)};
    }
}

void FindIntersectionPointFrom2Lines(sLineEq* L1, sLineEq* L2, sPos* out) {
    // A NaN b counts as non-zero, so the comparison is written as "not equal".
    const bool firstPivots = !(L1->b == 0.0f);
    // The line P is the one y is solved from, so it needs a non-zero b. For x − 3 = 0 and −2x + y
    // − 1 = 0 the second becomes P, giving r = 0, x = 3 and y = 7.
    const sLineEq& P = firstPivots ? *L1 : *L2;
    const sLineEq& O = firstPivots ? *L2 : *L1;
    const float r = O.b / P.b;
    const float x = (P.c * r - O.c) / (O.a - r * P.a);
    const float y = (-P.c - x * P.a) / P.b;
    out->x = x;
    out->y = y;
    out->valid = 1;
}

// Keeps just the sum and the sum of squares. For 1, 2, 3 these are 6 and 14, so the mean is 2 and
// the deviation is √((14 − 12) / 2) = 1.
void naive_variance(const float* x, int n, float* mean, float* sd) {
    float s = 0.0f;
    float ss = 0.0f;
    for (int i = 0; i < n; ++i) {
        s += x[i];
        ss += x[i] * x[i];
    }
    const float count = static_cast<float>(n);
    *mean = s / count;
    *sd = std::sqrt((ss - s * s / count) / (count - 1.0f));
}

void naive_variance(std::vector<float>& x, int n, float* mean, float* sd) {
    naive_variance(x.data(), std::min(n, static_cast<int>(x.size())), mean, sd);
}

float MedianFloat(const float* x, int n) {
    // With fewer than four samples the first is returned as it is, so x must hold at least one
    // value even when n is 0.
    if (n < 4)
        return x[0];
    float lo = x[0], hi = x[0], sum = x[0];
    for (int i = 1; i < 4; ++i) {
        lo = x[i] < lo ? x[i] : lo;
        hi = x[i] > hi ? x[i] : hi;
        sum += x[i];
    }
    // Removing the smallest and largest from the sum leaves the middle two without sorting: 7, 1,
    // 5, 3 gives (16 − 1 − 7) / 2 = 4.
    return (sum - lo - hi) * 0.5f;
}

// Turns counts into running fractions in place: 2, 0, 6 out of 8 become 0.25, 0.25, 1. A count of
// zero gives NaN in all 256 entries.
static void accumulateHistogram(float* hist, float count) {
    float running = 0.0f;
    for (int i = 0; i < 256; ++i) {
        running += hist[i];
        hist[i] = running / count;
    }
}

// Float counters step exactly by one only up to 16777216, which bounds the pixels a single bin can
// count.
void CreateUcharImgHistogram(const uint8_t* img, int width, int height, float* hist) {
    const int n = width * height;
    for (int i = 0; i < n; ++i)
        hist[img[i]] += 1.0f;
    accumulateHistogram(hist, static_cast<float>(n));
}

// Clears hist itself, unlike the whole-image version. The rectangle is not clipped, so it must lie
// inside the image, and an empty one leaves NaNs.
void CreateUcharImgHistogramRoi(const uint8_t* img, int stride, int /*height*/, Rect1& roi, float* hist) {
    for (int i = 0; i < 256; ++i)
        hist[i] = 0.0f;
    for (int r = roi.y; r < roi.y + roi.height; ++r)
        for (int c = roi.x; c < roi.x + roi.width; ++c)
            hist[img[r * stride + c]] += 1.0f;
    accumulateHistogram(hist, static_cast<float>(roi.width * roi.height));
}

void MyAssert() {}

}  // namespace orv
