/*
 * Produces device-motion samples from a fixed upright pose, from caller-supplied paths, or from a
 * recording shifted to the player's clock. The use methods pick the source. Outside the synthetic
 * mode, both the pull side (getDeviceMotionData) and the push side (advanceTo) get their samples
 * from sampleAt. mutex_ guards the mode, the source data and the push state, while the samples
 * callback runs with it released. advanceTo sends nothing until startDeviceMotionUpdates has
 * stored a callback.
 */
#include "app/Camera/internal/MotionTrackerDelegate.h"

#include <glm/gtc/quaternion.hpp>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>

namespace VCam {

namespace {

constexpr double TICK = 1.0 / MotionSourceRates::SAMPLE_RATE_HZ;

// Upright: a quarter turn about x.
const glm::quat UPRIGHT = glm::angleAxis(glm::radians(90.0f), glm::vec3(1.0f, 0.0f, 0.0f));
// The one sample of the fixed source, at time 0.
const BV::DeviceMotionSample FIXED_SAMPLE{BV::Timestamp{0.0, true}, glm::quat(0.70710677f, 0.70710677f, 0.0f, 0.0f),
                                          glm::vec3(0.0f)};

// Seconds since the first call, which sets the zero point.
double steadySeconds() {
    static const auto START = std::chrono::steady_clock::now();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - START).count();
}

}  // namespace

// Rounds down to a whole tick. At a rate of 100, for example, 0.29 * 100 comes out just under 29,
// and a plain floor would give tick 28. advanceTo relies on this too, as it turns tick numbers
// into seconds and sampleAt turns them back.
double MotionTrackerDelegate::tickAtOrBefore(double seconds) {
    // A tick that the time lands on up to rounding counts as reached.
    return std::floor(seconds * MotionSourceRates::SAMPLE_RATE_HZ + 1e-6) * TICK;
}

void MotionTrackerDelegate::useSynthetic() {
    std::lock_guard lock(mutex_);
    mode_ = Mode::Synthetic;
}

void MotionTrackerDelegate::useScripted(RotationPath rotation, PositionPath position) {
    std::lock_guard lock(mutex_);
    mode_ = Mode::Scripted;
    rotation_ = std::move(rotation);
    position_ = std::move(position);
}

void MotionTrackerDelegate::useReplay(std::vector<BV::DeviceMotionSample> recorded, double playerStartSeconds) {
    std::lock_guard lock(mutex_);
    mode_ = Mode::Replay;
    if (!recorded.empty()) {
        // Read before the loop, which overwrites the front sample's time as well. With a start of
        // 2.0, samples at 100.0 and 100.5 move to 2.0 and 2.5.
        const double first = recorded.front().timestamp.seconds;
        for (BV::DeviceMotionSample& sample : recorded)
            sample.timestamp = BV::Timestamp{sample.timestamp.seconds - first + playerStartSeconds, true};
    }
    recorded_ = std::move(recorded);
}

BV::DeviceMotionSample MotionTrackerDelegate::scriptedAt(double tick) const {
    BV::DeviceMotionSample sample;
    sample.timestamp = BV::Timestamp{tick, true};
    sample.rotation = rotation_ ? rotation_(tick) : UPRIGHT;
    if (position_) {
        // Acceleration is the second difference of the position over one tick each way: positions
        // 0, 1 and 4 give (4 - 2 + 0) / TICK². The path is therefore also asked for times just
        // outside the requested one, which are negative at tick 0.
        const glm::vec3 before = position_(tick - TICK), now = position_(tick), after = position_(tick + TICK);
        sample.acceleration = (after - 2.0f * now + before) / static_cast<float>(TICK * TICK);
    }
    return sample;
}

