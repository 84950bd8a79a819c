#pragma once
// Touches and gestures on their way to the lenses (the input types and each
// lens's touch manager are in Src/Common/TouchInput.h): the propagation manager
// offers input to the lenses from the topmost down, lets a lens claim what
// falls inside its touch zones, and publishes all zones for hit tests from any
// thread.

#include <memory>

#include "Src/Common/TouchInput.h"

namespace BV {

class EffectsManager;

class TouchPropagationManager {
public:
    explicit TouchPropagationManager(const EffectsManager& effects) : effects_(effects) {}

    // Publishes the zones of the lenses that take touches, topmost first.
    void update();
    // Publishes no zones.
    void reset();
    // Any thread: whether a published zone that does not let `type` through holds the point.
    bool shouldBlockTouch(float x, float y, std::uint32_t type) const;
    void processTouchEvent(const TouchEvent& event);
    void processGestureEvent(const GestureEvent& event);

private:
    const EffectsManager& effects_;
    std::shared_ptr<const TouchHandlingPromise> published_;
    TouchHandlingPromise composed_;  // this frame's, before it is published
};

}  // namespace BV
