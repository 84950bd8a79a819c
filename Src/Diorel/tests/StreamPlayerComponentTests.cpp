/*
 * Drives stream players from C++ and from scripts while their sound goes into a recording that the
 * tests can read. The fixture installs the recording sink first, then builds a lens with a speaker
 * output factory and a folder of generated WAV files. A player has to get a track before anything
 * else: that is what gives it a virtual sound source, and without one the spatial settings and
 * play fail. Each onUpdate then carries the object's place relative to the listener into that
 * source. The tables of cases run on one player from top to bottom, so a row depends on the rows
 * above it.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <random>

#include <glm/gtc/quaternion.hpp>

#include "Src/Common/ExceptionBase.h"
#include "Src/Diorel/Components/Audio/AudioEffectComponent.h"
#include "Src/Diorel/Components/Audio/StreamPlayerComponent.h"
#include "Src/Diorel/Infrastructure/AudioChainSystem.h"
#include "Src/Diorel/Core/Time.h"
#include "Src/Diorel/Core/Transform.h"
#include "Src/Diorel/tests/AudioLensFixture.h"
#include "Src/Diorel/tests/support/SceneTestSupport.h"
#include "Src/Audio/SpeakerOutput/QueueSpeakerOutput.h"
#include "platform/audioqueue/AudioOutput.h"
#include "platform/audiotoolbox/tests/support/SoundFiles.h"
#include "testing/base/TempFolder.h"

using namespace BV::Diorel;
using Components::StreamPlayerComponent;
namespace Queue = Platform::AudioQueue;

namespace {

// Answers "nothing" when the call returns, so a table can list calls that must succeed next to
// calls that must fail and compare both in the same way.
std::string thrown(const std::function<void()>& f) {
    try {
        f();
    } catch (const std::exception& e) {
        return e.what();
    }
    return "nothing";
}

// A lens folder with a noise WAV, whose stream players sound through our own
// speaker output into a recording sink.
class StreamPlayerComponentTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The maker is set before the lens exists, so an output queue opened by the lens already
        // finds it. It captures this fixture, so it must not outlive the test; TearDown removes
        // it.
        Queue::OutputQueue::setSinkMakerForTesting([this] { return Queue::makeRecordingSink(recording); });
        // The fixed seed makes the noise the same on each run. The file holds 48000 * 4 frames at
        // 48000 per second, which is four seconds, with values from -8000 to 8000.
        std::mt19937 random(3);
        std::uniform_int_distribution<int> noise(-8000, 8000);
        Platform::AudioToolbox::Testing::writeWav(folder.file("noise.wav"), 1, 48000 * 4, 48000,
                                                  [&](std::int64_t, int) { return noise(random); });
        BV::EffectDelegates delegates;
        // The factory is what lets a player accept a track at all: the lens named silent in the
        // first test is built without it, and there the assignment fails.
        delegates.speakerOutputFactory = speakers;
        lens = std::make_unique<Testing::AudioLens>(25, delegates, folder.path());
    }
    void TearDown() override {
        // The lens goes first, while the sink maker is still in place; only then is the maker
        // cleared.
        lens.reset();
        Queue::OutputQueue::setSinkMakerForTesting(nullptr);
    }
    // Two calls have to give two different assets over the same file. EveryTrackGetsAFreshSource
    // counts on that, since setting the same asset again changes nothing.
    std::shared_ptr<Primitives::AudioTrackAsset> noise() { return lens->track("noise.wav"); }

    std::shared_ptr<Queue::Recording> recording = std::make_shared<Queue::Recording>();
    std::shared_ptr<BV::Audio::QueueSpeakerOutputFactory> speakers =
        std::make_shared<BV::Audio::QueueSpeakerOutputFactory>();
    // Declared before the lens, so it is destroyed after it, and the sound files stay on disk for
    // as long as the lens can read them.
    QuorTesting::TempFolder folder;
    std::unique_ptr<Testing::AudioLens> lens;
};

TEST_F(StreamPlayerComponentTest, FailuresBeforeAndAfterATrack) {
    auto player = lens->add<StreamPlayerComponent>();
    // One call and the text that thrown() must give for it, where "nothing" stands for success.
    struct Case {
        std::function<void()> call;
        const char* message;
    };
    // The order of the rows matters. play(1) first fails because no asset is set. After the track
    // that cannot be had it fails inside a map lookup instead, which shows that the asset was
    // stored but no player was registered for it. The last two rows then succeed on the same
    // component.
    for (const Case& c : std::vector<Case>{
             {[&] { player->setHRTFEffectActive(true); }, "[StreamPlayerComponent] VirtualSoundSource is not enabled"},
             {[&] { player->getDistanceEffectType(); }, "[StreamPlayerComponent] VirtualSoundSource is not enabled"},
             {[&] { player->setSpatialAudioActive(true); },
              "[StreamPlayerComponent] VirtualSoundSource is not created"},
             {[&] { player->play(1); }, "[StreamPlayerComponent] AudioTrackAsset is empty"},
             {[&] { player->setFeatureFlags(1); }, "[StreamPlayerComponent] AudioTrackAsset is empty"},
             {[&] { player->setAudioTrack(nullptr); }, "[StreamPlayerComponent] Cannot set track asset "},
             {[&] { player->setPan(0.5f); }, "not yet implemented"},
             {[&] { player->getPan(); }, "not yet implemented"},
             {[&] { player->setDecoderFlags(9); }, "nothing"},
             {[&] { (void)player->getSpatialAudioActive(); }, "nothing"},
             // A track that cannot be had leaves the asset and no player; the next
             // track then starts afresh instead of tearing down a missing player.
             {[&] { player->setAudioTrack(std::make_shared<Primitives::AudioTrackAsset>(lens->scene.get(), nullptr)); },
              "[StreamPlayerComponent] Cannot get track"},
             {[&] { player->play(1); }, "unordered_map::at"},
             {[&] { player->setAudioTrack(noise()); }, "nothing"},
             {[&] { player->setSpatialAudioActive(true); }, "nothing"},
         })
        EXPECT_EQ(thrown(c.call), c.message);
    EXPECT_TRUE(lens->scene->getSystem<Infrastructure::AudioChainSystem>()->hasStreamPlayer(player.get()));

    // This lens gets no delegates. Adding the component and publishing the asset still work; the
    // failure comes only when the script assigns the track.
    Testing::AudioLens silent(25);
    auto quiet = silent.add<StreamPlayerComponent>();
    silent.publish("quiet", quiet);
    silent.publish("sound", silent.track("a.wav"));
    EXPECT_EQ(Testing::evalScript(*silent.scene, "(function(){ quiet().track = sound(); })()"),
              "ERROR: not yet implemented")
        << "without the host's speaker output factory";
}

TEST_F(StreamPlayerComponentTest, EveryTrackGetsAFreshSource) {
    auto player = lens->add<StreamPlayerComponent>();
    const auto first = noise();
    player->setAudioTrack(first);
    player->setSpatialAudioActive(true);
    // 50 is far from the default factor of 1, so the check after the next track can tell a fresh
    // source from one that kept its settings.
    player->setDopplerEffectFactor(50);
    const auto source = player->getVirtualSoundSource();
    player->setAudioTrack(first);
    EXPECT_EQ(player->getVirtualSoundSource(), source) << "the same asset changes nothing";
    EXPECT_TRUE(source->getActive());

    // A second asset replaces the source even though it reads the same file. The component's own
    // flag stays true while the new source starts inactive, so the two disagree until spatial
    // audio is set again.
    player->setAudioTrack(noise());
    EXPECT_NE(player->getVirtualSoundSource(), source);
    EXPECT_TRUE(player->getSpatialAudioActive()) << "the flag stays";
    EXPECT_FALSE(player->getVirtualSoundSource()->getActive()) << "unspatialised until set again";
    EXPECT_EQ(player->getDopplerEffectFactor(), 1.0f);
    EXPECT_EQ(player->getHRTFEffectMode(), StreamPlayerComponent::HRTFMode::Regular);
    EXPECT_EQ(player->getDistanceEffectMaxDistance(), 1000.0f);
    EXPECT_TRUE(player->pause());
    EXPECT_TRUE(player->resume());

    player->setEnabled(false);
    EXPECT_FALSE(player->isPlaying());
    // The test's shared pointer keeps the component alive after destroy, so its address can still
    // be used to ask whether the audio system has let go of it.
    player->destroy();
    EXPECT_FALSE(lens->scene->getSystem<Infrastructure::AudioChainSystem>()->hasStreamPlayer(player.get()));
}

TEST_F(StreamPlayerComponentTest, SourceFollowsThePlaceRelativeToTheListener) {
    auto listener = lens->scene->addSceneObject("listener");
    listener->addComponent(std::make_shared<Components::AudioListenerComponent>());
    auto player = lens->add<StreamPlayerComponent>();
    player->setAudioTrack(noise());
    player->setSpatialAudioActive(true);
    player->setDistanceEffectActive(true);
    player->setDirectivityEffectActive(true);
    player->setDirectivityEffectShapeFactor(1);
    // A place, a facing and the listener's scale, followed by the distance and the directivity
    // gain they must give.
    struct Case {
        glm::vec3 source;
        glm::quat facing;
        float listenerScale;
        float distance, directivity;
    };
    // The scalar w comes first, so this is no rotation, and a source's forward is then +z. At (0,
    // 0, 12) that points away from the listener at the origin. The half turn about y points it
    // back, and the quarter turn about x lifts +z to +y.
    const glm::quat ahead(1, 0, 0, 0);
    const glm::quat up = glm::angleAxis(-1.5707964f, glm::vec3(1, 0, 0));
    const glm::quat back = glm::angleAxis(3.1415927f, glm::vec3(0, 1, 0));
    // Distances are measured in the listener's own space, so a scale of 2 turns 12 into 6, and (3,
    // 0, 4) is 5 away. In the last two rows forward is at right angles to the line to the
    // listener, and the gain is still 1.
    for (const Case& c : std::vector<Case>{{{0, 0, 12}, ahead, 1, 12, 0},  // facing away
                                           {{0, 0, 12}, back, 1, 12, 1},   // facing the listener
                                           {{0, 0, 12}, ahead, 2, 6, 0},   // the listener's scale halves it
                                           {{0, 5, 0}, ahead, 1, 5, 1},    // listener straight below
                                           {{3, 0, 4}, up, 1, 5, 1}}) {    // forward straight up
        player->getTransform()->setLocalPosition(c.source);
        player->getTransform()->setLocalRotation(c.facing);
        listener->getTransform()->setLocalScale(glm::vec3(c.listenerScale));
        // The update is what brings the new transforms into the source, so it has to run between
        // setting them and reading the effects.
        player->onUpdate();
        const auto& source = *player->getVirtualSoundSource();
        EXPECT_NEAR(source.getDistanceEffect().getDistance(), c.distance, 1e-4f) << c.source.z;
        EXPECT_NEAR(source.getDirectivityEffect().getGain(), c.directivity, 1e-5f) << c.source.z;
    }
}

// The loudest frame of `channel` in frames [from, to).
std::size_t peak(const std::vector<float>& stereo, std::size_t from, std::size_t to, int channel) {
    // The comparison is strict, so the first of several equal peaks wins. The bound 2 * frame + 1
    // stops at the last complete stereo pair. An empty range returns from without reading a
    // sample, and the result counts from the start of the buffer, not from the start of the range.
    std::size_t best = from;
    for (std::size_t frame = from; frame < to && 2 * frame + 1 < stereo.size(); ++frame)
        if (std::fabs(stereo[2 * frame + channel]) > std::fabs(stereo[2 * best + channel]))
            best = frame;
    return best;
}

TEST_F(StreamPlayerComponentTest, ScriptPlaysASoundFromTheRightBinaurally) {
    lens->scene->addSceneObject("listener")->addComponent(std::make_shared<Components::AudioListenerComponent>());
    auto player = lens->add<StreamPlayerComponent>();
    // Two units along +x, which is the right-hand side of a listener that has not been moved or
    // turned.
    player->getTransform()->setLocalPosition({2, 0, 0});
    lens->publish("player", player);
    // A click every 100 ms.
    Platform::AudioToolbox::Testing::writeWav(folder.file("clicks.wav"), 1, 48000 * 4, 48000,
                                              [](std::int64_t frame, int) { return frame % 4800 == 100 ? 30000 : 0; });
    lens->publish("clicks", lens->track("clicks.wav"));
    // The script assigns the track first, because the effect and spatial settings are refused
    // until a source exists, and starts playing last.
    ASSERT_EQ(Testing::evalScript(*lens->scene,
                                  "(function(){ var p = player(); p.track = clicks(); "
                                  "p.hrtfEffectActive = true; p.spatialAudioActive = true; "
                                  "p.play(1); return p.isPlaying(); })()"),
              "true");
    player->onUpdate();
    // Rendering runs on its own time, so the test waits up to 30 seconds for one second of output
    // at 48 kHz. It stops here if that never comes, as the checks below need the samples.
    ASSERT_TRUE(recording->waitForFrames(48000, std::chrono::seconds(30)));
    // Reading starts at frame 24000, so the first half second of output plays no part in the
    // checks.
    const auto sound = recording->samples(24000, 48000);
    double left = 0, right = 0;
    // Samples are interleaved with the left one at the even index. The sums are energies, so the
    // check below asks for more than twice the energy on the right, about 3 dB.
    for (std::size_t i = 0; i < sound.size(); i += 2) {
        left += sound[i] * sound[i];
        right += sound[i + 1] * sound[i + 1];
    }
    EXPECT_GT(right, 2 * left) << "louder on the right";
    // The far ear must not be silent, or the search for its delayed click would have nothing to
    // find.
    EXPECT_GT(left, 0.0);
    // 4800 frames are 100 ms, one full click period, so the window holds a click wherever the
    // recording happens to start.
    const std::size_t click = peak(sound, 0, 4800, 1);
    // The player renders at 44.1 kHz, where the far ear lags 27.15 samples; the
    // output runs at 48 kHz.
    const double lag = 27.15 * Queue::OutputFormat::SAMPLE_RATE / 44100.0;
    // 27.15 * 48000 / 44100 is about 29.55 frames. Peaks fall on whole frames, so with a tolerance
    // of 1.5 a lag of 29, 30 or 31 passes. Searching 100 frames from the near ear's click covers
    // that and stops well before the next click, 4800 frames on.
    EXPECT_NEAR(static_cast<double>(peak(sound, click, click + 100, 0) - click), lag, 1.5)
        << "the far ear hears it late";
    player->stop(true);
}

TEST_F(StreamPlayerComponentTest, ScriptMembers) {
    auto player = lens->add<StreamPlayerComponent>();
    lens->publish("player", player);
    lens->publish("noise", noise());
    // A script expression and the text it must evaluate to; an exception shows up as "ERROR: " and
    // its message.
    struct Case {
        const char* source;
        const char* result;
    };
    // The rows share one player. Up to the refused null track it has no source, so setting the
    // effect mode or spatial audio fails. The row that assigns noise() changes that for the rows
    // after it, and the same effect mode can then be set and read back as 1.
    for (
        const Case& c : std::vector<Case>{
            {"HRTFMode.Regular + ',' + HRTFMode.DeviceCalibrated", "0,1"},
            {"player().setDecoderFlags(5)", "undefined"},
            {"player().track", "null"},
            {"player().spatialAudioActive", "false"},
            {"(function(){ player().hrtfEffectMode = 1; })()",
             "ERROR: [StreamPlayerComponent] VirtualSoundSource is not enabled"},
            {"(function(){ player().spatialAudioActive = true; })()",
             "ERROR: [StreamPlayerComponent] VirtualSoundSource is not created"},
            {"(function(){ player().track = null; })()", "ERROR: [StreamPlayerComponent] Cannot set track asset "},
            {"(function(){ player().track = noise(); return player().audioTrack.isOfType('Asset.AudioTrackAsset'); })()",
             "true"},
            {"(function(){ player().hrtfEffectMode = HRTFMode.DeviceCalibrated; return player().hrtfEffectMode; })()",
             "1"},
            {"(function(){ player().externalizationActive = true; return player().externalizationActive; })()", "true"},
            {"player().stop()", "ERROR: Wrong argument number count, expected 1, got 0"},
            {"player().stop(false)", "undefined"},
            {"player().pause() && player().resume()", "true"},
            {"player().channelVolume(0, 0.5)", "undefined"},
            {"(function(){ player().duration = 1; })()", "ERROR: Property is read-only"},
            {"player().pan", "ERROR: not yet implemented"},
            {"(function(){ player().pan = 0; })()", "ERROR: not yet implemented"},
            {"(function(){ player().hrtfEffectMode = 'x'; })()", "ERROR: Argument 0: Value is not a number (enum)"},
        })
        EXPECT_EQ(Testing::evalScript(*lens->scene, c.source), c.result) << c.source;

    // A lens made with 100 knows neither name, so the two typeof results join to
    // "undefinedundefined".
    Testing::AudioLens outside(100);
    EXPECT_EQ(Testing::evalScript(*outside.scene, "typeof HRTFMode + typeof StreamPlayerComponent"),
              "undefinedundefined");
}

}  // namespace
