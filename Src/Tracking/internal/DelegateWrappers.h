/*
 * Lets several trackers share one host delegate. An override passes forward a lambda and, if it
 * returns something, the answer to give without a host; forward pins the host, takes the mutex and
 * runs the lambda. The device-motion wrapper also counts its subscriptions and relies on the
 * lambda running under that mutex. The mutex belongs to the wrapper, so threads are kept apart
 * only when they go through the same wrapper object.
 */
#pragma once
// Forwarders in front of host delegates that trackers may call from several
// threads at once: one call at a time under the wrapper's mutex, and the
// operation's default answer once the host's object is gone.

#include "Src/Tracking/HostDelegates.h"

#include <memory>
#include <mutex>

namespace BV {

// Is itself a D, so it can stand wherever the host's delegate is expected. It holds the host
// weakly and does not keep it alive between calls.
template <class D>
class ThreadSafeDelegateWrapper : public D {
public:
    explicit ThreadSafeDelegateWrapper(std::weak_ptr<D> delegate) : delegate_(std::move(delegate)) {}

protected:
    // `call(host)` under the mutex, or `fallback` when the host's object is gone.
    template <class F, class R>
    R forward(F&& call, R fallback) {
        // The shared pointer keeps the host alive for the whole call. It is taken before the
        // mutex, so a caller whose host is gone returns without waiting. It is also declared
        // before the lock, so if it turns out to be the last owner, the host is destroyed after
        // the mutex is released.
        auto host = delegate_.lock();
        if (!host)
            return fallback;
        std::lock_guard lock(mutex_);
        return call(*host);
    }
    template <class F>
    void forward(F&& call) {
        auto host = delegate_.lock();
        if (!host)
            return;
        std::lock_guard lock(mutex_);
        call(*host);
    }

    // Not recursive: a host must not call back into the same wrapper on the same thread from
    // inside a forwarded call.
    std::mutex mutex_;
    std::weak_ptr<D> delegate_;
};

// Several trackers start and stop device-motion updates independently; the
// host sees the first start and the last stop.
class DeviceMotionDelegateWrapper final : public ThreadSafeDelegateWrapper<DeviceMotionTrackerDelegate> {
public:
    using ThreadSafeDelegateWrapper::ThreadSafeDelegateWrapper;

    int describeSensors() override {
        return forward([](DeviceMotionTrackerDelegate& d) { return d.describeSensors(); }, 0);
    }
    void startDeviceMotionUpdates(const DeviceMotionTrackingParameters& parameters, SamplesCallback callback) override {
        forward([&](DeviceMotionTrackerDelegate& d) {
            // Only the start that finds the count at 0 passes its parameters and callback on;
            // later ones are just counted. Two starts and two stops take the count through 1, 2,
            // 1, 0, and the host hears the first and the last of these calls.
            if (subscriptionCount_++ == 0)
                d.startDeviceMotionUpdates(parameters, std::move(callback));
        });
    }
    void stopDeviceMotionUpdates() override {
        forward([&](DeviceMotionTrackerDelegate& d) {
            // The test for more than 0 makes a surplus stop harmless: at -1 the count would no
            // longer be 0 at the next start, and the host would not be started. With the host gone
            // the lambda does not run and the count stays as it is.
            if (subscriptionCount_ > 0 && --subscriptionCount_ == 0)
                d.stopDeviceMotionUpdates();
        });
    }
    bool getLatestDeviceMotionData(DeviceMotionSample* sample) override {
        // Without a host the sample is left untouched, so callers have to check the result before
        // reading it.
        return forward([&](DeviceMotionTrackerDelegate& d) { return d.getLatestDeviceMotionData(sample); }, false);
    }
    bool getDeviceMotionData(Timestamp time, DeviceMotionSample& sample) override {
        return forward([&](DeviceMotionTrackerDelegate& d) { return d.getDeviceMotionData(time, sample); }, false);
    }

private:
    std::int32_t subscriptionCount_ = 0;  // guarded by the mutex
};

// Adds no state of its own; its operations are single forward calls. The mutex covers one call,
// not a sequence, so another thread's call can come between, say, updateSession and
// fillTrackingData.
class PlatformTrackingDelegateWrapper final : public ThreadSafeDelegateWrapper<PlatformTrackingDelegate> {
public:
    using ThreadSafeDelegateWrapper::ThreadSafeDelegateWrapper;
    using D = PlatformTrackingDelegate;

