#pragma once
// Six-degree-of-freedom camera pose from 3D points and their image positions,
// by Levenberg-Marquardt on the reprojection error in normalised coordinates.
// A pose is (α, β, γ, Cx, Cy, Cz): R = Rx(α)·Ry(β)·Rz(γ) and a world point X
// maps to R·(X − C).

#include "orv/SurfaceTracker/Context.h"

namespace orv {

namespace PoseSolverConstants {
inline constexpr int ITERATIONS = 100;
// The most correspondences one solve takes (the tracker's feature count); the
// working arrays are sized by it.
inline constexpr int MAX_CORRESPONDENCES = 100;
}  // namespace PoseSolverConstants

// pts2D in pixels; pose (six values) is read only. Only the first
// MAX_CORRESPONDENCES pairs that are both valid are used. frame receives the
// best pose and its matrices, reproj[n] the reprojections in pixels of the
// pairs used (all zero for the others).
void Calc6DofLevMar(OrvalisContext& ctx, sPos* pts2D, sPos3D* pts3D, float focalLen, int n, float* pose,
                    baframeData1* frame, sPos* reproj);
void project3Dto2DArray(OrvalisContext& ctx, sPos3D* pts3D, sPos* out, int n, float* camMat, float focalLen,
                        eUnits units);
void project3Dto2D(OrvalisContext& ctx, sPos3D* X, sPos* out, float* camMat, float focalLen, eUnits units);
// The residual's derivatives (−∂x/∂p, −∂y/∂p) for one correspondence.
void Jx_Jy_CamOnly(double X, double Y, double Z, double alpha, double beta, double gamma, double Cx, double Cy,
                   double Cz, double* Jx, double* Jy);
void CalcJtajJ(double* J, int rows, int cols, double* Jt, double* JtJ);
// dp = −Hinv·(Jt·e) for Hinv m×m, Jt m×2k, e 2k×1.
void CalcDp(double* Hinv, double* Jt, double* e, int k, int m, double* dp);
void BuildDenseFeatureArrays(OrvalisContext& ctx, sPos* pts2D, sPos3D* pts3D, float focalLen, int n, sPos* obs,
                             sPos3D* P, int* index, int* k);
void CalcDiffArray(sPos* a, sPos* b, int k, double* e);
void AddLambdaToHessian(double* H, int m, double lambda, double* out);
void AppDpToSixDof(float* p, float* out, double* dp);

}  // namespace orv
