/*
 * Passes touches and gestures down the stack of lenses and keeps a shared list of their touch
 * zones. update collects the zones and publishes them as an immutable list behind an atomically
 * swapped pointer, which shouldBlockTouch reads without a lock of its own. The two process methods
 * do not use that list: they ask each lens for its zones as the event passes, so a claim reflects
 * the lens's current state.
 */
#include "Src/Effects/TouchRouting.h"

#include "Src/Effects/EffectsManager.h"

#include <algorithm>
#include <atomic>

namespace BV {

namespace {
// The lenses that take part: turned on, with a handler that uses touches; topmost first.
template <class F>
void forTakingPart(const EffectsManager& effects, F&& visit) {
    effects.reverseEnumerateComplexEffects([&](const std::shared_ptr<ComplexEffect>& effect) {
        const auto& touch = effect->getTouchManager();
        if (effect->isTurnedOn() && touch && touch->usesTouchApi())
            visit(*touch);
    });
}

// A zone blocks unless its exceptions share a bit with the type: exceptions 6 let type 4 through
// (6 & 4 is 4) but block type 1 (6 & 1 is 0).
bool blocks(const TouchHandlingPromise& zones, float x, float y, std::uint32_t type) {
    return std::any_of(zones.begin(), zones.end(),
                       [&](const TouchZone& zone) { return (zone.exceptions & type) == 0 && zone.contains(x, y); });
}
}  // namespace

void TouchPropagationManager::update() {
    composed_.clear();
    forTakingPart(effects_, [&](TouchManager& touch) {
        auto promise = touch.composeTouchHandlingPromise();
        composed_.insert(composed_.end(), promise.begin(), promise.end());
    });
    // Zones as published already stay as they are (readers keep what they loaded).
    const auto same = [](const TouchZone& a, const TouchZone& b) {
        return a.x == b.x && a.y == b.y && a.width == b.width && a.height == b.height && a.exceptions == b.exceptions;
    };
    const auto current = std::atomic_load(&published_);
    // After a reset there is no current list, so even an empty one is published. The order of the
    // zones counts in the comparison.
    if (current && std::equal(current->begin(), current->end(), composed_.begin(), composed_.end(), same))
        return;
    // Publishes a copy, because composed_ is cleared and refilled by the next update while readers
    // may still hold the list.
    std::atomic_store(&published_, std::shared_ptr<const TouchHandlingPromise>(
                                       std::make_shared<const TouchHandlingPromise>(composed_)));
}

void TouchPropagationManager::reset() { std::atomic_store(&published_, std::shared_ptr<const TouchHandlingPromise>()); }

bool TouchPropagationManager::shouldBlockTouch(float x, float y, std::uint32_t type) const {
    auto zones = std::atomic_load(&published_);
    return zones && blocks(*zones, x, y, type);
}

void TouchPropagationManager::processTouchEvent(const TouchEvent& event) {
    // Touches start in `pending` and move to `claimed` once a lens's zone holds them. A touch
    // inside the second lens's zone reaches the first two lenses with false and the ones below
    // with true.
    TouchEvent pending = event;
    TouchEvent claimed;
    forTakingPart(effects_, [&](TouchManager& touch) {
        if (!pending.empty())
            touch.processTouchEvent(pending, false);
        if (!claimed.empty())
            touch.processTouchEvent(claimed, true);
        // Zones are asked for after the lens has handled its touches, so the claiming lens itself
        // still gets them as unclaimed. Exceptions play no part here, unlike for gestures.
        auto zones = touch.composeTouchHandlingPromise();
        for (auto it = pending.begin(); it != pending.end();) {
            bool inside = std::any_of(zones.begin(), zones.end(),
                                      [&](const TouchZone& zone) { return zone.contains(it->second.x, it->second.y); });
            if (inside) {
                // Copied before the erase, which invalidates the iterator and returns the next
                // one.
                claimed.emplace(*it);
                it = pending.erase(it);
            } else {
                ++it;
            }
        }
    });
}

void TouchPropagationManager::processGestureEvent(const GestureEvent& event) {
    bool blocked = false;
    forTakingPart(effects_, [&](TouchManager& touch) {
        touch.processGestureEvent(event, blocked);
        // Once blocked, a gesture stays blocked for the lenses below; they still receive it, with
        // the flag set. The blocking lens itself saw it unblocked.
        if (!blocked)
            blocked = blocks(touch.composeTouchHandlingPromise(), event.x, event.y, event.type);
    });
}

}  // namespace BV