    bool startSession(void* session, void* configuration, void* options, std::uint8_t mode,
                      std::uint32_t requirements) override {
        // False covers both a refusal by the host and a host that is gone; the caller cannot tell
        // them apart.
        return forward([&](D& d) { return d.startSession(session, configuration, options, mode, requirements); },
                       false);
    }
    bool updateSession(std::uint32_t requirements, void* data) override {
        return forward([&](D& d) { return d.updateSession(requirements, data); }, false);
    }
    bool pauseSession() override {
        return forward([](D& d) { return d.pauseSession(); }, false);
    }
    bool isTrackingSupported(std::uint32_t requirement) override {
        return forward([&](D& d) { return d.isTrackingSupported(requirement); }, false);
    }
    bool fillTrackingData(void* data) override {
        return forward([&](D& d) { return d.fillTrackingData(data); }, false);
    }
    bool fillCameraData(void* data) override {
        return forward([&](D& d) { return d.fillCameraData(data); }, false);
    }
    void frameTracked() override {
        forward([](D& d) { d.frameTracked(); });
    }
    bool isWorldTrackingSupported() override {
        return forward([](D& d) { return d.isWorldTrackingSupported(); }, false);
    }
    bool resetSession(std::uint32_t options) override {
        return forward([&](D& d) { return d.resetSession(options); }, false);
    }
    std::uint32_t addAnchor(void* anchor, std::uint32_t kind) override {
        // The fallback's type decides what forward returns. A plain 0 would make it int and send
        // the host's unsigned id through a signed conversion.
        return forward([&](D& d) { return d.addAnchor(anchor, kind); }, std::uint32_t{0});
    }
    void removeAnchor(std::uint32_t anchor) override {
        forward([&](D& d) { d.removeAnchor(anchor); });
    }
    WorldTrackingCapabilities getWorldTrackingCapabilities() override {
        // A value-initialised record stands in for the answer when there is no host.
        return forward([](D& d) { return d.getWorldTrackingCapabilities(); }, WorldTrackingCapabilities{});
    }
    RaycastResult raycast(const RaycastParams& params) override {
        return forward([&](D& d) { return d.raycast(params); }, RaycastResult{});
    }
    std::uint32_t addTrackedPoint(const glm::mat4& transform, std::int32_t planeId) override {
        return forward([&](D& d) { return d.addTrackedPoint(transform, planeId); }, std::uint32_t{0});
    }
    void removeTrackedPoint(std::uint32_t pointId) override {
        forward([&](D& d) { d.removeTrackedPoint(pointId); });
    }
    bool provideTrackingData(TrackingData* data, const ImageObjC* image, const TrackingParameters& parameters,
                             bool fromOwnTracker, std::uint32_t requirement) override {
        return forward(
            [&](D& d) { return d.provideTrackingData(data, image, parameters, fromOwnTracker, requirement); }, false);
    }
    void startTracking(std::uint32_t requirement, const TrackingParameters& parameters) override {
        forward([&](D& d) { d.startTracking(requirement, parameters); });
    }
    void track(TrackingData* data, const ImageObjC* image, const TrackingParameters& parameters, bool synchronous,
               std::uint32_t requirement) override {
        // The mutex is held until the host's track returns, so calls from other threads through
        // this wrapper wait that long.
        forward([&](D& d) { d.track(data, image, parameters, synchronous, requirement); });
    }
    void endTracking(std::uint32_t requirement) override {
        forward([&](D& d) { d.endTracking(requirement); });
    }
    bool resetWorldTracking() override {
        return forward([](D& d) { return d.resetWorldTracking(); }, false);
    }
    bool restartWorldTrackingAt(float x, float y) override {
        return forward([&](D& d) { return d.restartWorldTrackingAt(x, y); }, false);
    }
    bool tryHandover(const glm::mat4& modelView) override {
        return forward([&](D& d) { return d.tryHandover(modelView); }, false);
    }
};

}  // namespace BV
