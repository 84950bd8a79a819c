// Clips and the animation mixer over a scene clock the tests move by hand: playback of
// ranges and cycles, collection of the hierarchy, the mixing rules, the stored form,
// copies and the finish callback.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>

#include <glm/gtc/quaternion.hpp>

#include "Src/Common/TimeMachine.h"
#include "Src/Diorel/Components/Animation/Animation.h"
#include "Src/Diorel/Components/Animation/AnimationMixer.h"
#include "Src/Diorel/Components/Animation/BlendShapes.h"
#include "Src/Diorel/Components/Animation/VertexCache.h"
#include "Src/Diorel/Components/tests/VisualTestSupport.h"
#include "Src/Diorel/Core/Events/EventManager.h"
#include "Src/Diorel/Core/Events/JSStateCallback.h"
#include "Src/Diorel/Core/Events/TypedJSStateCallback.h"
#include "Src/Diorel/Core/Events/SceneEvent.h"
#include "Src/Diorel/Primitives/AnimationLayer.h"
#include "Src/Diorel/Components/Animation/AnimationMixerLayer.h"
#include "Src/Diorel/Primitives/AnimationTrackComposite.h"
#include "Src/Diorel/Primitives/AnimationTrackKeyFramed.h"
#include "Src/Diorel/Scripting/Duk/Glue/Pushers.h"
#include "Src/Diorel/Scripting/ScriptManager.h"
#include "Src/Diorel/Core/Serialization/ReferenceSerializationContext.h"
#include "Src/Diorel/Core/Time.h"
#include "Src/Diorel/Core/Transform.h"
#include "testing/engine/LogCapture.h"

using namespace BV::Diorel;
using namespace BV::Diorel::Primitives;
using BV::Diorel::Components::Animation;
using BV::Diorel::Components::AnimationMixer;
using Version = AnimationMixer::MixBehaviorVersion;

namespace {

// Turns a thrown std::exception into its message, so a test can compare the refusal text with one
// EXPECT_EQ. The text is returned as a string of its own, since what() is valid only as long as
// the exception. A call that does not throw yields "no failure", which then shows up in the
// mismatch. Exceptions not derived from std::exception pass through to gtest.
std::string failureOf(const std::function<void()>& call) {
    try {
        call();
    } catch (const std::exception& e) {
        return e.what();
    }
    return "no failure";
}

// Creates a component by its type name and casts it to the class the test works with. The cast
// gives null when the name and T do not belong together, and the callers use the result without a
// check, so both must name the same component.
template <typename T>
std::shared_ptr<T> add(SceneObject& object, std::string_view type) {
    return std::dynamic_pointer_cast<T>(object.createComponent(type));
}

// The shared set-up: "root" carries the mixer and its child "child" carries the Animation
// component, so the mixer drives an object below its own. The tests move time with at() and call
// onUpdate() themselves; moving the clock alone applies nothing to the child.
class Mixing : public ::testing::Test {
protected:
    void SetUp() override {
        // The time machine is one instance shared by the whole process. Its state is copied here
        // and put back in TearDown, otherwise the hand-moved clock would leak into tests that run
        // afterwards.
        saved_ = *BV::TimeMachine::Instance();
        // The clock gets its fixed value before the scene's time is reset and updated, so that
        // this value becomes the zero point of the scene time. at() adds its seconds to the same
        // 100.0; the two numbers must stay equal.
        BV::TimeMachine::Instance()->lastFrameTime = 100.0;
        scene->getTime()->reset(true);
        scene->getTime()->update();
        root = scene->addSceneObject("root");
        mixer = add<AnimationMixer>(*root, AnimationMixer::typeNameString);
        child = scene->addSceneObject("child");
        child->setParent(root.get(), false);
        animation = add<Animation>(*child, Animation::typeNameString);
    }
    void TearDown() override { *BV::TimeMachine::Instance() = saved_; }

    // Moves the scene clock to `seconds` after the fixture's start.
    void at(double seconds) {
        // Absolute, not a step: at(0.5) followed by at(2.5) leaves the clock at 102.5, not 103.0.
        BV::TimeMachine::Instance()->lastFrameTime = 100.0 + seconds;
        scene->getTime()->update();
    }

    // Builds a key-framed track of the given class from time and value pairs, under a fresh uid.
    // Callers name both template arguments because U cannot be deduced from a nested brace list.
    template <typename Track, typename U>
    std::shared_ptr<Track> keys(std::vector<Tweens::TimeValue<U>> values) {
        auto track = std::make_shared<Track>(scene.get(), BV::uid());
        track->setTimeValues(values);
        return track;
    }
    // Two equal keys instead of one: the value is the same at any time between them, yet the track
    // has a real duration. Tests of the mixing rules can thus ignore the clip's time.
    std::shared_ptr<Vec3AnimationTrackKeyFramed> constant(glm::vec3 value, float duration = 2.0f) {
        return keys<Vec3AnimationTrackKeyFramed, glm::vec3>({{0, value}, {duration, value}});
    }
    // A layer of `animation` holding a constant position and scale.
    std::shared_ptr<AnimationLayer> layer(const std::string& name, glm::vec3 position, glm::vec3 scale,
                                          float duration = 2.0f) {
        // The layer goes into the child's Animation component. The mixer learns of it when it next
        // collects the hierarchy, for example through getLayer() or getLayers().
        auto made = animation->addAnimationLayer(scene.get(), name);
        made->setAnimationPos(constant(position, duration));
        made->setAnimationScale(constant(scale, duration));
        return made;
    }
    glm::vec3 position() const { return child->getTransform()->getLocalPosition(); }
    glm::vec3 scale() const { return child->getTransform()->getLocalScale(); }

    // Declared before the handles to objects and components, so it is destroyed after them:
    // members go in reverse order of declaration, and the fixture's handles are released while the
    // scene still exists.
    std::unique_ptr<Scene> scene = Testing::makeScene();
    std::shared_ptr<SceneObject> root, child;
    std::shared_ptr<AnimationMixer> mixer;
    std::shared_ptr<Animation> animation;
    BV::TimeMachine saved_;
};

// Compares component by component with a tolerance of 1e-5, as weighted sums, products and square
// roots in float rarely hit the expected value exactly. The label tells which case of a table
// failed.
void expectNear(glm::vec3 got, glm::vec3 expected, const std::string& what) {
    for (int i = 0; i < 3; ++i)
        EXPECT_NEAR(got[i], expected[i], 1e-5f) << what << " component " << i;
}

}  // namespace

