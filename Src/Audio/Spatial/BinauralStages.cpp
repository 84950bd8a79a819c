#include "Src/Audio/Spatial/BinauralStages.h"

#include <algorithm>
#include <cmath>

namespace BV::Audio {

namespace {
constexpr double PI = 3.141592653589793;
}

void ITD::setAngles(float azimuth, float) {
    const float psi = azimuth + angleOffset_;
    double delay = 0.0;
    if (std::fabs(static_cast<double>(psi)) < PI / 2)
        delay = (1.0f - std::cos(psi)) / k_;
    else
        delay = (std::fabs(static_cast<double>(psi)) - PI / 2 + 1.0) / static_cast<double>(k_);
    delay_ = std::clamp(static_cast<float>(delay), 0.0f, Detail::FractionalDelayLine<RING>::MAX_DELAY);
}

void HeadShadowFilter::setAzimuthAngle(float azimuth) {
    alpha_ = std::cos((azimuth + angleOffset_) * 180.0f / 150.0f) * 0.95f + 1.05f;
    b0_ = (k_ + alpha_) / (1.0f + k_);
    b1_ = (k_ - alpha_) / (1.0f + k_);
    a1_ = (k_ - 1.0f) / (1.0f + k_);
}

void HeadShadowFilter::setBypass() {
    b0_ = 1.0f;
    b1_ = 0.0f;
    a1_ = 0.0f;
}

void PinnaModel::setAngles(float azimuth, float elevation) {
    static constexpr double BASES[ECHOES - 1] = {4.0, 7.0, 11.0, 13.0};
    const float c = std::cos(azimuth * 0.5f);
    const double e = PI / 2 - static_cast<double>(elevation);
    delays_[0] = static_cast<float>(2.0 + c * std::sin(e));
    for (int i = 1; i < ECHOES; ++i)
        delays_[i] = static_cast<float>(BASES[i - 1] + 5.0 * c * std::sin(e / 2));
}

void TorsoShoulderModel::setAngles(float azimuth, float elevation) {
    const double a = std::fabs(static_cast<double>(azimuth)) / PI;
    const auto e = static_cast<float>((static_cast<double>(elevation) * 180.0 / PI - 80.0) / (a + 1.0));
    const float shape = 1.0f - 3.9999999e-05f * e * e;
    delayMilliseconds_ = static_cast<float>(static_cast<double>(shape) * (1.0 - a) * 1.2);
    const float samples = static_cast<float>(sampleRate_) * delayMilliseconds_ / 1000.0f;
    delaySamples_ = std::clamp(samples, 0.0f, Detail::FractionalDelayLine<RING>::MAX_DELAY);
}

}  // namespace BV::Audio
