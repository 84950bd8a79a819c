// Key editing, composite tracks, animation layers and the components the animation
// mixer drives (Animation, BlendShapes, VertexCache).

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <iterator>
#include <memory>
#include <string_view>
#include <utility>

#include <glm/gtc/quaternion.hpp>

#include "Src/Diorel/Components/Animation/Animation.h"
#include "Src/Diorel/Components/Animation/BlendShapes.h"
#include "Src/Diorel/Components/Animation/VertexCache.h"
#include "Src/Diorel/Primitives/AnimationLayer.h"
#include "Src/Diorel/Primitives/AnimationTrackComposite.h"
#include "Src/Diorel/Primitives/AnimationTrackKeyFramed.h"
#include "Src/Diorel/Core/Serialization/BinaryDeserializer.h"
#include "Src/Diorel/Core/Serialization/BinarySerializer.h"
#include "Src/Diorel/tests/support/SceneTestSupport.h"
#include "testing/engine/LogCapture.h"

using namespace BV::Diorel;
using namespace BV::Diorel::Primitives;
using BV::Diorel::Tweens::TimeValue;

namespace {

// Single precision is enough for the quarter turns built from it, since the rotation checks allow
// 1e-6.
constexpr float PI = 3.14159265358979f;

// Returns the text of the std::exception the call throws, or "no failure" when it returns
// normally. One EXPECT_EQ on the result therefore checks both that the call was refused and the
// exact message. An exception of another kind is not caught here and ends the test.
std::string failureOf(const std::function<void()>& call) {
    try {
        call();
    } catch (const std::exception& e) {
        return e.what();
    }
    return "no failure";
}

// U cannot be deduced from a braced key list, so such callers name it, as in
// track<Vec3AnimationTrackKeyFramed, glm::vec3>. The keys go in through setTimeValues, so whatever
// that call leaves out is already gone from the returned track. The result is a shared_ptr because
// composites and layers share ownership of the tracks they are given.
template <typename Track, typename U>
std::shared_ptr<Track> track(Scene* scene, std::vector<TimeValue<U>> keys) {
    auto made = std::make_shared<Track>(scene, BV::uid());
    made->setTimeValues(keys);
    return made;
}

std::shared_ptr<FloatAnimationTrackKeyFramed> floats(Scene* scene, std::vector<TimeValue<float>> keys) {
    return track<FloatAnimationTrackKeyFramed>(scene, std::move(keys));
}

// Gives the times in stored order, without sorting, so a comparison shows both which keys were
// kept and where they stand.
std::vector<float> timesOf(const FloatAnimationTrackKeyFramed& track) {
    std::vector<float> times;
    for (const auto& key : track.getTimeValues())
        times.push_back(key.time);
    return times;
}

}  // namespace

// Covers addKey, removeKeyAt and removeAllKeys on one track. The steps build on each other: each
// check relies on the keys left by the edits before it.
TEST(KeyEditing, KeysGoInTimeOrderAndEveryEditMovesTheDuration) {
    auto scene = Testing::makeScene();
    auto t = floats(scene.get(), {{0, 0}, {1, 10}, {2, 20}});
    // The new key goes in front of the old one at time 1, giving values 0, 99, 10, 20. A query at
    // exactly 1 still answers 10, because the last key of that time starts the segment that is
    // used.
    t->addKey(1.0f, 99.0f);
    ASSERT_EQ(t->getTimeValues().size(), 4u);
    EXPECT_EQ(t->getTimeValues()[1].value, 99.0f) << "before the old key of the same time";
    EXPECT_EQ(t->getTimeValues()[2].value, 10.0f);
    EXPECT_FLOAT_EQ(t->getValueForTime(1.0f), 10.0f) << "the later of two equal times gives the value";

    // With four keys the valid indices are 0 to 3, so -1 and 4 are the nearest refused values on
    // each side. The size check that follows shows that a refused removal leaves the keys as they
    // were.
    for (int index : {-1, 4})
        EXPECT_EQ(failureOf([&] { t->removeKeyAt(index); }), "Key index not in valid range") << index;
    EXPECT_EQ(t->getTimeValues().size(), 4u);
    // Index 3 is the key at time 2. Without it the last key is at time 1, and the duration must
    // drop to 1 rather than keep its old value.
    t->removeKeyAt(3);
    EXPECT_FLOAT_EQ(t->getAnimationDuration(), 1.0f);
    t->addKey(5.0f, 50.0f);
    EXPECT_FLOAT_EQ(t->getAnimationDuration(), 5.0f);

    t->removeAllKeys();
    EXPECT_FLOAT_EQ(t->getAnimationDuration(), 0.0f);
    // An empty track reports a duration of 0 without failing, but evaluating it throws, so a
    // caller that may hold an empty track has to check before asking for a value.
    EXPECT_EQ(failureOf([&] { t->getValueForTime(0.5f); }), "Track should have at least 2 keys");
    // An emptied track takes keys again and searches them afresh.
    t->addKey(0.0f, 0.0f);
    t->addKey(2.0f, 4.0f);
    // A quarter of the way from 0 to 4 is 1. The earlier queries and edits on this track must not
    // affect the search over the new keys.
    EXPECT_FLOAT_EQ(t->getValueForTime(0.5f), 1.0f);
}

