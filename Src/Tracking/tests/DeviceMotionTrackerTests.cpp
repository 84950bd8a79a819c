/*
 * Feeds the device motion tracker from a scripted host and checks what each frame receives. The
 * first tracked frame starts the host's updates and hands it a callback; pushed samples go through
 * that callback into a history, and later frames are answered from the history or, past its newest
 * sample, by asking the host. The tests also fix how samples are blended, how rotations are
 * stored, how much history is kept, and when updates stop. A test therefore has to track a frame
 * before it can push.
 */
#include "Src/Tracking/DeviceMotion/DeviceMotionTracker.h"
#include "Src/Tracking/HostDelegates.h"
#include "Src/Tracking/Parameters/TrackingParameters.h"
#include "Src/Tracking/TrackerFactory.h"
#include "Src/Tracking/TrackingData.h"
#include "testing/engine/LogCapture.h"

#include <gtest/gtest.h>

#include <glm/gtc/quaternion.hpp>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

namespace BV::Tracking {
namespace {

// A host whose pushes the test makes and whose point answers it scripts.
struct ScriptedMotionHost : DeviceMotionTrackerDelegate {
    int describeSensors() override { return 3; }
    void startDeviceMotionUpdates(const DeviceMotionTrackingParameters& parameters, SamplesCallback cb) override {
        calls.push_back(parameters.compassAligned ? "start(true)" : "start(false)");
        callback = std::move(cb);
    }
    void stopDeviceMotionUpdates() override { calls.push_back("stop"); }
    bool getLatestDeviceMotionData(DeviceMotionSample*) override { return false; }
    // Counts the query even when no answer is scripted; an empty function then yields false, as a
    // host without data would.
    bool getDeviceMotionData(Timestamp time, DeviceMotionSample& sample) override {
        ++queries;
        return answer && answer(time, sample);
    }

    std::vector<std::string> calls;
    SamplesCallback callback;
    std::function<bool(const Timestamp&, DeviceMotionSample&)> answer;
    int queries = 0;
};

// A sample whose acceleration x names it.
DeviceMotionSample sampleAt(double seconds, glm::quat rotation = glm::quat(1, 0, 0, 0)) {
    // With the time repeated as acceleration x, a result of 1.5 can only be a blend halfway
    // between the samples at 1 and 2.
    return DeviceMotionSample{Timestamp{seconds, true}, rotation, glm::vec3(static_cast<float>(seconds), 0, 0)};
}

class DeviceMotionTrackerTest : public ::testing::Test {
protected:
    DeviceMotionTrackerTest() {
        parameters.trackerDelegates = std::make_shared<TrackerDelegates>();
        parameters.trackerDelegates->deviceMotionTrackerDelegate = host;
    }
    // Tracks one frame at `seconds` (an invalid time when negative).
    const DeviceMotionTrackingData& frame(double seconds) {
        // The returned reference points into the shared data member, so the next frame overwrites
        // what an earlier call returned.
        data.timestamp = seconds < 0 ? Timestamp{} : Timestamp{seconds, true};
        tracker.track(nullptr, nullptr, &data, parameters);
        return data.deviceMotionTrackingData;
    }
    // Samples go in newest first. The host's callback is empty until a frame has started the
    // updates, and calling it then would throw.
    void push(std::vector<DeviceMotionSample> samples, bool keepAll = false) { host->callback(samples, keepAll); }

