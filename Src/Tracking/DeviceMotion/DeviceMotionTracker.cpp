/*
 * Turns the host's motion samples into the acceleration and rotation matrix of a frame. track()
 * takes the delegate from the frame's parameters, starts or restarts the host's updates, asks the
 * host for a sample when the history does not cover the frame, then chooses one and writes it out.
 * Pushed samples arrive through a callback into Impl::receive, so a mutex guards the history both
 * paths share. The callback holds only a weak reference to Impl, so a push after the tracker is
 * gone does nothing.
 */
#include "Src/Tracking/DeviceMotion/DeviceMotionTracker.h"

#include "Src/Common/Log.h"
#include "Src/Tracking/HostDelegates.h"
#include "Src/Tracking/Parameters/TrackingParameters.h"
#include "Src/Tracking/TrackingData.h"

#include <glm/gtc/quaternion.hpp>

#include <algorithm>
#include <cmath>
#include <deque>
#include <mutex>
#include <vector>

namespace BV::Tracking {

namespace {

// Cuts from the back, where the oldest samples sit: of 1003 entries the last 3 go.
void trimHistory(std::deque<DeviceMotionSample>& history) {
    if (history.size() > DeviceMotionLimits::HISTORY_SIZE)
        history.erase(history.begin() + static_cast<std::ptrdiff_t>(DeviceMotionLimits::HISTORY_SIZE), history.end());
}

// Spherical interpolation from p (t = 0) to n (t = 1). It expects unit quaternions, since acos
// reads their dot product as a cosine.
glm::quat blend(glm::quat p, glm::quat n, float t) {
    float d = glm::dot(p, n);
    // A quaternion and its negative are the same rotation; flipping n on a negative dot product
    // takes the shorter arc.
    if (d < 0.0f) {
        n = -n;
        d = -d;
    }
    // For nearly equal attitudes sin(theta) nears 0 and the division below would break down. This
    // branch also takes a dot product rounded just above 1, for which acos gives NaN. The linear
    // result is not of unit length; track() normalises it.
    if (d > DeviceMotionLimits::LINEAR_BLEND_DOT)
        return p + t * (n - p);
    const float theta = std::acos(d);
    return (std::sin((1.0f - t) * theta) * p + std::sin(t * theta) * n) / std::sin(theta);
}

// The sample for `time` from a non-empty history, newest first.
DeviceMotionSample chooseSample(const std::deque<DeviceMotionSample>& history, const Timestamp& time) {
    const DeviceMotionSample& newest = history.front();
    if (!time.valid ||
        std::abs(time.seconds - newest.timestamp.seconds) > DeviceMotionLimits::MAX_INTERPOLATION_GAP_SECONDS)
        return newest;
    // Read oldest to newest, the first sample later than the frame.
    auto later = std::upper_bound(history.rbegin(), history.rend(), time.seconds,
                                  [](double t, const DeviceMotionSample& s) { return t < s.timestamp.seconds; });
    // No sample is later than the frame, so the newest is used as it is; nothing is extrapolated.
    if (later == history.rend())
        return newest;
    // Even the oldest sample is later than the frame, so there is no earlier one to blend from.
    if (later == history.rbegin())
        return history.back();
    // In an ordered history p is at or before the frame and n strictly after it, so the divisor is
    // above zero. With p at 10.0 s, n at 10.5 s and the frame at 10.25 s, t is 0.5.
    const DeviceMotionSample& n = *later;
    const DeviceMotionSample& p = *std::prev(later);
    const float t =
        static_cast<float>((time.seconds - p.timestamp.seconds) / (n.timestamp.seconds - p.timestamp.seconds));
    DeviceMotionSample chosen;
    chosen.timestamp = time;
    chosen.acceleration = p.acceleration + t * (n.acceleration - p.acceleration);
    chosen.rotation = blend(p.rotation, n.rotation, t);
    return chosen;
}

}  // namespace

glm::quat deviceAttitude(const DeviceMotionTrackingData& data) {
    return glm::normalize(glm::quat_cast(data.rotationMatrix));
}

class DeviceMotionTracker::Impl : public std::enable_shared_from_this<Impl> {
public:
    // The batch goes in front in its own order, so it must itself be newest first and later than
    // what is stored, or the binary search in chooseSample no longer holds. With keepAll the
    // history can outgrow its limit until a later trim.
    void receive(const std::vector<DeviceMotionSample>& samples, bool keepAll) {
        std::lock_guard lock(mutex);
        hasPushedSamples = true;
        history.insert(history.begin(), samples.begin(), samples.end());
        if (!keepAll)
            trimHistory(history);
    }

