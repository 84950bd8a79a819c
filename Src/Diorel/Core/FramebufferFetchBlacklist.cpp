/*
 * Decides whether framebuffer fetch may be used on the current device and offers that decision to
 * the OpenGL layer as a policy. currentInputs() gathers the facts and isAllowedFor() judges them
 * without reading any global state.
 */
#include "Src/Diorel/Core/FramebufferFetchBlacklist.h"

#include "Src/Common/BrevantCoreContext.h"
#include "Src/Common/Environment.h"
#include "Src/Diorel/Core/DiorelContext.h"
#include "Src/Diorel/Core/IEngineExperiments.h"

namespace BV::Diorel {

using namespace FramebufferFetchBlacklistConstants;

bool FramebufferFetchBlacklist::isAllowedFor(const Inputs& inputs) {
    // The allow list is tested first, so it overrides both the GPU range and the device models
    // below.
    if (inputs.allowListed)
        return true;
    // Both ends of the range are refused.
    if (inputs.gpuModel >= FIRST_REFUSED_GPU_MODEL && inputs.gpuModel <= LAST_REFUSED_GPU_MODEL)
        return false;
    switch (inputs.deviceModel) {
        case ASUS_T00:
        case M2:
        case MYA_U29: return false;
        case IPHONE:
        case IPAD:
        case IPOD:
        default: return true;
    }
}

FramebufferFetchBlacklist::Inputs FramebufferFetchBlacklist::currentInputs() {
    Inputs inputs;
    // Asked while a render context is made, which may precede the scene
    // framework: without its context nothing is allow-listed.
    if (BrevantCoreContext* engine = BrevantCoreContext::getContext(true))
        if (DiorelContext* context = engine->getDiorelContext(false))
            inputs.allowListed = context->getEngineExperiments().whitelistCurrentGPU();
    inputs.gpuModel = Environment::gpuModel();
    inputs.deviceModel = Environment::deviceModel();
    return inputs;
}

bool FramebufferFetchBlacklist::isFramebufferFetchAllowed() const { return isAllowedFor(currentInputs()); }

// The value is inverted against the question above: 0 means allowed, 1 refused.
std::int32_t FramebufferFetchBlacklist::checkFbfMode() const { return isFramebufferFetchAllowed() ? 0 : 1; }

// The factory builds a new policy at each request, and each check reads the inputs afresh.
void FramebufferFetchBlacklist::registerPolicy() {
    OpenGL::registerFramebufferFetchPolicyFactory([]() -> std::unique_ptr<OpenGL::IFramebufferFetchPolicy> {
        return std::make_unique<FramebufferFetchBlacklist>();
    });
}

}  // namespace BV::Diorel
