#pragma once
// Planar warp model: H maps normalised reference coordinates (x, y, 1) to
// homogeneous normalised current coordinates, and a step δ is applied as
// H ← H·M(δ) for every type (forward, inverse and second-order composition
// share the rule). Level codes from 8 on select the reference side: the
// reference camera, no warp.

#include <Eigen/Core>
#include <cstdint>

#include "src/OE/Common/LeastSquares.h"
#include "src/OE/Direct/CameraPyramid.h"
#include "src/OE/Direct/ModelSolver.h"

namespace OE::Direct {

enum class Warp2DType : std::int32_t {
    Translation = 0,    // tx, ty
    Euclidean = 1,      // tx, ty, θ
    RotationScale = 2,  // θ, σ (image scale e^3σ)
    Similarity = 3,     // tx, ty, θ, σ
    Affine = 4,         // six sl(3) generators
    Rotation3D = 5,     // rotation vector
    Homography = 6,     // eight sl(3) generators
};

class Model2DWarp : public ModelSolver {
public:
    using IncrementFunction = void (*)(Eigen::Matrix3f& warp, const double* step);
    using JacobianFunction = void (*)(const Packet* group, const Packet& a, const Packet& b,
                                      const Eigen::Matrix3f& warp, Packet* jacobian, bool currentSide);

    // Throws std::invalid_argument for a type outside the enumeration.
    Model2DWarp(const Eigen::Matrix3f& h, const Camera& referenceCamera, const Camera& currentCamera, Warp2DType type);

    int ComputeImageCoords(const Packet* points, int count, std::uint64_t levelCode, WorkBuffer& buffer,
                           bool withDerivatives) const override;
    void ComputeJacobian(Packet* buffer, int count, int stride, std::uint64_t levelCode,
                         Packet* jacobian) const override;
    bool AccumulateLinearSystem(const Packet* residuals, const Packet* jacobian, float weight, std::uint64_t levelCode,
                                int count, bool accumulateNormalMatrix) override;
    double SolveAndUpdate(const double* damping) override;
    void Update(const double* step) override;
    // Zeroes the normal matrix and right-hand side; the last step survives.
    void ClearLinearSystem() override;
    int NumParameters(std::uint64_t) const override { return numParams; }
    void StoreState() override { storedWarp = warp; }
    void RestoreState() override { warp = storedWarp; }

    // Inverse of the (symmetrised) normal matrix, undamped.
    void GetInvHessian(Eigen::MatrixXf& out);

    // n × (n + 2): normal matrix (lower triangle accumulated), JᵀWr, last step.
    Eigen::MatrixXd linearSystem;
    CameraPyramid<float, false> referenceCamera;
    CameraPyramid<float, false> currentCamera;
    Eigen::Matrix3f warp;
    Eigen::Matrix3f storedWarp;
    IncrementFunction incrementFunction = nullptr;
    JacobianFunction jacobianFunction = nullptr;
    AccumJtJFunction accumulateFunction = nullptr;
    int numParams = 0;

private:
    void symmetrise();
};

}  // namespace OE::Direct
