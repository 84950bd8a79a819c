/*
 * Sets up one ear's filters and steers them: init derives the head constant from the sample rate
 * and hands it to the stages, and setAngles folds the azimuth before passing it on.
 */
#include "Src/Audio/Spatial/HRTF.h"

#include <cmath>

namespace BV::Audio {

namespace {
constexpr double PI = 3.141592653589793;
}

// The rate matches the default of sampleRate_, so the stages agree before init is called.
HRTF::HRTF() : k_(HEAD_FREQUENCY / 44100.0f) {
    itd_.init(k_, angleOffset_);
    headShadow_.init(k_, angleOffset_);
    torso_.init(sampleRate_);
    pinna_.init(sampleRate_);
}

void HRTF::init(int sampleRate) {
    sampleRate_ = sampleRate;
    k_ = headFrequency_ / static_cast<float>(sampleRate);
    itd_.init(k_, angleOffset_);
    headShadow_.init(k_, angleOffset_);
    pinna_.init(sampleRate);
    torso_.init(sampleRate);
}

float HRTF::foldAzimuth(float azimuth) {
    // Example: 3π/4 gives a = 0.625 and r = −0.375, hence π/4, the same as its mirror direction in
    // front.
    const auto a = static_cast<float>((static_cast<double>(azimuth) + PI / 2) / (2 * PI));
    // Rounded down, not toward zero: below −3π/2 truncation would fold outside [−π/2, π/2].
    const float r = a - std::floor(a + 0.5f);
    return static_cast<float>(std::fabs(static_cast<double>(r)) * 2 * PI - PI / 2);
}

void HRTF::setAngles(float azimuth, float elevation) {
    azimuth_ = foldAzimuth(azimuth);
    elevation_ = elevation;
    itd_.setAngles(azimuth_, elevation_);
    headShadow_.setAzimuthAngle(azimuth_);
    pinna_.setAngles(azimuth_, elevation_);
}

}  // namespace BV::Audio
