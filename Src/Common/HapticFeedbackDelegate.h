#pragma once
// The host's haptic actuator, asked for a short effect on a lens's behalf.

#include <cstdint>
#include <string>

namespace BV {

enum class HapticFeedbackType : std::int32_t { TapticEngine = 0, Vibration = 1 };

class HapticFeedbackDelegate {
public:
    virtual ~HapticFeedbackDelegate() = default;
    // Any value of the type may arrive: scripts pass numbers without a range test.
    virtual void hapticFeedback(const std::string& lensId, HapticFeedbackType type) = 0;
};

}  // namespace BV