// Gives the last sample at or before the time, or the first one when the time precedes them all.
// With samples at 2.0 and 2.5, 2.4 gives the one at 2.0. Needs a non-empty recorded_ in ascending
// time order.
BV::DeviceMotionSample MotionTrackerDelegate::replayedAt(double seconds) const {
    auto later = std::upper_bound(recorded_.begin(), recorded_.end(), seconds,
                                  [](double t, const BV::DeviceMotionSample& s) { return t < s.timestamp.seconds; });
    return later == recorded_.begin() ? recorded_.front() : *std::prev(later);
}

BV::DeviceMotionSample MotionTrackerDelegate::sampleAt(double seconds) const {
    std::lock_guard lock(mutex_);
    const double tick = tickAtOrBefore(seconds);
    switch (mode_) {
        case Mode::Scripted: return scriptedAt(tick);
        // A recording is searched with the exact time, not the tick, and the sample keeps its own
        // timestamp.
        case Mode::Replay: return recorded_.empty() ? BV::DeviceMotionSample{} : replayedAt(seconds);
        case Mode::Synthetic: break;
    }
    return BV::DeviceMotionSample{BV::Timestamp{tick, true}, UPRIGHT, glm::vec3(0.0f)};
}

// Pushes the ticks reached since the last push, newest first: after tick 10, a time at tick 13
// sends 13, 12, 11. A time that reaches no new tick sends nothing.
void MotionTrackerDelegate::advanceTo(double seconds) {
    SamplesCallback callback;
    const auto last = static_cast<std::int64_t>(std::floor(seconds * MotionSourceRates::SAMPLE_RATE_HZ + 1e-6));
    std::int64_t first = 0;
    {
        std::lock_guard lock(mutex_);
        if (mode_ == Mode::Synthetic || !callback_ || (pushedAny_ && last <= lastPushed_))
            return;
        callback = callback_;
        // The first push carries the last second.
        first = pushedAny_ ? lastPushed_ + 1 : last - static_cast<std::int64_t>(MotionSourceRates::SAMPLE_RATE_HZ) + 1;
        // After a long gap only the newest MAX_BATCH ticks are sent; lastPushed_ still moves to
        // the end, so the older ones are not sent later.
        first = std::max(first, last - static_cast<std::int64_t>(MotionSourceRates::MAX_BATCH) + 1);
        lastPushed_ = last;
        pushedAny_ = true;
    }
    std::vector<BV::DeviceMotionSample> batch;
    // Runs after the lock's scope has ended, because sampleAt takes mutex_ itself.
    for (std::int64_t tick = last; tick >= first; --tick) {
        BV::DeviceMotionSample sample = sampleAt(static_cast<double>(tick) * TICK);
        // A replayed recording slower than the ticks repeats its samples: one of each.
        if (sample.timestamp.valid && (batch.empty() || batch.back().timestamp.seconds != sample.timestamp.seconds))
            batch.push_back(sample);
    }
    if (!batch.empty())
        callback(batch, false);
}

void MotionTrackerDelegate::startDeviceMotionUpdates(const BV::DeviceMotionTrackingParameters&,
                                                     SamplesCallback callback) {
    {
        std::lock_guard lock(mutex_);
        callback_ = callback;
        if (mode_ != Mode::Synthetic)
            return;
    }
    // No sensors: one still, upright sample, once.
    if (callback)
        callback({FIXED_SAMPLE}, false);
}

void MotionTrackerDelegate::stopDeviceMotionUpdates() {
    std::lock_guard lock(mutex_);
    callback_ = nullptr;
}

bool MotionTrackerDelegate::getDeviceMotionData(BV::Timestamp time, BV::DeviceMotionSample& sample) {
    {
        std::lock_guard lock(mutex_);
        if (mode_ == Mode::Synthetic)
            return getLatestDeviceMotionData(&sample);
    }
    // Live frames without a time of their own follow the computer's clock.
    BV::DeviceMotionSample answer = sampleAt(time.valid ? time.seconds : steadySeconds());
    // On failure the caller's sample is left untouched.
    if (!answer.timestamp.valid)
        return false;
    sample = answer;
    return true;
}

}  // namespace VCam