    std::weak_ptr<DeviceMotionTrackerDelegate> delegate;
    std::mutex mutex;
    bool hasPushedSamples = false;           // guarded by mutex
    std::deque<DeviceMotionSample> history;  // guarded by mutex; newest first
    DeviceMotionTrackingParameters startParameters;
    bool started = false;
};

DeviceMotionTracker::DeviceMotionTracker(const TrackingParameters&) : impl_(std::make_shared<Impl>()) {}

DeviceMotionTracker::~DeviceMotionTracker() { endTracking(); }

void DeviceMotionTracker::setDelegate(const std::weak_ptr<DeviceMotionTrackerDelegate>& delegate) {
    impl_->delegate = delegate;
}

void DeviceMotionTracker::startDeviceMotionTracking(bool hostFlag) {
    if (impl_->started)
        return;
    auto delegate = impl_->delegate.lock();
    if (!delegate)
        return;
    impl_->started = true;
    impl_->startParameters.hostFlag = hostFlag;
    if (BV_LOG_IS_ON(::BV::LogType::INFO))
        BV_LOG_INFO("describeSensors(): %d", delegate->describeSensors());
    std::weak_ptr<Impl> weak = impl_;
    delegate->startDeviceMotionUpdates(impl_->startParameters,
                                       [weak](const std::vector<DeviceMotionSample>& samples, bool keepAll) {
                                           if (auto impl = weak.lock())
                                               impl->receive(samples, keepAll);
                                       });
}

void DeviceMotionTracker::endTracking() {
    if (!impl_ || !impl_->started)
        return;
    if (auto delegate = impl_->delegate.lock()) {
        impl_->started = false;
        delegate->stopDeviceMotionUpdates();
    }
}

void DeviceMotionTracker::track(const ImageObjC*, std::shared_ptr<TextureBase>, TrackingData* data,
                                const TrackingParameters& parameters) {
    if (!data)
        return;
    // Read again for every tracked frame, so a delegate given to setDelegate lasts only until the
    // next one.
    impl_->delegate = parameters.trackerDelegates ? parameters.trackerDelegates->deviceMotionTrackerDelegate
                                                  : std::weak_ptr<DeviceMotionTrackerDelegate>{};
    DeviceMotionTrackingData& motion = data->deviceMotionTrackingData;
    // Cleared first, so the early returns below leave the frame marked as having no motion data.
    motion.isDataAvailable = false;
    auto delegate = impl_->delegate.lock();
    if (!delegate) {
        BV_LOG_WARNING("[WARNING!] No deviceMotionTrackerDelegate set!\n");
        return;
    }
    const DeviceMotionTrackingParameters& wanted = *parameters.deviceMotionParameters;
    if (impl_->started && wanted.compassAligned != impl_->startParameters.compassAligned) {
        impl_->startParameters.compassAligned = wanted.compassAligned;
        delegate->stopDeviceMotionUpdates();
        // startDeviceMotionTracking returns at once while this is set, so it has to be cleared
        // before the restart.
        impl_->started = false;
        startDeviceMotionTracking(wanted.hostFlag);
    } else if (!impl_->started) {
        startDeviceMotionTracking(wanted.hostFlag);
    }

    DeviceMotionSample chosen;
    {
        // Held until the sample is copied out, because chooseSample works on references into the
        // deque that a push would invalidate.
        std::lock_guard lock(impl_->mutex);
        std::deque<DeviceMotionSample>& history = impl_->history;
        const Timestamp& time = data->timestamp;
        // The empty test must come before front(). Once the host has pushed, a frame no later than
        // the newest sample is served from the history alone.
        const bool ask = !impl_->hasPushedSamples || history.empty() || !time.valid ||
                         time.seconds > history.front().timestamp.seconds;
        if (ask) {
            DeviceMotionSample answer;
            if (delegate->getDeviceMotionData(Timestamp(time), answer) && answer.timestamp.valid) {
                history.push_front(answer);
                trimHistory(history);
            }
        }
        if (history.empty())
            return;
        chosen = chooseSample(history, time);
    }
    glm::quat rotation = chosen.rotation;
    const float length = glm::length(rotation);
    // A zero quaternion cannot be normalised, so it becomes the identity rotation.
    rotation = length > 0.0f ? rotation / length : glm::quat(1.0f, 0.0f, 0.0f, 0.0f);
    motion.acceleration = chosen.acceleration;
    // The rows of the quaternion's matrix one after another: every reader takes the nine
    // floats column by column, so it sees that matrix transposed.
    motion.rotationMatrix = glm::transpose(glm::mat3_cast(rotation));
    motion.isDataAvailable = true;
}

}  // namespace BV::Tracking
