#pragma once
// The scene's touch input. Its input handler, registered with the lens's touch manager
// while the scene is on, takes touch and gesture events from any thread; once per frame,
// before the components update, `update` makes the input that arrived since the previous
// frame readable, brings the touch components up to date and promises the host the
// screen rectangles the lens handles itself. Scripts see it as "touchSystem".

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "Src/Common/TouchInput.h"
#include "Src/Diorel/Core/ISceneSystem.h"
#include "Src/Diorel/Core/Input/InputRecords.h"
#include "Src/Diorel/Scripting/ScriptObject.h"

namespace BV::Diorel {
class Scene;
}

namespace BV::Diorel::Input {

// One screen rectangle the lens handles itself (normalised, full screen 0,0,1,1) and the
// touch kinds it lets through.
struct TouchHandlingEntry {
    float x0, y0, x1, y1;
    uint32_t exceptionMask;
    friend bool operator==(const TouchHandlingEntry&, const TouchHandlingEntry&) = default;
};

class TouchDataProvider final : public ScriptObject, public ISceneSystem {
public:
    // What the touch manager calls: queues every event by kind, with the kind's own values,
    // for the next update and answers with the rectangles of the last update.
    class InputHandler final : public TouchInputHandler, public GestureEventHandler {
    public:
        bool usesTouchApi() const override { return true; }
        // Blocking is expressed through the promise only.
        bool isTouchBlocking() const override { return false; }
        void onTouchEvent(const TouchEvent& event) override;
        // The event dispatches itself to the overload of its kind.
        void onGestureEvent(const GestureEvent& event) override { event.dispatch(*this); }
        TouchHandlingPromise getTouchHandlingPromise() const override;

        void handleGestureEvent(const TapGestureEvent& event) override;
        void handleGestureEvent(const PinchGestureEvent& event) override;
        void handleGestureEvent(const RotateGestureEvent& event) override;
        void handleGestureEvent(const PanGestureEvent& event) override;
        void handleGestureEvent(const LongPressGestureEvent& event) override;

        std::vector<TouchHandlingEntry> getEntries() const;
        void safeSetTouchHandlingPromise(std::vector<TouchHandlingEntry> promise);

        EventQueue<TouchPoints> touches;
        EventQueue<GestureRecord> taps, pinches, rotations, pans, longPresses;

    private:
        mutable std::mutex promiseMutex_;
        std::vector<TouchHandlingEntry> promise_;
    };

    explicit TouchDataProvider(Scene* scene);
    ~TouchDataProvider() override;

    std::string_view systemName() const override { return "TouchDataProvider"; }
    bool isOfType(std::string_view name) const override {
        return name == "TouchDataProvider" || name == "ScriptObject";
    }
    bool shouldUseWeakPtr() const override { return false; }
    std::string toString() const override;

    // The handler to register with the touch manager; it shares ownership with the provider.
    std::shared_ptr<TouchInputHandler> getTouchInputDelegate() const { return inputHandler_; }

    // Host side, any thread (what the handler does with the manager's events).
    void addTouchEvent(TouchPoints touches) { inputHandler_->touches.push(std::move(touches)); }
    void addTapGesture(GestureRecord gesture) { inputHandler_->taps.push(std::move(gesture)); }
    void addLongPressGesture(GestureRecord gesture) { inputHandler_->longPresses.push(std::move(gesture)); }
    void addPanGesture(GestureRecord gesture) { inputHandler_->pans.push(std::move(gesture)); }
    void addPinchGesture(GestureRecord gesture) { inputHandler_->pinches.push(std::move(gesture)); }
    void addRotateGesture(GestureRecord gesture) { inputHandler_->rotations.push(std::move(gesture)); }
    // The rectangles of the last update, for the host's hit tests (any thread).
    std::vector<TouchHandlingEntry> getTouchHandlingPromise() const { return inputHandler_->getEntries(); }

    // Scene thread.
    void update();
    const EventQueue<TouchPoints>& getTouchEventData() const { return inputHandler_->touches; }
    const EventQueue<GestureRecord>& getTapGestureEventData() const { return inputHandler_->taps; }
    const EventQueue<GestureRecord>& getLongPressGestureEventData() const { return inputHandler_->longPresses; }
    const EventQueue<GestureRecord>& getPanGestureEventData() const { return inputHandler_->pans; }
    const EventQueue<GestureRecord>& getPinchGestureEventData() const { return inputHandler_->pinches; }
    const EventQueue<GestureRecord>& getRotateGestureEventData() const { return inputHandler_->rotations; }

    bool getTouchBlocking() const { return touchBlocking_; }
    void setTouchBlocking(bool value) { touchBlocking_ = value; }
    uint32_t getTouchBlockingExceptionMask() const { return touchBlockingExceptionMask_; }
    void setTouchBlockingExceptionMask(uint32_t mask) { touchBlockingExceptionMask_ = mask; }
    // The mask with the named kind's bit ("TouchTypeTap" ...); "Unknown touch blocking
    // exception: <name>" for a name outside the table.
    static uint32_t composeTouchBlockingExceptionMask(uint32_t mask, const std::string& name);
    void enableTouchBlockingException(const std::string& name, bool enable);

    // The script class "TouchDataProvider".
    static void bindScript(Scripting::Binder& binder);

private:
    std::shared_ptr<InputHandler> inputHandler_;
    const Scene* scene_;
    bool touchBlocking_ = false;
    uint32_t touchBlockingExceptionMask_ = 0;
};

}  // namespace BV::Diorel::Input
