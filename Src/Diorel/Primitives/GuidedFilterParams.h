#pragma once
// The guided-filter settings an object-tracking asset reads from its file; the renderer's
// guided filter (Rendering/Effects/GuidedFilterGPU.h) applies them.

#include <cstdint>

namespace BV::Diorel::Rendering {

struct GuidedFilterParams {
    bool enabled = false;
    std::int32_t minProcessingWidth = 0;
    std::int32_t minProcessingHeight = 0;
    std::int32_t outputTextureWidth = 0;
    std::int32_t outputTextureHeight = 0;
    float epsilonSq = 0.01f;
    std::int32_t maskProcessingType = 0;  // 1 smooth step, 2 multiplication, 3 scale
    float maskProcessingMultiplier = 1.0f;
    std::int32_t minAndroidDeviceClass = 0;
    std::int32_t minIosDeviceClass = 0;
    std::int32_t minOtherDeviceClass = 0;

    // Enabled, and this device's class reaches the minimum of this platform.
    bool isEnabled() const;
    bool operator==(const GuidedFilterParams&) const = default;
};

}  // namespace BV::Diorel::Rendering
