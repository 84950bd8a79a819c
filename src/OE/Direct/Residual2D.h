#pragma once
// A planar template patch: N points (a multiple of 4) in the model's
// normalised reference coordinates, their template values and, for the
// inverse and second-order compositions, the template Jacobian sampled once
// on the reference image.

#include <Eigen/Core>
#include <cstdint>
#include <vector>

#include "src/OE/Direct/Model2DWarp.h"
#include "src/OE/Direct/PhotometricResidual.h"
#include "src/OE/Direct/SamplePatch.h"

namespace OE::Direct {

enum class CompositionType : int {
    InversePreconditioned = -2,  // template Jacobian premultiplied by −(JᵀWJ)⁻¹, no normal matrix
    Inverse = -1,                // template Jacobian
    ESM = 0,                     // mean of the current and template Jacobians
    Forward = 1,                 // current Jacobian
};

class Residual2D : public PhotometricResidual {
public:
    // A view of 2 × N points with any column stride.
    using PointsView = Eigen::Ref<const Eigen::Matrix<float, 2, Eigen::Dynamic>, 0, Eigen::OuterStride<>>;

    // `points` row 0 x, row 1 y; the reference image and level (without the
    // reference flag) only build the template.
    Residual2D(const PointsView& points, const Image<unsigned char, 1>& referenceImage,
               std::uint64_t referenceLevelCode, const Model2DWarp& model, Robust::Robustifier<float> robustifier,
               CostType costType, CompositionType compositionType, WorkBuffer& buffer);

    std::pair<float, float> ComputeCost(ModelSolver& model, WorkBuffer& buffer) const override;
    std::pair<float, float> UpdateLinearSystem(ModelSolver& model, WorkBuffer& buffer) const override;
    // The patch cost at the model's state before the robustifier (negative
    // when a sample falls outside).
    float ComputeRawCost(ModelSolver& model, WorkBuffer& buffer) const;

    // Preconditioned block ← −m·template block (m: P rows of P floats);
    // only for InversePreconditioned.
    void ConditionJacobian(const float* m, int numParams);

    int NumPoints() const { return static_cast<int>(data.rows()); }
    const Packet* Points() const { return reinterpret_cast<const Packet*>(data.data()); }
    const float* TemplateValues() const { return data.col(2).data(); }
    const Packet* TemplateJacobian() const { return reinterpret_cast<const Packet*>(data.col(3).data()); }

    // Columns: x, y, template values, template Jacobian (P·N), preconditioned (P·N).
    Eigen::MatrixXf data;
    const Image<unsigned char, 1>* image = nullptr;
    std::uint64_t levelCode = 0;
    Robust::Robustifier<float> robustifier;
    CostType costType;
    CompositionType compositionType;

private:
    int numParams_ = 0;
};

// Applies ConditionJacobian(M) to every residual, which must be Residual2D
// (std::bad_cast otherwise).
void preconditionResiduals(const Eigen::MatrixXf& inverseNormal, const ResidualPtr* residuals, int count);

}  // namespace OE::Direct
