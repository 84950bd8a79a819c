// The correction tracker turns the current frame's poses by the device's turn
// between frames and forecasts each depth-estimating object's depth and centre.
#include "Src/Tracking/Correction/CorrectionTracker.h"
#include "Src/Tracking/Correction/DoubleExponentialFilter.h"
#include "Src/Tracking/TrackerFactory.h"

#include "Src/BrevantTracking/Processing/Shape3D.h"
#include "Src/FaceModel/Candide/Candide.h"
#include "Src/Tracking/TrackingData.h"
#include "testing/engine/LogCapture.h"

#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/quaternion.hpp>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace BV::Tracking {
namespace {

// Equals the filter's sample period, so frames this far apart ask for a forecast of one whole
// step.
constexpr float PERIOD = 1.0f / 30.0f;

// The axis is normalised here, so callers can pass plain directions such as {1, 2, 3}.
glm::mat3 turnAbout(float degrees, glm::vec3 axis) {
    return glm::mat3_cast(glm::angleAxis(glm::radians(degrees), glm::normalize(axis)));
}

// glm matrices are indexed column first, hence a[c][r]; the message names the failing cell.
void expectNear(const glm::mat3& a, const glm::mat3& b, float tolerance) {
    for (int c = 0; c < 3; ++c)
        for (int r = 0; r < 3; ++r)
            EXPECT_NEAR(a[c][r], b[c][r], tolerance) << "column " << c << " row " << r;
}

TEST(CorrectionMath, FrameRotationIsCurrentTimesInverseOfPrevious) {
    const glm::mat3 previous = turnAbout(30.0f, {1, 2, 3});
    const glm::mat3 current = turnAbout(-50.0f, {0, 1, 0}) * previous;
    const glm::mat3 turn = CorrectionMath::frameRotation(previous, current);
    // The turn is multiplied on the left of the previous attitude, so only current × previous⁻¹
    // gives it back; the opposite order would give a turn about another axis.
    expectNear(turn, turnAbout(-50.0f, {0, 1, 0}), 1e-5f);
    expectNear(turn * previous, current, 1e-5f);
    // A scaled (not orthonormal) matrix is inverted for real, not transposed.
    const glm::mat3 scaled = 2.0f * previous;
    // With a scale of 2 the true inverse cancels to the identity, while a transpose would leave 4
    // on the diagonal.
    expectNear(CorrectionMath::frameRotation(scaled, scaled), glm::mat3(1.0f), 1e-5f);
}

// Each largest component in turn, also half turns where the trace method alone fails.
TEST(CorrectionMath, QuaternionRoundTripsThroughEachLargestComponent) {
    struct Case {
        float degrees;
        glm::vec3 axis;
    };
    // The 10 degree turn has w as its largest component. The half turns have w = 0 and a trace of
    // −1, with x, y and z largest in turn, and the 170 degree case is a general axis dominated by
    // z.
    for (const Case& c : {Case{10.0f, {1, 1, 0}}, Case{180.0f, {1, 0, 0}}, Case{180.0f, {0, 1, 0}},
                          Case{180.0f, {0, 0, 1}}, Case{170.0f, {0.2f, 0.3f, 1.0f}}}) {
        const glm::mat3 rotation = turnAbout(c.degrees, c.axis);
        const glm::quat q = glm::quat_cast(rotation);
        // The rotation formula leaves its input unnormalised, so the comparison below holds only
        // for a quaternion of unit length.
        EXPECT_NEAR(glm::length(q), 1.0f, 1e-5f);
        expectNear(CorrectionMath::rotationOfQuaternion(q), rotation, 1e-5f);
    }
}

TEST(DoubleExponentialFilter, ForecastsWholeStepsAndInterpolatesBetween) {
    DoubleExponentialFilter filter;
    filter.update({{0.5f, 0.25f}, 1.0f, {}});
    // The levels start at 0 and a measurement weighs 0.7, so the first level becomes 0.7 × 1.0 and
    // the second 0.7 × 0.7 = 0.49.
    EXPECT_FLOAT_EQ(filter.smoothedValue(), 0.7f);
    EXPECT_FLOAT_EQ(filter.doublySmoothedValue(), 0.49f);
    // The current level is 2 × 0.7 − 0.49 = 0.91, and each further step adds 0.3 / 0.7 × 0.21 =
    // 0.09.
    const float f0 = 0.91f;
    const float f1 = 0.91f + 0.3f / 0.7f * 0.21f;
    const float f2 = 0.91f + 2.0f * 0.3f / 0.7f * 0.21f;
    struct Case {
        float horizon;
        float value;
    };
    // 0.05 seconds is one and a half periods, so the expected value lies midway between the first
    // and second step. NaN must give the one-step forecast.
    for (const Case& c : {Case{0.0f, f0}, Case{PERIOD, f1}, Case{2.0f * PERIOD, f2}, Case{0.05f, (f1 + f2) / 2.0f},
                          Case{std::numeric_limits<float>::quiet_NaN(), f1}})
        EXPECT_NEAR(filter.predict(c.horizon).value, c.value, 1e-5f) << c.horizon;
    // Restates the one-step forecast as a plain number, 0.91 + 0.09, independent of the formula
    // used for f1.
    EXPECT_NEAR(filter.predict(PERIOD).value, 1.0f, 1e-5f);
    // The position follows the same forecast; the identity rotation stays the identity.
    EXPECT_NEAR(filter.predict(0.0f).position.x, 0.5f * 0.91f, 1e-6f);
    // The horizon between two steps also exercises the blend of the two forecast rotations, not
    // just one forecast.
    const glm::quat rotation = filter.predict(0.05f).rotation;
    EXPECT_NEAR(rotation.w, 1.0f, 1e-6f);
}

// The least tracking data the correction works on: a valid time, a device attitude and an empty
// object store. Tests switch off single parts to reach the cases where nothing may be corrected.
struct Frame {
    explicit Frame(double seconds, glm::mat3 attitude = glm::mat3(1.0f)) {
        data.timestamp = {seconds, true};
        data.deviceMotionTrackingData.isDataAvailable = true;
        data.deviceMotionTrackingData.rotationMatrix = attitude;
        data.objectTracker2DData = std::make_unique<ObjectTracking::TrackerData>();
    }
    // Objects are appended to their model's group, so the order of the calls decides the index
    // that depth() takes. The returned reference stays valid because the group shares ownership of
    // the object.
    ObjectTracking::TrackerData::Object& add(const std::string& model, bool depthFlag, std::int32_t id, float depth) {
        ObjectTracking::ObjectTrackingParameters::TrackerParams params;
        params.modelKey = model;
        params.depthEstimationEnabled = depthFlag;
        auto object = std::make_shared<ObjectTracking::TrackerData::Object>();
        object->id = id;
        object->depth = depth;
        object->center = {0.5f, 0.5f};
        data.objectTracker2DData->getObjects(params).push_back(object);
        return *object;
    }
    // Only the model key is set for the lookup, so it relies on groups being found by key whatever
    // their depth flag. An index past the end throws from at() instead of reading beyond the list.
    float depth(const std::string& model, std::size_t index) {
        ObjectTracking::ObjectTrackingParameters::TrackerParams params;
        params.modelKey = model;
        return data.objectTracker2DData->getObjects(params).at(index)->depth;
    }
    TrackingData data;
};

// Image and texture are null, so the outcome rests on the two frames' data and on what the tracker
// kept from earlier calls.
void correct(CorrectionTracker& tracker, const Frame& previous, Frame& current) {
    tracker.track(nullptr, nullptr, &previous.data, &current.data, TrackingParameters{});
}

TEST(CorrectionTracker, FactoryMakesItForItsBitAndItNeedsBothFramesWithDeviceMotion) {
    auto made = Factory().createTracker(TrackingRequirement::CORRECTION, TrackingParameters{});
    ASSERT_NE(dynamic_cast<CorrectionTracker*>(made.get()), nullptr);
    // Requirements are bit masks, so the test asks for the device motion bit and leaves room for
    // others.
    EXPECT_NE(made->getOptionalDependencies() & TrackingRequirement::DEVICE_MOTION, 0u);

    CorrectionTracker tracker{TrackingParameters{}};
    Frame previous(1.0, turnAbout(0.0f, {0, 1, 0}));
    Frame current(1.0 + PERIOD, turnAbout(40.0f, {0, 1, 0}));
    NaturalFeatureTrackingDataInstance marker;
    marker.modelViewMatrix = glm::translate(glm::mat4(1.0f), {0.0f, 0.0f, -2.0f});
    current.data.naturalFeatureTrackingData.instances.push_back(marker);
    current.add("cup", true, 1, 1.0f);

    // Three calls that must change nothing: no previous frame, no motion in the previous frame, no
    // motion in the current one. Checking once after the last is enough, since a 40 degree turn
    // from any of them would still show in the marker.
    tracker.track(nullptr, nullptr, nullptr, &current.data, TrackingParameters{});
    previous.data.deviceMotionTrackingData.isDataAvailable = false;
    correct(tracker, previous, current);
    previous.data.deviceMotionTrackingData.isDataAvailable = true;
    current.data.deviceMotionTrackingData.isDataAvailable = false;
    correct(tracker, previous, current);
    // Exact equality is intended: an untouched matrix keeps its bits, whereas even a turn by
    // nearly nothing could alter them.
    EXPECT_EQ(current.data.naturalFeatureTrackingData.instances[0].modelViewMatrix, marker.modelViewMatrix);
    EXPECT_EQ(current.depth("cup", 0), 1.0f);
}

TEST(CorrectionTracker, TurnsMarkerCodeAndFacePosesByTheDeviceTurn) {
    CorrectionTracker tracker{TrackingParameters{}};
    // The previous attitude is tilted by 10 degrees instead of being the identity, so a turn
    // computed in the wrong order would not match. The current attitude is that tilt followed by
    // the turn, which makes the expected correction exactly `turn`.
    const glm::mat3 turn = turnAbout(25.0f, {0, 1, 1});
    Frame previous(1.0, turnAbout(10.0f, {1, 0, 0}));
    Frame current(1.0 + PERIOD, turn * turnAbout(10.0f, {1, 0, 0}));

    NaturalFeatureTrackingDataInstance marker;
    marker.modelViewMatrix = glm::translate(glm::mat4(1.0f), {0.1f, 0.2f, -2.0f});
    current.data.naturalFeatureTrackingData.instances.push_back(marker);
    // The same instance goes into both lists, so one expected matrix serves for markers and codes.
    current.data.quorcodeTrackingData.instances.push_back(marker);

    SimilarityTransform3D<float> pose;
    pose.at(0, 3) = 1.0f;  // a translation along x, turned with the rest
    current.data.faceTrackingData.faceLandmarks.resize(1);
    current.data.faceTrackingData.faceLandmarks[0].setPerspectiveCandideTransform(pose);
    // Only the left eye gets a shape, which lets the end of the test see whether the correction
    // invents shapes for the others.
    FaceData face;
    face.leftEye = RawShape3D();
    face.leftEye.transform3D() = pose;
    current.data.faceTrackingData.faces.push_back(face);

    correct(tracker, previous, current);

    // Multiplying on the left turns the translation along with the orientation, so the marker
    // swings around the device and does not merely spin in place.
    const glm::mat4 expected = glm::mat4(turn) * marker.modelViewMatrix;
    for (const auto* instances :
         {&current.data.naturalFeatureTrackingData.instances, &current.data.quorcodeTrackingData.instances})
        for (int c = 0; c < 4; ++c)
            for (int r = 0; r < 4; ++r)
                EXPECT_NEAR((*instances)[0].modelViewMatrix[c][r], expected[c][r], 1e-5f);

    // The pose sits one unit along x, so its new translation is the first column of the turn.
    const glm::vec3 movedX = turn * glm::vec3(1.0f, 0.0f, 0.0f);
    const auto candidePose = current.data.faceTrackingData.faceLandmarks[0].getCandideWithPerspectiveParams()->pose;
    const FaceData& turned = current.data.faceTrackingData.faces[0];
    for (const SimilarityTransform3D<float>* p : {&candidePose, &turned.leftEye.getTransform3D()}) {
        for (int r = 0; r < 3; ++r) {
            EXPECT_NEAR(p->at(r, 3), movedX[r], 1e-5f);
            // The similarity transform is addressed as row, column and glm as column, row, so the
            // indices swap between the two sides.
            for (int c = 0; c < 3; ++c)
                EXPECT_NEAR(p->at(r, c), turn[c][r], 1e-5f);
        }
    }
    // Shapes that were absent must remain absent after the correction.
    EXPECT_TRUE(turned.rawMesh.isNone());
    EXPECT_TRUE(turned.rightEye.isNone());
}

TEST(CorrectionTracker, ForecastsFlaggedObjectsFromThePreviousFrame) {
    CorrectionTracker tracker{TrackingParameters{}};
    Frame previous(1.0);
    // The previous frame supplies the measurements: one usable depth, one zero and one NaN, plus a
    // model without depth estimation. The current depths of 5 are there to be overwritten.
    previous.add("cup", true, 1, 1.0f);
    previous.add("cup", true, 2, 0.0f);
    previous.add("cup", true, 3, std::numeric_limits<float>::quiet_NaN());
    previous.add("hand", false, 1, 3.0f);
    Frame current(1.0 + PERIOD);
    current.add("cup", true, 1, 5.0f);
    current.add("cup", true, 2, 5.0f);
    current.add("cup", true, 3, 5.0f);
    current.add("hand", false, 1, 4.0f);

    correct(tracker, previous, current);
    // One measurement of 1.0 forecast a single period ahead gives 0.91 + 0.09 = 1.0.
    EXPECT_NEAR(current.depth("cup", 0), 1.0f, 1e-5f);
    EXPECT_EQ(current.depth("cup", 1), 0.0f) << "unknown and not positive: copied";
    // NaN differs from itself, so an equality check could not verify this copy.
    EXPECT_TRUE(std::isnan(current.depth("cup", 2)));
    EXPECT_EQ(current.depth("hand", 0), 4.0f) << "a model without depth estimation is left alone";

    // The same previous frame again is not measured twice: a horizon of 0 gives the level.
    Frame same(1.0);
    same.add("cup", true, 1, 9.0f);
    same.add("cup", true, 2, 0.0f);
    same.add("cup", true, 3, 0.0f);
    correct(tracker, previous, same);
    // Measuring 1.0 a second time would raise the levels to 0.91 and 0.784 and give about 1.036
    // here, so 0.91 shows that the repeat was skipped.
    EXPECT_NEAR(same.depth("cup", 0), 0.91f, 1e-5f);

    // A known object without a depth of its own is fed the filter's level.
    Frame later(1.0 + 2 * PERIOD);
    later.add("cup", true, 1, 0.0f);
    Frame after(1.0 + 3 * PERIOD);
    after.add("cup", true, 1, 0.0f);
    correct(tracker, later, after);
    // The reference filter replays what the tracker should have taken in: the real depth 1.0, then
    // its own level 0.91 in place of the missing depth.
    DoubleExponentialFilter expected;
    expected.update({{0.5f, 0.5f}, 1.0f, {}});
    expected.update({{0.5f, 0.5f}, 0.91f, {}});
    EXPECT_NEAR(after.depth("cup", 0), expected.predict(PERIOD).value, 1e-5f);
}

// One tracker runs through a sequence of frames, so each step depends on the filters left by the
// ones before it.
TEST(CorrectionTracker, KeepsEachModelsFiltersAndSurvivesUnmatchedOrUnequalGroups) {
    CorrectionTracker tracker{TrackingParameters{}};
    auto fill = [](Frame& frame, float depth, bool withBall) {
        frame.add("cup", true, 7, depth);
        if (withBall)
            frame.add("ball", true, 8, depth);
    };
    Frame first(1.0), second(1.0 + PERIOD), third(1.0 + 2 * PERIOD);
    fill(first, 1.0f, true);
    fill(second, 2.0f, true);
    fill(third, 2.0f, true);
    // This call overwrites the 2.0 in the second frame with the forecast 1.0, which the next call
    // then measures.
    correct(tracker, first, second);
    correct(tracker, second, third);

    // Both models' filters took both measurements (the second frame holding its corrected
    // depth by then): neither group dropped the other's entries.
    DoubleExponentialFilter expected;
    expected.update({{0.5f, 0.5f}, 1.0f, {}});
    // The depth is read back from the frame because the filled-in 2.0 is gone. Two measurements of
    // 1.0 forecast 1.09, while a filter that had been dropped and restarted would give 1.0, so the
    // checks tell the cases apart.
    expected.update({{0.5f, 0.5f}, second.depth("cup", 0), {}});
    EXPECT_NEAR(third.depth("cup", 0), expected.predict(PERIOD).value, 1e-5f);
    EXPECT_NEAR(third.depth("ball", 0), expected.predict(PERIOD).value, 1e-5f);

    // The current frame lost a model and has more cup objects than the previous one.
    Frame fourth(1.0 + 3 * PERIOD);
    // The ball is left out, and the extra cup makes two current cups against one previous.
    fill(fourth, 3.0f, false);
    fourth.add("cup", true, 9, 6.0f);
    {
        Testing::LogCapture log;
        EXPECT_NO_THROW(correct(tracker, third, fourth));
        // Exactly one assertion is expected, so the model missing from the current frame must not
        // raise another.
        EXPECT_EQ(log.count("Assertion failed - "), 1u) << "the unequal cup groups";
    }
    EXPECT_EQ(fourth.depth("cup", 1), 6.0f) << "an object without a previous one is left as it is";

    // Objects and filters go when a frame has no object data.
    Frame bare(1.0 + 4 * PERIOD);
    // Removes the object store itself, which is a different case from a store without objects.
    bare.data.objectTracker2DData.reset();
    EXPECT_NO_THROW(correct(tracker, fourth, bare));
    Frame fifth(1.0 + 5 * PERIOD), sixth(1.0 + 6 * PERIOD);
    fill(fifth, 4.0f, false);
    fill(sixth, 0.0f, false);
    correct(tracker, fifth, sixth);
    // The same object id returns with depth 4.0 and must match a filter that has seen nothing
    // else; levels kept from before the bare frame would pull the forecast away from it.
    DoubleExponentialFilter fresh;
    fresh.update({{0.5f, 0.5f}, 4.0f, {}});
    EXPECT_NEAR(sixth.depth("cup", 0), fresh.predict(PERIOD).value, 1e-5f);
}

}  // namespace
}  // namespace BV::Tracking