// Checks that setTimeValues and the scene reader treat bad times alike: keys at nan or infinity
// are dropped, and the rest keep the order in which they were given.
TEST(KeyEditing, KeysKeepTheirOrderAndKeysWithoutATimeAreLeftOut) {
    auto scene = Testing::makeScene();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    BV::Testing::LogCapture log;
    auto t = floats(scene.get(), {{0, 0}, {nan, 5}, {1, 10}, {inf, 7}, {2, 20}});
    EXPECT_EQ(timesOf(*t), (std::vector<float>{0, 1, 2}));
    EXPECT_FLOAT_EQ(t->getValueForTime(1.5f), 15.0f);
    EXPECT_FLOAT_EQ(t->getValueForTime(0.5f), 5.0f);
    // Two keys were dropped but the message is logged once, so it is one line per key list and not
    // one per key. The count is taken before the later tracks are made, as reading the record
    // below drops a key too.
    EXPECT_EQ(log.count("key(s) with a time that is not finite left out"), 1u);
    // The track never sorts: keys out of order stay as they were set.
    EXPECT_EQ(timesOf(*floats(scene.get(), {{2, 20}, {0, 0}, {1, 10}})), (std::vector<float>{2, 0, 1}));

    // Read from a scene file the same way.
    Serialization::BinarySerializer writer;
    writer.begin("t");
    writer.writeString("type", "Asset.FloatAnimationTrackKeyFramed");
    // The keys are deliberately out of order and contain one nan. Reading must give times 3, 1, 2,
    // which shows that the nan key is dropped and that nothing is sorted on the way in.
    writer.writeTimeValueFVec("keys", {{3, 30}, {nan, 1}, {1, 10}, {2, 20}});
    writer.end();
    std::vector<char> bytes;
    writer.close(bytes);
    Serialization::BinaryDeserializer reader(bytes, scene.get());
    reader.begin("t");
    // The reader must stand inside the record, between begin and end, because the "type" written
    // there selects the class to create. The cast gives null if another class comes back, which
    // the assertion below catches.
    auto read = std::dynamic_pointer_cast<FloatAnimationTrackKeyFramed>(reader.deserializeSerializable(nullptr));
    reader.end();
    ASSERT_TRUE(read);
    EXPECT_EQ(timesOf(*read), (std::vector<float>{3, 1, 2}));
}

