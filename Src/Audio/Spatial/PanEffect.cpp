/*
 * Turns an azimuth into a pan value and two channel gains; each setter recomputes them, and
 * process only multiplies.
 */
#include "Src/Audio/Spatial/PanEffect.h"

#include <cmath>

namespace BV::Audio {

void PanEffect::setAzimuthAngle(float radians) {
    azimuth_ = radians;
    updateParameters();
}

void PanEffect::setPanType(PanType type) {
    panType_ = type;
    updateParameters();
}

void PanEffect::setPanLevel(float level) {
    panLevel_ = level;
    updateParameters();
}

void PanEffect::updateParameters() {
    pan_ = std::sin(azimuth_) * panLevel_;
    if (panType_ == PanType::Balance)
        setGainBalance(pan_);
    else if (panType_ == PanType::PowerConst)
        setGainConstPower(pan_);
}

void PanEffect::setGainBalance(float pan) {
    // Only the channel away from the sound drops: pan 0.5 gives left 0.5 and right 1.
    leftGain_ = std::fmin(1.0f - pan, 1.0f);
    rightGain_ = std::fmin(1.0f + pan, 1.0f);
}

void PanEffect::setGainConstPower(float pan) {
    // Pan −1 to 1 maps to ±π/4, and the squared gains add up to 1: pan 0 gives 0.707 each, pan 1
    // gives 0 and 1.
    const auto angle = static_cast<float>(static_cast<double>(pan) * 3.141592653589793 / 4.0);
    const float c = std::cos(angle);
    const float s = std::sin(angle);
    leftGain_ = (c - s) * 0.70710677f;
    rightGain_ = (c + s) * 0.70710677f;
}

}  // namespace BV::Audio
