/*
 * Carries touch input between the host's threads and the scene's. The input handler turns each
 * incoming event into a record and queues it by kind. Once per frame `update` swaps those queues,
 * lets the touch components read them, and collects the rectangles to block. The finished list
 * goes back to the handler under a mutex, where the host can ask for it at any time. The remaining
 * functions keep the mask of let-through kinds and expose the provider to scripts.
 */
#include "Src/Diorel/Core/Input/TouchDataProvider.h"

#include <string_view>
#include <utility>

#include "Src/Common/ExceptionBase.h"
#include "Src/Common/Log.h"
#include "Src/Diorel/Core/TypedEntityList.h"
#include "Src/Diorel/Scripting/Binder.h"
#include "Src/Diorel/Scripting/Visibility.h"
#include "Src/Diorel/Core/DiorelContext.h"
#include "Src/Diorel/Core/ISceneRuntime.h"
#include "Src/Diorel/Core/Input/TouchBlockingExceptions.h"

namespace BV::Diorel::Input {

namespace {
// The kind's own name ("Tap"), or "Undefined TouchType" for a combination of kinds.
std::string_view touchTypeName(uint32_t mask) {
    // Only an exact match counts: 0 gives "None" and 2 gives "Tap", but 6 (tap and double tap)
    // equals no entry. The returned view points into the constant table, so it stays valid.
    for (const auto& [name, bit] : TOUCH_BLOCKING_EXCEPTIONS)
        if (mask == bit)
            return name.substr(std::string_view("TouchType").size());
    return "Undefined TouchType";
}
// The fields every kind shares.
GestureRecord baseRecord(const GestureEvent& event) {
    // Values that belong to one kind, such as scale or rotation, are not set here; the handler for
    // that kind adds them before it queues the record.
    GestureRecord gesture;
    gesture.touchType = event.type;
    gesture.gestureId = event.id;
    gesture.state = static_cast<int32_t>(event.state);
    gesture.position = {event.x, event.y};
    gesture.touches.reserve(event.touches.size());
    for (const GesturePoint& touch : event.touches)
        gesture.touches.emplace_back(touch.x, touch.y);
    return gesture;
}
}  // namespace

void TouchDataProvider::InputHandler::onTouchEvent(const TouchEvent& event) {
    TouchPoints points;
    // One event becomes one queue entry holding all its touches, keyed by touch id.
    for (const auto& [id, touch] : event)
        points[id] = {static_cast<int32_t>(touch.state), {touch.x, touch.y}};
    touches.push(std::move(points));
}

void TouchDataProvider::InputHandler::handleGestureEvent(const TapGestureEvent& event) { taps.push(baseRecord(event)); }

void TouchDataProvider::InputHandler::handleGestureEvent(const PinchGestureEvent& event) {
    GestureRecord gesture = baseRecord(event);
    gesture.scale = event.scale;
    pinches.push(std::move(gesture));
}

void TouchDataProvider::InputHandler::handleGestureEvent(const RotateGestureEvent& event) {
    GestureRecord gesture = baseRecord(event);
    gesture.rotation = event.rotation;
    rotations.push(std::move(gesture));
}

void TouchDataProvider::InputHandler::handleGestureEvent(const PanGestureEvent& event) {
    GestureRecord gesture = baseRecord(event);
    gesture.translation = {event.translation.x, event.translation.y};
    gesture.touchCount = event.touchCount;
    pans.push(std::move(gesture));
}

void TouchDataProvider::InputHandler::handleGestureEvent(const LongPressGestureEvent& event) {
    longPresses.push(baseRecord(event));
}

TouchHandlingPromise TouchDataProvider::InputHandler::getTouchHandlingPromise() const {
    TouchHandlingPromise zones;
    // Entries hold two corners while the host's zones take origin and size: (0.25, 0.5)-(0.75, 1)
    // becomes origin (0.25, 0.5), size (0.5, 0.5). The loop runs over a copy, so the mutex is not
    // held meanwhile.
    for (const auto& entry : getEntries())
        zones.push_back({entry.x0, entry.y0, entry.x1 - entry.x0, entry.y1 - entry.y0, entry.exceptionMask});
    return zones;
}

std::vector<TouchHandlingEntry> TouchDataProvider::InputHandler::getEntries() const {
    // The copy is made before the lock is released, so a caller gets one frame's complete list
    // even if `update` replaces it right after.
    std::lock_guard lock(promiseMutex_);
    return promise_;
}

void TouchDataProvider::InputHandler::safeSetTouchHandlingPromise(std::vector<TouchHandlingEntry> promise) {
    std::lock_guard lock(promiseMutex_);
    promise_ = std::move(promise);
}

// The handler is shared because the touch manager may hold it longer than the provider lives. The
// scene may be null; `update` then skips the components.
TouchDataProvider::TouchDataProvider(Scene* scene) : inputHandler_(std::make_shared<InputHandler>()), scene_(scene) {}

TouchDataProvider::~TouchDataProvider() = default;

uint32_t TouchDataProvider::composeTouchBlockingExceptionMask(uint32_t mask, const std::string& name) {
    // Adding "TouchTypePan" to mask 2 gives 18; "TouchTypeNone" has bit 0 and changes nothing.
    return mask | touchBlockingExceptionBit(name);
}

void TouchDataProvider::enableTouchBlockingException(const std::string& name, bool enable) {
    // Looked up first, so an unknown name throws before the mask is touched.
    const uint32_t bit = touchBlockingExceptionBit(name);
    // Disabling "TouchTypeTap" in mask 18 leaves 16. "TouchTypeNone" has no bit to set or clear,
    // so it does not reset the mask.
    touchBlockingExceptionMask_ = enable ? (touchBlockingExceptionMask_ | bit) : (touchBlockingExceptionMask_ & ~bit);
}

std::string TouchDataProvider::toString() const {
    return ScriptObject::toString() + "  isTouchBlocking: " + (touchBlocking_ ? "true" : "false") +
           ", touchBlockingExceptionMask: " + std::string(touchTypeName(touchBlockingExceptionMask_));
}

void TouchDataProvider::update() {
    InputHandler& input = *inputHandler_;
    // All six queues are swapped before the components run, so that they read this frame's input
    // and not the last one's.
    std::size_t dropped = input.touches.swap();
    dropped += input.taps.swap();
    dropped += input.pinches.swap();
    dropped += input.rotations.swap();
    dropped += input.pans.swap();
    dropped += input.longPresses.swap();
    if (dropped != 0)
        BV_LOG_WARNING("[Diorel] Touch input: %zu events dropped while the scene was not updated\n", dropped);

    std::vector<TouchHandlingEntry> promise;
    if (scene_)
        DiorelContext::runtime().updateTouchComponents(*scene_, *this, promise);
    // Full-screen blocking is one more rectangle, added to those of the components. The flag and
    // mask have no lock; the handler sees them only through this entry.
    if (touchBlocking_)
        promise.push_back({0.0f, 0.0f, 1.0f, 1.0f, touchBlockingExceptionMask_});
    // Installed even when empty, otherwise the rectangles of an earlier frame would stay in force.
    input.safeSetTouchHandlingPromise(std::move(promise));
}

namespace {
// Scripts pass touch kinds as enumeration values (the binding layer names them so in its
// argument errors).
enum class ScriptTouchType : uint32_t {};
}  // namespace

void TouchDataProvider::bindScript(Scripting::Binder& binder) {
    using Infrastructure::VisibilityLevel::PUBLIC;
    using Provider = TouchDataProvider;
    using Kinds = ScriptTouchType;
    binder.beginClass<Provider, ScriptObject>("TouchDataProvider", PUBLIC);
    binder.addProperty(
        "touchBlocking", [](Provider& p) { return p.getTouchBlocking(); },
        [](Provider& p, bool value) { p.setTouchBlocking(value); }, PUBLIC);
    binder.addProperty(
        "touchBlockingExceptionMask", [](Provider& p) { return Kinds{p.getTouchBlockingExceptionMask()}; },
        [](Provider& p, Kinds mask) { p.setTouchBlockingExceptionMask(static_cast<uint32_t>(mask)); }, PUBLIC);
    binder.addExternalMethod(
        "composeTouchBlockingExceptionMask",
        [](Provider&, Kinds mask, std::string name) {
            // Returns a new mask and leaves the provider's own alone; a script has to assign the
            // result to `touchBlockingExceptionMask` for it to take effect.
            return Kinds{composeTouchBlockingExceptionMask(static_cast<uint32_t>(mask), name)};
        },
        PUBLIC);
    binder.addExternalMethod(
        "enableTouchBlockingException",
        [](Provider& p, std::string name, bool enable) { p.enableTouchBlockingException(name, enable); }, PUBLIC);
    binder.endClass();
}

}  // namespace BV::Diorel::Input
