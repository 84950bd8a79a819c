#pragma once
// Hands the touches and gestures that the lens's touch manager routes to a lens scene
// to the scene's touch data provider, and the provider's rectangles back as the lens's
// touch zones.

#include <memory>

#include "Src/Effects/TouchRouting.h"

namespace BV::Diorel {
class Scene;
}

namespace BV::Diorel::Infrastructure {

class SceneTouchInput final : public TouchInputHandler {
public:
    // The scene is observed: input for a scene that is gone is dropped.
    explicit SceneTouchInput(std::weak_ptr<Scene> scene) : scene_(std::move(scene)) {}
    bool usesTouchApi() const override { return true; }
    bool isTouchBlocking() const override { return false; }
    void onTouchEvent(const TouchEvent& event) override;
    void onGestureEvent(const GestureEvent& event) override;
    TouchHandlingPromise getTouchHandlingPromise() const override;

private:
    std::weak_ptr<Scene> scene_;
};

}  // namespace BV::Diorel::Infrastructure
