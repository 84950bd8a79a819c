#pragma once
// Turns the scene time into the local time of one animation: cycles of a
// duration, endless or counted, ping-pong, reversed, stretched, paused. Keeps
// no timer: every answer is derived from the scene clock at the call.

#include <cstdint>

namespace BV::Diorel {
class Scene;
}

namespace BV::Diorel::Tweens {

class IPlayerDelegate {
public:
    virtual ~IPlayerDelegate() = default;
    virtual void onFinished() = 0;
    virtual void onCycleFinished() = 0;
    virtual void onHalfCycleFinished() = 0;
};

class Player {
public:
    static constexpr int32_t ENDLESS = -1;

    Player(const Scene* scene, bool finished);

    float getSceneTime() const;
    // The local time, in [0, duration] in ordinary play; tells the delegate of
    // the cycles that ended since the last query and of the end of the run.
    float getTime();
    float getFinishedTime() const;

    float reset();
    float reset(float offset);
    void pause();
    void resume();
    void stop();
    void finished();

    void setTimeScale(float scale);
    float getTimeScale() const { return timeScale_; }
    float getDuration() const { return duration_; }
    void setDuration(float duration) { duration_ = duration; }
    int32_t getCycles() const { return cycles_; }
    void setCycles(int32_t cycles) { cycles_ = cycles; }
    bool isReversing() const { return reversing_; }
    void setReversing(bool reversing) { reversing_ = reversing; }
    bool isReversed() const { return reversed_; }
    void setReversed(bool reversed) { reversed_ = reversed; }
    bool isPaused() const { return paused_; }
    bool isFinished() const { return runFinished_; }
    bool isPlaying() const { return started_ && !runFinished_; }
    int32_t cycleNo() const { return completedCycles_; }
    void setDelegate(IPlayerDelegate* delegate) { delegate_ = delegate; }

private:
    void restartAt(float startTime);
    void notifyCycles(int32_t from, int32_t to);

    const Scene* scene_;
    IPlayerDelegate* delegate_ = nullptr;
    bool started_ = false;
    bool paused_ = false;
    bool reversing_ = false;
    bool runFinished_;
    bool reversed_ = false;
    int32_t cycles_ = 1;
    int32_t completedCycles_ = 0;
    float startTime_ = 0.0f;
    float duration_ = 0.0f;
    float pauseTime_ = 0.0f;
    float timeScale_ = 1.0f;
};

}  // namespace BV::Diorel::Tweens
