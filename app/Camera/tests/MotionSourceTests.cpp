/*
 * Checks the device motion a MotionTrackerDelegate supplies, both through the engine's tracker and
 * by calling it directly. Samples leave the source in two ways: pushed to a callback when
 * advanceTo moves its clock while updates run, or returned by a query for a given time. A mode is
 * chosen with a use... call before samples are asked for; without one the source gives its fixed
 * sample. Expected attitudes are computed from the same formulas that feed the source, so the
 * comparisons cover timing as well as rotation.
 */
#include <gtest/gtest.h>

#include <glm/gtc/quaternion.hpp>

#include <memory>
#include <string>
#include <vector>

#include "Src/Tracking/DeviceMotion/DeviceMotionTracker.h"
#include "Src/Tracking/Parameters/TrackingParameters.h"
#include "Src/Tracking/TrackingData.h"
#include "app/Camera/internal/MotionTrackerDelegate.h"

namespace {

using VCam::MotionTrackerDelegate;

const glm::vec3 X(1, 0, 0), Z(0, 0, 1);

// A device motion tracker reading the source the way the engine does.
struct TrackedSource {
    // Members are built in declaration order, so tracker is constructed before this body fills in
    // the delegates. They reach it through parameters, which frame passes on each call.
    TrackedSource() {
        parameters.trackerDelegates = std::make_shared<BV::Tracking::TrackerDelegates>();
        parameters.trackerDelegates->deviceMotionTrackerDelegate = source;
    }
    // Returns a reference into data, which the next call overwrites: use or copy the result before
    // asking for another frame.
    const BV::DeviceMotionTrackingData& frame(double seconds) {
        data.timestamp = BV::Timestamp{seconds, true};
        tracker.track(nullptr, nullptr, &data, parameters);
        return data.deviceMotionTrackingData;
    }
    std::shared_ptr<MotionTrackerDelegate> source = std::make_shared<MotionTrackerDelegate>();
    BV::TrackingParameters parameters;
    BV::TrackingData data;
    BV::Tracking::DeviceMotionTracker tracker{parameters};
};

// The host's attitude behind a frame: the tracker stores its matrix transposed.
glm::quat hostAttitude(const BV::DeviceMotionTrackingData& motion) {
    // For a unit quaternion the conjugate is the inverse, which undoes the transposition.
    return glm::conjugate(BV::Tracking::deviceAttitude(motion));
}

float degreesBetween(glm::quat a, glm::quat b) {
    // The dot product is the cosine of half the angle: 90 degrees apart gives 0.707, whose acos is
    // 45 degrees, doubled to 90. The absolute value treats q and -q as one attitude, and the cap
    // at 1 keeps rounding from making acos return NaN.
    return glm::degrees(2.0f * std::acos(std::min(1.0f, std::abs(glm::dot(glm::normalize(a), glm::normalize(b))))));
}

TEST(MotionSource, EachModeReachesTheFramesThroughPushesAndQueries) {
    auto turning = [](double t) { return glm::angleAxis(static_cast<float>(t), Z); };  // 1 rad/s about z
    std::vector<BV::DeviceMotionSample> recorded;
    // Each sample adds 0.1 rad every 1/30 s, which is the 3 rad/s the replay case expects. Sample
    // 10 is 1 rad, and 3 * (10 / 30) is 1 as well.
    for (int i = 0; i < 30; ++i)  // 30 Hz, recorded from 100 s on
        recorded.push_back(
            {BV::Timestamp{100.0 + i / 30.0, true}, glm::angleAxis(0.1f * static_cast<float>(i), X), glm::vec3(0.0f)});
    struct Case {
        std::string name;
        std::function<void(MotionTrackerDelegate&)> use;
        std::function<glm::quat(double)> expected;
    } cases[] = {
        {"synthetic", [](MotionTrackerDelegate& s) { s.useSynthetic(); },
         [](double) { return glm::angleAxis(glm::radians(90.0f), X); }},
        {"scripted", [&](MotionTrackerDelegate& s) { s.useScripted(turning); }, turning},
        // Rebased to start at 2 s on the player's clock; frame at 2 + 10/30 s is recorded frame 10.
        {"replay", [&](MotionTrackerDelegate& s) { s.useReplay(recorded, 2.0); },
         [](double t) { return glm::angleAxis(3.0f * static_cast<float>(t - 2.0), X); }},
    };
    for (const Case& c : cases) {
        TrackedSource tracked;
        c.use(*tracked.source);
        // The first frame starts the updates and is answered by a query.
        const double start = 2.0;
        EXPECT_LT(degreesBetween(hostAttitude(tracked.frame(start)), c.expected(start)), 0.01f) << c.name;
        // Later frames on the pushed 60 Hz ticks: the pushes alone answer them.
        tracked.source->advanceTo(start + 0.5);
        // Both times fall on whole 60 Hz ticks, 140 and 150, and on recorded frames 10 and 15, so
        // the expected attitude needs no allowance for a sample held from an earlier tick.
        for (double t : {start + 10.0 / 30.0, start + 0.5}) {
            const BV::DeviceMotionTrackingData& motion = tracked.frame(t);
            ASSERT_TRUE(motion.isDataAvailable) << c.name;
            // The limit is tight enough to catch a sample one tick off: at 1 rad/s a 60 Hz tick is
            // about 0.95 degrees.
            EXPECT_LT(degreesBetween(hostAttitude(motion), c.expected(t)), 0.01f) << c.name << " " << t;
        }
    }
}

TEST(MotionSource, ScriptedAccelerationIsThePositionsSecondDifference) {
    MotionTrackerDelegate source;
    source.useScripted([](double) { return glm::quat(1, 0, 0, 0); },
                       [](double t) { return glm::vec3(0.0f, static_cast<float>(1.5 * t * t), 0.0f); });
    BV::DeviceMotionSample sample;
    // No updates were started: a scripted source answers queries without them.
    ASSERT_TRUE(source.getDeviceMotionData(BV::Timestamp{1.0, true}, sample));
    // For 1.5 t² the second difference over the squared step is 3 whatever the step, so the
    // tolerance only has to cover rounding.
    EXPECT_NEAR(sample.acceleration.y, 3.0f, 1e-3f);
    EXPECT_DOUBLE_EQ(sample.timestamp.seconds, 1.0);
    // Between ticks the query answers the tick before.
    ASSERT_TRUE(source.getDeviceMotionData(BV::Timestamp{1.01, true}, sample));
    // 1.01 s lies between tick 60 at 1.0 s and tick 61 at about 1.017 s.
    EXPECT_DOUBLE_EQ(sample.timestamp.seconds, 1.0);
}

TEST(MotionSource, TheFixedSourceGivesOneUprightSampleAtTheStartAndAnswersNoQuery) {
    MotionTrackerDelegate source;
    std::vector<std::vector<BV::DeviceMotionSample>> pushes;
    source.startDeviceMotionUpdates({}, [&](const std::vector<BV::DeviceMotionSample>& samples, bool keepAll) {
        pushes.push_back(samples);
        EXPECT_FALSE(keepAll);
    });
    // The push has to arrive within the start call itself, as nothing has advanced the clock yet.
    ASSERT_EQ(pushes.size(), 1u);
    ASSERT_EQ(pushes[0].size(), 1u);
    const BV::DeviceMotionSample& only = pushes[0][0];
    EXPECT_TRUE(only.timestamp.valid);
    EXPECT_EQ(only.timestamp.seconds, 0.0);
    // glm::quat takes w first: cos 45 and sin 45 degrees on x make a 90 degree turn about x.
    EXPECT_EQ(only.rotation, glm::quat(0.70710677f, 0.70710677f, 0.0f, 0.0f));
    EXPECT_EQ(only.acceleration, glm::vec3(0.0f));
    source.advanceTo(2.0);
    EXPECT_EQ(pushes.size(), 1u);
    BV::DeviceMotionSample sample;
    EXPECT_FALSE(source.getDeviceMotionData(BV::Timestamp{1.0, true}, sample));
    EXPECT_FALSE(source.getLatestDeviceMotionData(&sample));
}

TEST(MotionSource, PushesStopWithTheUpdatesAndAnEmptyReplayAnswersNothing) {
    MotionTrackerDelegate source;
    source.useScripted([](double) { return glm::quat(1, 0, 0, 0); });
    int batches = 0;
    std::size_t lastSize = 0;
    source.startDeviceMotionUpdates({}, [&](const std::vector<BV::DeviceMotionSample>& samples, bool keepAll) {
        ++batches;
        lastSize = samples.size();
        EXPECT_FALSE(keepAll);
        // Strictly greater, so each batch here must hold at least two samples.
        EXPECT_GT(samples.front().timestamp.seconds, samples.back().timestamp.seconds);  // newest first
    });
    source.advanceTo(1.0);
    source.advanceTo(2.0);
    // Ticks 61 to 120 make 60; sending the tick at 1 s again would make 61.
    EXPECT_EQ(lastSize, 60u);  // the ticks after 1 s up to 2 s (the first push: the last second)
    source.advanceTo(2.0);     // nothing new
    EXPECT_EQ(batches, 2);
    source.stopDeviceMotionUpdates();
    source.advanceTo(3.0);
    EXPECT_EQ(batches, 2);

    source.useReplay({}, 0.0);
    BV::DeviceMotionSample sample;
    EXPECT_FALSE(source.getDeviceMotionData(BV::Timestamp{1.0, true}, sample));
}

}  // namespace
