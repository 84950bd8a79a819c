#pragma once
// Whether shader framebuffer fetch may be used on this GPU and device: the
// scene framework's allow-list experiment first, then the GPUs and devices known
// to break it. The OpenGL render context owns one (installed through the OpenGL
// layer's policy factory) and only lets it count on ES contexts.

#include "Src/OpenGL/FramebufferFetchPolicy.h"

#include <cstdint>

namespace BV::Diorel {

namespace FramebufferFetchBlacklistConstants {
// Adreno 505, 506, 509, 510 and 512 (the OpenGL layer's GPU models).
constexpr std::int32_t FIRST_REFUSED_GPU_MODEL = 14;
constexpr std::int32_t LAST_REFUSED_GPU_MODEL = 18;
// Device models (the foundation's device table).
constexpr int ASUS_T00 = 7;
constexpr int IPHONE = 8;
constexpr int IPAD = 9;
constexpr int IPOD = 10;
constexpr int M2 = 11;
constexpr int MYA_U29 = 12;
}  // namespace FramebufferFetchBlacklistConstants

class FramebufferFetchBlacklist final : public OpenGL::IFramebufferFetchPolicy {
public:
    struct Inputs {
        bool allowListed = false;  // the allow-list experiment names this GPU
        std::int32_t gpuModel = 0;
        int deviceModel = 0;
    };

    // The rule itself, for any inputs.
    static bool isAllowedFor(const Inputs& inputs);
    // The inputs of this process: the current scene-framework context's
    // experiment (none: not allow-listed), the environment's GPU and device.
    static Inputs currentInputs();

    bool isFramebufferFetchAllowed() const override;
    // 1 where framebuffer fetch is refused, 0 where it is allowed.
    std::int32_t checkFbfMode() const;
    bool shaderShouldReportFbfUsage() const override { return false; }

    // Makes every render context created from now on own a blacklist.
    static void registerPolicy();
};

}  // namespace BV::Diorel