TEST_F(Mixing, ANewClipWaitsStoppedWithItsDefaults) {
    auto clip = mixer->createClip("c");
    EXPECT_FALSE(clip->isPlaying());
    // The duration is still 0 although the range already ends at 1: the default range has not been
    // turned into a playing time yet. Setting a range end does that, as the frame-range test
    // shows.
    EXPECT_FLOAT_EQ(clip->getDuration(), 0.0f);
    // Two separate counts: the player holds the cycles of the current run, the clip holds the
    // stored setting, where -1 means endless.
    EXPECT_EQ(clip->getPlayer().getCycles(), 1);
    EXPECT_EQ(clip->getNumCycles(), -1);
    EXPECT_FLOAT_EQ(clip->getTo(), 1.0f);
    EXPECT_FLOAT_EQ(clip->getFPS(), 30.0f);
    EXPECT_EQ(clip->getBlendMode(), AnimationLayerBlendMode::Default);
    // The weak pointer is empty, so the layer has no mixer to get the scene time from, and its
    // constructor throws. The message is compared literally, wording included.
    EXPECT_EQ(failureOf([] { AnimationMixerLayer orphan{std::weak_ptr<AnimationMixer>()}; }),
              "AnimationMixerLayer requires access to scene time throw AnimationMixer");
}

TEST_F(Mixing, ClipsCycleSwingBackAndFinish) {
    auto endless = mixer->createClip("endless");
    endless->setTo(2.0f);
    // The arguments are the start offset and the number of cycles; -1 repeats without end. With
    // the range 0 to 2 a cycle lasts 2 seconds.
    endless->start(0.0f, -1);
    auto swing = mixer->createClip("swing");
    swing->setTo(2.0f);
    swing->setPostInfinity(AnimationMixerLayer::PostInfinity::Oscillate);
    swing->start(0.0f, 2);
    at(0.5);
    EXPECT_FLOAT_EQ(endless->getTime(), 0.5f);
    EXPECT_FLOAT_EQ(swing->getTime(), 0.5f);
    // Both clips are 0.5 s into their second cycle. The endless one wraps, 2.5 - 2 = 0.5, while
    // the oscillating one counts back from its end, 2 - 0.5 = 1.5.
    at(2.5);
    EXPECT_FLOAT_EQ(endless->getTime(), 0.5f) << "wraps forever";
    EXPECT_FLOAT_EQ(swing->getTime(), 1.5f) << "the second cycle runs back";
    // The two cycles of the swinging clip ended at 4 s. Its last cycle ran backwards, so it rests
    // at 0 and no longer at the range's end. The endless clip stands at 5 - 2 * 2 = 1.
    at(5.0);
    EXPECT_FLOAT_EQ(swing->getTime(), 0.0f);
    EXPECT_FALSE(swing->isPlaying());
    EXPECT_TRUE(endless->isPlaying());

    // Paused, the time stands; resumed, it goes on from there.
    endless->pause();
    at(5.5);
    // A paused clip still counts as playing; only its time stands still, here at the 1.0 it had
    // reached when paused at 5 s.
    EXPECT_TRUE(endless->isPlaying());
    EXPECT_FLOAT_EQ(endless->getTime(), 1.0f);
    endless->resume();
    at(6.0);
    // The half second spent paused is left out: 1.0 at the pause plus the 0.5 s since resume()
    // gives 1.5.
    EXPECT_FLOAT_EQ(endless->getTime(), 1.5f);
}

TEST_F(Mixing, FrameRangesAndTheirRefresh) {
    auto clip = mixer->createClip("c");
    // In this mode the range ends are frame numbers, and the duration in seconds is (to - from) /
    // fps: (40 - 10) / 30 = 1.
    clip->setRangeType(AnimationMixerLayer::RangeType::FrameIndex);
    clip->setFrom(10.0f);
    clip->setTo(40.0f);
    EXPECT_FLOAT_EQ(clip->getDuration(), 1.0f);
    clip->setFPS(15.0f);
    EXPECT_FLOAT_EQ(clip->getDuration(), 1.0f) << "until the next refresh";
    // The value is unchanged, but setting a range end recomputes the duration with the new rate:
    // (40 - 10) / 15 = 2.
    clip->setFrom(10.0f);
    EXPECT_FLOAT_EQ(clip->getDuration(), 2.0f);
    // The range would now run from frame 10 to frame 5. No positive duration comes out of that, so
    // the last valid one, 2 s, is kept.
    clip->setTo(5.0f);
    EXPECT_FLOAT_EQ(clip->getDuration(), 2.0f) << "an empty range keeps the previous duration";
    // NaN has its own place in the list because it compares false with everything: a check written
    // as fps <= 0 would let it through.
    for (float fps : {0.0f, -30.0f, std::numeric_limits<float>::quiet_NaN()})
        EXPECT_EQ(failureOf([&] { clip->setFPS(fps); }), "setFPS: the frame rate must be a positive number");
    EXPECT_FLOAT_EQ(clip->getFPS(), 15.0f);
}

