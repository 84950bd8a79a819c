// The animation mixer's frame over 100 animated objects with position, rotation and
// scale tracks, against the raw baseline of evaluating those tracks and writing the
// transforms directly, run alternately in one benchmark; see PairedRatio.h.

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include <glm/gtc/quaternion.hpp>

#include "bench/support/PairedRatio.h"
#include "Src/Common/TimeMachine.h"
#include "Src/Diorel/Components/Animation/Animation.h"
#include "Src/Diorel/Components/Animation/AnimationMixer.h"
#include "Src/Diorel/Core/LensContext.h"
#include "Src/Diorel/Primitives/AnimationLayer.h"
#include "Src/Diorel/Components/Animation/AnimationMixerLayer.h"
#include "Src/Diorel/Primitives/AnimationTrackKeyFramed.h"
#include "Src/Diorel/Core/Scene.h"
#include "Src/Diorel/Core/SceneObject.h"
#include "Src/Diorel/Core/Time.h"
#include "Src/Diorel/Core/Transform.h"

namespace {
using namespace BV::Diorel;
using namespace BV::Diorel::Primitives;

// Builds a root with a mixer and a hundred child objects, each with its own "take" layer, then
// times the mixer's update against a plain loop over the same layers and transforms. Time comes
// from the global time machine, which the benchmark moves by hand before each measurement and puts
// back at the end. The loop asks the mixer for the current clip time, so it evaluates the tracks
// at the time the mixer is playing.
constexpr int OBJECTS = 100;
constexpr int KEYS = 60;

// Key i sits at i / 30 seconds, so the 60 keys end at 59 / 30, about 1.97 s. Track and U are named
// by the caller, while Make is deduced from the lambda that turns a key number into a value.
template <typename Track, typename U, typename Make>
std::shared_ptr<Track> track(Scene& scene, Make value) {
    std::vector<Tweens::TimeValue<U>> keys;
    for (int i = 0; i < KEYS; ++i)
        keys.push_back({static_cast<float>(i) / 30.0f, value(i)});
    auto made = std::make_shared<Track>(&scene, BV::uid());
    made->setTimeValues(keys);
    return made;
}

void BM_MixerFrame(benchmark::State& state) {
    LensContextSettings settings;
    settings.lensId = "bench";
    Scene scene(LensContext::create(settings));
    // The clock is a reference to the process-wide instance and saved is a copy of it, so the
    // assignment at the end undoes every change made here for whatever runs next.
    BV::TimeMachine& clock = *BV::TimeMachine::Instance();
    const BV::TimeMachine saved = clock;
    // Zeroed before the scene's time is reset, to agree with the local time that tick counts up
    // from zero.
    clock.lastFrameTime = 0.0;
    scene.getTime()->reset(true);

    auto root = scene.addSceneObject("root");
    auto mixer = std::make_shared<Components::AnimationMixer>();
    root->addComponent(mixer);
    std::vector<std::shared_ptr<AnimationLayer>> layers;
    std::vector<std::shared_ptr<SceneObject>> objects;
    for (int o = 0; o < OBJECTS; ++o) {
        auto object = scene.addSceneObject("object");
        object->setParent(root.get(), false);
        auto animation = std::make_shared<Components::Animation>();
        object->addComponent(animation);
        auto layer = animation->addAnimationLayer(&scene, "take");
        // The object number shifts the x values, so tracks differ between objects: object 5 has x
        // = 15 at key 10.
        layer->setAnimationPos(track<Vec3AnimationTrackKeyFramed, glm::vec3>(
            scene, [o](int i) { return glm::vec3(static_cast<float>(i + o), 0.0f, 1.0f); }));
        layer->setAnimationRot(track<QuaternionAnimationTrackKeyFramed, glm::quat>(
            scene, [](int i) { return glm::angleAxis(0.1f * static_cast<float>(i), glm::vec3(0, 0, 1)); }));
        layer->setAnimationScale(track<Vec3AnimationTrackKeyFramed, glm::vec3>(
            scene, [](int i) { return glm::vec3(1.0f + 0.01f * static_cast<float>(i)); }));
        layers.push_back(layer);
        objects.push_back(object);
    }
    mixer->setWeight("take", 1.0f);
    mixer->start("take", 0.0f, -1);

    double time = 0.0;
    // Moves one key spacing forward. Both sides call it before their own timing, so neither
    // measures a frame at an unchanged time.
    const auto tick = [&] {
        time += 1.0 / 30.0;
        clock.lastFrameTime = time;
        scene.getTime()->update();
    };
    float clipTime = 0.0f;
    BenchSupport::runPaired(
        state,
        [&] {
            tick();
            return BenchSupport::secondsOf([&] { mixer->onUpdate(); });
        },
        [&] {
            tick();
            // Fetched outside the timed part, which leaves only track evaluation and transform
            // writes in the baseline.
            clipTime = mixer->getClipTimeRuntime(mixer->getLayer("take"));
            return BenchSupport::secondsOf([&] {
                for (int o = 0; o < OBJECTS; ++o) {
                    // Objects and layers were appended in the same loop pass, so one index picks a
                    // matching pair.
                    Transform& transform = *objects[static_cast<std::size_t>(o)]->getTransform();
                    const AnimationLayer& layer = *layers[static_cast<std::size_t>(o)];
                    transform.setLocalPosition(layer.getAnimationPos()->getValueForTime(clipTime));
                    transform.setLocalRotation(layer.getAnimationRot()->getValueForTime(clipTime));
                    transform.setLocalScale(layer.getAnimationScale()->getValueForTime(clipTime));
                }
            });
        },
        OBJECTS);
    clock = saved;
}
BENCHMARK(BM_MixerFrame)->UseManualTime();

}  // namespace
