#pragma once
// The device motion of a desktop computer, which has no motion sensors. Three
// sources:
// - fixed (the default): the start of the updates gets one sample at time 0,
//   still and upright (a quarter turn about x), and every query answers none;
// - scripted: a rotation path (and optionally a position path) of time, the
//   acceleration following from the position by differencing;
// - replay: recorded samples, rebased so that the first plays at the given
//   start on the player's clock.
// The last two run on a 60 Hz sample clock that follows the frames' times:
// point queries answer the sample at the latest tick at or before the time;
// `advanceTo` pushes the ticks up to a time through the tracker's callback.

#include "Src/Tracking/HostDelegates.h"

#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

namespace VCam {

namespace MotionSourceRates {
constexpr double SAMPLE_RATE_HZ = 60.0;
// The most ticks one push carries; the tracker keeps no more than this anyway.
constexpr std::size_t MAX_BATCH = 1000;
}  // namespace MotionSourceRates

class MotionTrackerDelegate : public BV::DeviceMotionTrackerDelegate {
public:
    using RotationPath = std::function<glm::quat(double seconds)>;
    using PositionPath = std::function<glm::vec3(double seconds)>;  // metres

    void useSynthetic();
    void useScripted(RotationPath rotation, PositionPath position = {});
    // `recorded` oldest first; an empty recording answers nothing.
    void useReplay(std::vector<BV::DeviceMotionSample> recorded, double playerStartSeconds);

    // The sample of the current source for the tick at or before `seconds`.
    BV::DeviceMotionSample sampleAt(double seconds) const;
    // Pushes, newest first, every tick after the last pushed one up to `seconds`
    // (nothing for the fixed source). Not to be called from inside a tracker's frame.
    void advanceTo(double seconds);

    int describeSensors() override { return 0; }
    void startDeviceMotionUpdates(const BV::DeviceMotionTrackingParameters& parameters,
                                  SamplesCallback callback) override;
    void stopDeviceMotionUpdates() override;
    // No sensors, so no newest reading of their own: always false.
    bool getLatestDeviceMotionData(BV::DeviceMotionSample*) override { return false; }
    bool getDeviceMotionData(BV::Timestamp time, BV::DeviceMotionSample& sample) override;

private:
    enum class Mode { Synthetic, Scripted, Replay };
    static double tickAtOrBefore(double seconds);
    BV::DeviceMotionSample scriptedAt(double tick) const;
    BV::DeviceMotionSample replayedAt(double seconds) const;

    mutable std::mutex mutex_;
    Mode mode_ = Mode::Synthetic;
    RotationPath rotation_;
    PositionPath position_;
    std::vector<BV::DeviceMotionSample> recorded_;  // rebased, oldest first
    SamplesCallback callback_;
    std::int64_t lastPushed_ = 0;  // tick index
    bool pushedAny_ = false;
};

}  // namespace VCam
