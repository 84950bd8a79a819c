#include "Src/Audio/Spatial/DirectivityEffect.h"

#include <cmath>

namespace BV::Audio {

void DirectivityEffect::setAngle(float radians) {
    angle_ = radians;
    updateParameters();
}

void DirectivityEffect::setShapeFactor(float factor) {
    shapeFactor_ = factor;
    updateParameters();
}

void DirectivityEffect::setShapeDecay(float decay) {
    shapeDecay_ = decay;
    updateParameters();
}

void DirectivityEffect::updateParameters() {
    // A shape factor of −1 divides by zero: it counts as 0 (no directivity).
    const float shape = shapeFactor_ == -1.0f ? 0.0f : shapeFactor_;
    float base = (std::cos(angle_) * shape + 1.0f) / (shape + 1.0f);
    // A fractional power of a negative base is not real: that direction is silent.
    if (base < 0.0f && shapeDecay_ != std::floor(shapeDecay_))
        base = 0.0f;
    gain_ = std::pow(base, shapeDecay_);
}

}  // namespace BV::Audio
