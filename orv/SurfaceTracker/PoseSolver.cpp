/*
 * Finds the camera pose that best reprojects 3D points onto their observed image positions. The
 * valid pairs are packed into dense arrays, then an iterative loop linearises the residual, solves
 * a damped 6×6 system for a step and keeps the step if the squared error falls. The residual, the
 * Jacobian and the step share one sign convention and one row order, so a change to one of them
 * must be carried through to the others. At the end the results are scattered back to the caller's
 * original indices.
 */
#include "orv/SurfaceTracker/PoseSolver.h"

#include <algorithm>
#include <cmath>

#include <opencv2/core.hpp>

#include "orv/SurfaceTracker/PointTransforms.h"

namespace orv {

void project3Dto2D(OrvalisContext& ctx, sPos3D* X, sPos* out, float* camMat, float focalLen, eUnits units) {
    const float* P = camMat;
    // camMat is a row-major 3×4 matrix; its third row gives the depth that both coordinates are
    // divided by.
    const float d = P[8] * X->x + P[9] * X->y + P[10] * X->z + P[11];
    const float x = (P[0] * X->x + P[1] * X->y + P[2] * X->z + P[3]) / d;
    const float y = (P[4] * X->x + P[5] * X->y + P[6] * X->z + P[7]) / d;
    // The result is marked valid whatever X->valid holds; the array version does the filtering.
    const sPos normalised{x, y, 1};
    if (units == ePxls)
        TranslateCoordsRadsToPxls(ctx, &normalised, out, focalLen, 1);
    else
        *out = normalised;
}

void project3Dto2DArray(OrvalisContext& ctx, sPos3D* pts3D, sPos* out, int n, float* camMat, float focalLen,
                        eUnits units) {
    for (int i = 0; i < n; ++i) {
        // A skipped point has just its flag cleared, so its x and y keep whatever out held before.
        out[i].valid = 0;
        if (pts3D[i].valid != 0)
            project3Dto2D(ctx, &pts3D[i], &out[i], camMat, focalLen, units);
    }
}

namespace {

using Mat3 = double[9];

// Row-major, applied to column vectors, with positive angles turning y towards z: a quarter turn
// sends (0, 1, 0) to (0, 0, 1).
void rotX(double t, double* R) {
    const double c = std::cos(t), s = std::sin(t);
    const double m[9] = {1, 0, 0, 0, c, -s, 0, s, c};
    std::copy(m, m + 9, R);
}
// Positive angles turn z towards x: a quarter turn sends (0, 0, 1) to (1, 0, 0).
void rotY(double t, double* R) {
    const double c = std::cos(t), s = std::sin(t);
    const double m[9] = {c, 0, s, 0, 1, 0, -s, 0, c};
    std::copy(m, m + 9, R);
}
// Positive angles turn x towards y: a quarter turn sends (1, 0, 0) to (0, 1, 0).
void rotZ(double t, double* R) {
    const double c = std::cos(t), s = std::sin(t);
    const double m[9] = {c, -s, 0, s, c, 0, 0, 0, 1};
    std::copy(m, m + 9, R);
}

void mul(const double* A, const double* B, double* C) {
    // The product is built in a local array so that C may be A or B, which the chained calls below
    // depend on.
    double out[9];
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            out[3 * r + c] = A[3 * r] * B[c] + A[3 * r + 1] * B[3 + c] + A[3 * r + 2] * B[6 + c];
    std::copy(out, out + 9, C);
}

// Writes straight into out, so out must not overlap v.
void apply(const double* M, const double* v, double* out) {
    for (int r = 0; r < 3; ++r)
        out[r] = M[3 * r] * v[0] + M[3 * r + 1] * v[1] + M[3 * r + 2] * v[2];
}

}  // namespace

void Jx_Jy_CamOnly(double X, double Y, double Z, double alpha, double beta, double gamma, double Cx, double Cy,
                   double Cz, double* Jx, double* Jy) {
    Mat3 rx, ry, rz, R, tmp;
    rotX(alpha, rx);
    rotY(beta, ry);
    rotZ(gamma, rz);
    mul(rx, ry, tmp);
    mul(tmp, rz, R);
    const double d[3] = {X - Cx, Y - Cy, Z - Cz};
    double uvw[3];
    apply(R, d, uvw);
    const double w = uvw[2];
    const double x = uvw[0] / w, y = uvw[1] / w;

    // One row per parameter, holding the derivative of the camera-space point uvw. For alpha the
    // rotation generator acts on the left of R, so the derivative follows from uvw directly as (0,
    // −w, v).
    double derivative[6][3];
    derivative[0][0] = 0.0;
    derivative[0][1] = -uvw[2];
    derivative[0][2] = uvw[1];
    {
        // The derivative of Ry is this generator times Ry, and it has to sit between rx and ry
        // because matrix products do not commute. The gamma block does the same with Rz.
        const Mat3 gy = {0, 0, 1, 0, 0, 0, -1, 0, 0};
        Mat3 m;
        mul(rx, gy, m);
        mul(m, ry, m);
        mul(m, rz, m);
        apply(m, d, derivative[1]);
    }
    {
        const Mat3 gz = {0, -1, 0, 1, 0, 0, 0, 0, 0};
        Mat3 m;
        mul(rx, ry, m);
        mul(m, gz, m);
        mul(m, rz, m);
        apply(m, d, derivative[2]);
    }
    // uvw = R·(X − C), so moving C along axis c changes it by minus column c of R.
    for (int c = 0; c < 3; ++c)
        for (int r = 0; r < 3; ++r)
            derivative[3 + c][r] = -R[3 * r + c];
    // Quotient rule on x = u / w, negated because the residual is observed minus projected. With R
    // the identity and the point 2 straight ahead, the Cx entry is −(−1 − 0) / 2 = 0.5.
    for (int i = 0; i < 6; ++i) {
        const double* q = derivative[i];
        Jx[i] = -(q[0] - x * q[2]) / w;
        Jy[i] = -(q[1] - y * q[2]) / w;
    }
}

void CalcJtajJ(double* J, int rows, int cols, double* Jt, double* JtJ) {
    if (rows <= 0) {
        std::fill(JtJ, JtJ + cols * cols, 0.0);
        return;
    }
    // These headers wrap the caller's buffers without copying. The sizes and type already match,
    // so the assignments below write into Jt and JtJ instead of allocating.
    const cv::Mat j(rows, cols, CV_64F, J);
    cv::Mat jt(cols, rows, CV_64F, Jt);
    cv::Mat jtj(cols, cols, CV_64F, JtJ);
    jt = j.t();
    jtj = jt * j;
}

void CalcDp(double* Hinv, double* Jt, double* e, int k, int m, double* dp) {
    if (k <= 0) {
        std::fill(dp, dp + m, 0.0);
        return;
    }
    const cv::Mat hinv(m, m, CV_64F, Hinv);
    const cv::Mat jt(m, 2 * k, CV_64F, Jt);
    const cv::Mat err(2 * k, 1, CV_64F, e);
    cv::Mat step(m, 1, CV_64F, dp);
    step = -(hinv * (jt * err));
}

// Packs the pairs that are valid on both sides and records where each came from: with pairs 0 and
// 2 valid, index is {0, 2} and k is 2. The output arrays need room for as many valid pairs as the
// first n inputs contain.
void BuildDenseFeatureArrays(OrvalisContext& ctx, sPos* pts2D, sPos3D* pts3D, float focalLen, int n, sPos* obs,
                             sPos3D* P, int* index, int* k) {
    int count = 0;
    for (int i = 0; i < n; ++i) {
        if (pts2D[i].valid == 0 || pts3D[i].valid == 0)
            continue;
        TranslateCoordsPxlsToRads(ctx, &pts2D[i], &obs[count], focalLen, 1);
        index[count] = i;
        P[count] = pts3D[i];
        ++count;
    }
    *k = count;
}

void CalcDiffArray(sPos* a, sPos* b, int k, double* e) {
    // The x residuals come first, then the y residuals: for k = 2, e is {dx0, dx1, dy0, dy1}. The
    // Jacobian rows must follow the same order.
    for (int j = 0; j < k; ++j) {
        e[j] = static_cast<double>(a[j].x - b[j].x);
        e[k + j] = static_cast<double>(a[j].y - b[j].y);
    }
}

void AddLambdaToHessian(double* H, int m, double lambda, double* out) {
    // H itself is left undamped, so a rejected step can be retried with another lambda from the
    // same matrix.
    std::copy(H, H + m * m, out);
    for (int i = 0; i < m; ++i)
        out[i * m + i] += lambda;
}

void AppDpToSixDof(float* p, float* out, double* dp) {
    for (int i = 0; i < 6; ++i)
        out[i] = p[i] + static_cast<float>(dp[i]);
}

void Calc6DofLevMar(OrvalisContext& ctx, sPos* pts2D, sPos3D* pts3D, float focalLen, int n, float* pose,
                    baframeData1* frame, sPos* reproj) {
    // The working arrays live on this call's stack, so the solver allocates
    // nothing of its own; pairs past the bound are left out.
    constexpr int MOST = PoseSolverConstants::MAX_CORRESPONDENCES;
    sPos obs[MOST], proj[MOST], candidateProj[MOST];
    sPos3D P[MOST];
    int index[MOST];
    double J[2 * MOST * 6], Jt[2 * MOST * 6], e[2 * MOST], candidateE[2 * MOST];
    // The inputs up to the one that would be the first pair past the bound.
    int inputs = 0;
    // Stops at the index of the pair that would overflow the arrays, so passing inputs as the
    // length below keeps the packed count within MOST.
    for (int usable = 0; inputs < n; ++inputs) {
        if (pts2D[inputs].valid != 0 && pts3D[inputs].valid != 0 && ++usable > MOST)
            break;
    }
    int k = 0;
    BuildDenseFeatureArrays(ctx, pts2D, pts3D, focalLen, inputs, obs, P, index, &k);
    const int rows = 2 * k;
    double JtJ[36], H[36], Hinv[36], dp[6];

    float p[6];
    std::copy(pose, pose + 6, p);
    double lambda = static_cast<double>(1e-7f);
    // A placeholder; recompute starts true, so the first pass replaces it with the cost of the
    // starting pose.
    double best = 1e6;
    bool recompute = true;
    baframeData1 trial;
    for (int it = 0; it < PoseSolverConstants::ITERATIONS; ++it) {
        // After a rejection p has not moved, so e, Jt and JtJ still hold and just lambda differs.
        if (recompute) {
            BuildSlamMatricesEuler(p, &trial);
            project3Dto2DArray(ctx, P, proj, k, trial.camMat, focalLen, eRads);
            CalcDiffArray(obs, proj, k, e);
            // Point j fills row j with its x derivatives and row k + j with its y derivatives.
            for (int j = 0; j < k; ++j)
                Jx_Jy_CamOnly(P[j].x, P[j].y, P[j].z, p[0], p[1], p[2], p[3], p[4], p[5], &J[6 * j], &J[6 * (k + j)]);
            CalcJtajJ(J, rows, 6, Jt, JtJ);
            if (it == 0)
                best = SumSqVec(e, rows);
        }
        AddLambdaToHessian(JtJ, 6, lambda, H);
        InvMat(H, 6, Hinv);
        CalcDp(Hinv, Jt, e, k, 6, dp);
        float c[6];
        AppDpToSixDof(p, c, dp);
        BuildSlamMatricesEuler(c, &trial);
        project3Dto2DArray(ctx, P, candidateProj, k, trial.camMat, focalLen, eRads);
        CalcDiffArray(obs, candidateProj, k, candidateE);
        const double cost = SumSqVec(candidateE, rows);
        // The comparison is strict, and a NaN cost fails it too, so a broken step is rejected and
        // lambda grows.
        if (cost < best) {
            std::copy(c, c + 6, p);
            best = cost;
            lambda /= 10.0;
            recompute = true;
        } else {
            lambda *= 10.0;
            recompute = false;
        }
    }

    // Rebuilt from p because trial holds the last candidate, which may have been rejected.
    BuildSlamMatricesEuler(p, frame);
    for (int i = 0; i < n; ++i)
        reproj[i] = sPos{0.0f, 0.0f, 0};
    for (int j = 0; j < k; ++j)
        project3Dto2D(ctx, &P[j], &reproj[index[j]], frame->camMat, focalLen, ePxls);
}

}  // namespace orv
