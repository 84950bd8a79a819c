/*
 * Changes pitch by reading a ring of past samples at a moving delay. setDistance turns the change
 * since its previous call into a playback ratio and a phase step per sample; process advances
 * three delay taps by that step and sums them under their windows. The delay length from init
 * scales both the step and the taps, so init belongs before the distance updates.
 */
#include "Src/Audio/Spatial/DopplerEffect.h"

#include <algorithm>
#include <cmath>

namespace BV::Audio {

namespace {
constexpr double TWO_PI = 6.283185307179586;
constexpr float TWO_PI_F = 6.2831855f;
// Works as a wrap because the history size is a power of two; it also wraps negative indices, −1
// becoming 4095.
constexpr int MASK = DopplerEffect::HISTORY - 1;
}  // namespace

// Each angle is 2π times its voice's phase, so the window is zero where the phase wraps and the
// delay jumps.
DopplerEffect::DopplerEffect() : angles_{0.0f, 2.0943952f, 4.1887903f}, phases_{0.0f, 1.0f / 3.0f, 2.0f / 3.0f} {}

void DopplerEffect::init(float speedOfSound, int sampleRate) {
    speedOfSound_ = speedOfSound;
    delayLength_ = std::min(static_cast<float>(sampleRate) * 0.03f, static_cast<float>(HISTORY - 2));
}

void DopplerEffect::setVelocityFactor(float factor) {
    velocityFactor_ = std::clamp(std::isnan(factor) ? 0.0f : factor, 0.0f, 100.0f);
}

void DopplerEffect::setDistance(float distance, float frameSeconds) {
    velocity_ = frameSeconds != 0.0f ? (lastDistance_ - distance) * 0.01f / frameSeconds : 0.0f;
    lastDistance_ = distance;
    const float denominator = 1.0f + velocity_ * velocityFactor_ / speedOfSound_;
    // Quantised to hundredths.
    const float ratio = std::trunc(100.0f / denominator + 0.5f) / 100.0f;
    // Negated so that a NaN denominator returns too. The last distance is already updated, so the
    // next call measures from here.
    if (!(denominator > 0.0f) || !std::isfinite(ratio))
        return;
    ratio_ = ratio;
    // A delay growing by 1 − ratio samples per sample plays at the ratio: 0.98 over 1323 samples
    // gives a step of about 0.000015.
    phaseIncrement_ = (1.0f - ratio_) / delayLength_;
}

float DopplerEffect::process(float sample) {
    const int n = write_;
    history_[n] = sample;
    write_ = (n + 1) & MASK;
    const float increment = phaseIncrement_;
    const float length = delayLength_;
    const double step = TWO_PI * increment;
    float sum = 0.0f;
    for (int v = 0; v < VOICES; ++v) {
        const float p = phases_[v];
        float next = p + increment;
        if (!(next < 1.0f))
            next -= 1.0f;
        if (!(next > 0.0f))
            next += 1.0f;
        // Kept within [0, 1) whatever the increment.
        if (!(next >= 0.0f && next < 1.0f))
            next = std::isfinite(next) ? next - std::floor(next) : 0.0f;
        phases_[v] = next;

        const float delay = p * length;
        const int i = static_cast<int>(delay);
        const float f = delay - static_cast<float>(i);
        // Linear interpolation: a delay of 10.25 takes 0.75 of the sample 10 back and 0.25 of the
        // one 11 back.
        const float tap = (1.0f - f) * history_[(n - i) & MASK] + f * history_[(n - i - 1) & MASK];

        const float theta = angles_[v];
        const float window = (1.0f - std::cos(theta)) * 0.5f;
        auto angle = static_cast<float>(static_cast<double>(theta) + step);
        if (angle >= TWO_PI_F)
            angle -= TWO_PI_F;
        else if (angle <= -TWO_PI_F)
            angle += TWO_PI_F;
        angles_[v] = angle;
        sum += tap * window;
    }
    // Three raised cosines a third of a turn apart add up to 1.5; this brings the sum back to 1.
    return sum * 0.6666667f;
}

}  // namespace BV::Audio