TEST(CompositeTrack, ChildrenGiveVectorsAndEulerRotations) {
    auto scene = Testing::makeScene();
    Vec3AnimationTrackXYZ xyz(scene.get(), BV::uid());
    QuaternionAnimationTrackXYZEuler euler(scene.get(), BV::uid());
    // With no children set, each missing component counts as 0. That gives the zero vector here,
    // and for the angles the identity quaternion, which glm writes with w first.
    EXPECT_EQ(xyz.getValueForTime(1.0f), glm::vec3(0));
    EXPECT_EQ(euler.getValueForTime(1.0f), glm::quat(1, 0, 0, 0));
    EXPECT_FLOAT_EQ(xyz.getAnimationDuration(), 0.0f);

    // Only the Y slot is filled, running from 0 to 8 over 4 seconds. At time 1 it gives 2 while X
    // and Z stay 0, and the duration comes from the one child present.
    xyz.setChildTrack(1, floats(scene.get(), {{0, 0}, {4, 8}}));
    EXPECT_FLOAT_EQ(xyz.getAnimationDuration(), 4.0f);
    EXPECT_EQ(xyz.getValueForTime(1.0f), glm::vec3(0, 2, 0));
    EXPECT_EQ(xyz.getChildTrack(0), nullptr);
    EXPECT_EQ(xyz.getChildrenCount(), 3);
    EXPECT_EQ(xyz.getChildTrackName(2), "Z");

    // A quarter turn about X, then one about Z: the same rotation as composing them.
    euler.setChildTrack(0, floats(scene.get(), {{0, PI / 2}, {1, PI / 2}}));
    // Each child holds the same value in two keys, because a key-framed track refuses to evaluate
    // with fewer than two.
    euler.setChildTrack(2, floats(scene.get(), {{0, PI / 2}, {1, PI / 2}}));
    // Quaternion products apply the right-hand factor first, so this turns about X and then about
    // Z.
    const glm::quat expected = glm::angleAxis(PI / 2, glm::vec3(0, 0, 1)) * glm::angleAxis(PI / 2, glm::vec3(1, 0, 0));
    const glm::quat got = euler.getValueForTime(0.5f);
    // q and -q are the same rotation, so the absolute value of the dot product is compared with 1
    // instead of the components.
    EXPECT_NEAR(std::abs(glm::dot(got, expected)), 1.0f, 1e-6f);
    // This pins down the order of the turns. The quarter turn about X takes (0, 1, 0) to (0, 0,
    // 1), which the turn about Z leaves alone. In the reverse order the result would be (-1, 0,
    // 0).
    const glm::vec3 moved = got * glm::vec3(0, 1, 0);
    EXPECT_NEAR(moved.x, 0.0f, 1e-6f);
    EXPECT_NEAR(moved.y, 0.0f, 1e-6f);
    EXPECT_NEAR(moved.z, 1.0f, 1e-6f);
}

