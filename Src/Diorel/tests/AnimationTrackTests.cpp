/*
 * Checks key-framed tracks from evaluation to storage: interpolation for the different value
 * kinds, the cached key search beneath it, the scene form, copying and creation by type name. Most
 * tests build a track from a key list, query it at chosen times and compare with values worked out
 * by hand. The search keeps state between queries, so several tests ask for times out of order or
 * compare a used tween with a fresh one. Refusals are checked by their exact message, and repairs
 * made while reading by the number of log lines.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>

#include "Src/Diorel/Primitives/AnimationTrackKeyFramed.h"
#include "Src/Diorel/Core/Serialization/BinaryDeserializer.h"
#include "Src/Diorel/Core/Serialization/BinarySerializer.h"
#include "Src/Diorel/tests/support/SceneTestSupport.h"
#include "testing/engine/LogCapture.h"

using namespace BV::Diorel;
using namespace BV::Diorel::Primitives;
using BV::Diorel::Tweens::TimeValue;

namespace {

// The caller names both the track class and its key type, because a braced key list gives the
// compiler nothing to deduce U from. The key type can differ from the value type: the Bezier float
// track takes glm::vec3 keys.
template <typename Track, typename U>
std::unique_ptr<Track> makeTrack(Scene* scene, std::vector<TimeValue<U>> keys) {
    auto track = std::make_unique<Track>(scene, BV::uid());
    track->setTimeValues(keys);
    return track;
}

// Turns a thrown std::exception into its message and a normal return into "no failure", so
// comparing the text also proves that the call threw.
std::string failureOf(const std::function<void()>& call) {
    try {
        call();
    } catch (const std::exception& e) {
        return e.what();
    }
    return "no failure";
}

}  // namespace

TEST(KeyFramedTrack, InterpolatesEachKindAndClampsOutsideTheKeys) {
    auto scene = Testing::makeScene();
    // The value rises by 10 per second between the keys, so 0.25 gives 2.5. Time 5 lies past the
    // last key and gives its value, 20. The query times jump forwards and back, so the answers
    // must not depend on the query before.
    auto floats = makeTrack<FloatAnimationTrackKeyFramed, float>(scene.get(), {{0, 0}, {1, 10}, {2, 20}});
    struct Case {
        float time, value;
    } cases[] = {{0.5f, 5}, {1, 10}, {5, 20}, {1.5f, 15}, {0, 0}, {0.25f, 2.5f}};
    for (auto c : cases)
        EXPECT_FLOAT_EQ(floats->getValueForTime(c.time), c.value) << "time " << c.time;
    EXPECT_FLOAT_EQ(floats->getAnimationDuration(), 2.0f);
    // The track is its own tween: it answers through the tween interface the same, and
    // keys set through that interface are the track's.
    BV::Diorel::Tweens::Tween<float, float>& keys = *floats;
    EXPECT_EQ(keys.getTimeValues().size(), 3u);
    for (auto c : cases)
        EXPECT_FLOAT_EQ(keys.getValue(c.time), c.value) << "time " << c.time;
    // Setting keys through the base interface must also update the track's duration: the new keys
    // give 40 / 4 = 10 at time 1, and the last key moves the end to 4.
    keys.setTimeValues({{0, 0}, {4, 40}});
    EXPECT_FLOAT_EQ(floats->getValueForTime(1.0f), 10.0f);
    EXPECT_FLOAT_EQ(floats->getAnimationDuration(), 4.0f);
    floats->setTimeValues({{0, 0}, {1, 10}, {2, 20}});

    // Only the first key's leaving value and the second key's entering value shape the segment.
    // The control values are 0, 0, 1, 1, and a cubic Bezier at its middle gives 0.375 + 0.125 =
    // 0.5. The two 9s lie on the outer sides, and using either by mistake would move the result
    // far from 0.5.
    auto bezier = makeTrack<FloatBezierAnimationTrackKeyFramed, glm::vec3>(
        scene.get(), {{0, {0, 9, 0}}, {1, {1, 1, 9}}});  // (value, entering, leaving)
    EXPECT_FLOAT_EQ(bezier->getValueForTime(0.5f), 0.5f);

    // This kind holds a key's value until the next key is reached: 0.999 still gives 3, and
    // exactly 1.0 gives 7. After the last key the value stays 7.
    auto noLerp = makeTrack<IntStepNoLerpAnimationTrackKeyFramed, int32_t>(scene.get(), {{0, 3}, {1, 7}});
    EXPECT_EQ(noLerp->getValueForTime(0.0f), 3);
    EXPECT_EQ(noLerp->getValueForTime(0.999f), 3);
    EXPECT_EQ(noLerp->getValueForTime(1.0f), 7);
    EXPECT_EQ(noLerp->getValueForTime(4.0f), 7);

    auto floorLerp = makeTrack<IntStepAnimationTrackKeyFramed, int32_t>(scene.get(), {{0, 3}, {1, 7}});
    // The step track interpolates first and then floors to an integer: 3 + 0.5 * 4 is exactly 5,
    // while 0.3 falls between two integers.
    EXPECT_EQ(floorLerp->getValueForTime(0.5f), 5);
    EXPECT_EQ(floorLerp->getValueForTime(0.3f), 4) << "4.2 floored";

    auto vec3 = makeTrack<Vec3AnimationTrackKeyFramed, glm::vec3>(scene.get(), {{0, {0, 0, 0}}, {2, {2, 4, -2}}});
    EXPECT_EQ(vec3->getValueForTime(1.0f), glm::vec3(1, 2, -1));

    // Equal times: the later key wins.
    auto equal = makeTrack<FloatAnimationTrackKeyFramed, float>(scene.get(), {{1, 1}, {1, 2}});
    EXPECT_FLOAT_EQ(equal->getValueForTime(1.0f), 2.0f);
}

// q and -q describe the same rotation, so a track has to flip one key's sign when their dot
// product is negative. Without that, blending would take the long way round.
TEST(KeyFramedTrack, QuaternionsTakeTheShorterArc) {
    auto scene = Testing::makeScene();
    glm::quat q = glm::angleAxis(0.8f, glm::normalize(glm::vec3(1, 2, 3)));
    // Between q and -q the rotation should not change at all. Even at time 1 the result has the
    // sign of q and not of the stored key, which is why the components can be compared directly.
    auto same = makeTrack<QuaternionAnimationTrackKeyFramed, glm::quat>(scene.get(), {{0, q}, {1, -q}});
    for (float t : {0.0f, 0.3f, 1.0f}) {
        glm::quat v = same->getValueForTime(t);
        EXPECT_NEAR(v.x, q.x, 1e-6f);
        EXPECT_NEAR(v.w, q.w, 1e-6f);
    }
    glm::quat a(1, 0, 0, 0);
    glm::quat b = glm::angleAxis(2.0f, glm::vec3(0, 0, 1));
    // The dot product of a and -b is -cos(1), about -0.54, so the second key has to be flipped.
    // Half of the 2 radian turn is then 1 radian about Z, with z = sin(0.5), about 0.479, and w =
    // cos(0.5), about 0.878.
    auto turn = makeTrack<QuaternionAnimationTrackKeyFramed, glm::quat>(scene.get(), {{0, a}, {1, -b}});
    glm::quat half = turn->getValueForTime(0.5f);
    glm::quat expected = glm::angleAxis(1.0f, glm::vec3(0, 0, 1));
    EXPECT_NEAR(half.z, expected.z, 1e-5f);
    EXPECT_NEAR(half.w, expected.w, 1e-5f);
    EXPECT_NEAR(glm::length(half), 1.0f, 1e-5f);
}

TEST(KeyFramedTrack, RefusesNegativeTimesAndShortKeyLists) {
    auto scene = Testing::makeScene();
    auto track = makeTrack<FloatAnimationTrackKeyFramed, float>(scene.get(), {{0, 0}, {1, 1}, {2, 2}, {3, 3}});
    // This query moves the search cache away from its starting state, so that a later change or
    // reset would show. It takes more than two keys, since a two-key search does not touch the
    // cache.
    track->getValueForTime(2.5f);
    // The auto makes a copy, so this is a snapshot and does not follow the tween's state. The
    // refused negative time must leave both the segment index and its time unchanged.
    auto before = track->getTween().searchState();
    EXPECT_EQ(failureOf([&] { track->getValueForTime(-0.1f); }), "Track should not get time <0");
    EXPECT_EQ(track->getTween().searchState().segmentIndex, before.segmentIndex);
    EXPECT_EQ(track->getTween().searchState().segmentTime, before.segmentTime);

    // Short key lists are accepted when set and refused only when evaluated. The duration can
    // still be asked for and is 0 for an empty list and for a single key at time 0.
    for (std::vector<TimeValue<float>> keys : {std::vector<TimeValue<float>>{}, {{0, 1}}}) {
        auto shortTrack = makeTrack<FloatAnimationTrackKeyFramed, float>(scene.get(), keys);
        EXPECT_EQ(failureOf([&] { shortTrack->getValueForTime(0.0f); }), "Track should have at least 2 keys");
        EXPECT_EQ(shortTrack->getAnimationDuration(), 0.0f);
    }
}

// Queries in any order, near or far, give the segment a cold search gives.
TEST(KeyFramedTrack, CachedSearchAgreesWithAColdSearch) {
    // Forty keys half a second apart put the last one at 19.5. The squared values give each
    // segment a different slope, so picking the wrong segment generally shows in the result.
    std::vector<TimeValue<float>> keys;
    for (int i = 0; i < 40; ++i)
        keys.push_back({static_cast<float>(i) * 0.5f, static_cast<float>(i * i)});
    Tweens::GenericTween<float, float, Tweens::LinearInterpolator<float>> warm;
    warm.setTimeValues(keys);
    // The order matters, as the warm tween carries its cache from one query to the next. The list
    // mixes small steps, long jumps both ways, times exactly on a key such as 1.0 and 10.0, and
    // 19.6 and 30.0 past the end.
    const float times[] = {0.1f, 0.6f, 1.0f, 1.2f,  19.4f, 19.6f, 30.0f, 3.0f,
                           2.5f, 2.4f, 0.0f, 10.0f, 9.9f,  0.5f,  12.25f};
    for (float t : times) {
        // A new tween for each time has no earlier query to start from, which makes it the
        // reference for the warm one.
        Tweens::GenericTween<float, float, Tweens::LinearInterpolator<float>> cold;
        cold.setTimeValues(keys);
        EXPECT_FLOAT_EQ(warm.getValueForTime(t), cold.getValueForTime(t)) << "time " << t;
        auto segment = Tweens::findKeySegment(keys, warm.searchState(), t);
        // A time at or past the last key has no segment around it, so the bounds are checked only
        // inside the range. The pair must still be two neighbouring keys in either case.
        if (t >= keys.front().time && t < keys.back().time) {
            EXPECT_LE(keys[segment.first].time, t) << t;
            EXPECT_GE(keys[segment.second].time, t) << t;
        }
        EXPECT_EQ(segment.second, segment.first + 1);
    }
    // The natural logarithm of 40 is about 3.69, which becomes 3 as an integer. Changing the
    // number of keys above may change this value.
    EXPECT_EQ(warm.searchState().searchWindow, 3) << "ln 40 truncated";

    std::vector<TimeValue<float>> two{{0, 0}, {1, 1}};
    Tweens::KeySearchState state;
    // Index 7 is not valid for two keys, so the test would notice if the search used it or wrote
    // over it. With two keys there is just one possible segment, and the pair (0, 1) comes back
    // directly.
    state.segmentIndex = 7;
    EXPECT_EQ(Tweens::findKeySegment(two, state, 0.5f), std::make_pair(0, 1));
    EXPECT_EQ(state.segmentIndex, 7) << "two keys leave the cache alone";
    EXPECT_EQ(state.searchWindow, 0);
}

// One stream holds two records: a vec2 track that must come through unchanged, and a quaternion
// track whose first and last keys are not finite.
TEST(KeyFramedTrack, SceneFormRoundTripsAndCleansQuaternionKeys) {
    auto scene = Testing::makeScene();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    Serialization::BinarySerializer writer;
    writer.begin("vec2");
    writer.writeString("type", "Asset.Vec2AnimationTrackKeyFramed");
    writer.writeString("name", "path");
    writer.writeTimeValue2fVec("keys", {{0, {0, 0}}, {1, {4, 2}}});
    writer.end();
    writer.begin("quat");
    // The underscore form is an alias of the type name. The cast further down shows that it
    // creates the ordinary quaternion key-framed class.
    writer.writeString("type", "Asset.QuaternionAnimationTrack_KeyFramed");
    writer.writeTimeValueQuatVec("keys", {{0, glm::quat(nan, 0, 0, 0)},
                                          {1, glm::quat(0, 1, 0, 0)},
                                          {2, glm::quat(0, 0, std::numeric_limits<float>::infinity(), 0)}});
    writer.end();
    std::vector<char> bytes;
    writer.close(bytes);

    BV::Testing::LogCapture log;
    Serialization::BinaryDeserializer reader(bytes, scene.get());
    reader.begin("vec2");
    auto vec2 = std::dynamic_pointer_cast<Vec2AnimationTrackKeyFramed>(reader.deserializeSerializable(nullptr));
    reader.end();
    ASSERT_TRUE(vec2);
    EXPECT_EQ(vec2->getName(), "path");
    EXPECT_EQ(vec2->getValueForTime(0.5f), glm::vec2(2, 1));

    reader.begin("quat");
    auto quat = std::dynamic_pointer_cast<QuaternionAnimationTrackKeyFramed>(reader.deserializeSerializable(nullptr));
    reader.end();
    ASSERT_TRUE(quat);
    // A key with one bad component is replaced as a whole by the identity, which glm writes as (1,
    // 0, 0, 0) with w first. The finite key between the two bad ones is kept as stored, and both
    // repairs together log a single line.
    EXPECT_EQ(quat->getTimeValues()[0].value, glm::quat(1, 0, 0, 0));
    EXPECT_EQ(quat->getTimeValues()[1].value, glm::quat(0, 1, 0, 0));
    EXPECT_EQ(quat->getTimeValues()[2].value, glm::quat(1, 0, 0, 0));
    EXPECT_EQ(log.count("Quaternion key track with nan or inf detected"), 1u);

    // Written back, the keys come out as read.
    Serialization::BinarySerializer again;
    // write puts its fields into the record that is open at the time, so the caller supplies begin
    // and end. The type name is among those fields, as the last check shows.
    again.begin("t");
    vec2->write(&again);
    again.end();
    std::vector<char> second;
    again.close(second);
    Serialization::BinaryDeserializer reread(second, scene.get());
    reread.begin("t");
    EXPECT_EQ(reread.readTimeValue2fVec("keys"), vec2->getTimeValues());
    EXPECT_EQ(reread.readString("type", ""), "Asset.Vec2AnimationTrackKeyFramed");
}

// A copy takes the class, the scene and the keys, but gets a new uid and an empty name.
TEST(KeyFramedTrack, CopiesAreOfTheSameClassWithTheirOwnKeys) {
    auto scene = Testing::makeScene();
    auto source = makeTrack<Vec3AnimationTrackKeyFramed, glm::vec3>(scene.get(), {{0, {0, 0, 0}}, {1, {1, 2, 3}}});
    source->setName("path");
    EXPECT_TRUE(source->isOfType("Asset.Vec3AnimationTrackKeyFramed"));
    // isOfType knows the track's own name and its base "SerializableWithUID", but the name without
    // "KeyFramed" is not in its chain, so code must not test for the track by that name.
    EXPECT_FALSE(source->isOfType("Asset.Vec3AnimationTrack"));
    EXPECT_TRUE(source->isOfType("SerializableWithUID"));
    std::unique_ptr<Asset> copy(source->copy(nullptr, nullptr));
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->getTypeName(), "Asset.Vec3AnimationTrackKeyFramed");
    EXPECT_NE(copy->getUid(), source->getUid());
    EXPECT_EQ(copy->getName(), "");
    EXPECT_EQ(copy->getScene(), scene.get());
    auto* typed = dynamic_cast<Vec3AnimationTrackKeyFramed*>(copy.get());
    ASSERT_TRUE(typed);
    EXPECT_EQ(typed->getTimeValues(), source->getTimeValues());
    typed->addKey(2, {9, 9, 9});
    EXPECT_EQ(source->getTimeValues().size(), 2u) << "the copy's keys are its own";
}

// Keys added unchecked stay as they are in a copy: the copy evaluates as its source does.
TEST(KeyFramedTrack, CopiesOfQuaternionTracksKeepKeysThatWereNeverChecked) {
    auto scene = Testing::makeScene();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    auto source = makeTrack<QuaternionAnimationTrackKeyFramed, glm::quat>(scene.get(), {{1, glm::quat(1, 0, 0, 0)}});
    // addKey does not check values, so the nan gets in. Its time 0 places it before the key at 1,
    // which is why it is read back at index 0.
    source->addKey(0, glm::quat(nan, 0, 0, 0));
    BV::Testing::LogCapture log;
    std::unique_ptr<Asset> copy(source->copy(nullptr, nullptr));
    auto* typed = dynamic_cast<QuaternionAnimationTrackKeyFramed*>(copy.get());
    ASSERT_TRUE(typed);
    ASSERT_EQ(typed->getTimeValues().size(), 2u);
    EXPECT_TRUE(std::isnan(typed->getTimeValues()[0].value.w));
    EXPECT_TRUE(std::isnan(source->getValueForTime(0).w));
    EXPECT_TRUE(std::isnan(typed->getValueForTime(0).w));
    // Capture started just before the copy, so a count of zero shows that copying did not run the
    // repair. Had it done so, the copy would hold the identity and evaluate differently from its
    // source.
    EXPECT_EQ(log.count("Quaternion key track with nan or inf detected"), 0u);
}

// A track class added to this family needs its name in the list below, or neither its name nor its
// alias is covered.
TEST(KeyFramedTrack, EveryTrackNameAndAliasIsCreatedByTheFactory) {
    auto scene = Testing::makeScene();
    Serialization::Factory factory;
    for (const char* name : {"Asset.FloatAnimationTrackKeyFramed", "Asset.FloatBezierAnimationTrackKeyFramed",
                             "Asset.Vec2AnimationTrackKeyFramed", "Asset.Vec3AnimationTrackKeyFramed",
                             "Asset.Vec4AnimationTrackKeyFramed", "Asset.QuaternionAnimationTrackKeyFramed",
                             "Asset.IntStepAnimationTrackKeyFramed", "Asset.IntStepNoLerpAnimationTrackKeyFramed"}) {
        std::unique_ptr<AnimationTrack> track(factory.create<AnimationTrack>(name, scene.get(), BV::uid()));
        EXPECT_EQ(track->getTypeName(), name);
        // "KeyFramed" has nine letters, so the underscore goes right before it:
        // "Asset.FloatAnimationTrackKeyFramed" becomes "Asset.FloatAnimationTrack_KeyFramed". A
        // track created by the alias reports the name without the underscore.
        std::string alias = std::string(name).insert(std::string(name).size() - 9, "_");
        std::unique_ptr<AnimationTrack> old(factory.create<AnimationTrack>(alias, scene.get(), BV::uid()));
        EXPECT_EQ(old->getTypeName(), name) << alias;
    }
}
