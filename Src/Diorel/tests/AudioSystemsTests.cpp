/*
 * Tests the layer beneath the audio component: the audio systems that translate loop counts and
 * forward to host delegates, the effect chain that merges parameters from several components, and
 * the effect component that feeds this chain. Small fake delegates and speakers stand in for the
 * host and are handed over through the effect's delegates, from which the lens context gives the
 * systems access to them. The effect component keeps its own values and sends them to the chain
 * while enabled; the chain tracks who set what by component pointer, so a component has to be
 * removed before it dies.
 */
#include <gtest/gtest.h>

#include <limits>
#include <stdexcept>
#include <vector>

#include "Src/Common/AudioDelegate.h"
#include "Src/Common/Exceptions.h"
#include "Src/Diorel/Components/Audio/AudioEffectComponent.h"
#include "Src/Diorel/Infrastructure/AudioChainSystem.h"
#include "Src/Diorel/Infrastructure/AudioSystem.h"
#include "Src/Diorel/Core/LensContext.h"
#include "Src/Diorel/Primitives/AudioEffectAsset.h"
#include "Src/Diorel/Primitives/Audio.h"
#include "Src/Diorel/Resources/AudioProviders.h"
#include "Src/Diorel/Core/Scene.h"
#include "Src/Diorel/Core/SceneObject.h"
#include "Src/Diorel/tests/support/SceneTestSupport.h"
#include "Src/Audio/AudioChain/AudioChainMain.h"
#include "Src/Audio/AudioProcessor/AudioProcessor.h"
#include "Src/Effects/ComplexEffect.h"
#include "Src/Audio/StreamPlayer/AudioInterfaces.h"
#include "Src/Diorel/tests/support/TestAudioProcessor.h"

using namespace BV::Diorel;
using Components::AudioEffectComponent;
using Components::AudioListenerComponent;
using Infrastructure::AudioSystem;
using Infrastructure::AudioSystemDeprecated;

