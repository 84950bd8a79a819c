/*
 * Checks the regressor that takes a 2D pupil shape and a posed 3D face and returns two eyeball
 * shapes. The helpers work backwards from the answer: they place the eye centres with a head pose,
 * choose a target to look at, and project the matching pupil into the image. eyes then runs the
 * regressor, and gazeOf and positionOf read direction and centre out of the resulting transforms.
 * The blink test also needs a session, which carries state from frame to frame, and a replaced
 * clock. The last tests cover input, models and payloads that must be refused.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include <glm/geometric.hpp>

#include "Src/BrevantTracking/Face3D/internal/EyeballInspection.h"
#include "Src/BrevantTracking/Face3D/tests/Face3DFixtures.h"
#include "Src/BrevantTracking/IO/BinaryFormatter.h"
#include "Src/BrevantTracking/IO/MemoryStream.h"
#include "Src/BrevantTracking/IO/Varint.h"
#include "Src/BrevantTracking/Regressors/tests/RegressorFixtures.h"
#include "Src/BrevantTracking/Tracking/ShapeRegressors/Face3D/PoseMath.h"
#include "Src/BrevantTracking/Tracking/Stages/TrackingSession.h"

namespace {

using namespace BV;
using Testing::EYE_CENTRES;

// Focal length and principal point of the test camera, then the eyeball radius. RADIUS has to
// equal the fixture model's radius, or the projected pupils would lie on a different sphere from
// the one the regressor intersects.
constexpr float F = 100, CX = 160, CY = 120, RADIUS = 1;

// Microseconds, the unit of the clock it stands in for.
std::int64_t testNow = 0;
std::int64_t testClock() { return testNow; }

// Swaps the shared clock for the length of a scope. The destructor puts the old one back even when
// a failed ASSERT leaves the test early, so later tests don't run on a frozen clock.
struct TestClock {
    TestClock() { EyeballInspection::clock() = &testClock; }
    ~TestClock() { EyeballInspection::clock() = previous; }
    // Member initialisers run before the constructor's body, so this saves the old clock before
    // the body replaces it.
    EyeballInspection::Clock previous = EyeballInspection::clock();
};

// Head turned by `yaw` about y, 50 units in front of the camera.
SimilarityTransform3D<float> head(float yaw = 0) {
    SimilarityTransform3D<float> pose = Face3D::eulerZyx(0, yaw, 0);
    // The camera sits at the origin and looks along negative z, so a point in front of it has a
    // negative z.
    pose.at(2, 3) = -50;
    return pose;
}

glm::vec3 centre(int eye, SimilarityTransform3D<float> const& pose) {
    return applySimilarity(pose, {EYE_CENTRES[eye][0], EYE_CENTRES[eye][1], EYE_CENTRES[eye][2]});
}

// The pupil of an eye of that head looking at `target` (camera space).
Point<float> pupilLookingAt(int eye, glm::vec3 target, SimilarityTransform3D<float> const& pose) {
    glm::vec3 c = centre(eye, pose);
    return Testing::project(c + RADIUS * glm::normalize(target - c), F, CX, CY);
}

// The order in the list matters: pupils first, face second; the swapped order is refused. Without
// a session there is no earlier frame to hold on to, so the result depends on this input alone. A
// refused call gives an empty list, so callers check the size before they index it.
List<ShapeBase> eyes(EyeballRegressor const& regressor, Shape2D const& pupils, Shape3D const& face,
                     TrackingSession* session = nullptr) {
    List<ShapeBase> shapes;
    shapes.add(pupils);
    shapes.add(face);
    ShapeRegressionContext context;
    context.session = session;
    return regressor.process(Testing::pictureWithCamera(F, CX, CY), shapes, context);
}

// Column 2 of the transform is where the eyeball's own z axis points, which is the gaze. It has
// length 1 because the radius is kept apart from the rotation.
glm::vec3 gazeOf(List<ShapeBase> const& result, int eye) {
    SimilarityTransform3D<float> const& t = object_cast<RawShape3D>(result[eye]).getTransform3D();
    return {t.at(0, 2), t.at(1, 2), t.at(2, 2)};
}
// Column 3 is the translation, the eyeball's centre in camera space.
glm::vec3 positionOf(List<ShapeBase> const& result, int eye) {
    SimilarityTransform3D<float> const& t = object_cast<RawShape3D>(result[eye]).getTransform3D();
    return {t.at(0, 3), t.at(1, 3), t.at(2, 3)};
}

void expectNear(glm::vec3 a, glm::vec3 b, char const* what, float tolerance = 1e-4f) {
    EXPECT_NEAR(a.x, b.x, tolerance) << what;
    EXPECT_NEAR(a.y, b.y, tolerance) << what;
    EXPECT_NEAR(a.z, b.z, tolerance) << what;
}

TEST(EyeballRegressor, TurnsEachEyeTowardsItsPupil) {
    EyeballRegressor regressor = Testing::eyeballModel();
    // Upright, and rolled a quarter turn (the eyes one above the other); the targets lie
    // on the plane halfway between the eyes.
    SimilarityTransform3D<float> rolled = Face3D::eulerZyx(1.5707964f, 0, 0);
    rolled.at(2, 3) = -50;
    struct Case {
        SimilarityTransform3D<float> pose;
        glm::vec3 target;
    };
    Case const cases[] = {
        {head(), {0, 0, 0}}, {head(), {0, 10, 0}}, {head(), {0, -6, 20}}, {rolled, {0, 1, 0}}, {rolled, {12, 1, 0}}};
    for (Case const& c : cases) {
        SimilarityTransform3D<float> const& pose = c.pose;
        glm::vec3 target = c.target;
        List<ShapeBase> result =
            eyes(regressor, Testing::pupils(pupilLookingAt(0, target, pose), pupilLookingAt(1, target, pose)),
                 Testing::eyeFace(pose));
        ASSERT_EQ(result.size(), 2);
        for (int eye = 0; eye < 2; ++eye) {
            // The expected direction starts at this eye's own centre, so the two eyes converge on
            // the target instead of sharing one gaze.
            expectNear(gazeOf(result, eye), glm::normalize(target - centre(eye, pose)), "gaze");
            expectNear(positionOf(result, eye), centre(eye, pose), "centre");
            EXPECT_EQ(EyeballRegressor::getRadius(result[eye]), RADIUS);
        }
    }
    // A shape that carries no radius reads as 0.
    EXPECT_EQ(EyeballRegressor::getRadius(Shape2D()), 0.0);
}

TEST(EyeballRegressor, TrustsTheEyeTheHeadTurnsTowards) {
    EyeballRegressor regressor = Testing::eyeballModel();
    struct Case {
        float yaw;
        int trusted;
    };
    // An eighth of a turn each way: positive yaw makes eye 0 the trusted one, negative yaw eye 1.
    for (Case c : {Case{0.7853982f, 0}, Case{-0.7853982f, 1}}) {
        SimilarityTransform3D<float> pose = head(c.yaw);
        glm::vec3 target{0, 0, 0};
        Point<float> p0 = pupilLookingAt(0, target, pose), p1 = pupilLookingAt(1, target, pose);
        List<ShapeBase> result = eyes(regressor, Testing::pupils(p0, p1), Testing::eyeFace(pose));
        ASSERT_EQ(result.size(), 2);
        expectNear(gazeOf(result, 0), gazeOf(result, 1), "both eyes take one direction");
        expectNear(gazeOf(result, c.trusted), glm::normalize(target - centre(c.trusted, pose)),
                   "the trusted eye's own");
        // The other eye's pupil does not count.
        Point<float> moved = c.trusted == 0 ? p1 : p0;
        // Three pixels at focal length 100 and depth 50 are 1.5 units, more than the eyeball's
        // radius, so the shift would show clearly if this pupil had a say.
        moved.x += 3;
        List<ShapeBase> again =
            eyes(regressor, c.trusted == 0 ? Testing::pupils(p0, moved) : Testing::pupils(moved, p1),
                 Testing::eyeFace(pose));
        // Comparing eye 0 is enough, as both eyes were just shown to take one direction.
        expectNear(gazeOf(again, 0), gazeOf(result, 0), "untrusted pupil moved");
    }
}

TEST(EyeballRegressor, DivergingOrMissingGaze) {
    EyeballRegressor regressor = Testing::eyeballModel();
    SimilarityTransform3D<float> pose = head();
    // Eye 0 looks far left, eye 1 far right: both get one direction, straight between.
    List<ShapeBase> apart =
        eyes(regressor, Testing::pupils(pupilLookingAt(0, {-60, 1, 0}, pose), pupilLookingAt(1, {60, 1, 0}, pose)),
             Testing::eyeFace(pose));
    ASSERT_EQ(apart.size(), 2);
    expectNear(gazeOf(apart, 0), gazeOf(apart, 1), "diverging");
    EXPECT_NEAR(gazeOf(apart, 0).x, 0, 1e-4f);

    // Pupils far above the eyes: the rays miss the spheres and each gaze point is the
    // sphere point nearest to its ray, so the gaze stands square to the ray.
    Point<float> high0 = Testing::project(centre(0, pose), F, CX, CY),
                 high1 = Testing::project(centre(1, pose), F, CX, CY);
    // Forty pixels at depth 50 are 20 units, far outside a sphere of radius 1.
    high0.y -= 40;
    high1.y -= 40;
    List<ShapeBase> missed = eyes(regressor, Testing::pupils(high0, high1), Testing::eyeFace(pose));
    ASSERT_EQ(missed.size(), 2);
    // Undoes the projection: the pixel's offset from the principal point over the focal length,
    // with y negated because image rows run downwards, and z at -1 in front of the camera.
    glm::vec3 ray0{(high0.x - CX) / F, -(high0.y - CY) / F, -1};
    EXPECT_NEAR(glm::dot(gazeOf(missed, 0), glm::normalize(ray0)), 0, 1e-4f);
    EXPECT_NEAR(glm::length(gazeOf(missed, 0)), 1, 1e-4f);
}

TEST(EyeballRegressor, BlinksHoldTheGazeUnderTheTestClock) {
    TestClock clock;
    EyeballRegressor regressor = Testing::eyeballModel();
    SimilarityTransform3D<float> pose = head();
    // Each frame moves eye 0's pupil a little; a held eye keeps the gaze of its last update.
    struct Frame {
        double seconds;
        float weight;
        bool held;
    };
    struct Scenario {
        char const* what;
        std::vector<Frame> frames;
    };
    // What tells a blink from a slow rise is speed: 0.3 within 0.05 s starts a hold, while 0.01
    // per 0.2 s does not. In the first scenario the hold ends because the weight falls back to 0;
    // in the last it ends 0.3 s after it began although the weight is still up.
    Scenario const scenarios[] = {
        {"blink starts, holds, ends back at the old weight",
         {{0, 0, false}, {0.05, 0.3f, true}, {0.1, 0.4f, true}, {0.15, 0, false}}},
        {"slow rise never blinks", {{0, 0, false}, {0.2, 0.01f, false}, {0.4, 0.02f, false}, {0.6, 0.03f, false}}},
        {"hold ends after the interval", {{0, 0, false}, {0.05, 0.3f, true}, {0.35, 0.35f, false}}},
    };
    for (Scenario const& s : scenarios) {
        // A fresh session for each scenario, since a hold left over from the one before would
        // change the first frames of the next.
        TrackingSession session;
        // Set before it is read, because the first frame of each scenario is not held.
        Point<float> updatedAt{};
        for (std::size_t i = 0; i < s.frames.size(); ++i) {
            Frame const& f = s.frames[i];
            // Must be set before eyes runs, as the regressor reads the clock while processing. At
            // 0.05 s the value is 1,000,050,000.
            testNow = static_cast<std::int64_t>(1e9 + f.seconds * 1e6);
            // The target rises 2 units per frame, so a held gaze and an updated one give different
            // directions. In the first scenario frames 1 and 2 must still match frame 0's pupil,
            // and frame 3 its own.
            glm::vec3 target{0, 2.0f * static_cast<float>(i), 0};
            Point<float> pupil0 = pupilLookingAt(0, target, pose), pupil1 = pupilLookingAt(1, {0, 0, 0}, pose);
            List<ShapeBase> result =
                eyes(regressor, Testing::pupils(pupil0, pupil1), Testing::eyeFace(pose, f.weight), &session);
            ASSERT_EQ(result.size(), 2);
            // Without a session every frame updates: the reference for "updated" and "held".
            Point<float> reference = f.held ? updatedAt : pupil0;
            List<ShapeBase> expected =
                eyes(regressor, Testing::pupils(reference, pupil1), Testing::eyeFace(pose, f.weight));
            expectNear(gazeOf(result, 0), gazeOf(expected, 0), s.what);
            if (!f.held)
                updatedAt = pupil0;
        }
    }
}

TEST(EyeballRegressor, OlderVersionsFlipTheCentres) {
    SimilarityTransform3D<float> pose = head();
    Shape2D straight = Testing::pupils(pupilLookingAt(0, {0, 0, 0}, pose), pupilLookingAt(1, {0, 0, 0}, pose));
    for (std::uint64_t version : {0u, 1u, 2u}) {
        List<ShapeBase> result = eyes(Testing::eyeballModel(version), straight, Testing::eyeFace(pose));
        ASSERT_EQ(result.size(), 2);
        // Versions 0 and 1 negate y and z of the stored centre and leave x alone; version 2 uses
        // it as it stands. Only positions are compared, because the pupils were made for unflipped
        // centres.
        float sign = version < 2 ? -1.0f : 1.0f;
        glm::vec3 model{EYE_CENTRES[1][0], sign * EYE_CENTRES[1][1], sign * EYE_CENTRES[1][2]};
        expectNear(positionOf(result, 1), applySimilarity(pose, model), "centre");
    }
}

TEST(EyeballRegressor, RefusesShapesAndModelsThatDoNotFit) {
    EyeballRegressor regressor = Testing::eyeballModel();
    Shape2D pupils = Testing::pupils({150, 120}, {170, 120});
    Shape3D face = Testing::eyeFace(head());
    Shape3D noIdentity;
    noIdentity.setModel(Testing::containerModel(2, 0));
    int const farPupils[2] = {0, 5};
    int blinks[2] = {0, 1}, farBlinks[2] = {0, 2};
    std::vector<float> centres(6, 0.0f);
    // Six rows are x, y and z for two eyes, and the single column takes one identity weight, so a
    // face without identity units cannot feed it.
    Math::LinearOperator<float> op(centres.data(), 6, 1);
    struct Case {
        char const* what;
        EyeballRegressor regressor;
        std::vector<Object> shapes;
        bool wrongKinds;
    };
    Case const cases[] = {
        {"one shape", regressor, {pupils}, true},
        {"shapes swapped", regressor, {face, pupils}, true},
        {"identity weights the operator does not take", regressor, {pupils, noIdentity}, false},
        {"pupil beyond the landmarks",
         EyeballRegressor(RADIUS, op, farPupils, blinks, 0.25f, 0.5f),
         {pupils, face},
         false},
        {"blink unit beyond the expressions",
         EyeballRegressor(RADIUS, op, std::span<int const, 2>(blinks, 2), farBlinks, 0.25f, 0.5f),
         {pupils, face},
         false},
        {"threshold 1",
         EyeballRegressor(RADIUS, op, std::span<int const, 2>(blinks, 2), blinks, 0.25f, 1.0f),
         {pupils, face},
         false},
    };
    for (Case const& c : cases) {
        List<ShapeBase> shapes;
        // The call names the List<Object> base to reach its untyped add, since the cases keep
        // their shapes as plain Object handles.
        for (Object const& s : c.shapes)
            shapes.List<Object>::add(s);
        ShapeRegressionContext context;
        testing::internal::CaptureStderr();
        EXPECT_EQ(c.regressor.process(Testing::pictureWithCamera(F, CX, CY), shapes, context).size(), 0) << c.what;
        std::string const reports = testing::internal::GetCapturedStderr();
        // Shapes of the wrong kind or missing fail the reference cast.
        EXPECT_EQ(reports.find("Expression: ptr\n") != std::string::npos, c.wrongKinds) << c.what;
    }
    // A picture without a camera gives no rays.
    List<ShapeBase> fitting;
    fitting.add(pupils);
    fitting.add(face);
    ShapeRegressionContext context;
    // Focal length 0 stands for no camera. The next line runs the same shapes with one, which
    // shows that the camera alone caused the refusal.
    EXPECT_EQ(regressor.process(Testing::pictureWithCamera(0, CX, CY), fitting, context).size(), 0);
    EXPECT_EQ(regressor.process(Testing::pictureWithCamera(F, CX, CY), fitting, context).size(), 2);
}

// Writes the model's fields in the order the reader takes them. The interval of 0.125 differs from
// the 0.25 a new regressor holds, so a test can tell a value that was read from one that was kept.
std::string eyeballPayload(std::uint64_t version, float threshold, int centreRows = 6) {
    IO::MemoryStream stream;
    IO::BinaryFormatter formatter;
    formatter.setObfuscate(false);
    IO::writeVarint(stream, version);
    float radius = 1.5f, interval = 0.125f;
    stream.writeBuffer(&radius, 4, 1);
    std::vector<float> m(static_cast<std::size_t>(centreRows), 1.0f);
    formatter.serialize(stream, Math::LinearOperator<float>(m.data(), centreRows, 1));
    for (std::uint64_t index : {4u, 5u, 0u, 1u})
        IO::writeVarint(stream, index);
    // Version 0 has no interval field; writing one would make the reader take it for the
    // threshold.
    if (version != 0)
        stream.writeBuffer(&interval, 4, 1);
    stream.writeBuffer(&threshold, 4, 1);
    return std::string(reinterpret_cast<char const*>(stream.data()), stream.size());
}

TEST(EyeballRegressor, PayloadsAndRefusals) {
    EyeballRegressor back = object_cast<EyeballRegressor>(Testing::roundTrip(Testing::eyeballModel(2)));
    ASSERT_FALSE(back.isNone());
    EXPECT_EQ(EyeballInspection::version(back), 2u);
    EXPECT_EQ(EyeballInspection::eyeballRadius(back), RADIUS);
    EXPECT_EQ(EyeballInspection::blinkThreshold(back), 0.5f);
    SimilarityTransform3D<float> pose = head();
    Shape2D straight = Testing::pupils(pupilLookingAt(0, {0, 0, 0}, pose), pupilLookingAt(1, {0, 0, 0}, pose));
    expectNear(gazeOf(eyes(back, straight, Testing::eyeFace(pose)), 1), glm::normalize(-centre(1, pose)), "read back");

    // Version 0 has no interval: it keeps its value, and is written back as version 1.
    Object v0 = EyeballRegressor();
    ASSERT_TRUE(Testing::readPayload(eyeballPayload(0, 0.5f), v0));
    EXPECT_EQ(EyeballInspection::blinkInterval(object_cast<EyeballRegressor>(v0)), 0.25f);
    EyeballRegressor rewritten = object_cast<EyeballRegressor>(Testing::roundTrip(v0));
    ASSERT_FALSE(rewritten.isNone());
    EXPECT_EQ(EyeballInspection::version(rewritten), 1u);
    // The interval now sits in front of the threshold, so an unchanged threshold shows that writer
    // and reader agree on the added field.
    EXPECT_EQ(EyeballInspection::blinkThreshold(rewritten), 0.5f);
    Object v1 = EyeballRegressor();
    ASSERT_TRUE(Testing::readPayload(eyeballPayload(1, 0.5f), v1));
    EXPECT_EQ(EyeballInspection::blinkInterval(object_cast<EyeballRegressor>(v1)), 0.125f);

    // The cuts follow from the layout. Three bytes are the 1-byte version and half the radius;
    // twelve end 7 bytes into the operator's record. The tail is four 1-byte indices and two
    // 4-byte floats, so dropping 10 bytes leaves two indices, and dropping 2 leaves half the
    // threshold.
    std::string good = eyeballPayload(2, 0.5f);
    struct Case {
        char const* what;
        std::string bytes;
    };
    Case const cases[] = {
        {"threshold 1", eyeballPayload(2, 1.0f)},
        {"five centre values", eyeballPayload(2, 0.5f, 5)},
        {"short radius", good.substr(0, 3)},
        {"short operator", good.substr(0, 12)},
        {"short indices", good.substr(0, good.size() - 10)},
        {"short threshold", good.substr(0, good.size() - 2)},
    };
    for (Case const& c : cases) {
        Object read = EyeballRegressor();
        EXPECT_FALSE(Testing::readPayload(c.bytes, read)) << c.what;
    }
}

}  // namespace
