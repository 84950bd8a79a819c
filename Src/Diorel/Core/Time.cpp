/*
 * Derives a scene's time from the engine clock's last frame time. update() takes the engine time
 * since startTime_, applies the scale and stores both the new time and its step. The engine clock
 * is only read here, so several scenes can follow one clock.
 */
#include "Src/Diorel/Core/Time.h"

#include <cmath>

#include "Src/Common/ExceptionBase.h"
#include "Src/Common/TimeMachine.h"

namespace BV::Diorel {

// The scene follows the engine clock of the engine context it is built in.
Time::Time() : engineClock_(TimeMachine::Instance()) {
    if (!engineClock_)
        fail("engine clock cannot be nullptr");
}
Time::Time(TimeMachine& engineClock) : engineClock_(&engineClock) {}

float Time::delta() const {
    mAssert(deltaTime_ >= 0.0f, "");
    return deltaTime_;
}

void Time::setScale(float scale) {
    if (scale == timeScale_)
        return;
    timeScale_ = scale;
    scaleAnchor_ = currentTime_;
}

void Time::reset(bool full) {
    restart();
    timeScale_ = 1.0f;
    if (full) {
        updateFrame_ = 0;
        renderFrame_ = 0;
    }
}

// After this the next update() counts from the engine's present frame; a Time that was never
// restarted counts from engine time 0.
void Time::restart() {
    startTime_ = engineClock_->lastFrameTime;
    deltaTime_ = 0.0f;
    currentTime_ = 0.0;
    scaleAnchor_ = 0.0;
}

void Time::update() {
    double c = engineClock_->lastFrameTime - startTime_;
    double t = scaleAnchor_ + static_cast<double>(timeScale_) * (c - scaleAnchor_);
    deltaTime_ = static_cast<float>(t - currentTime_);
    mAssert(deltaTime_ >= 0.0f, "");
    if (deltaTime_ < 0.0f)
        deltaTime_ = 0.0f;
    currentTime_ = t;
}

float Time::absolute() const { return static_cast<float>(TimeMachine::_getAbsoluteTime()); }
int32_t Time::loopCount() const { return static_cast<int32_t>(engineClock_->backwardJumpCount); }
// Counts each loop as long as the first: 2 jumps, 5 seconds before the first and a frame time of
// 1.5 give 11.5.
float Time::cumulativeTime() const {
    return static_cast<float>(static_cast<double>(engineClock_->backwardJumpCount) *
                                  engineClock_->timeBeforeFirstBackwardJump +
                              engineClock_->lastFrameTime);
}

}  // namespace BV::Diorel
