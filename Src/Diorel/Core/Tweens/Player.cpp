#include "Src/Diorel/Core/Tweens/Player.h"

#include <cmath>
#include <limits>

#include "Src/Common/Log.h"
#include "Src/Diorel/Core/ISceneServices.h"
#include "Src/Diorel/Core/Time.h"

namespace BV::Diorel::Tweens {

namespace {
constexpr int32_t INVALID_CYCLE = std::numeric_limits<int32_t>::min();

// Where the infinite-loop message says it comes from, as tools matching the log expect.
constexpr const char* FINISHED_TIME_SOURCE = "Src/Diorel/Tweens/Player";
constexpr const char* FINISHED_TIME_FUNCTION = "float BV::Diorel::Tweens::Player::getFinishedTime()";
constexpr unsigned FINISHED_TIME_LINE = 96;

// floor(value) as int32; outside the range, infinities and NaN give INVALID_CYCLE.
int32_t cycleIndex(float value) {
    double whole = std::floor(static_cast<double>(value));
    if (!std::isfinite(whole) || whole < static_cast<double>(INVALID_CYCLE) ||
        whole > static_cast<double>(std::numeric_limits<int32_t>::max()))
        return INVALID_CYCLE;
    return static_cast<int32_t>(whole);
}
}  // namespace

Player::Player(const Scene* scene, bool finished) : scene_(scene), runFinished_(finished) {}

float Player::getSceneTime() const { return servicesOf(scene_)->getTime()->now(); }

void Player::restartAt(float startTime) {
    started_ = true;
    paused_ = false;
    runFinished_ = false;
    completedCycles_ = 0;
    startTime_ = startTime;
}

float Player::reset() {
    restartAt(getSceneTime());
    return getTime();
}

float Player::reset(float offset) {
    restartAt(getSceneTime() - offset);
    return getTime();
}

void Player::pause() {
    if (!started_ || runFinished_ || paused_)
        return;
    paused_ = true;
    pauseTime_ = getSceneTime();
}

void Player::resume() {
    if (!paused_ || !started_ || runFinished_)
        return;
    paused_ = false;
    startTime_ += getSceneTime() - pauseTime_;
}

void Player::stop() {
    runFinished_ = true;
    started_ = false;
    paused_ = false;
}

void Player::finished() {
    if (runFinished_)
        return;
    runFinished_ = true;
    if (delegate_)
        delegate_->onFinished();
}

void Player::setTimeScale(float scale) {
    float now = getSceneTime();
    float start = now - (scale / timeScale_) * (now - startTime_);
    // Leaving a zero scale has no continuous start: count from now.
    startTime_ = std::isfinite(start) ? start : now;
    timeScale_ = scale;
}

float Player::getFinishedTime() const {
    if (cycles_ <= 0) {
        if (BV_LOG_IS_ON(LogType::INFO))
            BVLogF(true, LogType::INFO, FINISHED_TIME_SOURCE, FINISHED_TIME_FUNCTION, FINISHED_TIME_LINE,
                   "Probably you set infinite loop count and forgot to reset Tween. Animation by default created in "
                   "FINISHED state and this conflicts with infinite loops.\n");
        return 0.0f;
    }
    float value = duration_;
    if (reversing_)
        value = (cycles_ - 1) % 2 == 1 ? 0.0f : duration_;
    if (reversed_)
        value = duration_ - value;
    return value;
}

void Player::notifyCycles(int32_t from, int32_t to) {
    if (!delegate_)
        return;
    for (int32_t i = from; i < to; ++i) {
        if (!reversing_) {
            delegate_->onCycleFinished();
            continue;
        }
        delegate_->onHalfCycleFinished();
        if (i % 2 != 1)
            delegate_->onCycleFinished();
    }
}

float Player::getTime() {
    if (runFinished_)
        return getFinishedTime();
    float now = getSceneTime();
    if (!started_) {
        restartAt(now);
        return 0.0f;
    }
    float t = paused_ ? pauseTime_ : now;
    if (startTime_ > t) {
        // The scene clock went back (it was reset): count again from now.
        restartAt(now);
        getTime();
    }
    float elapsed = (t - startTime_) / timeScale_;
    // A time scale of 0 gives 0/0 at the start: no time has passed yet.
    if (std::isnan(elapsed))
        elapsed = 0.0f;
    int32_t n = cycles_ == ENDLESS ? std::numeric_limits<int32_t>::max() : cycles_;
    int32_t k = cycleIndex(elapsed / duration_);
    if (k == INVALID_CYCLE) {
        // No cycle position (zero duration, endless time): keep the count, so
        // the next finite answer does not replay two billion cycles.
        k = completedCycles_;
    }
    k = std::min(k, n - 1);
    notifyCycles(completedCycles_, k);
    completedCycles_ = k;

    if (cycles_ != ENDLESS && elapsed >= static_cast<float>(n) * duration_) {
        finished();
        return getFinishedTime();
    }
    float r = std::fmod(elapsed, duration_);
    if (!std::isfinite(r))
        r = 0.0f;
    if (reversing_ && k % 2 == 1)
        r = duration_ - r;
    if (reversed_)
        r = duration_ - r;
    return r;
}

}  // namespace BV::Diorel::Tweens
