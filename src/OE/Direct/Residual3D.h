#pragma once
// A patch of 3D model points with their template intensities, always with
// the current-image Jacobian.

#include <cstdint>

#include "src/OE/Direct/PhotometricResidual.h"
#include "src/OE/Direct/SamplePatch.h"

namespace OE::Direct {

class Residual3D : public PhotometricResidual {
public:
    Residual3D() = default;
    // `points`: x[N], y[N], z[N], then the N intensities; kept alive by the owner.
    Residual3D(const float* points, int numPoints, Robust::Robustifier<float> robustifier, CostType costType)
        : points(points), numPoints(numPoints), robustifier(std::move(robustifier)), costType(costType) {}

    std::pair<float, float> ComputeCost(ModelSolver& model, WorkBuffer& buffer) const override;
    std::pair<float, float> UpdateLinearSystem(ModelSolver& model, WorkBuffer& buffer) const override;

    const float* points = nullptr;
    int numPoints = 0;
    const Image<unsigned char, 1>* image = nullptr;
    std::uint64_t levelCode = 0;
    Robust::Robustifier<float> robustifier;
    CostType costType = CostType::NormalisedSSD;
};

}  // namespace OE::Direct
