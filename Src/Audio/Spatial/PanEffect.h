#pragma once
// Left and right gains by direction: pan = sin(azimuth) × level, then a
// balance law (no lower clamp) or a constant-power law.

#include <cstdint>

#include "Src/Audio/Spatial/RelaxedAtomic.h"

namespace BV::Audio {

class PanEffect {
public:
    enum class PanType : std::int32_t { Balance = 0, PowerConst = 1 };

    void setAzimuthAngle(float radians);
    void setPanType(PanType type);
    void setPanLevel(float level);
    void updateParameters();
    // One law's gains for `pan`, which is not stored.
    void setGainBalance(float pan);
    void setGainConstPower(float pan);

    PanType getPanType() const { return panType_; }
    float getPanLevel() const { return panLevel_; }
    float getPan() const { return pan_; }
    float getLeftGain() const { return leftGain_; }
    float getRightGain() const { return rightGain_; }

    void process(float& left, float& right) const {
        left *= leftGain_;
        right *= rightGain_;
    }

private:
    PanType panType_ = PanType::Balance;
    float azimuth_ = 0.0f;
    float pan_ = 0.0f;
    float panLevel_ = 1.0f;
    Relaxed<float> leftGain_ = 1.0f;
    Relaxed<float> rightGain_ = 1.0f;
};

}  // namespace BV::Audio
