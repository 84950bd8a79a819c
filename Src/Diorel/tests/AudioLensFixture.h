/*
 * Lets tests run audio components against a host that plays nothing: commands are written down as
 * text and the completion given at each opening is kept by handle. A test drives the component,
 * takes the list of calls and compares it, then uses reportEnd() and runEvents() to play out the
 * end of a sound. The fake clock is a process-wide hook, independent of the lens, and is installed
 * for as long as its object lives.
 */
#pragma once
// A lens whose host plays sound through a recording audio delegate (its end
// reports come on demand, from a thread of their own), with a fake monotonic
// clock for the audio component's fades and track assets over lens files.

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Src/Common/AudioDelegate.h"
#include "Src/Common/StringFormat.h"
#include "Src/Diorel/Components/Audio/AudioComponent.h"
#include "Src/Diorel/Core/Events/EventManager.h"
#include "Src/Diorel/Core/LensContext.h"
#include "Src/Diorel/Primitives/AudioTrackAsset.h"
#include "Src/Diorel/Resources/AudioProviders.h"
#include "Src/Diorel/Core/Scene.h"
#include "Src/Diorel/Core/SceneObject.h"
#include "Src/Diorel/Scripting/Binder.h"
#include "Src/Diorel/Scripting/ScriptManager.h"
#include "Src/Effects/ComplexEffect.h"
#include "Src/Diorel/tests/support/TestAudioProcessor.h"

namespace BV::Diorel::Testing {

// Every call as text ("play 7 2", "volume 7 0.5"), numbers as %g.
class RecordingHostAudio final : public DiorelAudioDelegate {
public:
    // Handles count up from 7 and are not reused, so a track opened again can be told apart from
    // its earlier opening.
    Handle open(const std::string& fileName, Completion onFinished) override {
        std::lock_guard<std::mutex> guard(lock_);
        const Handle handle = nextHandle_++;
        calls_.push_back("open " + fileName);
        completions_[handle] = std::move(onFinished);
        return handle;
    }
    // The completion stays in the map after closing, which allows a late report for a closed
    // handle.
    void close(Handle handle) override { note("close %lld", handle); }
    // Queries give fixed answers or the last volume and are not recorded, so the expected lists
    // contain commands only.
    float getDuration(Handle) override { return duration; }
    bool isPlaying(Handle) override { return true; }
    float getPosition(Handle) override { return 0.0f; }
    bool setPosition(Handle handle, float seconds) override {
        note("position %lld %g", handle, static_cast<double>(seconds));
        return true;
    }
    bool play(Handle handle, std::int16_t repeats) override {
        note("play %lld %d", handle, repeats);
        return true;
    }
    bool pause(Handle handle) override {
        note("pause %lld", handle);
        return true;
    }
    bool resume(Handle handle) override {
        note("resume %lld", handle);
        return true;
    }
    bool stop(Handle handle) override {
        note("stop %lld", handle);
        return true;
    }
    void setVolume(Handle handle, float value) override {
        note("volume %lld %g", handle, static_cast<double>(value));
        // One value for the whole host: getVolume() returns the last volume set through whichever
        // handle.
        volume = value;
    }
    float getVolume(Handle) override { return volume; }
    void setPan(Handle handle, float value) override { note("pan %lld %g", handle, static_cast<double>(value)); }
    float getPan(Handle) override { return 0.0f; }

    // The end of playback of `handle`, reported from another thread.
    void reportEnd(Handle handle, bool error = false) {
        Completion completion;
        {
            std::lock_guard<std::mutex> guard(lock_);
            completion = completions_.at(handle);
        }
        // Joining at once makes the report complete when this returns, and it keeps the captured
        // references valid.
        std::thread([&] { completion(handle, error); }).join();
    }
    std::vector<std::string> takeCalls() {
        std::lock_guard<std::mutex> guard(lock_);
        // Leaves an empty list behind, so each call gives just what was recorded since the last
        // one.
        return std::exchange(calls_, {});
    }

    float volume = 1.0f;
    float duration = 2.5f;

private:
    template <typename... Args>
    void note(const char* format, Handle handle, Args... args) {
        std::lock_guard<std::mutex> guard(lock_);
        // The handle is widened to match %lld, so a format must name it first, followed by the
        // remaining arguments.
        calls_.push_back(string_format(format, static_cast<long long>(handle), args...));
    }

    std::mutex lock_;
    std::vector<std::string> calls_;
    std::map<Handle, Completion> completions_;
    Handle nextHandle_ = 7;
};

// The fades' clock, moved by the test.
struct FakeMonotonicClock {
    FakeMonotonicClock() {
        // The time is a static, so a new clock has to set it back, here to one second. It also
        // lets the hook read it without capturing anything.
        nanoseconds() = 1'000'000'000;
        Components::AudioComponent::setMonotonicClockForTesting([] { return nanoseconds(); });
    }
    ~FakeMonotonicClock() { Components::AudioComponent::setMonotonicClockForTesting(nullptr); }
    static std::int64_t& nanoseconds() {
        static std::int64_t now = 0;
        return now;
    }
    // Moves the time only; a fade reacts at the component's next onUpdate(). For example, 0.25
    // adds 250,000,000 ns.
    void advance(double seconds) { nanoseconds() += static_cast<std::int64_t>(seconds * 1e9); }
};

struct AudioLens {
    explicit AudioLens(std::int32_t visibility = 100, EffectDelegates delegates = {},
                       const std::string& root = "/lens") {
        host = std::make_shared<RecordingHostAudio>();
        // Replaces an audio delegate passed in by the caller, so `host` is the one the lens uses.
        delegates.audio = host;
        // A scene on an effect without an audio processor refuses to start, so one is added before
        // the effect is made.
        effect = std::make_unique<ComplexEffect>(Testing::withAudioProcessor(std::move(delegates)));
        effect->visibility = visibility;
        scene = std::make_unique<Scene>(LensContext::create(effect.get(), root));
    }
    // The scene's context was made from a raw pointer to the effect, so the scene goes first.
    ~AudioLens() { scene.reset(); }

    // The name is relative to the lens root: with "/lens", "beep.wav" is opened as
    // "/lens/beep.wav".
    std::shared_ptr<Primitives::AudioTrackAsset> track(const std::string& name) {
        auto provider = std::make_shared<Resources::FileAudioTrackProvider>(scene.get());
        provider->setFileName(name);
        return std::make_shared<Primitives::AudioTrackAsset>(scene.get(), provider);
    }
    template <typename T>
    std::shared_ptr<T> add(const std::string& objectName = "sound") {
        auto component = std::make_shared<T>();
        scene->addSceneObject(objectName)->addComponent(component);
        return component;
    }
    void runEvents() { scene->getEventManager()->runCallbacks(); }
    // Publishes `object` to the lens's scripts as the function `name`.
    template <typename T>
    void publish(const std::string& name, std::shared_ptr<T> object) {
        // The function holds its own shared pointer, so the object lives at least as long as the
        // binder keeps the function.
        scene->getScriptManager()->getBinder().addNativeFunction(
            name, [object] { return object; }, Infrastructure::VisibilityLevel::PUBLIC);
    }

    std::shared_ptr<RecordingHostAudio> host;
    std::unique_ptr<ComplexEffect> effect;
    std::unique_ptr<Scene> scene;
};

}  // namespace BV::Diorel::Testing
