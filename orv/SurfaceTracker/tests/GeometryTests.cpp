/*
 * Checks the geometry helpers against values worked by hand and, for the general inverses, against
 * OpenCV. The helpers take row-major arrays or point structs and write through output pointers, so
 * a result depends on nothing but its arguments. Degenerate input has its own contract here:
 * parallel lines give a non-finite coordinate, and singular matrices give zeros. The pose test
 * joins the rotation, its inverse and the camera matrices into one consistent frame.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include <opencv2/core.hpp>

#include "orv/SurfaceTracker/Geometry.h"

using namespace orv;

namespace {

// Two points and the line a·x + b·y + c = 0 through them. Coefficients are compared directly, not
// up to scale, so the cases also fix the scaling: a is 1 for a vertical line, otherwise b is 1.
// Points (0, 1) and (1, 3) have slope 2, giving −2x + y − 1 = 0.
struct LineCase {
    sPos p, q;
    sLineEq expected;
};

TEST(SurfaceGeometry, LinesThroughTwoPointsAndTheirIntersection) {
    const LineCase cases[] = {
        {{2, 1, 1}, {2, 5, 1}, {1, 0, -2}},
        {{1, 3, 1}, {4, 3, 1}, {0, 1, -3}},
        {{0, 1, 1}, {1, 3, 1}, {-2, 1, -1}},
    };
    for (const LineCase& c : cases) {
        sLineEq L;
        FindLineEqFrom2Points(&c.p, &c.q, &L);
        EXPECT_FLOAT_EQ(L.a, c.expected.a);
        EXPECT_FLOAT_EQ(L.b, c.expected.b);
        EXPECT_FLOAT_EQ(L.c, c.expected.c);
    }
    // Both argument orders are tried so that the vertical line, whose b is 0, stands in each
    // position; dividing by the b of one fixed argument would fail in one of them.
    sLineEq vertical{1, 0, -2}, horizontal{0, 1, -3};
    for (int order = 0; order < 2; ++order) {
        sPos out{0, 0, 0};
        if (order == 0)
            FindIntersectionPointFrom2Lines(&vertical, &horizontal, &out);
        else
            FindIntersectionPointFrom2Lines(&horizontal, &vertical, &out);
        EXPECT_FLOAT_EQ(out.x, 2.0f);
        EXPECT_FLOAT_EQ(out.y, 3.0f);
        EXPECT_EQ(out.valid, 1);
    }
    // These are y = x and y = x + 1, which do not meet. The caller learns this from a non-finite
    // x, so the coordinate must be tested before use.
    sLineEq parallelA{-1, 1, 0}, parallelB{-1, 1, -1};
    sPos none;
    FindIntersectionPointFrom2Lines(&parallelA, &parallelB, &none);
    EXPECT_FALSE(std::isfinite(none.x));
}

TEST(SurfaceGeometry, SmallInversesMatchOpenCV) {
    const float A[9] = {4, 1, 2, 0.5f, 3, -1, 2, 0, 5};
    float B[9];
    InvMat3x3(A, B);
    cv::Mat reference;
    cv::invert(cv::Mat(3, 3, CV_32F, const_cast<float*>(A)), reference);
    for (int i = 0; i < 9; ++i)
        EXPECT_NEAR(B[i], reference.at<float>(i / 3, i % 3), 1e-5f);

    // A camera matrix with a general (not orthonormal) block.
    const float P[16] = {2, 0.5f, 0, 3, 0, 1, 0.25f, -1, 0.1f, 0, 1.5f, 7, 0, 0, 0, 1};
    float Q[16];
    InvCameraMatrix(P, Q);
    cv::Mat P4(4, 4, CV_32F, const_cast<float*>(P)), Q4;
    cv::invert(P4, Q4);
    for (int i = 0; i < 16; ++i)
        EXPECT_NEAR(Q[i], Q4.at<float>(i / 4, i % 4), 1e-5f) << i;

    // Rotation and centre: the inverse is [Rᵀ | c].
    float R[9];
    CreateRotationMatrixEuler(0.3f, -0.2f, 1.1f, R);
    float c[3] = {1, -2, 3};
    float cam[16], camInv[16];
    // The argument c is the camera's centre, not a translation: the last column holds −R·c, which
    // is why the inverse gives c back unchanged.
    CalcCameraMatrixFromRT(R, c, cam);
    InvCameraMatrix(cam, camInv);
    for (int r = 0; r < 3; ++r) {
        for (int k = 0; k < 3; ++k)
            EXPECT_NEAR(camInv[4 * r + k], R[3 * k + r], 1e-5f);
        EXPECT_NEAR(camInv[4 * r + 3], c[r], 1e-5f);
    }
}

TEST(SurfaceGeometry, GeneralInverseAndSolveGiveZerosForSingularInput) {
    double A[16] = {4, 1, 0, 2, 1, 3, 1, 0, 0, 1, 5, 1, 2, 0, 1, 6};
    double B[16];
    InvMat(A, 4, B);
    cv::Mat reference;
    cv::invert(cv::Mat(4, 4, CV_64F, A), reference);
    for (int i = 0; i < 16; ++i)
        EXPECT_NEAR(B[i], reference.at<double>(i / 4, i % 4), 1e-12);

    double singular[9] = {1, 2, 3, 2, 4, 6, 1, 1, 1};
    // The output starts at 7 so that zeros can come only from InvMat writing them; row two of the
    // input is twice row one, so no inverse exists.
    double out[9] = {7, 7, 7, 7, 7, 7, 7, 7, 7};
    InvMat(singular, 3, out);
    for (double v : out)
        EXPECT_EQ(v, 0.0);

    float singularF[4] = {1, 2, 2, 4};
    float rhs[2] = {1, 1};
    float x[2] = {5, 5};
    CvInvAndMul(singularF, rhs, 2, x);
    EXPECT_EQ(x[0], 0.0f);
    EXPECT_EQ(x[1], 0.0f);

    float spd[4] = {4, 1, 1, 3};
    float spdInv[4];
    InvSpdMat(spd, 2, spdInv);
    // The determinant is 4·3 − 1·1 = 11, so the inverse is [3, −1; −1, 4] / 11.
    EXPECT_NEAR(spdInv[0], 3.0f / 11.0f, 1e-6f);
    EXPECT_NEAR(spdInv[1], -1.0f / 11.0f, 1e-6f);
}

TEST(SurfaceGeometry, ProductsMayWriteIntoAnOperand) {
    const float A0[9] = {1, 2, 3, 4, 5, 6, 7, 8, 10};
    const float B0[9] = {0, 1, 0, -1, 0, 2, 3, 1, 1};
    float A[9], B[9], separate[9];
    std::copy(A0, A0 + 9, A);
    std::copy(B0, B0 + 9, B);
    MyMulMat3X3(A, B, separate);
    MyMulMat3X3(A, B, A);
    for (int i = 0; i < 9; ++i)
        EXPECT_EQ(A[i], separate[i]);
    // The previous product overwrote A, so it is restored before the output is aliased to the
    // second operand.
    std::copy(A0, A0 + 9, A);
    MyMulMat3X3(A, B, B);
    for (int i = 0; i < 9; ++i)
        EXPECT_EQ(B[i], separate[i]);
}

TEST(SurfaceGeometry, DistancesAreasAndStatistics) {
    const sPos a{0, 0, 1}, b{3, 4, 1}, c{0, 4, 1};
    EXPECT_FLOAT_EQ(EucDistSq(&a, &b), 25.0f);
    EXPECT_FLOAT_EQ(EucDist(&a, &b), 5.0f);
    EXPECT_FLOAT_EQ(TriangleArea(&a, &b, &c), 6.0f);
    EXPECT_FLOAT_EQ(TriangleArea(&a, &c, &b), 6.0f);
    const sPos3D p{1, 2, 3, 1}, q{1, 2, 5, 1};
    EXPECT_FLOAT_EQ(EucDist3D(&p, &q), 2.0f);
    sRotAngles r1{0.1f, 0.2f, 0.3f}, r2{0.1f, 0.2f, 0.7f};
    EXPECT_NEAR(EucDistAngles(&r1, &r2), 0.4f, 1e-6f);
    EXPECT_EQ(SumSqVec(nullptr, 0), 0.0);
    double v[3] = {1, 2, 2};
    EXPECT_EQ(SumSqVec(v, 3), 9.0);
    float fa[2] = {1, 1}, fb[2] = {2, 3};
    EXPECT_EQ(EucDistSqVec(fa, fb, 0), 0.0f);
    EXPECT_EQ(EucDistSqVec(fa, fb, 2), 5.0f);

    const float xs[4] = {1, 2, 3, 4};
    float mean = 0, sd = 0;
    naive_variance(xs, 4, &mean, &sd);
    EXPECT_FLOAT_EQ(mean, 2.5f);
    // The deviation is the sample one, dividing by n − 1: the squares 2.25 + 0.25 + 0.25 + 2.25
    // sum to 5, over 3.
    EXPECT_NEAR(sd, std::sqrt(5.0f / 3.0f), 1e-6f);
    // The vector's overload reads its first n values, and never past its end.
    std::vector<float> held = {1, 2, 3, 4, 100};
    // Asking for 9 of 5 values is cut to 5, and the mean becomes 110 / 5 = 22.
    for (int n : {4, 9}) {
        naive_variance(held, n, &mean, &sd);
        EXPECT_FLOAT_EQ(mean, n == 4 ? 2.5f : 22.0f) << n;
    }
    const float four[4] = {9, 1, 5, 3};
    EXPECT_FLOAT_EQ(MedianFloat(four, 4), 4.0f);
}

TEST(SurfaceGeometry, CumulativeHistogramsOfImageAndRectangle) {
    uint8_t img[12];
    std::fill(img, img + 12, 7);
    float hist[256] = {};
    CreateUcharImgHistogram(img, 4, 3, hist);
    EXPECT_EQ(hist[6], 0.0f);
    EXPECT_EQ(hist[7], 1.0f);
    EXPECT_EQ(hist[255], 1.0f);

    // A 2×2 rectangle holding 10, 10, 20, 30.
    img[5] = 10;
    img[6] = 10;
    img[9] = 20;
    img[10] = 30;
    // Column 1, row 1 and a size of 2×2 in a 4-wide image cover indices 5, 6, 9 and 10. The 7s
    // outside must not count, so bin 9 stays 0, and bin 25 holds three of four pixels, 0.75.
    Rect1 roi{1, 1, 2, 2};
    float roiHist[256];
    std::fill(roiHist, roiHist + 256, 9.0f);
    CreateUcharImgHistogramRoi(img, 4, 3, roi, roiHist);
    EXPECT_EQ(roiHist[9], 0.0f);
    EXPECT_EQ(roiHist[10], 0.5f);
    EXPECT_EQ(roiHist[25], 0.75f);
    EXPECT_EQ(roiHist[30], 1.0f);
}

TEST(SurfaceGeometry, SlamMatricesOfAPose) {
    const float pose[6] = {0.1f, -0.3f, 0.7f, 1.0f, 2.0f, -3.0f};
    baframeData1 frame;
    BuildSlamMatricesEuler(pose, &frame);
    float product[9];
    MyMulMat3X3(frame.rot, frame.rotInv, product);
    for (int i = 0; i < 9; ++i)
        EXPECT_NEAR(product[i], i % 4 == 0 ? 1.0f : 0.0f, 1e-6f);
    // The camera centre maps to the origin.
    const float* P = frame.camMat;
    // Each row of the 3×4 part is applied to the homogeneous centre (1, 2, −3, 1), the last three
    // numbers of the pose.
    for (int r = 0; r < 3; ++r)
        EXPECT_NEAR(P[4 * r] * 1.0f + P[4 * r + 1] * 2.0f + P[4 * r + 2] * -3.0f + P[4 * r + 3], 0.0f, 1e-5f);
    EXPECT_NEAR(frame.camMatInv[3], 1.0f, 1e-5f);
    EXPECT_NEAR(frame.camMatInv[11], -3.0f, 1e-5f);
}

}  // namespace