    std::shared_ptr<ScriptedMotionHost> host = std::make_shared<ScriptedMotionHost>();
    TrackingParameters parameters;
    TrackingData data;
    DeviceMotionTracker tracker{parameters};
};

TEST_F(DeviceMotionTrackerTest, FramesTakeTheSampleAtTheirTimeOrTheNearestEnd) {
    frame(0.0);  // starts the host's updates
    ASSERT_TRUE(host->callback);
    // The cases below are answered from these three samples, as the host has no answer scripted.
    // At 30.0 the newest is 27 s away and at 70.0 it is 67 s away, which puts the two on either
    // side of the 60 s limit.
    push({sampleAt(3.0), sampleAt(2.0), sampleAt(1.0)});
    struct Case {
        double frame;
        float acceleration;
    } cases[] = {
        {2.0, 2.0f},   // exact: that sample
        {1.5, 1.5f},   // between: interpolated
        {0.5, 1.0f},   // older than all: the oldest, no extrapolation
        {30.0, 3.0f},  // newer than all and the host has nothing: the newest
        {70.0, 3.0f},  // more than 60 s away: the newest
        {-1.0, 3.0f},  // no valid time: the newest
    };
    for (const Case& c : cases) {
        const DeviceMotionTrackingData& motion = frame(c.frame);
        EXPECT_TRUE(motion.isDataAvailable) << c.frame;
        EXPECT_FLOAT_EQ(motion.acceleration.x, c.acceleration) << c.frame;
    }
}

TEST_F(DeviceMotionTrackerTest, TheHostIsAskedOnlyForFramesPastTheNewestSample) {
    host->answer = [](const Timestamp& time, DeviceMotionSample& sample) {
        sample = sampleAt(time.seconds);
        return true;
    };
    EXPECT_FLOAT_EQ(frame(5.0).acceleration.x, 5.0f);  // nothing pushed yet: asked
    push({sampleAt(8.0), sampleAt(6.0)});
    // 7.0 lies between the pushed 6.0 and 8.0, so blending gives 7.0 and the query count stays at
    // 1.
    EXPECT_FLOAT_EQ(frame(7.0).acceleration.x, 7.0f);  // within the history: not asked
    EXPECT_EQ(host->queries, 1);
    EXPECT_FLOAT_EQ(frame(9.0).acceleration.x, 9.0f);
    EXPECT_EQ(host->queries, 2);
    host->answer = [](const Timestamp&, DeviceMotionSample& sample) {
        sample = DeviceMotionSample{};  // no valid time: not stored
        sample.acceleration.x = 99.0f;
        return true;
    };
    // The newest stored sample is the 9.0 the host gave for the previous frame: valid answers join
    // the history, and the one without a valid time does not replace it.
    EXPECT_FLOAT_EQ(frame(10.0).acceleration.x, 9.0f);
}

TEST_F(DeviceMotionTrackerTest, TheHistoryKeepsTheNewestThousandUnlessAskedToKeepAll) {
    frame(0.0);
    std::vector<DeviceMotionSample> batch;
    for (int i = 0; i < 1500; ++i)
        batch.push_back(sampleAt(15.0 - 0.01 * i));  // newest first
    push(batch);
    // The batch reaches down to 0.01, but the newest 1000 end at 15.0 - 0.01 * 999 = 5.01. A frame
    // at 1.0 is older than that and gets the oldest sample, which reveals where the history was
    // cut.
    EXPECT_NEAR(frame(1.0).acceleration.x, 5.01f, 1e-4f);  // the oldest kept
    std::vector<DeviceMotionSample> newer;
    for (int i = 0; i < 1500; ++i)
        newer.push_back(sampleAt(30.0 - 0.01 * i));
    push(newer, true);  // 2500 now, all kept
    EXPECT_NEAR(frame(1.0).acceleration.x, 5.01f, 1e-4f);
    push({sampleAt(31.0)});  // the next trim cuts back to the newest 1000
    // The new sample takes one of the 1000 places, leaving 999 from the batch that starts at 30.0:
    // 30.0 - 0.01 * 998 = 20.02.
    EXPECT_NEAR(frame(1.0).acceleration.x, 20.02f, 1e-4f);
}

TEST_F(DeviceMotionTrackerTest, AttitudesBlendTheShortWayAndLinearlyWhenAlmostEqual) {
    frame(0.0);
    const glm::quat a = glm::angleAxis(glm::radians(10.0f), glm::vec3(0, 0, 1));
    const glm::quat b = glm::angleAxis(glm::radians(50.0f), glm::vec3(0, 0, 1));
    // Halfway between 10 and 50 degrees has to be 30. A quaternion and its negative are the same
    // attitude, so the blend must flip the sign of one of them first, or it would turn the other
    // way round.
    push({sampleAt(2.0, -b), sampleAt(1.0, a)});  // -b is b's attitude the long way round
    // The attitude read back is the inverse of the sample's rotation, so conjugating it allows a
    // comparison with the input.
    const glm::quat mid = glm::conjugate(deviceAttitude(frame(1.5)));
    EXPECT_NEAR(glm::degrees(glm::angle(mid * glm::inverse(glm::angleAxis(glm::radians(30.0f), glm::vec3(0, 0, 1))))),
                0.0f, 0.01f);

    // Closer than the blend threshold: a plain per-component lerp, then normalised.
    const glm::quat c(0.99999994f, 0.0f, 0.0f, 0.0003f);
    push({sampleAt(4.0, c), sampleAt(3.0, glm::quat(1, 0, 0, 0))});
    // A frame at 3.25 is a quarter of the way from 3.0 to 4.0, hence the factor; z comes out near
    // 0.000075.
    const glm::quat lerped = glm::normalize(glm::quat(1, 0, 0, 0) + 0.25f * (c - glm::quat(1, 0, 0, 0)));
    const glm::quat seen = glm::conjugate(deviceAttitude(frame(3.25)));
    EXPECT_NEAR(seen.z, lerped.z, 1e-6f);
}

TEST_F(DeviceMotionTrackerTest, TheMatrixHoldsTheSampleMatrixRowByRowAndZeroGivesIdentity) {
    frame(0.0);
    const glm::quat q = glm::normalize(glm::quat(0.8f, 0.1f, -0.5f, 0.3f));  // w, x, y, z
    push({sampleAt(1.0, q)});
    const DeviceMotionTrackingData& motion = frame(1.0);
    const float x = q.x, y = q.y, z = q.z, w = q.w;
    const float rows[9] = {1 - 2 * (y * y + z * z), 2 * (x * y - z * w),     2 * (x * z + y * w),
                           2 * (x * y + z * w),     1 - 2 * (x * x + z * z), 2 * (y * z - x * w),
                           2 * (x * z - y * w),     2 * (y * z + x * w),     1 - 2 * (x * x + y * y)};
    // Walks the nine floats in memory order. glm stores columns, so rows written one after the
    // other read back as the transpose.
    const float* stored = &motion.rotationMatrix[0][0];
    for (int i = 0; i < 9; ++i)
        EXPECT_NEAR(stored[i], rows[i], 1e-6f) << "element " << i;
    // Read column by column, the matrix is the sample's rotation transposed.
    const glm::quat quarterX = glm::angleAxis(glm::radians(90.0f), glm::vec3(1, 0, 0));
    push({sampleAt(2.0, quarterX)});
    const DeviceMotionTrackingData& turned = frame(2.0);
    // The sample's quarter turn about x takes y to +z; its transpose takes y to -z, hence -1.
    EXPECT_NEAR((turned.rotationMatrix * glm::vec3(0, 1, 0)).z, -1.0f, 1e-6f);
    // The absolute value accepts either sign of the quaternion, since both mean the same attitude.
    EXPECT_NEAR(std::abs(glm::dot(deviceAttitude(turned), glm::conjugate(quarterX))), 1.0f, 1e-6f);

    // A zero quaternion has no direction to normalise, so identity is expected rather than NaN.
    push({sampleAt(3.0, glm::quat(0, 0, 0, 0))});
    EXPECT_EQ(frame(3.0).rotationMatrix, glm::mat3(1.0f));
}

TEST_F(DeviceMotionTrackerTest, ACompassAlignedRequestRestartsTheHostsUpdates) {
    parameters.deviceMotionParameters->compassAligned = true;
    frame(0.0);
    frame(0.1);
    frame(0.2);
    // The first frame starts without the compass, the second stops and starts again with it, and
    // the third adds nothing because the running updates already match.
    EXPECT_EQ(host->calls, (std::vector<std::string>{"start(false)", "stop", "start(true)"}));
    tracker.endTracking();
    EXPECT_EQ(host->calls.back(), "stop");
}

TEST_F(DeviceMotionTrackerTest, WithoutADelegateEveryFrameWarnsAndStaysUnavailable) {
    frame(0.0);
    push({sampleAt(1.0)});
    parameters.trackerDelegates->deviceMotionTrackerDelegate.reset();
    Testing::LogCapture log;
    data.deviceMotionTrackingData.acceleration.x = 42.0f;
    EXPECT_FALSE(frame(1.0).isDataAvailable);
    EXPECT_FALSE(frame(1.1).isDataAvailable);
    EXPECT_EQ(log.count("[WARNING!] No deviceMotionTrackerDelegate set!"), 2u);
    // Only the availability flag is cleared, so a reader has to check it before using the other
    // fields, which may be stale.
    EXPECT_EQ(data.deviceMotionTrackingData.acceleration.x, 42.0f);  // left as it was
}

TEST_F(DeviceMotionTrackerTest, ACallbackKeptPastTheTrackerDoesNothing) {
    auto shortLived = std::make_unique<DeviceMotionTracker>(parameters);
    data.timestamp = Timestamp{0.0, true};
    shortLived->track(nullptr, nullptr, &data, parameters);
    DeviceMotionTrackerDelegate::SamplesCallback kept = host->callback;
    shortLived.reset();
    // The fixture's own tracker has tracked nothing here, so both calls come from the short-lived
    // one: its destruction stops the host's updates.
    EXPECT_EQ(host->calls, (std::vector<std::string>{"start(false)", "stop"}));
    kept({sampleAt(1.0)}, false);  // reaches nothing
}

TEST(DeviceMotionTrackerFactory, TheMotionBitMakesADeviceMotionTracker) {
    Factory factory;
    const TrackingParameters parameters;
    auto tracker = factory.createTracker(TrackingRequirement::DEVICE_MOTION, parameters);
    EXPECT_NE(dynamic_cast<DeviceMotionTracker*>(tracker.get()), nullptr);
}

}  // namespace
}  // namespace BV::Tracking
