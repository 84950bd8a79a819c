/*
 * Projects one patch of model points into the work buffer, samples the image there and gives the
 * robust loss and, if asked, the patch's share of the linear system.
 */
#include "src/OE/Direct/Residual3D.h"

#include <cmath>

namespace OE::Direct {

std::pair<float, float> Residual3D::ComputeCost(ModelSolver& model, WorkBuffer& buffer) const {
    const int packets = numPoints / 4;
    const Packet* planes = reinterpret_cast<const Packet*>(points);
    const int stride = model.ComputeImageCoords(planes, packets, levelCode, buffer, false);
    const float cost = SamplePatch(*image, buffer.data(), stride, packets, costType, SampleLimits::OUTSIDE_VALUE,
                                   points + 3 * numPoints, SampleOutput::COST);
    // The sign of the cost only flags samples outside the image, so the robustifier gets the
    // magnitude.
    return robustifier(std::abs(cost));
}

std::pair<float, float> Residual3D::UpdateLinearSystem(ModelSolver& model, WorkBuffer& buffer) const {
    const int packets = numPoints / 4;
    const Packet* planes = reinterpret_cast<const Packet*>(points);
    const int stride = model.ComputeImageCoords(planes, packets, levelCode, buffer, true);
    const float cost = SamplePatch(*image, buffer.data(), stride, packets, costType, SampleLimits::OUTSIDE_VALUE,
                                   points + 3 * numPoints, SampleOutput::GRADIENTS);
    const std::pair<float, float> result = robustifier(std::abs(cost));
    // A patch partly outside still adds its loss to the total, but nothing to the linear system.
    if (cost < 0.0f)
        return result;
    // The residuals lie behind the packets · stride coordinate packets, and the Jacobian goes
    // right after them.
    Packet* residuals = buffer.data() + static_cast<std::ptrdiff_t>(packets) * stride;
    Packet* jacobian = residuals + packets;
    model.ComputeJacobian(buffer.data(), packets, stride, levelCode, jacobian);
    model.AccumulateLinearSystem(residuals, jacobian, result.second, levelCode, packets, true);
    return result;
}

}  // namespace OE::Direct
