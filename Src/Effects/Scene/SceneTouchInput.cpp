/*
 * Translates touch input into the scene's own records, and the scene's touch rectangles into
 * zones. Each method locks the weak scene pointer, asks the scene for its touch data provider and
 * works on that. Without a scene or a provider, input is dropped and the zone list comes back
 * empty. No touch state is kept between calls.
 */
#include "Src/Effects/Scene/internal/SceneTouchInput.h"

#include "Src/Diorel/Input/TouchDataProvider.h"
#include "Src/Diorel/Scene.h"

namespace BV::Diorel::Infrastructure {

void SceneTouchInput::onTouchEvent(const TouchEvent& event) {
    auto scene = scene_.lock();
    Input::TouchDataProvider* provider = scene ? scene->getTouchDataProvider() : nullptr;
    if (!provider)
        return;
    Input::TouchPoints touches;
    for (const auto& [id, touch] : event)
        touches[id] = {static_cast<int32_t>(touch.state), {touch.x, touch.y}};
    provider->addTouchEvent(std::move(touches));
}

void SceneTouchInput::onGestureEvent(const GestureEvent& event) {
    auto scene = scene_.lock();
    Input::TouchDataProvider* provider = scene ? scene->getTouchDataProvider() : nullptr;
    if (!provider)
        return;
    Input::GestureRecord gesture;
    gesture.state = static_cast<int32_t>(event.state);
    gesture.position = {event.x, event.y};
    switch (event.type) {
        case TouchType::TAP: provider->addTapGesture(std::move(gesture)); break;
        case TouchType::LONG_PRESS: provider->addLongPressGesture(std::move(gesture)); break;
        case TouchType::PAN: provider->addPanGesture(std::move(gesture)); break;
        case TouchType::SCALE: provider->addPinchGesture(std::move(gesture)); break;
        case TouchType::ROTATE: provider->addRotateGesture(std::move(gesture)); break;
        // Any other type is dropped, so a new gesture needs its own case to reach the scene.
        default: break;
    }
}

TouchHandlingPromise SceneTouchInput::getTouchHandlingPromise() const {
    TouchHandlingPromise zones;
    auto scene = scene_.lock();
    // The provider gives two corners, a zone takes one corner and a size: x0 0.25 and x1 0.75
    // become x 0.25 and width 0.5.
    if (Input::TouchDataProvider* provider = scene ? scene->getTouchDataProvider() : nullptr)
        for (const auto& entry : provider->getTouchHandlingPromise())
            zones.push_back({entry.x0, entry.y0, entry.x1 - entry.x0, entry.y1 - entry.y0, entry.exceptionMask});
    return zones;
}

}  // namespace BV::Diorel::Infrastructure