// The first case passes both a null track and index 5, and must report the track, so the track
// check comes before the range check. A track of the wrong value type gets the same message as a
// null one. Messages are compared whole, and their wording differs between calls.
TEST(CompositeTrack, ChildRefusalsNameTheNullTrackFirst) {
    auto scene = Testing::makeScene();
    Vec3AnimationTrackXYZ xyz(scene.get(), BV::uid());
    QuaternionAnimationTrackXYZEuler euler(scene.get(), BV::uid());
    auto vec3 = track<Vec3AnimationTrackKeyFramed, glm::vec3>(scene.get(), {{0, {}}, {1, {}}});
    auto aFloat = floats(scene.get(), {{0, 0}, {1, 1}});
    const std::string nullMessage = "Child track should derive from FloatAnimationTrack and cannot be null";
    struct Case {
        std::function<void()> call;
        std::string message;
    } cases[] = {
        {[&] { xyz.setChildTrack(5, nullptr); }, nullMessage},
        {[&] { xyz.setChildTrack(0, vec3); }, nullMessage},
        {[&] { euler.setChildTrack(0, nullptr); }, nullMessage},
        {[&] { xyz.setChildTrack(3, aFloat); }, "Child track index shoud be in range [0..2]"},
        {[&] { euler.setChildTrack(3, aFloat); }, "Child track index should be in range [0..2]"},
        {[&] { xyz.getChildTrack(3); }, "Child track index shoud be in range [0..2]"},
        {[&] { euler.getChildTrack(-1); }, "Child track index shoud be in range [0..2]"},
        {[&] { euler.getChildTrackName(3); }, "Child track index should be in range [0..2]"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(failureOf(c.call), c.message);
}

// The copy gets its own uid but points to the same child object, so editing that child's keys
// shows in both composites. Empty slots stay empty.
TEST(CompositeTrack, PlainCopiesShareTheirChildren) {
    auto scene = Testing::makeScene();
    Vec3AnimationTrackXYZ xyz(scene.get(), BV::uid());
    auto child = floats(scene.get(), {{0, 0}, {1, 1}});
    xyz.setChildTrack(2, child);
    // The raw pointer returned by copy belongs to the caller, so it goes straight into a
    // unique_ptr.
    std::unique_ptr<Asset> copy(xyz.copy(nullptr, nullptr));
    auto* typed = dynamic_cast<Vec3AnimationTrackXYZ*>(copy.get());
    ASSERT_TRUE(typed);
    EXPECT_NE(typed->getUid(), xyz.getUid());
    EXPECT_EQ(typed->getChildTrack(2), child);
    EXPECT_EQ(typed->getChildTrack(0), nullptr);
}

TEST(AnimationLayer, ChannelsDurationModesAndTheIndex) {
    auto scene = Testing::makeScene();
    AnimationLayer layer(scene.get(), BV::uid());
    EXPECT_FLOAT_EQ(layer.getAnimationDuration(), 0.0f);
    EXPECT_EQ(layer.getBlendMode(), AnimationLayerBlendMode::Default);
    EXPECT_EQ(layer.getScaleMode(), AnimationLayerScaleMode::Multiply);
    EXPECT_TRUE(layer.isOfType("Asset.AnimationTrack"));

    // The blend shape channel alone sets the duration to 2.5. The position track of 4 seconds
    // added below is longer and raises it to 4.
    layer.setBlendShapeAnimation("smile", floats(scene.get(), {{0, 0}, {2.5f, 1}}));
    EXPECT_FLOAT_EQ(layer.getAnimationDuration(), 2.5f);
    auto first = track<Vec3AnimationTrackKeyFramed, glm::vec3>(scene.get(), {{0, {}}, {1, {}}});
    auto second = track<Vec3AnimationTrackKeyFramed, glm::vec3>(scene.get(), {{0, {}}, {4, {}}});
    layer.setAnimationPos(first);
    // Setting a position again replaces the first track. The index therefore holds two channels,
    // the blend shape and "Position", and not three.
    layer.setAnimationPos(second);
    EXPECT_FLOAT_EQ(layer.getAnimationDuration(), 4.0f);
    EXPECT_EQ(layer.getChannelIndex().at("Position"), second);
    EXPECT_EQ(layer.getChannelIndex().size(), 2u);
    // An unknown blend shape name gives null here, whereas BlendShapesState::getBlendShape throws
    // for one.
    EXPECT_EQ(layer.getBlendShapeAnimation("frown"), nullptr);

    // Neither 0 nor, for the scale mode, 2 is a valid enumerator. The setter throws before
    // storing, so the blend mode read afterwards is still Default.
    EXPECT_EQ(failureOf([&] { layer.setBlendMode(static_cast<AnimationLayerBlendMode>(0)); }),
              "Invalid input. BlendMode value unknown");
    EXPECT_EQ(failureOf([&] { layer.setScaleMode(static_cast<AnimationLayerScaleMode>(2)); }),
              "Invalid input. ScaleMode value unknown");
    EXPECT_EQ(layer.getBlendMode(), AnimationLayerBlendMode::Default);
}

// Comparing the sizes as well as looking up each name catches both a missing entry and an extra
// one. A mode added to a table needs a row here too.
TEST(AnimationLayer, ModeNameTablesHoldEveryStoredName) {
    const std::pair<std::string_view, AnimationLayerBlendMode> blends[] = {
        {"Default", AnimationLayerBlendMode::Default}, {"Additive", AnimationLayerBlendMode::Additive}};
    EXPECT_EQ(AnimationLayer::blendmodeMap.size(), std::size(blends));
    for (const auto& [name, mode] : blends)
        EXPECT_EQ(AnimationLayer::blendmodeMap.at(name), mode) << name;
    const std::pair<std::string_view, AnimationLayerScaleMode> scales[] = {
        {"Multiply", AnimationLayerScaleMode::Multiply}, {"Additive", AnimationLayerScaleMode::Additive}};
    EXPECT_EQ(AnimationLayer::scalemodeMap.size(), std::size(scales));
    for (const auto& [name, mode] : scales)
        EXPECT_EQ(AnimationLayer::scalemodeMap.at(name), mode) << name;
}

TEST(AnimationComponent, LayersByNameWithTheirMessages) {
    auto scene = Testing::makeScene();
    Components::Animation animation;
    auto walk = animation.addAnimationLayer(scene.get(), "walk");
    auto other = std::make_shared<AnimationLayer>(scene.get(), BV::uid());
    // Adding under a name already in use replaces the layer, so the size stays 1 and the lookup
    // returns the second layer, not the one created above.
    animation.addAnimationLayer("walk", other);
    EXPECT_EQ(animation.getAnimationLayers().size(), 1u);
    EXPECT_EQ(animation.getAnimationLayerByName("walk"), other);
    animation.setAnimationLayerByName("walk", nullptr);
    EXPECT_EQ(animation.getAnimationLayerByName("walk"), other) << "a null layer changes nothing";
    EXPECT_EQ(failureOf([&] { animation.getAnimationLayerByName("run"); }),
              "there is no animation layer with this name.");
    // Lookup and removal both throw for an unknown name, but with different texts, and only the
    // removal message contains the name.
    EXPECT_EQ(failureOf([&] { animation.removeAnimationLayerByName("run"); }), "Animation layer run does not exist");
    animation.removeAnimationLayerByName("walk");
    EXPECT_TRUE(animation.getAnimationLayers().empty());
}

// Each weight keeps the time of its last change and the interval between its last two changes; the
// sorted view puts the shortest interval first.
TEST(BlendShapesState, ChangeIntervalsOrderTheWeights) {
    Components::BlendShapesState state;
    state.setBlendShape("a", 0.5f, 1.0f);
    state.setBlendShape("a", 0.5f, 2.0f);  // unchanged: no new time
    // The interval runs from the last real change at 1.0, so it is 3.5 - 1.0 = 2.5. Had the
    // repeated 0.5 at time 2.0 counted as a change, it would be 1.5.
    state.setBlendShape("a", 0.7f, 3.5f);
    EXPECT_FLOAT_EQ(state.getWeights().at("a").lastChangeTime, 3.5f);
    EXPECT_FLOAT_EQ(state.getWeights().at("a").elapsed, 2.5f);
    EXPECT_EQ(state.getWeights().at("a").name, "a");
    state.setBlendShape("z", 1.0f, 0.0f);
    state.setBlendShape("m", 1.0f, 0.0f);
    state.setBlendShape("b", 0.1f, 3.0f);
    state.setBlendShape("b", 0.2f, 3.1f);
    std::vector<std::string> order;
    for (const auto& [elapsed, entry] : state.getSortedBlendShapes())
        order.push_back(entry.first);
    // "b" changed twice within about 0.1 and "a" within 2.5, so they lead in that order. "m" and
    // "z" were set just once and come last; their tie is settled by name, although "z" was set
    // first.
    EXPECT_EQ(order, (std::vector<std::string>{"b", "a", "m", "z"}));
    // Unsetting keeps the entry and sets its weight to 0, so the name is still known afterwards.
    // Only a name that was never set makes getBlendShape throw.
    state.unsetBlendShape("a");
    EXPECT_TRUE(state.hasBlendShape("a"));
    EXPECT_EQ(state.getBlendShape("a"), 0.0f);
    EXPECT_EQ(failureOf([&] { state.getBlendShape("q"); }), "BlendShape can not be found");
}

TEST(BlendShapesState, TheDefaultWeightsAreWhatIsStored) {
    auto scene = Testing::makeScene();
    Serialization::BinarySerializer writer;
    writer.begin("state");
    writer.begin("defaultWeights");
    // Entries of the weight list are records without a key, each holding a name and a weight.
    writer.begin();
    writer.writeString("name", "a");
    writer.writeFloat("weight", 0.3f);
    writer.end();
    writer.end();
    writer.end();
    std::vector<char> bytes;
    writer.close(bytes);
    Serialization::BinaryDeserializer reader(bytes, scene.get());
    Components::BlendShapesState state;
    // The read time must be set before read, since the weights loaded there take it as their last
    // change time.
    state.setReadTime(4.0f);
    reader.begin("state");
    state.read(&reader);
    reader.end();
    EXPECT_FLOAT_EQ(state.getBlendShape("a"), 0.3f);
    EXPECT_FLOAT_EQ(state.getWeights().at("a").lastChangeTime, 4.0f);
    EXPECT_FALSE(state.isEnabled()) << "no \"enabled\" reads as off";

    // This changes the current weight to 0.9 but not the default of 0.3. The default is what write
    // stores, so the state read back must give 0.3.
    state.setBlendShape("a", 0.9f, 5.0f);
    Serialization::BinarySerializer again;
    again.begin("state");
    state.write(&again);
    again.end();
    std::vector<char> second;
    again.close(second);
    Serialization::BinaryDeserializer reread(second, scene.get());
    Components::BlendShapesState back;
    reread.begin("state");
    back.read(&reread);
    reread.end();
    EXPECT_FLOAT_EQ(back.getBlendShape("a"), 0.3f) << "run-time weights are not stored";
}

// Values outside the range go to the nearer end, and nan becomes 0. The nan case needs its own row
// because comparisons with nan are false, so an ordinary clamp may let it through.
TEST(VertexCache, WeightsStayWithinZeroAndOne) {
    Components::VertexCache cache;
    struct Case {
        float given, kept;
    } cases[] = {{1.5f, 1.0f}, {-0.2f, 0.0f}, {std::numeric_limits<float>::quiet_NaN(), 0.0f}, {0.25f, 0.25f}};
    for (auto c : cases) {
        cache.setWeight(c.given);
        EXPECT_EQ(cache.getWeight(), c.kept) << c.given;
    }
    // The time, unlike the weight, is not limited: a negative value is kept as given.
    cache.setCurrentTime(-3.0f);
    EXPECT_EQ(cache.getCurrentTime(), -3.0f);
}