namespace {

// Turns a parameter name into the integer id used by the chain; an unknown name throws from at()
// and fails the test.
int key(const char* name) { return BV::AudioChain::AudioChainMain::strToIntKeyMap().at(name); }

// Requires an exception whose whole message equals the text, including trailing spaces and
// newlines. An exception not derived from std::exception is not caught here.
void expectThrowText(const std::function<void()>& f, const std::string& text) {
    try {
        f();
        ADD_FAILURE() << "no exception, expected " << text;
    } catch (const std::exception& e) {
        EXPECT_EQ(std::string(e.what()), text);
    }
}

// Records openings and plays only; the other operations succeed silently and the getters give
// fixed values. The handle does not advance, so a test chooses what the next open() returns.
struct RecordingAudioDelegate final : BV::DiorelAudioDelegate {
    Handle open(const std::string& fileName, Completion) override {
        calls.push_back("open " + fileName);
        return nextHandle;
    }
    void close(Handle) override {}
    float getDuration(Handle) override { return 2.5f; }
    bool isPlaying(Handle) override { return true; }
    float getPosition(Handle) override { return 1.0f; }
    bool setPosition(Handle, float) override { return true; }
    bool play(Handle handle, std::int16_t repeats) override {
        calls.push_back("play " + std::to_string(handle) + " " + std::to_string(repeats));
        return true;
    }
    bool pause(Handle) override { return true; }
    bool resume(Handle) override { return true; }
    bool stop(Handle) override { return true; }
    void setVolume(Handle, float) override {}
    float getVolume(Handle) override { return 0.5f; }
    void setPan(Handle, float) override {}
    float getPan(Handle) override { return -1.0f; }
    // Chosen beyond 32 bits: cut to 32 bits, 2^40 would become 0, so a narrowed handle shows up at
    // once.
    Handle nextHandle = Handle{1} << 40;
    std::vector<std::string> calls;
};

// A lens of an effect with the given delegates, as the engine makes it.
struct Lens {
    // The scene is made from a pointer to the effect member. As the effect is declared first, it
    // is ready before the scene and destroyed after it.
    explicit Lens(BV::EffectDelegates delegates) : effect(Testing::withAudioProcessor(std::move(delegates))) {
        scene = std::make_unique<Scene>(LensContext::create(&effect, "/lens"));
    }
    BV::ComplexEffect effect;
    std::unique_ptr<Scene> scene;
};

std::shared_ptr<AudioEffectComponent> addEffect(Scene& scene, bool enabled = true) {
    auto object = scene.addSceneObject("o");
    auto component = std::make_shared<AudioEffectComponent>();
    // Set before the component joins the object, so a disabled one is not active even briefly.
    component->setEnabled(enabled);
    object->addComponent(component);
    // Called by hand, as these tests run no scene update that would do it.
    component->start();
    return component;
}

// A lens effect must hand its scenes an audio processor: without one, or with one that is
// gone, the scene refuses to start; a context made from settings alone keeps its own.
TEST(AudioChainSystemTest, ALensEffectWithoutAnAudioProcessorRefusesItsScene) {
    auto gone = std::make_shared<BV::Audio::AudioProcessor>();
    BV::EffectDelegates expired;
    expired.audioProcessor = gone;
    // The delegates do not own the processor, so dropping the last shared pointer leaves them with
    // an expired one, the second case of the loop.
    gone.reset();
    for (const BV::EffectDelegates& delegates : {BV::EffectDelegates{}, expired}) {
        // Built without the helper used by the other lenses, since that would supply a processor
        // and hide the failure.
        BV::ComplexEffect effect(delegates);
        try {
            Scene scene(LensContext::create(&effect, "/lens"));
            ADD_FAILURE() << "the scene started";
        } catch (const BV::Exception& error) {
            EXPECT_STREQ(error.what(), "[AudioChainSystem] Can not get audio processor \n");
        }
    }
    EXPECT_FALSE(Testing::makeScene()->getSystem<Infrastructure::AudioChainSystem>()->isOnEngineProcessor());
}

TEST(AudioChainSystemTest, RunsOnTheEnginesProcessorAndTheNewestSetterWins) {
    auto processor = std::make_shared<BV::Audio::AudioProcessor>();
    BV::EffectDelegates delegates;
    delegates.audioProcessor = processor;
    Lens lens(delegates);
    auto& chain = *lens.scene->getSystem<Infrastructure::AudioChainSystem>();
    EXPECT_TRUE(chain.isOnEngineProcessor());
    EXPECT_TRUE(processor->hasAudioProcessing());

    // The chain uses these two as the identities of the setters, so they need no scene object.
    // Both are removed from the chain below, before they go out of scope.
    AudioEffectComponent a, b;
    const int gain = key("AC_OUT_GAIN");
    chain.setParameter(&a, gain, 3);
    chain.setParameter(&b, gain, 6.0206f);
    // Setting again from the same component updates its entry and does not add one, so the table
    // has two setters and not three.
    chain.setParameter(&b, gain, 6.0206f);
    EXPECT_EQ(chain.getParameterTable().at(gain).size(), 2u);
    // The gain is in decibels: the newest setter's 6.0206 dB is a factor of 10^(6.0206 / 20) = 2,
    // which turns 0.25 into 0.5. The older 3 dB would give about 0.35.
    float block[2] = {0.25f, -0.25f};
    processor->processAudio(block, 2);
    EXPECT_NEAR(block[0], 0.5f, 1e-4);

    // Gives the second component an entry under another parameter too, so removing it has to clear
    // more than the gain for the chain to end up empty.
    chain.setParameter(&b, key("AC_MUTE"), 0);
    chain.removeComponent(&b);
    // With the newest setter gone, the value falls back to the one still set by the other
    // component, and to 0 once nobody sets it.
    EXPECT_FLOAT_EQ(chain.getParameter(gain), 3.0f);
    chain.removeComponent(&a);
    EXPECT_FLOAT_EQ(chain.getParameter(gain), 0.0f);
    EXPECT_TRUE(chain.empty());

    lens.scene.reset();
    // Another block is run after the scene is gone and before the processor is asked: it must work
    // without the scene's chain, and afterwards report no audio processing.
    processor->processAudio(block, 2);
    EXPECT_FALSE(processor->hasAudioProcessing());
}

// A speaker that ignores what it is given; the test cares only about how long it lives.
struct NullSpeaker final : BV::Audio::ISpeakerAudioOutput {
    void processAudio(BV::Audio::AudioChunkPtr) override {}
    void reset() override {}
    void play(int) override {}
    void pause() override {}
    void stop() override {}
    void resume() override {}
    void setVolume(float) override {}
    float getVolume() override { return 1.0f; }
    void setSampleRate(int) override {}
    void setFeatureFlags(int) override {}
};
struct CountingSpeakerFactory final : BV::Audio::ISpeakerOutputFactory {
    std::shared_ptr<BV::Audio::ISpeakerAudioOutput> createSpeakerOutput(
        std::shared_ptr<BV::Threading::ThreadPool>) override {
        auto speaker = std::make_shared<NullSpeaker>();
        made.push_back(speaker);
        return speaker;
    }
    // Weak pointers count what was made without keeping it alive, so expired() tells whether a
    // player has let go of its speaker.
    std::vector<std::weak_ptr<NullSpeaker>> made;
};

TEST(AudioChainSystemTest, StreamPlayersNeedTheHostsFactoryAndOneIsKeptPerComponent) {
    auto scene = Testing::makeScene();
    auto& chain = *scene->getSystem<Infrastructure::AudioChainSystem>();
    EXPECT_FALSE(chain.isOnEngineProcessor());
    // Serves as an address that names a player. There is no such component behind it, so it must
    // not be dereferenced.
    const auto* component = reinterpret_cast<const Components::StreamPlayerComponent*>(&chain);
    // With no speaker factory the creation fails and leaves no entry, so playing or resetting that
    // player afterwards throws as for an unknown key. A null component is ignored before the
    // missing factory matters.
    EXPECT_THROW(chain.createStreamPlayer(component, "/lens/a.wav"), BV::NotImplementedException);
    EXPECT_THROW(chain.streamPlayerPlay(component, 1), std::out_of_range);
    EXPECT_THROW(chain.resetStreamPlayer(component), std::out_of_range);
    EXPECT_NO_THROW(chain.createStreamPlayer(nullptr, "/lens/a.wav"));

    auto factory = std::make_shared<CountingSpeakerFactory>();
    BV::EffectDelegates delegates;
    delegates.speakerOutputFactory = factory;
    Lens lens(delegates);
    auto& players = *lens.scene->getSystem<Infrastructure::AudioChainSystem>();
    players.createStreamPlayer(component, "/lens/a.wav");
    // Creating again for the same component replaces its player: two speakers were made, and the
    // first has already been released.
    players.createStreamPlayer(component, "/lens/b.wav");
    ASSERT_EQ(factory->made.size(), 2u);
    EXPECT_TRUE(factory->made[0].expired()) << "the first player is gone";
    EXPECT_FALSE(players.streamPlayerIsPaused(component));
    players.resetStreamPlayer(component);
    EXPECT_FALSE(players.hasStreamPlayer(component));
}

TEST(AudioSystemTest, RepeatCountsFollowTheLoopCount) {
    struct Case {
        int loops;
        int repeats;
        int deprecatedRepeats;
    };
    // Positive counts lose one and negative ones pass through, with 0 staying 0. The current
    // system then limits the result to 16 bits: 40000 becomes 39999 and is cut to 32767, while the
    // deprecated one keeps 39999. The two also differ for -1, which the deprecated system turns
    // into the largest int.
    for (const Case& c : std::vector<Case>{{1, 0, 0},
                                           {3, 2, 2},
                                           {0, 0, 0},
                                           {-1, -1, std::numeric_limits<int>::max()},
                                           {-4, -4, -4},
                                           {40000, 32767, 39999},
                                           {-40000, -32768, -40000}}) {
        EXPECT_EQ(AudioSystem::repeatCount(c.loops), c.repeats) << c.loops;
        EXPECT_EQ(AudioSystemDeprecated::repeatCount(c.loops), c.deprecatedRepeats) << c.loops;
    }
}

TEST(AudioSystemTest, IsNeutralWithoutADelegateAndPassesHandlesWithOne) {
    auto track = std::make_shared<const Primitives::AudioTrack>("/lens/a.wav");
    auto quiet = Testing::makeScene();
    auto& none = *quiet->getSystem<Infrastructure::AudioSystem>();
    // Without a delegate nothing throws: opening gives NO_TRACK, commands return false and queries
    // return 0.
    EXPECT_EQ(none.open(track, {}), AudioSystem::NO_TRACK);
    EXPECT_FALSE(none.play(0, 1));
    EXPECT_FALSE(none.isPlaying(0));
    EXPECT_EQ(none.getDuration(0), 0.0f);
    EXPECT_EQ(none.getPan(0), 0.0f);

    auto host = std::make_shared<RecordingAudioDelegate>();
    BV::EffectDelegates delegates;
    delegates.audio = host;
    Lens lens(delegates);
    auto& audio = *lens.scene->getSystem<Infrastructure::AudioSystem>();
    const auto handle = audio.open(track, {});
    EXPECT_EQ(handle, AudioSystem::Handle{1} << 40);  // 64-bit host handles pass whole
    EXPECT_TRUE(audio.play(handle, 3));
    EXPECT_EQ(host->calls, (std::vector<std::string>{"open /lens/a.wav", "play 1099511627776 2"}));
    EXPECT_EQ(audio.getDuration(handle), 2.5f);
    // A handle of -1 is the host's way to refuse a file, and open() turns it into an exception so
    // that it is not used as a handle.
    host->nextHandle = -1;
    expectThrowText([&] { audio.open(track, {}); }, "[AudioSystem] Current platform not support this format");
}

// The older host interface, which identifies a sound by its file name and has no handles.
struct RecordingFileDelegate final : BV::FilterWithAudioDelegate {
    void play(const std::string& fileName, int repeats) override {
        calls.push_back("play " + fileName + " " + std::to_string(repeats));
    }
    void stop(const std::string& fileName, bool flag) override {
        calls.push_back("stop " + fileName + (flag ? " true" : " false"));
    }
    bool isPlaying(const std::string&) override { return true; }
    void setVolume(const std::string&, float) override {}
    std::vector<std::string> calls;
};

// Both systems reach the host through the lens context they are made with.
TEST(AudioSystemTest, ReachTheHostThroughTheirLensContext) {
    auto host = std::make_shared<RecordingAudioDelegate>();
    auto older = std::make_shared<RecordingFileDelegate>();
    BV::EffectDelegates delegates;
    delegates.audio = host;
    delegates.audioDeprecated = older;
    // No scene is started here, so this effect can do without an audio processor.
    BV::ComplexEffect effect(delegates);
    auto context = LensContext::create(&effect, "/lens");
    // The deprecated system takes the track itself with each call and passes its file name on.
    const Primitives::AudioTrack track("/lens/a.wav");

    AudioSystemDeprecated files(context.get());
    files.play(&track, -1);
    files.stop(&track, true);
    EXPECT_TRUE(files.isPlaying(&track));
    EXPECT_EQ(older->calls, (std::vector<std::string>{"play /lens/a.wav 2147483647", "stop /lens/a.wav true"}));
    AudioSystem audio(context.get());
    // Play needs no earlier open in the system: handle 7 goes to the host as given, with one loop
    // turned into 0 repeats.
    EXPECT_TRUE(audio.play(7, 1));
    EXPECT_EQ(host->calls, (std::vector<std::string>{"play 7 0"}));

    // A null context is allowed and acts like a host without audio.
    AudioSystemDeprecated none(nullptr);
    EXPECT_FALSE(none.isPlaying(&track));
    EXPECT_EQ(AudioSystem(nullptr).getAndCheckAudioDelegate(), nullptr);
}

TEST(AudioSystemTest, HoldsOneListener) {
    auto scene = Testing::makeScene();
    auto first = std::make_shared<AudioListenerComponent>();
    auto second = std::make_shared<AudioListenerComponent>();
    // Adding the component to a scene object is what registers it with the audio system.
    scene->addSceneObject("a")->addComponent(first);
    auto& audio = *scene->getSystem<Infrastructure::AudioSystem>();
    EXPECT_EQ(audio.getAudioListenerComponent(), first.get());
    // The second listener is refused by an exception thrown out of addComponent(), and the first
    // stays registered.
    expectThrowText([&] { scene->addSceneObject("b")->addComponent(second); },
                    "[AudioSystem] Can not register multiple AudioListener components \n");
    second->onDestroy();  // the refused one leaves the registered one alone
    EXPECT_EQ(audio.getAudioListenerComponent(), first.get());
    first->destroy();
    // Destroying the registered listener frees the place, so another can be registered afterwards.
    EXPECT_EQ(audio.getAudioListenerComponent(), nullptr);
    audio.registerAudioListenerComponent(second.get());
    EXPECT_EQ(audio.getAudioListenerComponent(), second.get());
}

TEST(AudioEffectComponentTest, KeepsValuesWhileDisabledAndSendsThemOnEnable) {
    auto scene = Testing::makeScene();
    auto& chain = *scene->getSystem<Infrastructure::AudioChainSystem>();
    auto component = addEffect(*scene, false);
    component->setParameter("AC_OUT_GAIN", 4);
    // Values set while disabled are kept by name, so the second call overwrites the first and one
    // entry remains. Reading goes to the chain, which knows nothing of it yet and gives 0.
    component->setParameter("AC_OUT_GAIN", 5);
    EXPECT_EQ(component->getParameters().size(), 1u);
    EXPECT_FLOAT_EQ(component->getParameter("AC_OUT_GAIN"), 0.0f);
    component->setEnabled(true);
    EXPECT_FLOAT_EQ(component->getParameter("AC_OUT_GAIN"), 5.0f);
    EXPECT_EQ(chain.getParameterTable().at(key("AC_OUT_GAIN")).size(), 1u);

    // Another component's value, read while this one is disabled.
    auto other = addEffect(*scene);
    other->setParameter("AC_OUT_GAIN", 7);
    component->setEnabled(false);
    // getParameter() returns the chain's current value and not the component's own 5, even while
    // the component is disabled.
    EXPECT_FLOAT_EQ(component->getParameter("AC_OUT_GAIN"), 7.0f);
    other->setEnabled(false);
    EXPECT_FLOAT_EQ(component->getParameter("AC_OUT_GAIN"), 0.0f);
    EXPECT_TRUE(chain.empty());

    // Destroyed while enabled, a component leaves the chain, which holds its pointer.
    other->setEnabled(true);
    other->setParameter("AC_OUT_GAIN", 3);
    other->destroy();
    other.reset();
    EXPECT_TRUE(chain.empty());
}

TEST(AudioEffectComponentTest, OlderExportersForwardOnTheComponentsOwnFlag) {
    for (int version : {82, 83}) {
        SCOPED_TRACE(version);
        auto scene = Testing::makeScene();
        scene->setExporterCoreVersion(version);
        auto component = addEffect(*scene);
        component->getOwner()->setUserEnabled(false);
        component->setParameter("AC_IN_GAIN", 2);
        // With the owner disabled but the component itself enabled, version 82 still forwards the
        // value and the chain reads 2. From 83 the owner's state counts as well, so nothing
        // arrives and it reads 0.
        EXPECT_FLOAT_EQ(component->getParameter("AC_IN_GAIN"), version == 82 ? 2.0f : 0.0f);
    }
}

TEST(AudioEffectComponentTest, RefusesUnknownNamesAndPresets) {
    auto scene = Testing::makeScene();
    auto component = addEffect(*scene);
    component->setParameter("AC_OUT_GAIN", 1);
    // The name is checked before the value is stored. A stored unknown name would be sent again on
    // the next enable and fail there.
    expectThrowText([&] { component->setParameter("AC_NOPE", 1); },
                    "AudioChainCompoenent: invalid parameter id AC_NOPE");
    expectThrowText([&] { component->getParameter("AC_NOPE"); }, "AudioChainCompoenent: invalid parameter id AC_NOPE");
    EXPECT_EQ(component->getParameters().count("AC_NOPE"), 0u);
    component->setEnabled(false);
    EXPECT_NO_THROW(component->setEnabled(true));  // every kept name still has its id
    EXPECT_FLOAT_EQ(component->getParameter("AC_OUT_GAIN"), 1.0f);

    expectThrowText([&] { component->enablePreset("warm"); },
                    "AudioEffectComponent: Unfortunately, there is no preset called warm");
    // Presets are edited in place through the returned reference; each has a name and the
    // parameters to send.
    component->getPresets().push_back({"warm", {{"AC_IN_GAIN", 3.0f}}});
    component->enablePreset("warm");
    // The preset's value reaches the chain directly, although it does not appear among the
    // component's own parameters.
    EXPECT_FLOAT_EQ(component->getParameter("AC_IN_GAIN"), 3.0f);
    EXPECT_EQ(component->getParameters().count("AC_IN_GAIN"), 0u);  // a preset is not kept
    component->setEnabled(false);
    EXPECT_NO_THROW(component->enablePreset("cold"));  // disabled: a warning only
}

TEST(AudioEffectComponentTest, IsSeededFromALoadedAssetOnly) {
    auto scene = Testing::makeScene();
    auto effect = std::make_shared<Primitives::AudioEffect>();
    effect->setParam(key("AC_OUT_GAIN"), 2.5f);
    effect->setParam(key("MULTI_EQ_PRE_AMP"), 3.0f);
    auto provider = std::make_shared<Resources::AudioEffectProvider>(scene.get(), effect);
    auto loaded = std::make_shared<Primitives::AudioEffectAsset>(scene.get(), provider);
    auto component = addEffect(*scene);
    // Set before the asset to show that seeding replaces the existing parameters and does not
    // merge with them.
    component->setParameter("AC_IN_GAIN", 1);

    component->setAudioEffectAsset(loaded);
    EXPECT_EQ(component->getParameters(),
              (AudioEffectComponent::Parameters{{"AC_OUT_GAIN", 2.5f}, {"MULTI_EQ_PRE_AMP", 3.0f}}));
    EXPECT_FLOAT_EQ(component->getParameter("AC_OUT_GAIN"), 2.5f);
    component->setParameter("AC_MUTE", 0);
    component->setAudioEffectAsset(loaded);  // the same asset: nothing changes
    // Two seeded values and the one added since; seeding again would have dropped the third.
    EXPECT_EQ(component->getParameters().size(), 3u);

    // This provider has no effect, so its asset is not loaded. Assigning it still clears the old
    // parameters but adds none.
    auto idle = std::make_shared<Resources::AudioEffectProvider>(scene.get(), nullptr);
    component->setAudioEffectAsset(std::make_shared<Primitives::AudioEffectAsset>(scene.get(), idle));
    EXPECT_TRUE(component->getParameters().empty());

    // The new scene object owns the copy, so the deleter does nothing; deleting through this
    // pointer as well would destroy the component twice.
    auto copy =
        std::shared_ptr<Component>(component->copy(scene->addSceneObject("c").get(), nullptr), [](Component*) {});
    auto* clone = dynamic_cast<AudioEffectComponent*>(copy.get());
    ASSERT_NE(clone, nullptr);
    // The copy shares the same asset object but has an identity of its own.
    EXPECT_EQ(clone->getAudioEffectAsset(), component->getAudioEffectAsset());
    EXPECT_NE(clone->getUid(), component->getUid());
}

}  // namespace
