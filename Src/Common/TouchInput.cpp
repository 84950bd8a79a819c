/*
 * Filters the host's touches and gestures into consistent sequences and hands them to every
 * registered handler. The sets of active touches and gestures decide what each input becomes:
 * something unknown can only begin, something known can only change or finish. The sets are
 * updated before the handlers are called.
 */
#include "Src/Common/TouchInput.h"

#include <algorithm>
#include <cmath>

namespace BV {

void TouchManager::registerTouchInputHandler(const std::shared_ptr<TouchInputHandler>& handler) {
    if (handler)
        handlers_.insert(handler);
}

void TouchManager::unregisterTouchInputHandler(const std::shared_ptr<TouchInputHandler>& handler) {
    handlers_.erase(handler);
}

bool TouchManager::usesTouchApi() const {
    // With no handlers this is false, as is isTouchBlocking.
    return std::any_of(handlers_.begin(), handlers_.end(), [](const auto& h) { return h->usesTouchApi(); });
}

bool TouchManager::isTouchBlocking() const {
    return std::any_of(handlers_.begin(), handlers_.end(), [](const auto& h) { return h->isTouchBlocking(); });
}

// Joins the zones of all handlers; the set is unordered, so their order in the result carries no
// meaning, and overlapping zones are kept.
TouchHandlingPromise TouchManager::composeTouchHandlingPromise() const {
    TouchHandlingPromise zones;
    for (const auto& handler : handlers_) {
        auto promise = handler->getTouchHandlingPromise();
        zones.insert(zones.end(), promise.begin(), promise.end());
    }
    return zones;
}

// For example, id 5 first seen as Moved is passed as Began, a following Began as Moved, then Ended
// as Ended; a second Ended is dropped because the id is no longer active.
void TouchManager::processTouchEvent(const TouchEvent& event, bool forced) {
    TouchEvent passed;
    for (const auto& [id, touch] : event) {
        if (!std::isfinite(touch.x) || !std::isfinite(touch.y))
            continue;  // no place on the screen: not passed to a lens
        bool active = activeTouches_.count(id) != 0;
        if (!active) {
            if (forced || touch.state == TouchState::Ended || touch.state == TouchState::Cancelled)
                continue;
            if (activeTouches_.size() >= MAX_ACTIVE)
                continue;  // a host that begins touches without end: the state stays bounded
            activeTouches_.insert(id);
            passed[id] = {TouchState::Began, touch.x, touch.y};  // first seen moving: it begins
        } else if (forced) {
            // Whatever state the host sent, a forced touch leaves as Cancelled, and its id may
            // begin again later.
            activeTouches_.erase(id);
            passed[id] = {TouchState::Cancelled, touch.x, touch.y};
        } else if (touch.state == TouchState::Began) {
            passed[id] = {TouchState::Moved, touch.x, touch.y};  // a repeated beginning is a move
        } else {
            if (touch.state == TouchState::Ended || touch.state == TouchState::Cancelled)
                activeTouches_.erase(id);
            passed[id] = touch;
        }
    }
    // When every touch was filtered out, handlers get no call rather than an empty event.
    if (passed.empty())
        return;
    for (const auto& handler : handlers_)
        handler->onTouchEvent(passed);
}

void TouchManager::passGestureEvent(const GestureEvent& event) const {
    for (const auto& handler : handlers_)
        handler->onGestureEvent(event);
}

void TouchManager::passGestureEvent(const GestureEvent& event, GestureState state) const {
    if (event.state == state) {
        passGestureEvent(event);
        return;
    }
    // One copy serves all handlers, and the caller's event keeps its own state.
    auto changed = event.copy();
    changed->state = state;
    for (const auto& handler : handlers_)
        handler->onGestureEvent(*changed);
}

void TouchManager::processGestureEvent(const GestureEvent& event, bool forced) {
    if (!event.hasFiniteValues())
        return;  // a NaN or an infinity is no gesture a lens can follow
    // A discrete gesture has no beginning or end, so it never enters activeGestures_, and forced
    // input simply drops it.
    if (event.state == GestureState::Discrete) {
        if (!forced)
            passGestureEvent(event, event.state);
        return;
    }
    // The id alone isn't enough: two gesture types may be active under the same id.
    auto key = std::make_pair(event.type, event.id);
    GestureState state;
    if (!activeGestures_.count(key)) {
        if (forced || event.state == GestureState::Ended || event.state == GestureState::Cancelled)
            return;
        if (activeGestures_.size() >= MAX_ACTIVE)
            return;  // a host that begins gestures without end: the state stays bounded
        activeGestures_.insert(key);
        state = GestureState::Began;
    } else if (forced) {
        activeGestures_.erase(key);
        state = GestureState::Cancelled;
    } else {
        // A repeated Began becomes Changed; other states pass as they are, and the two final ones
        // free the key.
        state = event.state == GestureState::Began ? GestureState::Changed : event.state;
        if (state == GestureState::Ended || state == GestureState::Cancelled)
            activeGestures_.erase(key);
    }
    passGestureEvent(event, state);
}

}  // namespace BV
