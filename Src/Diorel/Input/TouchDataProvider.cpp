/*
 * Turns the touch events gathered since the last frame into readable input and publishes the
 * screen rectangles the lens claims for itself. `update` swaps the event queues, lets each touch
 * component read them, and collects rectangles from the enabled ones. The finished list replaces
 * the shared one under a mutex, where host threads copy it. The named exceptions are bits of a
 * mask that travels with each rectangle.
 */
#include "Src/Diorel/Input/TouchDataProvider.h"

#include <array>
#include <utility>

#include "Src/Common/Exceptions.h"
#include "Src/Diorel/Components/TouchComponent.h"
#include "Src/Diorel/Infrastructure/TypedEntityList.h"
#include "Src/Diorel/Scene.h"

namespace BV::Diorel::Input {

namespace {
// Each kind has a bit of its own, so masks combine with OR. "TouchTypeNone" is 0, and enabling or
// disabling it changes nothing.
const std::array<std::pair<const char*, uint32_t>, 9> EXCEPTION_NAMES{{{"TouchTypeNone", 0},
                                                                       {"TouchTypeTouch", 1},
                                                                       {"TouchTypeTap", 2},
                                                                       {"TouchTypeDoubleTap", 4},
                                                                       {"TouchTypeScale", 8},
                                                                       {"TouchTypePan", 16},
                                                                       {"TouchTypeSwipe", 32},
                                                                       {"TouchTypeRotate", 64},
                                                                       {"TouchTypeLongPress", 128}}};

uint32_t exceptionBit(const std::string& name) {
    for (const auto& [text, bit] : EXCEPTION_NAMES)
        if (name == text)
            return bit;
    throw Exception("Unknown touch blocking exception: " + name);
}
}  // namespace

uint32_t TouchDataProvider::composeTouchBlockingExceptionMask(uint32_t mask, const std::string& name) {
    return mask | exceptionBit(name);
}

void TouchDataProvider::enableTouchBlockingException(const std::string& name, bool enable) {
    // Looked up before the mask is touched, so an unknown name throws and leaves the mask as it
    // was. Disabling "TouchTypeTap" in mask 6 gives 6 & ~2 = 4.
    const uint32_t bit = exceptionBit(name);
    touchBlockingExceptionMask_ = enable ? (touchBlockingExceptionMask_ | bit) : (touchBlockingExceptionMask_ & ~bit);
}

void TouchDataProvider::update() {
    // The swaps come first because the components read these queues in updateTouchState below.
    touches_.swap();
    taps_.swap();
    pinches_.swap();
    rotations_.swap();
    pans_.swap();
    longPresses_.swap();

    // Built in a local list, so the lock is held for the final move and not while the components
    // work.
    std::vector<TouchHandlingEntry> promise;
    if (scene_) {
        const auto& components = scene_->getEntityRegistry()->list<Components::TouchComponent>();
        for (std::size_t i = 0; i < components.size(); ++i) {
            Components::TouchComponent* component = components[i];
            // Runs for disabled components too; being disabled just keeps their rectangles out of
            // the list.
            component->updateTouchState(*this);
            if (!component->isEffectivelyEnabled())
                continue;
            component->updateScreenRects();
            const uint32_t mask = component->calcTouchBlockingExceptionsMask();
            for (const auto& r : component->getScreenRects())
                promise.push_back({r.x, r.y, r.x + r.width, r.y + r.height, mask});
        }
    }
    // Full blocking adds one rectangle over the whole screen after those of the components, with
    // the provider's own mask.
    if (touchBlocking_)
        promise.push_back({0.0f, 0.0f, 1.0f, 1.0f, touchBlockingExceptionMask_});
    std::lock_guard lock(promiseMutex_);
    promise_ = std::move(promise);
}

std::vector<TouchHandlingEntry> TouchDataProvider::getTouchHandlingPromise() const {
    std::lock_guard lock(promiseMutex_);
    // The copy is made under the lock, so a later update cannot change what the caller holds.
    return promise_;
}

}  // namespace BV::Diorel::Input
