/*
 * Compares a stored reference patch with the current image through a planar warp and feeds the
 * differences to the model. The constructor samples the template once and, for composition types
 * that need it, its Jacobian; cost and update calls then project the same points into the current
 * image. The sign of the composition type picks the Jacobian: negative uses the stored one,
 * positive the current one, zero their mean. A preconditioned residual needs ConditionJacobian to
 * run before its updates carry any step.
 */
#include "src/OE/Direct/Residual2D.h"

#include <cmath>
#include <cstring>
#include <typeinfo>

namespace OE::Direct {
namespace {

// Number of n × P Jacobian blocks kept in `data`: the template's own and, for
// InversePreconditioned, a second one for the product with the inverse normal matrix.
int storedBlocks(CompositionType type) {
    switch (type) {
        case CompositionType::InversePreconditioned: return 2;
        case CompositionType::Inverse:
        case CompositionType::ESM: return 1;
        default: return static_cast<int>(type) < 0 ? 1 : 0;
    }
}

}  // namespace

Residual2D::Residual2D(const PointsView& points, const Image<unsigned char, 1>& referenceImage,
                       std::uint64_t referenceLevelCode, const Model2DWarp& model,
                       Robust::Robustifier<float> robustifier_, CostType costType_, CompositionType compositionType_,
                       WorkBuffer& buffer)
    : robustifier(std::move(robustifier_)), costType(costType_), compositionType(compositionType_) {
    numParams_ = model.NumParameters(referenceLevelCode);
    const int n = static_cast<int>(points.cols());
    const int packets = n / 4;
    // The point count should be a multiple of four, since n / 4 rounds down and the columns are
    // reinterpreted as aligned packets. With 16 points, P = 8 and two blocks, data is 16 × 19,
    // with blocks starting at columns 3 and 11.
    data = Eigen::MatrixXf::Zero(n, 3 + storedBlocks(compositionType) * numParams_);
    data.col(0) = points.row(0).transpose();
    data.col(1) = points.row(1).transpose();
    const bool withTemplateJacobian = static_cast<int>(compositionType) <= 0;
    // Adding 8 selects the reference camera and bypasses the warp, so the template doesn't depend
    // on the current estimate.
    const std::uint64_t referenceCode = referenceLevelCode + LevelCode::REFERENCE_SIDE;
    const int stride = model.ComputeImageCoords(Points(), packets, referenceCode, buffer, withTemplateJacobian);
    SamplePatch(referenceImage, buffer.data(), stride, packets, costType, SampleLimits::OUTSIDE_VALUE, nullptr,
                withTemplateJacobian ? SampleOutput::GRADIENTS : SampleOutput::RESIDUALS);
    // The sampler's output sits behind the packets·stride coordinate packets. It becomes the
    // template that later calls pass to SamplePatch.
    std::memcpy(data.col(2).data(), buffer.data() + static_cast<std::ptrdiff_t>(packets) * stride,
                sizeof(float) * 4 * static_cast<std::size_t>(packets));
    if (withTemplateJacobian)
        model.ComputeJacobian(buffer.data(), packets, stride, referenceCode,
                              reinterpret_cast<Packet*>(data.col(3).data()));
}

// The sign of the returned cost matters to callers, which take its magnitude before robustifying.
// `image` must point to the current image by now.
float Residual2D::ComputeRawCost(ModelSolver& model, WorkBuffer& buffer) const {
    const int packets = NumPoints() / 4;
    const int stride = model.ComputeImageCoords(Points(), packets, levelCode, buffer, false);
    return SamplePatch(*image, buffer.data(), stride, packets, costType, SampleLimits::OUTSIDE_VALUE, TemplateValues(),
                       SampleOutput::COST);
}

std::pair<float, float> Residual2D::ComputeCost(ModelSolver& model, WorkBuffer& buffer) const {
    return robustifier(std::abs(ComputeRawCost(model, buffer)));
}

std::pair<float, float> Residual2D::UpdateLinearSystem(ModelSolver& model, WorkBuffer& buffer) const {
    const int type = static_cast<int>(compositionType);
    const int p = model.NumParameters(levelCode);
    const int packets = NumPoints() / 4;
    const int stride = model.ComputeImageCoords(Points(), packets, levelCode, buffer, type >= 0);
    const float cost = SamplePatch(*image, buffer.data(), stride, packets, costType, SampleLimits::OUTSIDE_VALUE,
                                   TemplateValues(), type < 0 ? SampleOutput::RESIDUALS : SampleOutput::GRADIENTS);
    const std::pair<float, float> result = robustifier(std::abs(cost));
    // Outside samples: the loss counts, no equations. A cost of −0 passes.
    if (cost < 0.0f)
        return result;
    // Taken after ComputeImageCoords, which may have moved the buffer. With stride 7, P = 8 and 4
    // point packets, residuals start at packet 28, the Jacobian at 32, and it ends at 64.
    Packet* residuals = buffer.data() + static_cast<std::ptrdiff_t>(packets) * stride;
    const Packet* jacobian;
    if (type >= 0) {
        Packet* current = residuals + packets;
        model.ComputeJacobian(buffer.data(), packets, stride, levelCode, current);
        if (type == 0) {
            const Packet* templ = TemplateJacobian();
            for (int i = 0; i < packets * p; ++i)
                current[i] = 0.5f * (current[i] + templ[i]);
        }
        jacobian = current;
    } else {
        // The last P columns are the template Jacobian when one block is stored and the
        // preconditioned copy when there are two.
        jacobian = reinterpret_cast<const Packet*>(data.col(data.cols() - p).data());
    }
    // For InversePreconditioned only the right-hand side is added, because the inverse normal
    // matrix is already inside the Jacobian.
    model.AccumulateLinearSystem(residuals, jacobian, result.second, levelCode, packets,
                                 compositionType != CompositionType::InversePreconditioned);
    return result;
}

// Writes −H⁻¹·J for each point into the second block and leaves the template Jacobian untouched,
// so it can be repeated with a new inverse. With one parameter, J = 2 and H⁻¹ = 0.25 store −0.5; a
// residual of 3 then adds −1.5, which is the step itself. Reading m by rows relies on the inverse
// being symmetric.
void Residual2D::ConditionJacobian(const float* m, int numParams) {
    // A matrix of another size than the template's parameters would read past the block.
    if (compositionType != CompositionType::InversePreconditioned || numParams != numParams_ ||
        numParams * NumPoints() <= 0)
        return;
    const int packets = NumPoints() / 4;
    const Packet* templ = TemplateJacobian();
    Packet* out = reinterpret_cast<Packet*>(data.col(3 + numParams_).data());
    for (int g = 0; g < packets; ++g) {
        const Packet* t = templ + static_cast<std::ptrdiff_t>(g) * numParams;
        Packet* o = out + static_cast<std::ptrdiff_t>(g) * numParams;
        for (int j = 0; j < numParams; ++j) {
            Packet sum = Packet::Zero();
            for (int k = 0; k < numParams; ++k)
                sum += m[j * numParams + k] * t[k];
            o[j] = -sum;
        }
    }
}

void preconditionResiduals(const Eigen::MatrixXf& inverseNormal, const ResidualPtr* residuals, int count) {
    for (int i = 0; i < count; ++i) {
        // The reference cast throws std::bad_cast for another residual type, by which time earlier
        // entries have already been conditioned.
        auto& residual = dynamic_cast<Residual2D&>(*residuals[i]);
        residual.ConditionJacobian(inverseNormal.data(), static_cast<int>(inverseNormal.rows()));
    }
}

}  // namespace OE::Direct
