#pragma once
// The surface tracker's small geometry records and the numeric routines every
// other step shares. Matrices are dense and row-major (3×3: nine values, 4×4
// camera matrices: sixteen). Nothing here validates its arguments: degenerate
// input gives infinities, NaNs or zeros as stated per routine.

#include <cstdint>
#include <vector>

namespace orv {

// A 2D point or feature position; `valid` is 1 for a set slot, 0 for an empty one.
struct sPos {
    float x;
    float y;
    int32_t valid;
};

struct sPos3D {
    float x;
    float y;
    float z;
    int32_t valid;
};

// A 3×3 plane-to-plane transform, row-major. Projective use divides by
// m6·x + m7·y + m8; affine use reads m0…m5 only.
struct sTrns {
    float m0, m1, m2, m3, m4, m5, m6, m7, m8;
};

struct sRotAngles {
    float angleX;
    float angleY;
    float angleZ;
};

// The camera model of an image bundle.
struct sEulerData {
    float angleX;
    float angleY;
    float angleZ;
    float focalLen;
    float rotXY[9];
    float rotXYInv[9];
    float rotZ[9];
    float rotZInv[9];
    float floorPlane[3];
    float cameraHeight;
};

// The line a·x + b·y + c = 0.
struct sLineEq {
    float a;
    float b;
    float c;
};

struct Rect1 {
    int32_t x;
    int32_t y;
    int32_t width;
    int32_t height;
};

enum eUnits : int32_t { eRads = 0, ePxls = 1 };

// The pose frame of the six-degree-of-freedom solver.
struct baframeData1 {
    float pose[6];
    float rot[9];
    float rotInv[9];
    float camPos[3];
    float camMat[16];
    float camMatInv[16];
};

// Points and vectors.
void SetPos(float x, float y, sPos* p);
void SetPos3D(float x, float y, float z, sPos3D* p);
void ResetPos3D(sPos3D* p);
float EucDistSq(const sPos* a, const sPos* b);
float EucDist(const sPos* a, const sPos* b);
float EucDist3D(const sPos3D* a, const sPos3D* b);
float EucDist3D(const float* a, const float* b);
float EucDistAngles(const sEulerData* a, const sEulerData* b);
float EucDistAngles(sRotAngles* a, sRotAngles* b);
double EucDistSqVec(double* a, double* b, int n);
float EucDistSqVec(float* a, float* b, int n);
double SumSqVec(double* v, int n);
void ConvertFloatToDouble(float* src, double* dst, int n);
// Always non-negative, whatever the vertex order.
float TriangleArea(const sPos* a, const sPos* b, const sPos* c);

// Matrices.
void MyMulMat3X1(float* M, float* v, float* out);
void MyMulMat3X1(double* M, double* v, double* out);
// out.valid is left untouched.
void MyMulMat3X1(float* M, sPos3D* v, sPos3D* out);
// C may be A or B.
void MyMulMat3X3(float* A, float* B, float* C);
// B must not be A.
void TransposeMat3x3(const float* A, float* B);
void TransposeMat3x3(const double* A, double* B);
// Cofactors over the determinant: a singular A gives infinities or NaNs.
void InvMat3x3(const float* A, float* B);
void InvMat3x3(const double* A, double* B);
// P = [R | −R·c; 0 0 0 1].
void CalcCameraMatrixFromRT(float* R, float* c, float* P);
// Reads the top three rows [A | t] of P and writes [A⁻¹ | −A⁻¹·t; 0 0 0 1].
void InvCameraMatrix(const float* P, float* Q);
void InvCameraMatrix(const double* P, double* Q);
// n×n inverse by LU. A singular A gives the all-zero B: the solvers rely on
// that (a zero inverse gives a zero step, which they reject).
void InvMat(double* A, int n, double* B);
void InvMat(float* A, int n, float* B);
// The same by Cholesky, for symmetric positive-definite A.
void InvSpdMat(float* A, int n, float* B);
void InvSpdMat(double* A, int n, double* B);
// Solves A·x = b by LU; a singular A leaves x all zero.
void CvInvAndMul(float* A, float* b, int n, float* x);

// Rotation by the Euler convention of the tracker: Rx(−a)·Ry(−b)·Rz(−c).
void CreateRotationMatrixEuler(float a, float b, float c, sTrns* R);
void CreateRotationMatrixEuler(float a, float b, float c, float* R);
void CreateRotationMatrixEuler(float a, float b, float c, double* R);
// Fills rot, rotInv, camPos, camMat, camMatInv and pose from a six-value pose.
void BuildSlamMatricesEuler(const float* pose, baframeData1* frame);

// Lines, statistics, histograms.
void FindLineEqFrom2Points(const sPos* p, const sPos* q, sLineEq* L);
// Parallel lines, or two lines with b = 0, give non-finite coordinates.
void FindIntersectionPointFrom2Lines(sLineEq* L1, sLineEq* L2, sPos* out);
// One-pass mean and sample standard deviation; n ≥ 2.
void naive_variance(const float* x, int n, float* mean, float* sd);
// The same over the vector's first n values (no more than it holds).
void naive_variance(std::vector<float>& x, int n, float* mean, float* sd);
// Looks at x[0..3] only: for n ≥ 4 the mean of the two middle values of those four.
float MedianFloat(const float* x, int n);
// Normalised cumulative histogram; hist must be zeroed by the caller.
void CreateUcharImgHistogram(const uint8_t* img, int width, int height, float* hist);
void CreateUcharImgHistogramRoi(const uint8_t* img, int stride, int height, Rect1& roi, float* hist);
void MyAssert();

}  // namespace orv