TEST_F(Mixing, ClipRefusalsChangeNothing) {
    auto clip = mixer->createClip("c");
    // Pairs a call with the exact message it must fail with. The mixer and its clips word similar
    // refusals differently, for example for a cycle count of -2, so the texts are not
    // interchangeable.
    struct Case {
        std::function<void()> call;
        const char* message;
    } cases[] = {
        {[&] { clip->setSpeedRatio(0.0f); }, "setSpeedRatio: can't set speed ratio"},
        {[&] { clip->setSpeedRatio(1000.0f); }, "setSpeedRatio: can't set speed ratio"},
        {[&] { clip->setSpeedRatio(std::numeric_limits<float>::quiet_NaN()); }, "setSpeedRatio: can't set speed ratio"},
        {[&] { clip->setNumCycles(0); }, "cycles should be -1 or >0"},
        {[&] { clip->setNumCycles(-2); }, "cycles should be -1 or >0"},
        {[&] { clip->start(-0.1f, 1); }, "start: offset couldn't be less then 0"},
        {[&] { clip->start(0.0f, 0); }, "start: cycles should be -1 or >0"},
        {[&] { clip->setRangeType(static_cast<AnimationMixerLayer::RangeType>(2)); },
         "Invalid input. RangeType value unknown"},
        {[&] { clip->setPostInfinity(static_cast<AnimationMixerLayer::PostInfinity>(-1)); },
         "Invalid input. PostInfinity value unknown"},
        {[&] { mixer->setSpeedRatio(-1.0f); }, "setSpeedRatio: can't set speed ratio"},
        {[&] { mixer->start("", 0.0f, -2); }, "start: cycles couldn't be less then -1"},
        {[&] { mixer->createClip(""); }, "Clip already exist"},
        {[&] { mixer->cloneLayer("nothing", "x"); }, "cloneLayer: failed to find source layer"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(failureOf(c.call), c.message);
    // The table made two refused start() calls and two refused cycle counts on this clip. It must
    // be neither playing nor changed, which means the arguments are checked before any state is
    // written.
    EXPECT_FALSE(clip->isPlaying());
    EXPECT_EQ(clip->getNumCycles(), -1);
    // Shows that the upper limit excludes 1000 itself: 1000 was refused above, 999.9 is taken.
    clip->setSpeedRatio(999.9f);
    EXPECT_FLOAT_EQ(clip->getSpeedRatio(), 999.9f);
}

TEST_F(Mixing, CollectionGroupsLayersByNameBelowTheMixer) {
    layer("walk", {}, {1, 1, 1}, 2.0f);
    // A second layer called "walk", one level deeper and a second longer, to show that grouping
    // goes by name through the whole subtree and not just the direct children.
    auto grandchild = scene->addSceneObject("grandchild");
    grandchild->setParent(child.get(), false);
    add<Animation>(*grandchild, Animation::typeNameString)
        ->addAnimationLayer(scene.get(), "walk")
        ->setAnimationPos(constant({}, 3.0f));
    // This layer sits on the mixer's own object. Collection starts below that object, so "own"
    // must not turn up among the clips.
    add<Animation>(*root, Animation::typeNameString)->addAnimationLayer(scene.get(), "own");

    EXPECT_EQ(mixer->getAnimationLayerNames(), std::vector<std::string>{}) << "nothing before the first collection";
    // Asking for the clips triggers the collection, whereas asking for the names above did not.
    // The order of the two checks therefore matters.
    const auto& clips = mixer->getLayers();
    ASSERT_EQ(clips.size(), 1u) << "the mixer's own object is not collected";
    EXPECT_EQ(clips[0]->getName(), "walk");
    EXPECT_EQ(clips[0]->getLayer(), "walk");
    // The two layers last 2 s and 3 s; the clip's range ends at 3 so that the longer one plays to
    // its end.
    EXPECT_FLOAT_EQ(clips[0]->getTo(), 3.0f) << "the longest layer of the name";
    // A collected clip has weight 0, so it has no influence until somebody sets a weight. That is
    // why the tests below call setWeight before they update.
    EXPECT_FLOAT_EQ(clips[0]->getWeight(), 0.0f);
    // One clip, but two animations behind it: the child's and the grandchild's.
    EXPECT_EQ(mixer->getRuntimeLayerData("walk")->animations.size(), 2u);
}

TEST_F(Mixing, NestedMixersTakeTheirSubtreeFromExporterVersion108) {
    auto nested = scene->addSceneObject("nested");
    nested->setParent(child.get(), false);
    add<AnimationMixer>(*nested, AnimationMixer::typeNameString);
    add<Animation>(*nested, Animation::typeNameString)->addAnimationLayer(scene.get(), "inner");
    // The same hierarchy is collected under both versions. At 107 the outer mixer still takes the
    // layer beside the nested mixer; from 108 on that subtree is left to the nested one.
    for (auto [version, collected] : {std::pair{107, true}, std::pair{108, false}}) {
        scene->setExporterCoreVersion(version);
        // Drops what was collected under the previous version, so that the lookup below reflects
        // the version just set and not the earlier result.
        mixer->resetAnimations();
        EXPECT_EQ(mixer->getRuntimeLayerData("inner") != nullptr, collected) << version;
    }
}

// Two clips "a" and "b" over two layers of the child, mixed by one version and modes.
TEST_F(Mixing, TheMixingRulesOfEachVersionAndMode) {
    // The values are picked so that the rules give different numbers. The positions lie on
    // separate axes, and the scales sum to (5, 3, 6) but multiply to (6, 2, 8).
    const glm::vec3 pa(2, 0, 0), pb(0, 4, 0), sa(2, 2, 2), sb(3, 1, 4);
    layer("a", pa, sa);
    layer("b", pb, sb);
    // One combination of version, blend mode and scale mode, with the weights of clips "a" and "b"
    // and the local position and scale the child must end up with.
    struct Case {
        Version version;
        AnimationLayerBlendMode blend;
        AnimationLayerScaleMode scaleMode;
        float wa, wb;
        glm::vec3 position, scale;
        const char* what;
    } cases[] = {
        {Version::Legacy, AnimationLayerBlendMode::Default, AnimationLayerScaleMode::Multiply, 1, 1, pa + pb, sa + sb,
         "legacy sums"},
        {Version::Legacy, AnimationLayerBlendMode::Default, AnimationLayerScaleMode::Multiply, 0.5f, 0.5f,
         (pa + pb) * 0.5f, (sa + sb) * 0.5f, "legacy averages at half weights"},
        {Version::Legacy, AnimationLayerBlendMode::Additive, AnimationLayerScaleMode::Multiply, 1, 0.5f, pa + 0.5f * pb,
         sa * (0.5f * sb), "legacy additive multiplies scales"},
        {Version::FBX, AnimationLayerBlendMode::Default, AnimationLayerScaleMode::Multiply, 1, 1, pb, sb,
         "fbx: a later clip at weight 1 replaces"},
        {Version::FBX, AnimationLayerBlendMode::Default, AnimationLayerScaleMode::Additive, 1, 0.5f, (pa + pb) * 0.5f,
         0.5f * sb + 0.5f * sa, "fbx: halfway at weight 0.5"},
        {Version::FBX, AnimationLayerBlendMode::Default, AnimationLayerScaleMode::Multiply, 1, 0.5f, (pa + pb) * 0.5f,
         glm::sqrt(sa) * glm::sqrt(sb), "fbx: geometric scale"},
        {Version::FBX, AnimationLayerBlendMode::Additive, AnimationLayerScaleMode::Additive, 1, 1, pa + pb,
         glm::vec3(1) + sa + sb, "fbx additive starts at scale 1"},
        {Version::FBX, AnimationLayerBlendMode::Additive, AnimationLayerScaleMode::Multiply, 1, 0.5f, pa + 0.5f * pb,
         sa * glm::sqrt(sb), "fbx additive power"},
    };
    // The additive cases at weights 1 and 0.5 separate the versions best. Legacy scales the factor
    // itself, 2 * (0.5 * 3) = 3 on x, while FBX with Multiply raises it to the weight, 2 * sqrt(3)
    // = 3.46. FBX with Additive at full weights starts from 1, so x is 1 + 2 + 3 = 6.
    for (const auto& c : cases) {
        mixer->setVersion(c.version);
        for (const char* name : {"a", "b"}) {
            // getLayer() collects the hierarchy when needed, so the clips exist by the time the
            // modes and weights are set. Both clips get the same modes in a case; only their
            // weights differ.
            auto clip = mixer->getLayer(name);
            clip->setBlendMode(c.blend);
            clip->setScaleMode(c.scaleMode);
        }
        mixer->setWeight("a", c.wa);
        mixer->setWeight("b", c.wb);
        mixer->start("", 0.0f, -1);
        // The clock is set to the same moment in each round. This has no effect on the results,
        // because the tracks are constant over their 2 seconds.
        at(0.5);
        mixer->onUpdate();
        expectNear(position(), c.position, std::string(c.what) + " position");
        expectNear(scale(), c.scale, std::string(c.what) + " scale");
    }
}

// A version without mixing rules has no processor: the first channel applied says so.
TEST_F(Mixing, AVersionWithoutRulesFailsAtItsFirstChannel) {
    layer("walk", {1, 2, 3}, {1, 1, 1});
    mixer->setWeight("walk", 1.0f);
    mixer->start("", 0.0f, -1);
    at(0.5);
    // 7 is no value with rules behind it. The setter takes it without complaint, and the failure
    // appears when the update needs a position processor.
    mixer->setVersion(static_cast<Version>(7));
    EXPECT_EQ(failureOf([&] { mixer->onUpdate(); }), "Invalid position processor");
    // The failed update must not leave the mixer stuck: setting a version with rules is enough,
    // with no restart and no new collection asked for by the test.
    mixer->setVersion(Version::Legacy);
    mixer->onUpdate();
    expectNear(position(), {1, 2, 3}, "the legacy rules again");
}

TEST_F(Mixing, ASingleClipReproducesItsLayer) {
    auto walk = layer("walk", {1, 2, 3}, {2, 2, 2});
    const glm::quat turn = glm::angleAxis(0.8f, glm::normalize(glm::vec3(1, 2, 0)));
    // Equal keys again, so the rotation is the same at 1 s as at any other moment and the test
    // checks the mixing, not the interpolation.
    walk->setAnimationRot(keys<QuaternionAnimationTrackKeyFramed, glm::quat>({{0, turn}, {2, turn}}));
    for (Version version : {Version::Legacy, Version::FBX}) {
        mixer->setVersion(version);
        mixer->setWeight("walk", 1.0f);
        mixer->start("walk", 0.0f, -1);
        at(1.0);
        mixer->onUpdate();
        expectNear(position(), {1, 2, 3}, "position");
        expectNear(scale(), version == Version::FBX ? glm::vec3(2) : glm::vec3(2), "scale");
        // A quaternion and its negative describe the same rotation, so the absolute dot product is
        // compared with 1 instead of the components.
        EXPECT_NEAR(std::abs(glm::dot(child->getTransform()->getLocalRotation(), turn)), 1.0f, 1e-6f);
    }
}

TEST_F(Mixing, VisibilityFollowsTheLastWeightyClipAndBlendShapesSum) {
    auto blendShapes = add<Components::BlendShapes>(*child, Components::BlendShapes::typeNameString);
    auto shown = animation->addAnimationLayer(scene.get(), "shown");
    // Two keys of 0 keep the object hidden for the whole clip. The "smile" track of the same layer
    // rises from 0 to 1 over 2 seconds and so gives 0.5 at the 1 s used below.
    shown->setAnimationVisibility(keys<IntStepNoLerpAnimationTrackKeyFramed, int32_t>({{0, 0}, {2, 0}}));
    shown->setBlendShapeAnimation("smile", keys<FloatAnimationTrackKeyFramed, float>({{0, 0}, {2, 1}}));
    auto faint = animation->addAnimationLayer(scene.get(), "faint");
    faint->setAnimationVisibility(keys<IntStepNoLerpAnimationTrackKeyFramed, int32_t>({{0, 1}, {2, 1}}));
    faint->setBlendShapeAnimation("smile", keys<FloatAnimationTrackKeyFramed, float>({{0, 1}, {2, 1}}));

    // Clips made by collection come in name order: "faint", then "shown".
    mixer->setWeight("faint", 1.0f);
    // "shown" is last in order and would hide the object, but a weight this small is treated as
    // none for visibility. Blend shapes have no such cut-off to observe: the sum is 1 * 1 + 1e-8 *
    // 0.5.
    mixer->setWeight("shown", 1e-8f);
    mixer->start("", 0.0f, -1);
    at(1.0);
    mixer->onUpdate();
    EXPECT_TRUE(child->isUserEnabled()) << "a clip at weight 1e-8 does not change visibility";
    EXPECT_NEAR(blendShapes->getBlendShape("smile"), 1.0f + 0.5e-8f, 1e-6f) << "weighted sum of both clips";
    // The clock is not moved, so the second update differs from the first in this weight alone:
    // the object is now hidden and the sum becomes 1 + 0.5 = 1.5.
    mixer->setWeight("shown", 1.0f);
    mixer->onUpdate();
    EXPECT_FALSE(child->isUserEnabled()) << "the last clip in order wins";
    EXPECT_NEAR(blendShapes->getBlendShape("smile"), 1.5f, 1e-6f);
}

TEST_F(Mixing, VertexCachesTakeTheTimeAndWeightOfTheirTrack) {
    auto cache = add<Components::VertexCache>(*child, Components::VertexCache::typeNameString);
    auto recorded = animation->addAnimationLayer(scene.get(), "recorded");
    // The track's value is the time to show in the cache, not a factor. Halfway between 10 and 30,
    // at 1 s, that is 20.
    recorded->setVertexCacheAnimation(keys<FloatAnimationTrackKeyFramed, float>({{0, 10}, {2, 30}}));
    mixer->setWeight("recorded", 0.5f);
    mixer->start("", 0.0f, -1);
    at(1.0);
    mixer->onUpdate();
    EXPECT_FLOAT_EQ(cache->getCurrentTime(), 20.0f);
    // The clip's weight is handed on beside the time and does not scale it; otherwise the time
    // above would be 10 and not 20.
    EXPECT_FLOAT_EQ(cache->getWeight(), 0.5f);
    // A layer without its vertex-cache track cannot drive the cache.
    recorded->setVertexCacheAnimation(nullptr);
    // Gives the layer another track in place of the removed one, so it still has something to play
    // when the cache's turn comes.
    recorded->setAnimationPos(constant({}));
    // Only a part of the message is searched for, so text around it does not matter to the test.
    EXPECT_NE(failureOf([&] { mixer->onUpdate(); }).find("updateVertexCache: vertex cache on track is empty"),
              std::string::npos);
}

TEST_F(Mixing, AnOffsetBeyondTheRangeFailsEveryFrame) {
    layer("walk", {}, {1, 1, 1});
    auto clip = mixer->getLayer("walk");
    clip->setWeight(1.0f);
    // The collected clip ends at 2 s, the length of its layer. Neither setOffset() nor start()
    // refuses an offset of 5; the error comes from the update.
    clip->setOffset(5.0f);
    clip->start(0.0f, -1);
    // Two frames, because one failure must not disarm the clip: the next update reports the same
    // error again.
    for (double t : {0.1, 0.2}) {
        at(t);
        EXPECT_EQ(failureOf([&] { mixer->onUpdate(); }), "Offset is out of range");
    }
}

TEST_F(Mixing, TheFinishCallbackRunsOnceThroughTheEventManager) {
    layer("walk", {}, {1, 1, 1}, 1.0f);
    int calls = 0;
    // The callback type is a smart pointer, so its factory is reached through element_type.
    // fromNative() wraps a C++ function where scripts would pass one of their own.
    auto callback = Components::AnimationFinishCallback::element_type::fromNative(
        [&](const std::string& name, const std::shared_ptr<AnimationMixer>& from) {
            ++calls;
            EXPECT_EQ(name, "walk");
            EXPECT_EQ(from, mixer) << "the clip's name and its mixer";
        });
    mixer->setWeight("walk", 1.0f);
    // The single cycle belongs to this run alone. The clip's stored setting stays at -1, as the
    // next check confirms.
    mixer->startWithCallback("walk", 0.0f, 1, callback);
    EXPECT_EQ(mixer->getLayer("walk")->getNumCycles(), -1) << "the stored cycle count stays";
    at(0.5);
    mixer->onUpdate();
    // The 1 s clip ends between the two moments, so the first update here finds it finished. The
    // extra update after it must not queue the callback a second time.
    at(1.5);
    mixer->onUpdate();
    mixer->onUpdate();
    EXPECT_EQ(calls, 0) << "queued, not called in the update";
    // Callbacks are delivered here and not inside onUpdate(), so user code does not run in the
    // middle of the mixing.
    scene->getEventManager()->runCallbacks();
    EXPECT_EQ(calls, 1);
    // This run starts at 1.5 s and is over by 2.5 s, well before the update at 3 s. The callback
    // of the earlier run must not survive into it.
    mixer->start("walk", 0.0f, 1);
    at(3.0);
    mixer->onUpdate();
    scene->getEventManager()->runCallbacks();
    EXPECT_EQ(calls, 1) << "a run without a new callback calls nothing";
}

TEST_F(Mixing, StoredClipsAndMixerRoundTrip) {
    layer("walk", {1, 0, 0}, {1, 1, 1});
    auto clip = mixer->getLayer("walk");
    clip->setWeight(0.75f);
    // Differs on purpose from the 2 s that collection sets. If the loaded clip had been rebuilt
    // from its layers, the check below would read 2.0 and not 1.5.
    clip->setTo(1.5f);
    clip->setPostInfinity(AnimationMixerLayer::PostInfinity::Oscillate);
    mixer->setAutoPlay(true);
    mixer->setVersion(Version::FBX);
    // The binary and the flat form take the same checks, so a field missing from one of them shows
    // up here.
    for (auto form : {Testing::SceneForm::Binary, Testing::SceneForm::Flat}) {
        auto loaded = Testing::roundTrip(*scene, form);
        auto readMixer = Testing::findComponent<AnimationMixer>(*loaded, "root");
        ASSERT_TRUE(readMixer);
        EXPECT_TRUE(readMixer->getAutoPlay());
        EXPECT_EQ(readMixer->getVersion(), Version::FBX);
        // Looks among the clips read from storage without collecting first. getLayer() could
        // create a fresh "walk" from the animations and hide a clip that was not stored.
        auto readClip = readMixer->getLayerNoCollect("walk");
        ASSERT_TRUE(readClip) << Testing::formName(form);
        EXPECT_FLOAT_EQ(readClip->getWeight(), 0.75f);
        EXPECT_FLOAT_EQ(readClip->getTo(), 1.5f);
        EXPECT_EQ(readClip->getPostInfinity(), AnimationMixerLayer::PostInfinity::Oscillate);
        // The layer and its tracks come back through the Animation component's references.
        auto readChild = loaded->find("root")->getChildren().at(0);
        auto readAnimation = std::dynamic_pointer_cast<Animation>(readChild->getComponent(Animation::typeNameString));
        ASSERT_TRUE(readAnimation);
        auto readLayer = readAnimation->getAnimationLayerByName("walk");
        ASSERT_TRUE(readLayer && readLayer->getAnimationPos());
        EXPECT_EQ(readLayer->getAnimationPos()->getValueForTime(0.5f), glm::vec3(1, 0, 0));
        // The layer was saved without a rotation track, and an absent track must come back as
        // null, not as an empty track.
        EXPECT_FALSE(readLayer->getAnimationRot());
    }
}

TEST_F(Mixing, CopiesCarryClipsFromExporterVersion101) {
    layer("walk", {}, {1, 1, 1});
    mixer->setWeight("walk", 0.5f);
    mixer->setAutoPlay(true);
    for (auto [version, clips] : {std::pair{100, 0u}, std::pair{101, 1u}}) {
        // The copy depends on the scene's exporter version, so it is set before copy() runs.
        // Auto-play is carried over under both versions, the clips from 101 on.
        scene->setExporterCoreVersion(version);
        auto target = scene->addSceneObject("target");
        // copy() hands back a pointer to a base class. The static cast is right because a copy of
        // a mixer is a mixer.
        auto* copy = static_cast<AnimationMixer*>(mixer->copy(target.get(), nullptr));
        ASSERT_TRUE(copy);
        EXPECT_TRUE(copy->getAutoPlay());
        ASSERT_EQ(copy->getLayerNoCollect("") ? 1u : 0u, clips) << version;
        if (clips) {
            EXPECT_FLOAT_EQ(copy->getLayerNoCollect("walk")->getWeight(), 0.5f);
        }
    }
}

// ---- scripts ----

namespace {
// Makes a C++ object reachable from test scripts under a global name. The push leaves the value on
// the Duktape stack and duk_put_global_string() pops it again, so the stack ends as it began.
template <typename T>
void putGlobal(Scene& scene, const char* name, const std::shared_ptr<T>& object) {
    duk_context* ctx = scene.getScriptManager()->getEngine()->getContext();
    dukglue::detail::Pusher<std::shared_ptr<T>>::push(ctx, object);
    duk_put_global_string(ctx, name);
}
}  // namespace

TEST_F(Mixing, ScriptsEditKeysAndChildrenWithTheBindingsMessages) {
    auto t = keys<FloatAnimationTrackKeyFramed, float>({{0, 0}, {1, 10}});
    auto v = keys<Vec3AnimationTrackKeyFramed, glm::vec3>({{0, {}}, {1, {}}});
    auto v2 = keys<Vec2AnimationTrackKeyFramed, glm::vec2>({{0, {}}, {1, {}}});
    auto xyz = std::make_shared<Vec3AnimationTrackXYZ>(scene.get(), BV::uid());
    auto euler = std::make_shared<QuaternionAnimationTrackXYZEuler>(scene.get(), BV::uid());
    putGlobal(*scene, "t", t);
    putGlobal(*scene, "v", v);
    putGlobal(*scene, "v2", v2);
    putGlobal(*scene, "xyz", xyz);
    putGlobal(*scene, "euler", euler);
    // Gives the script's result as text. A script that throws yields "ERROR: " followed by the
    // message, so results and failures fit in one table.
    const auto eval = [&](const std::string& source) { return Testing::evalScript(*scene, source); };

    EXPECT_EQ(eval("t.addKey(0.5, 2)"), "undefined");
    EXPECT_EQ(t->getTimeValues().size(), 3u);
    // The new key lies between the existing ones at 0 and 1, so the count grows to three while the
    // duration stays 1.
    EXPECT_FLOAT_EQ(t->getAnimationDuration(), 1.0f);
    EXPECT_EQ(eval("t.addKey(NaN, 1)"), "undefined");
    EXPECT_EQ(t->getTimeValues().front().time, 0.0f) << "a NaN time is taken as 0";
    // The scripts run in table order on the same objects, and their effects last: the child set on
    // "xyz" near the end is checked again after the loop. An index in range without a child gives
    // null, an index outside 0 to 2 an error.
    struct Case {
        const char* source;
        const char* result;
    } cases[] = {
        {"t.addKey(0.5)", "ERROR: Wrong argument number count, expected 2, got 1"},
        {"t.addKey(1, 'x')", "ERROR: Argument 1: Value is not a number"},
        // Maths values must be of the key's own type, whatever else is given.
        {"v.addKey(1, 5)", "ERROR: Argument 1: Value was null (native function expects reference)"},
        {"v.addKey(1, new vec2(1, 2))", "ERROR: Argument 1: Value was null (native function expects reference)"},
        {"v.addKey(1, t)", "ERROR: Argument 1: Value was null (native function expects reference)"},
        {"v.addKey(1, null)", "ERROR: Argument 1: Value was null (native function expects reference)"},
        {"t.removeKeyAt(-1)", "ERROR: Key index not in valid range"},
        {"t.addKey.call(v2, 1, 1)", "ERROR: Object is null"},
        {"xyz.getChildTrackByIndex(1)", "null"},
        {"xyz.getChildTrackByIndex(3)", "ERROR: Child track index shoud be in range [0..2]"},
        {"euler.setChildTrackByIndex(3, t)", "ERROR: Child track index should be in range [0..2]"},
        {"euler.setChildTrackByIndex(0, v)",
         "ERROR: Child track should derive from FloatAnimationTrack and cannot be null"},
        {"euler.setChildTrackByIndex(0, null)",
         "ERROR: Child track should derive from FloatAnimationTrack and cannot be null"},
        // Anything but a track object stands for no track.
        {"euler.setChildTrackByIndex(0, 5)",
         "ERROR: Child track should derive from FloatAnimationTrack and cannot be null"},
        {"euler.setChildTrackByIndex(0, 'x')",
         "ERROR: Child track should derive from FloatAnimationTrack and cannot be null"},
        {"euler.setChildTrackByIndex(0, new vec3(1, 2, 3))",
         "ERROR: Child track should derive from FloatAnimationTrack and cannot be null"},
        {"(xyz.setChildTrackByIndex(2, t), xyz.getChildTrackByIndex(2).getTypeName())",
         "Asset.FloatAnimationTrackKeyFramed"},
        {"(v2.removeAllKeys(), v2.removeAllKeys())", "undefined"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(eval(c.source), c.result) << c.source;
    // The very object put into the script comes back on the C++ side, not a copy of it.
    EXPECT_EQ(xyz->getChildTrack(2), t);
}

TEST_F(Mixing, ScriptsPlayClipsAndHearWhenTheyFinish) {
    layer("walk", {1, 0, 0}, {1, 1, 1}, 1.0f);
    auto blendShapes = add<Components::BlendShapes>(*child, Components::BlendShapes::typeNameString);
    putGlobal(*scene, "mixer", mixer);
    putGlobal(*scene, "shapes", blendShapes);
    putGlobal(*scene, "animation", animation);
    const auto eval = [&](const std::string& source) { return Testing::evalScript(*scene, source); };
    // As in C++, the names are empty until something collects. The getLayers() call in the next
    // script does, so these two lines cannot be swapped.
    EXPECT_EQ(eval("mixer.getAnimationLayerNames().join()"), "");
    EXPECT_EQ(eval("mixer.getLayers().length + ':' + mixer.getLayer('walk').animationLayerName"), "1:walk");
    EXPECT_EQ(eval("AnimationClip.PostInfinity.Oscillate + ',' + AnimationClip.RangeType.Frames"), "1,1");
    // "finished" is assigned without var and so becomes a global that the later script can read.
    // The function wrapper lets one evaluation make several statements and return the playing
    // state.
    EXPECT_EQ(eval("(function () { mixer.setWeight('walk', 1); finished = '';"
                   " mixer.startWithCallback('walk', 0, 1, function (name, m) {"
                   " finished += name + ':' + m.getTypeName(); }); return mixer.getLayer('walk').isPlaying(); })()"),
              "true");
    at(0.5);
    mixer->onUpdate();
    EXPECT_EQ(child->getTransform()->getLocalPosition(), glm::vec3(1, 0, 0));
    // No mixer update follows this step. The 1 s clip is past its end, its time reads 1, and the
    // finish callback is delivered once the event manager runs.
    at(1.5);
    EXPECT_EQ(eval("mixer.getLayerTime('walk')"), "1");
    scene->getEventManager()->runCallbacks();
    EXPECT_EQ(eval("finished"), "walk:Component.AnimationMixer");
    // The clone starts at weight 0 although "walk" has weight 1, so cloning does not change the
    // mixed pose at once.
    EXPECT_EQ(eval("mixer.cloneLayer('walk', 'copy').weight + ',' + mixer.getLayers().length"), "0,2");
    EXPECT_EQ(eval("mixer.speedRatio = 0"), "ERROR: setSpeedRatio: can't set speed ratio");

    EXPECT_EQ(eval("(shapes.setBlendShape('smile', 0.5), shapes.getBlendShape('smile') + ',' +"
                   " shapes.hasBlendShape('frown'))"),
              "0.5,false");
    // Reading an unknown shape is an error, unlike hasBlendShape() above, which answers false for
    // the same name.
    EXPECT_EQ(eval("shapes.getBlendShape('frown')"), "ERROR: BlendShape can not be found");
    EXPECT_EQ(eval("animation.getAnimationLayerByName('walk').position.getTypeName()"),
              "Asset.Vec3AnimationTrackKeyFramed");
    EXPECT_EQ(eval("animation.removeAnimationLayerByName('run')"), "ERROR: Animation layer run does not exist");
}

// ---- crafted scene files ----

namespace {
// Writes itself as an animation layer whose channels name tracks of the wrong kinds,
// as a crafted scene file may.
class MislabelledLayer final : public Asset {
public:
    MislabelledLayer(Scene* scene, std::shared_ptr<AnimationTrack> quaternions, std::shared_ptr<AnimationTrack> vectors)
        : Asset(scene, BV::uid()), quaternions_(std::move(quaternions)), vectors_(std::move(vectors)) {}
    // Claims the type name of a real animation layer, so the reader builds an AnimationLayer from
    // the data written below.
    std::string_view getTypeName() const override { return AnimationLayer::typeNameString; }
    // Writes the fields under the names an animation layer uses, but with tracks swapped: the
    // position refers to a quaternion track, and visibility, the "smile" shape and the vertex
    // cache refer to a Vec3 track. The unnamed begin() opens one record inside the blend-shape
    // list.
    void write(Serialization::ISerializationContext* context) override {
        Asset::write(context);
        context->begin("tracks");
        context->end();
        context->writeReferenceGeneric("pos", object(quaternions_), quaternions_->getTypeName());
        context->writeReferenceGeneric("visibility", object(vectors_), vectors_->getTypeName());
        context->begin("blendshapes");
        context->begin();
        context->writeString("shapename", "smile");
        context->writeReferenceGeneric("track", object(vectors_), vectors_->getTypeName());
        context->end();
        context->end();
        context->writeReferenceGeneric("vertexCache", object(vectors_), vectors_->getTypeName());
        context->writeInt32("blendmode", 1);
        context->writeInt32("scalemode", 0);
    }

private:
    static std::shared_ptr<Serialization::SerializableWithUID> object(const std::shared_ptr<AnimationTrack>& track) {
        return track;
    }
    // Shared ownership keeps the tracks alive for as long as the layer may still be written.
    std::shared_ptr<AnimationTrack> quaternions_, vectors_;
};
}  // namespace

TEST_F(Mixing, ChannelsNamingTracksOfAnotherKindStayEmpty) {
    auto quaternions =
        keys<QuaternionAnimationTrackKeyFramed, glm::quat>({{0, glm::quat(1, 0, 0, 0)}, {1, glm::quat(1, 0, 0, 0)}});
    auto vectors = constant({1, 2, 3});
    // Within this test the name hides the fixture's layer() helper.
    auto layer = std::make_shared<MislabelledLayer>(scene.get(), quaternions, vectors);
    BV::Testing::LogCapture log;
    Serialization::BinarySerializer writer;
    // The layer is written before the tracks it names, so its references point forward and cannot
    // be filled in while it is being read.
    writer.begin("layer");
    layer->write(&writer);
    writer.end();
    writer.begin("quaternions");
    quaternions->write(&writer);
    writer.end();
    writer.begin("vectors");
    vectors->write(&writer);
    writer.end();
    std::vector<char> bytes;
    writer.close(bytes);

    // A scene of its own, so the references are resolved against what was read here and not
    // against the tracks living in the fixture's scene.
    auto loaded = Testing::makeScene();
    Serialization::BinaryDeserializer reader(bytes, loaded.get());
    std::vector<std::shared_ptr<Serialization::ISerializable>> read;
    for (const char* name : {"layer", "quaternions", "vectors"}) {
        reader.begin(name);
        read.push_back(reader.deserializeSerializable(nullptr));
        reader.end();
    }
    // Has to come after all three objects are read. This is where the layer's track references are
    // connected and where a track of the wrong kind is turned away.
    reader.resolveReferences();
    // Index 0 is the layer because the loop above reads it first.
    auto readLayer = std::dynamic_pointer_cast<AnimationLayer>(read[0]);
    ASSERT_TRUE(readLayer);
    // A mismatch leaves the channel empty and is logged; it does not make the whole load fail.
    EXPECT_FALSE(readLayer->getAnimationPos()) << "a quaternion track is no position track";
    EXPECT_FALSE(readLayer->getAnimationVisibility());
    EXPECT_FALSE(readLayer->getBlendShapeAnimation("smile"));
    EXPECT_FALSE(readLayer->getVertexCacheAnimation());
    EXPECT_GE(log.count("not a track of its kind"), 3u);
}

TEST_F(Mixing, StoredClipRecordsTakeTheirDefaultsAndRefuseWhatCannotPlay) {
    // Stores a clip record with a name and whatever fill() adds, then reads it into a new clip.
    // Fields that fill() leaves out show the defaults of reading. An exception from read() passes
    // through to the caller.
    const auto readClip = [&](const std::function<void(Serialization::BinarySerializer&)>& fill) {
        Serialization::BinarySerializer writer;
        writer.begin("clip");
        writer.writeString("name", "stored");
        fill(writer);
        writer.end();
        std::vector<char> bytes;
        writer.close(bytes);
        Serialization::BinaryDeserializer reader(bytes, scene.get());
        // createClip() refuses a name already in use, so the current number of clips goes into the
        // name: "c0", then "c1", and so on.
        auto clip = mixer->createClip("c" + std::to_string(mixer->getLayers().size()));
        reader.begin("clip");
        clip->read(&reader);
        reader.end();
        return clip;
    };
    auto plain = readClip([](auto&) {});
    // The defaults of reading are not those of a new clip: createClip() alone gives the Default
    // blend mode and a range end of 1, a stored record without these fields gives Additive and 0.
    EXPECT_EQ(plain->getBlendMode(), AnimationLayerBlendMode::Additive) << "a stored clip without modes is additive";
    EXPECT_FLOAT_EQ(plain->getTo(), 0.0f);
    EXPECT_EQ(plain->getNumCycles(), -1);

    BV::Testing::LogCapture log;
    // A stored rate of 0 is replaced by 30 with a log entry, whereas setFPS() throws for the same
    // value. A stored speed ratio of 0 is treated more strictly: it makes the read fail.
    auto rateless = readClip([](auto& w) { w.writeFloat("fps", 0.0f); });
    EXPECT_FLOAT_EQ(rateless->getFPS(), 30.0f);
    EXPECT_EQ(log.count("is not a positive number; 30 is used"), 1u);
    EXPECT_EQ(failureOf([&] { readClip([](auto& w) { w.writeFloat("speedRatio", 0.0f); }); }),
              "setSpeedRatio: can't set speed ratio");
}

TEST_F(Mixing, DisabledAnimationComponentsAreLeftAlone) {
    layer("walk", {3, 0, 0}, {1, 1, 1});
    mixer->setWeight("walk", 1.0f);
    mixer->start("walk", 0.0f, -1);
    // Disabled after the clip has started, so the mixer already knows the component and must check
    // its state at update time.
    animation->setEnabled(false);
    at(0.5);
    mixer->onUpdate();
    EXPECT_EQ(position(), glm::vec3(0)) << "a disabled component's object is not moved";
    // Enabling it again is enough: the running clip moves the object at the next update without a
    // restart.
    animation->setEnabled(true);
    mixer->onUpdate();
    EXPECT_EQ(position(), glm::vec3(3, 0, 0));
}

TEST_F(Mixing, HierarchyCopiesShareLayersOrTakeTheirCopiedAssets) {
    auto walk = layer("walk", {1, 0, 0}, {1, 1, 1});
    auto target = scene->addSceneObject("target");
    // Both copies go under the same target. Without asset copying the copied component refers to
    // the very same layer object; with it, the layer is a different object whose position track
    // gives the same value.
    for (bool copyAssets : {false, true}) {
        auto copy = target->copyWholeHierarchy(root.get(), copyAssets);
        ASSERT_TRUE(copy);
        auto copiedChild = copy->getChildren().at(0);
        auto copiedAnimation =
            std::dynamic_pointer_cast<Animation>(copiedChild->getComponent(Animation::typeNameString));
        ASSERT_TRUE(copiedAnimation);
        auto copiedLayer = copiedAnimation->getAnimationLayerByName("walk");
        ASSERT_TRUE(copiedLayer) << copyAssets;
        EXPECT_EQ(copiedLayer == walk, !copyAssets) << "assets copied: " << copyAssets;
        ASSERT_TRUE(copiedLayer->getAnimationPos());
        EXPECT_EQ(copiedLayer->getAnimationPos()->getValueForTime(0.5f), glm::vec3(1, 0, 0));
    }
}

TEST_F(Mixing, BlendShapeTracksWithoutDurationAddNothing) {
    auto blendShapes = add<Components::BlendShapes>(*child, Components::BlendShapes::typeNameString);
    auto still = animation->addAnimationLayer(scene.get(), "still");
    // Gives the layer a duration of 2 s from another track, so the clip really plays and the
    // missing blend shape is due to its own track.
    still->setAnimationPos(constant({}));
    // Both keys lie at time 0, so the track has no length. Its value 5 must not reach the
    // component, and no entry named "smile" may be created there either.
    still->setBlendShapeAnimation("smile", keys<FloatAnimationTrackKeyFramed, float>({{0, 5}, {0, 5}}));
    mixer->setWeight("still", 1.0f);
    mixer->start("", 0.0f, -1);
    at(0.5);
    mixer->onUpdate();
    EXPECT_FALSE(blendShapes->hasBlendShape("smile"));
}
