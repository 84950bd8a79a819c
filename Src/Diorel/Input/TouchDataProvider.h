#pragma once
// The scene's touch input: the host appends touch and gesture events from any thread;
// once per frame, before the components update, `update` makes the input that arrived
// since the previous frame readable and brings the touch components up to date.

#include <cstdint>
#include <string>
#include <string_view>

#include "Src/Diorel/Infrastructure/SceneSystems.h"
#include "Src/Diorel/Input/InputRecords.h"

namespace BV::Diorel {
class Scene;
}

namespace BV::Diorel::Input {

// One screen rectangle the lens handles itself (normalised, full screen 0,0,1,1) and the
// touch kinds it lets through.
struct TouchHandlingEntry {
    float x0, y0, x1, y1;
    uint32_t exceptionMask;
};

class TouchDataProvider final : public Infrastructure::ISceneSystem {
public:
    explicit TouchDataProvider(Scene* scene) : scene_(scene) {}
    std::string_view systemName() const override { return "TouchDataProvider"; }

    // Host side, any thread.
    void addTouchEvent(TouchPoints touches) { touches_.push(std::move(touches)); }
    void addTapGesture(GestureRecord gesture) { taps_.push(std::move(gesture)); }
    void addLongPressGesture(GestureRecord gesture) { longPresses_.push(std::move(gesture)); }
    void addPanGesture(GestureRecord gesture) { pans_.push(std::move(gesture)); }
    void addPinchGesture(GestureRecord gesture) { pinches_.push(std::move(gesture)); }
    void addRotateGesture(GestureRecord gesture) { rotations_.push(std::move(gesture)); }
    // The rectangles of the last update, for the host's hit tests (any thread).
    std::vector<TouchHandlingEntry> getTouchHandlingPromise() const;

    // Scene thread.
    void update();
    const EventQueue<TouchPoints>& getTouchEventData() const { return touches_; }
    const EventQueue<GestureRecord>& getTapGestureEventData() const { return taps_; }
    const EventQueue<GestureRecord>& getLongPressGestureEventData() const { return longPresses_; }
    const EventQueue<GestureRecord>& getPanGestureEventData() const { return pans_; }
    const EventQueue<GestureRecord>& getPinchGestureEventData() const { return pinches_; }
    const EventQueue<GestureRecord>& getRotateGestureEventData() const { return rotations_; }

    bool getTouchBlocking() const { return touchBlocking_; }
    void setTouchBlocking(bool value) { touchBlocking_ = value; }
    uint32_t getTouchBlockingExceptionMask() const { return touchBlockingExceptionMask_; }
    void setTouchBlockingExceptionMask(uint32_t mask) { touchBlockingExceptionMask_ = mask; }
    // The mask with the named kind's bit ("TouchTypeTap" ...); "Unknown touch blocking
    // exception: <name>" for a name outside the table.
    static uint32_t composeTouchBlockingExceptionMask(uint32_t mask, const std::string& name);
    void enableTouchBlockingException(const std::string& name, bool enable);

private:
    Scene* scene_;
    EventQueue<TouchPoints> touches_;
    EventQueue<GestureRecord> taps_, pinches_, rotations_, pans_, longPresses_;
    bool touchBlocking_ = false;
    uint32_t touchBlockingExceptionMask_ = 0;
    mutable std::mutex promiseMutex_;
    std::vector<TouchHandlingEntry> promise_;
};

}  // namespace BV::Diorel::Input
