#pragma once
// The clock of one scene: follows the engine clock with a scale, loops and frame counters.

#include <cstdint>

namespace BV {
class TimeMachine;
}

namespace BV::Diorel {

class Time {
public:
    // Follows the engine clock of the current engine context (TimeMachine::Instance).
    Time();
    explicit Time(TimeMachine& engineClock);
    virtual ~Time() = default;

    float now() const { return static_cast<float>(currentTime_); }
    float delta() const;
    float scale() const { return timeScale_; }
    void setScale(float scale);
    void reset(bool full);
    // Time 0 again at the engine clock's current frame; the scale stays.
    void restart();
    void update();
    void nextUpdateFrame() { ++updateFrame_; }
    void nextRenderFrame() { ++renderFrame_; }
    int32_t updateFrame() const { return updateFrame_; }
    int32_t renderFrame() const { return renderFrame_; }
    float absolute() const;
    int32_t loopCount() const;
    float cumulativeTime() const;

private:
    TimeMachine* engineClock_;
    double currentTime_ = 0.0;
    float deltaTime_ = 0.0f;
    float timeScale_ = 1.0f;
    double scaleAnchor_ = 0.0;
    double startTime_ = 0.0;
    int32_t updateFrame_ = 0;
    int32_t renderFrame_ = 0;
};

}  // namespace BV::Diorel
