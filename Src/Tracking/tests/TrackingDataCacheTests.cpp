/*
 * Checks the cache that keeps tracking data by frame time, and the containers in which it keeps
 * it. Frames go in through `fillTrackingData` for one type of data and come out through
 * `provideTrackingData` at a requested time. User data is served only for the exact time of a kept
 * frame, whereas world tracking poses are blended between the samples on either side. The last
 * test calls a container directly, to show how the blended pose is combined with what the output
 * frame already holds.
 */
#include "Src/Common/ExceptionBase.h"
#include "Src/Tracking/internal/TrackingDataCache.h"
#include "Src/Tracking/internal/TrackingDataContainers.h"

#include <gtest/gtest.h>

#include <glm/gtc/matrix_transform.hpp>

namespace BV::Tracking {
namespace {

namespace Bit = TrackingRequirement;
using Factory = TrackingDataContainerFactory;

// The valid flag is part of the time: a frame at the same second with another flag counts as
// another entry.
struct Frame : TrackingData {
    Frame(double seconds, bool valid = true) { timestamp = {seconds, valid}; }
};

// A SLAM frame posed by a rotation about z and a translation.
struct SlamFrame : Frame {
    // Confidence and model id are both taken from the time, so a result tells which sample it came
    // from: a frame at 3.0 has confidence 3 and id 3. The translation is applied after the
    // rotation, so it appears unchanged in the last column of the matrix.
    SlamFrame(double seconds, float degrees, glm::vec3 translation) : Frame(seconds) {
        slamTrackingData.isDataAvailable = true;
        slamTrackingData.trackingConfidence = static_cast<float>(seconds);
        slamTrackingData.model.setId(static_cast<std::int32_t>(seconds));
        slamTrackingData.modelViewMatrix = glm::translate(glm::mat4(1.0f), translation) *
                                           glm::rotate(glm::mat4(1.0f), glm::radians(degrees), glm::vec3(0, 0, 1));
    }
};

// GLM indexes the column first. Comparing each element within 1e-4 allows for rounding in the
// conversion between matrix and rotation.
void expectNear(const glm::mat4& actual, const glm::mat4& expected) {
    for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 4; ++r)
            EXPECT_NEAR(actual[c][r], expected[c][r], 1e-4f) << "column " << c << " row " << r;
}

TEST(TrackingDataContainerFactory, TablesCoverWorldAndUserData) {
    EXPECT_NE(Factory::createTrackingDataContainer(Bit::SLAM, Frame(0)), nullptr);
    EXPECT_NE(Factory::createTrackingDataContainer(Bit::USER_DATA, Frame(0)), nullptr);
    EXPECT_EQ(Factory::createTrackingDataContainer(Bit::FACE, Frame(0)), nullptr);
    EXPECT_TRUE(Factory::canSerializeTrackingDataOfType(Bit::USER_DATA));
    EXPECT_FALSE(Factory::canSerializeTrackingDataOfType(Bit::DEPTH));
    // World tracking can be interpolated but is write-only for the cache, and user data is the
    // reverse, so no answer can be derived from another one.
    EXPECT_TRUE(Factory::supportsInterpolation(Bit::SLAM));
    EXPECT_FALSE(Factory::supportsInterpolation(Bit::USER_DATA));
    EXPECT_TRUE(Factory::isCacheWriteOnly(Bit::SLAM));
    EXPECT_FALSE(Factory::isCacheWriteOnly(Bit::USER_DATA));

    auto user = Factory::createTrackingDataContainer(Bit::USER_DATA, Frame(0));
    Frame out(1);
    try {
        // The container is passed as its own earlier sample, which is enough here, as it must
        // throw before using it. If it returns, FAIL reports the missing exception.
        user->interpolateAndProvide(user, out, {});
        FAIL();
    } catch (const Exception& e) {
        EXPECT_STREQ(e.what(), "ITrackingDataContainer: Interpolation Not Supported");
    }
}

TEST(TrackingDataCache, ServesKeptUserDataByExactFrameTimeOnly) {
    TrackingDataCache cache;
    const TrackingParameters parameters;
    EXPECT_FALSE(cache.canProvideTrackingData(Bit::USER_DATA, {1.0, true}, parameters));

    Frame first(1.0);
    first.userTrackingData.userDataMap["k"] = Any("v");
    cache.fillTrackingData(Bit::USER_DATA, first, parameters);
    cache.fillTrackingData(Bit::SLAM, SlamFrame(1.0, 0, {}), parameters);  // same time: not kept
    cache.fillTrackingData(Bit::USER_DATA, Frame(2.0), parameters);

    EXPECT_TRUE(cache.canProvideTrackingData(Bit::USER_DATA, {1.0, true}, parameters));
    EXPECT_FALSE(cache.canProvideTrackingData(Bit::USER_DATA, {1.0, false}, parameters));  // another entry
    EXPECT_FALSE(cache.canProvideTrackingData(Bit::USER_DATA, {1.5, true}, parameters));   // no interpolation
    EXPECT_FALSE(cache.canProvideTrackingData(Bit::SLAM, {1.0, true}, parameters));        // write-only

    // The output frame starts with a flag from another type of data, to show that only the
    // requested type is written.
    Frame out(1.0);
    out.deviceMotionTrackingData.isDataAvailable = true;
    cache.provideTrackingData(out, Bit::USER_DATA, {1.0, true});
    EXPECT_EQ(out.userTrackingData.userDataMap.at("k"), Any("v"));
    EXPECT_TRUE(out.deviceMotionTrackingData.isDataAvailable);  // nothing else changes

    cache.reset();
    EXPECT_FALSE(cache.canProvideTrackingData(Bit::USER_DATA, {1.0, true}, parameters));
}

TEST(TrackingDataCache, WorldTrackingIsInterpolatedBetweenTheSamplesAroundATime) {
    TrackingDataCache cache;
    const TrackingParameters parameters;
    // Kept out of order: the samples around a time are still the right ones.
    cache.fillTrackingData(Bit::SLAM, SlamFrame(3.0, 90, {4, 0, 0}), parameters);
    cache.fillTrackingData(Bit::SLAM, SlamFrame(1.0, 0, {0, 0, 0}), parameters);
    cache.fillTrackingData(Bit::SLAM, SlamFrame(5.0, 90, {8, 0, 0}), parameters);

    // The samples around 2.0 are those at 1.0 and 3.0, so the factor is (2 - 1) / (3 - 1) = 0.5: 0
    // and 90 degrees give 45, and x between 0 and 4 gives 2. The sample at 5.0 must not take part.
    Frame halfway(2.0);
    cache.provideTrackingData(halfway, Bit::SLAM, {2.0, true});
    const SLAMTrackingData& slam = halfway.slamTrackingData;
    EXPECT_TRUE(slam.isDataAvailable);
    EXPECT_EQ(slam.trackingConfidence, 3.0f);  // the later sample's
    EXPECT_EQ(slam.model.getId(), 3);
    EXPECT_EQ(halfway.timestamp.seconds, 2.0);  // not touched
    expectNear(slam.modelViewMatrix, SlamFrame(0, 45, {2, 0, 0}).slamTrackingData.modelViewMatrix);

    // Nothing lies before this time, so there is no pair to blend. The output then also takes over
    // the sample's timestamp, unlike an interpolated result, which keeps its own.
    Frame early(0.5);
    cache.provideTrackingData(early, Bit::SLAM, {0.5, true});  // before the first sample: the first sample
    EXPECT_EQ(early.timestamp.seconds, 1.0);
    expectNear(early.slamTrackingData.modelViewMatrix, glm::mat4(1.0f));
}

TEST(TrackingDataCache, SamplesKeptBeforeAResetAreNeverAroundATime) {
    TrackingDataCache cache;
    const TrackingParameters parameters;
    cache.fillTrackingData(Bit::SLAM, SlamFrame(1.0, 0, {0, 0, 0}), parameters);
    cache.fillTrackingData(Bit::SLAM, SlamFrame(5.0, 0, {0, 0, 0}), parameters);
    // The new samples interleave with the dropped ones on purpose. If the old frame at 5 survived,
    // the request for 5.0 would find it and give no rotation, instead of blending 3 and 7 to 45
    // degrees and x = 2.
    cache.reset();
    cache.fillTrackingData(Bit::SLAM, SlamFrame(3.0, 0, {0, 0, 0}), parameters);
    cache.fillTrackingData(Bit::SLAM, SlamFrame(7.0, 90, {4, 0, 0}), parameters);

    Frame between(5.0);
    cache.provideTrackingData(between, Bit::SLAM, {5.0, true});
    EXPECT_TRUE(between.slamTrackingData.isDataAvailable) << "the frame at 5 was dropped: 3 and 7 are around it";
    EXPECT_EQ(between.slamTrackingData.model.getId(), 7);
    expectNear(between.slamTrackingData.modelViewMatrix, SlamFrame(0, 45, {2, 0, 0}).slamTrackingData.modelViewMatrix);

    Frame early(2.0);
    cache.provideTrackingData(early, Bit::SLAM, {2.0, true});  // before the first sample kept since
    EXPECT_EQ(early.timestamp.seconds, 3.0);
    EXPECT_EQ(early.slamTrackingData.model.getId(), 3);
}

TEST(SlamTrackingDataContainer, InterpolationAppliesTheRotationToTheOutputPose) {
    auto earlier = std::make_shared<SlamTrackingDataContainer>(SlamFrame(1.0, 10, {0, 0, 0}));
    // The quaternions' angle is half the difference of the rotations, (200 - 10) / 2 = 95 degrees,
    // so their dot product is negative. At the later sample's own time the result must still be
    // its full rotation of 200 degrees.
    SlamTrackingDataContainer later(SlamFrame(2.0, 200, {0, 2, 0}));  // the long way round: d < 0

    Frame atLater(0);
    // A pose about another axis makes the order of the product visible, since rotations about x
    // and z do not commute.
    const glm::mat4 pose = glm::rotate(glm::mat4(1.0f), glm::radians(30.0f), glm::vec3(1, 0, 0));
    atLater.slamTrackingData.modelViewMatrix = pose;
    later.interpolateAndProvide(earlier, atLater, {2.0, true});
    glm::mat4 expected = pose * glm::rotate(glm::mat4(1.0f), glm::radians(200.0f), glm::vec3(0, 0, 1));
    // Only the rotation is combined with the output's pose; the translation is replaced by the
    // interpolated one, here the later sample's (0, 2, 0).
    expected[3] = glm::vec4(0, 2, 0, 1);
    expectNear(atLater.slamTrackingData.modelViewMatrix, expected);

    // Equal rotations give that rotation whatever the time.
    auto same = std::make_shared<SlamTrackingDataContainer>(SlamFrame(1.0, 60, {0, 0, 0}));
    // The angle between equal rotations is zero, where the usual slerp formula would divide by the
    // sine of zero. The time 1.5 gives a factor of 0.25, so neither end of the range hides the
    // case.
    SlamTrackingDataContainer sameLater(SlamFrame(3.0, 60, {0, 0, 0}));
    Frame out(0);
    sameLater.interpolateAndProvide(same, out, {1.5, true});
    expectNear(out.slamTrackingData.modelViewMatrix, SlamFrame(0, 60, {}).slamTrackingData.modelViewMatrix);
}

}  // namespace
}  // namespace BV::Tracking
