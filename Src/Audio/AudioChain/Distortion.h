#pragma once
// Memoryless waveshaper with four curves, an input drive, an output level
// and a dry/wet mix. Parameter group 11.

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace BV::AudioChain {

class Distortion {
public:
    struct Params {
        std::int32_t active;
        float drive;
        std::int32_t curve;
        float level, mix;
    };
    struct Coefs {
        std::int32_t active;
        float drive;
        std::int32_t curve;
        float level, dry, wet;
    };
    struct States {};

    void setData(Params* params, Coefs* coefs, States* states);
    int init(int sampleRate);
    void setActive(int active);
    void setDrive(float decibels);
    void setDistType(float curve);
    void setLevel(float decibels);
    void setMixDryWet(float percent);
    int setParameter(int id, float value, int sampleRate);
    int getParameter(int id, float* out) const;

    // The shaped value of a driven sample by one of the four curves.
    static float shape(float d, int curve) {
        const float s = d > 0.0f ? 1.0f : (d < 0.0f ? -1.0f : 0.0f);
        const float a = std::fabs(d);
        switch (curve) {
            case 0: {
                const double wide = a;
                if (wide > 1.0 / 3.0 && wide < 2.0 / 3.0) {
                    const float t = -3.0f * a + 2.0f;
                    return s * (t * t * -0.33333334f + 1.0f);
                }
                return s * std::min(2.0f * a, 1.0f);
            }
            case 1: return s * (1.0f - std::exp(-a));
            case 2: return s * std::min(a, 1.0f);
            default: return s;
        }
    }

    void process(const float* in, float* out) {
        const float x = *in;
        if (!coefs_->active) {
            *out = x;
            return;
        }
        const float z = shape(coefs_->drive * x, coefs_->curve);
        *out = z * coefs_->level * coefs_->wet + x * coefs_->dry;
    }

private:
    Params* params_ = nullptr;
    Coefs* coefs_ = nullptr;
};

}  // namespace BV::AudioChain
