#pragma once
// Alignment model of a rigid 3D object: the six degrees of freedom of the
// object-to-camera pose, steps applied on the left (pose ← exp(δ)·pose),
// tangent order translation then rotation.

#include <Eigen/Core>
#include <cstdint>

#include "src/OE/Common/SE3.h"
#include "src/OE/Direct/AlignedNew.h"
#include "src/OE/Direct/CameraPyramid.h"
#include "src/OE/Direct/ModelSolver.h"

namespace OE::Direct {

class Model3DPose : public ModelSolver {
public:
    Model3DPose(const SE3d& pose, const Camera& camera);

    // Recomputes the single-precision [R | t] after `pose` was written.
    void SetMatrix();

    // Planes x, y, z of `planeLength` packets each; projects the first
    // `packets` of them. The level code is the level.
    int ComputeImageCoords(const Packet* points, int planeLength, std::uint64_t levelCode, WorkBuffer& buffer,
                           bool withDerivatives, int packets) const;
    int ComputeImageCoords(const Packet* points, int count, std::uint64_t levelCode, WorkBuffer& buffer,
                           bool withDerivatives) const override {
        return ComputeImageCoords(points, count, levelCode, buffer, withDerivatives, count);
    }
    void ComputeJacobian(Packet* buffer, int count, int stride, std::uint64_t levelCode,
                         Packet* jacobian) const override;
    bool AccumulateLinearSystem(const Packet* residuals, const Packet* jacobian, float weight, std::uint64_t levelCode,
                                int count, bool accumulateNormalMatrix) override;
    double SolveAndUpdate(const double* damping) override;
    void Update(const double* step) override;
    void ClearLinearSystem() override;
    int NumParameters(std::uint64_t) const override { return 6; }
    void StoreState() override { storedPose = pose; }
    void RestoreState() override {
        pose = storedPose;
        SetMatrix();
    }

    OE_DIRECT_ALIGNED_OPERATOR_NEW

    Eigen::Matrix<double, 6, 6> normalMatrix;
    Eigen::Matrix<double, 6, 1> rhs;
    Eigen::Matrix<double, 6, 1> step;
    Eigen::Matrix<float, 3, 4, Eigen::RowMajor> poseMatrix;
    CameraPyramid<float, false> camera;
    SE3d pose;
    SE3d storedPose;
};

}  // namespace OE::Direct
