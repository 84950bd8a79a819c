/*
 * Checks the audio component's transport states, fades, stored settings and spatial effects by
 * comparing the exact list of calls that reach a recording host. The fixture gives each test a
 * lens with one opened track, and its run() turns a line of words into component calls, clock
 * moves and simulated ends of playback. Time passes only when a test advances the fake clock, and
 * a fade moves on only at onUpdate(). An end report changes the component's state when the event
 * manager next runs, not inside the report.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <sstream>

#include <glm/gtc/quaternion.hpp>

#include "Src/Common/ExceptionBase.h"
#include "Src/Diorel/Components/Audio/AudioComponent.h"
#include "Src/Diorel/Components/Audio/AudioEffectComponent.h"
#include "Src/Diorel/Core/Serialization/BinaryDeserializer.h"
#include "Src/Diorel/Core/Serialization/BinarySerializer.h"
#include "Src/Diorel/Core/Transform.h"
#include "Src/Diorel/tests/AudioLensFixture.h"
#include "testing/engine/LogCapture.h"

using namespace BV::Diorel;
using Components::AudioComponent;
using State = AudioComponent::State;
using Calls = std::vector<std::string>;

namespace {

// Gives the message of the exception that f throws, or "nothing" when it returns normally, so both
// outcomes can be compared as text. Something thrown that is not a std::exception passes through
// and fails the test.
std::string thrown(const std::function<void()>& f) {
    try {
        f();
    } catch (const std::exception& e) {
        return e.what();
    }
    return "nothing";
}

// An audio component playing "/lens/beep.wav" (handle 7), its host calls
// taken, and the steps of a transport sequence.
class AudioComponentTest : public ::testing::Test {
protected:
    void SetUp() override {
        component = lens->add<AudioComponent>();
        // The callback captures the fixture and not the shared pointer; a component holding a
        // callback that owns the component would keep itself alive.
        component->setOnFinish([this](std::shared_ptr<AudioComponent> finished) {
            EXPECT_EQ(finished, component);
            ++finishes;
        });
        component->setAudioTrack(lens->track("beep.wav"));
        // Opening gives the first handle, 7, and the current volume level is sent right after it.
        // Taking the calls here also empties the list for the test body.
        EXPECT_EQ(lens->host->takeCalls(), (Calls{"open /lens/beep.wav", "volume 7 1"}));
    }
    // play N, stop, fadeStop, pause, resume, update, turnOff, disable, end
    // (the host's report, handled at the event manager's next run), wait S.
    void run(const std::string& steps) {
        std::istringstream in(steps);
        std::string step;
        // Words are read one at a time; "play" and "wait" also consume the number after them, so
        // "play 3 stop" is two steps.
        while (in >> step) {
            if (step == "play") {
                int loops = 0;
                in >> loops;
                component->play(loops);
            } else if (step == "wait") {
                double seconds = 0;
                in >> seconds;
                clock.advance(seconds);
            } else if (step == "stop") {
                component->stop(false);
            } else if (step == "fadeStop") {
                component->stop(true);
            } else if (step == "pause") {
                component->pause();
            } else if (step == "resume") {
                component->resume();
            } else if (step == "update") {
                component->onUpdate();
            } else if (step == "turnOff") {
                component->onTurnOff();
            } else if (step == "disable") {
                component->setEnabled(false);
            } else if (step == "end") {
                // reportEnd() returns after its thread has finished, so an unchanged state here
                // means that the report only queued the end. runEvents() then lets the component
                // act on it.
                const State before = component->getState();
                lens->host->reportEnd(component->getHandle());
                EXPECT_EQ(component->getState(), before) << "handled on the scene's thread, not in the report";
                lens->runEvents();
            } else {
                // FAIL() leaves run() but not the calling test, whose later checks still execute.
                FAIL() << "unknown step " << step;
            }
        }
    }

    // Declared first so that it is destroyed last: the component and then the lens are released
    // while the fake clock is still installed.
    Testing::FakeMonotonicClock clock;
    std::unique_ptr<Testing::AudioLens> lens = std::make_unique<Testing::AudioLens>();
    std::shared_ptr<AudioComponent> component;
    int finishes = 0;
};

TEST_F(AudioComponentTest, TransitionsDriveTheHost) {
    // One row is a step sequence with the exact host calls, the final state and the number of
    // finish callbacks it must give. Unless a row says otherwise there is no fade-in and the
    // fade-out takes one second.
    struct Case {
        const char* steps;
        Calls calls;
        State state;
        int finishes;
        float fadeIn = 0.0f;
        float fadeOut = 1.0f;
    };
    // With a one-second fade-out, 0.5 s after fadeStop the level is 0.5, and at 1 s the host is
    // told to stop; the end report then brings the volume back to 1. In the resumed fade the level
    // starts at 0.5 and again has a full second to run, so half a second later it is 0.5 * 0.5 =
    // 0.25. A fade-in sends volume 0 before play, so the sound does not start at full level. The
    // rows with 0.001 and 0.0011 pin the limit: a fade-in time must exceed 0.001 to count as a
    // fade.
    const std::vector<Case> cases{
        {"play 3", {"play 7 2"}, State::Playing, 0},
        {"play 1 stop", {"play 7 0", "stop 7"}, State::Stopping, 0},
        {"play 1 stop end", {"play 7 0", "stop 7", "volume 7 1"}, State::Stopped, 1},
        {"play 0 fadeStop wait 0.5 update wait 0.5 update end",
         {"play 7 0", "volume 7 0.5", "stop 7", "volume 7 1"},
         State::Stopped,
         1},
        {"play 1 pause resume", {"play 7 0", "pause 7", "resume 7"}, State::Playing, 0},
        {"play 1 pause fadeStop", {"play 7 0", "pause 7", "stop 7"}, State::Stopping, 0},
        // The fade-out starts again from the level reached at the pause.
        {"play 1 fadeStop wait 0.5 update pause wait 3 resume wait 0.5 update",
         {"play 7 0", "volume 7 0.5", "pause 7", "resume 7", "volume 7 0.25"},
         State::FadingOut,
         0},
        {"play -1 turnOff end", {"play 7 -1", "stop 7", "volume 7 1"}, State::Stopped, 0},
        {"play 1 disable end", {"play 7 0", "stop 7", "volume 7 1"}, State::Stopped, 0},
        // A play while playing waits for the end of the stop; a second one replaces its loops.
        {"play 1 play 3 play 5", {"play 7 0", "stop 7"}, State::PlayPending, 0},
        {"play 1 play 3 play 5 end", {"play 7 0", "stop 7", "play 7 4"}, State::Playing, 0},
        {"play 1 stop play 2 end", {"play 7 0", "stop 7", "play 7 1"}, State::Playing, 0},
        {"play 1 fadeStop wait 0.25 update play 2 end",
         {"play 7 0", "volume 7 0.75", "stop 7", "play 7 1"},
         State::Playing,
         0},
        {"play 1 wait 0.25 update wait 0.75 update",
         {"volume 7 0", "play 7 0", "volume 7 0.25", "volume 7 1"},
         State::Playing,
         0,
         1.0f},
        {"play 1 pause", {"volume 7 0", "play 7 0", "pause 7"}, State::PausedFadingIn, 0, 1.0f},
        {"play 1", {"play 7 0"}, State::Playing, 0, 0.001f},
        {"play 1", {"volume 7 0", "play 7 0"}, State::FadingIn, 0, 0.0011f},
        // A negative fade-out time ends the fade at the next update.
        {"play 1 fadeStop update", {"play 7 0", "stop 7"}, State::Stopping, 0, 0.0f, -0.0005f},
        {"play 1 fadeStop update", {"play 7 0", "stop 7"}, State::Stopping, 0, 0.0f, 0.0f},
        {"stop fadeStop pause", {}, State::Stopped, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.steps);
        // A lens of its own, whose host hands out handle 7 again.
        component.reset();
        // The fixture's reference was dropped first so that it cannot keep the old component alive
        // beyond its scene. The clock is not reset between rows, which works because the fades
        // depend on elapsed time alone.
        lens = std::make_unique<Testing::AudioLens>();
        component = lens->add<AudioComponent>();
        component->setOnFinish([this](std::shared_ptr<AudioComponent>) { ++finishes; });
        component->setFadeInTime(c.fadeIn);
        component->setFadeOutTime(c.fadeOut);
        component->setAudioTrack(lens->track("beep.wav"));
        // Setting the track has already opened it and sent a volume; a row's expected calls start
        // after that.
        lens->host->takeCalls();
        finishes = 0;
        run(c.steps);
        EXPECT_EQ(lens->host->takeCalls(), c.calls);
        // Compared as integers so that a mismatch prints the two state numbers.
        EXPECT_EQ(static_cast<int>(component->getState()), static_cast<int>(c.state));
        EXPECT_EQ(finishes, c.finishes);
    }
}

// End reports are matched by handle, so one from an earlier opening of the track cannot stop the
// current playback.
TEST_F(AudioComponentTest, EndReportsOfOtherHandlesOrWithAnErrorChangeNothing) {
    run("play 1 stop");
    const auto old = component->getHandle();
    // Setting the same asset again is not skipped: it closes handle 7, opens 8 and drops the
    // pending stop, leaving the component Stopped.
    component->setAudioTrack(component->getAudioTrack());
    EXPECT_EQ(lens->host->takeCalls(), (Calls{"play 7 0", "stop 7", "close 7", "open /lens/beep.wav", "volume 8 1"}));
    EXPECT_EQ(component->getState(), State::Stopped) << "reopened";
    run("play 1");
    lens->host->takeCalls();
    // The recording host keeps the completion of a closed handle, which lets the test deliver a
    // late report for 7 while 8 is playing.
    lens->host->reportEnd(old);
    lens->runEvents();
    EXPECT_EQ(component->getState(), State::Playing);

    BV::Testing::LogCapture log;
    // A report flagged as an error is logged and otherwise ignored: there is no change of state,
    // no callback and no call to the host.
    lens->host->reportEnd(component->getHandle(), true);
    lens->runEvents();
    EXPECT_EQ(log.lines(), (std::vector<std::string>{"[AudioComponent] onPlaybackFinished called with error\n"}));
    EXPECT_EQ(component->getState(), State::Playing);
    EXPECT_EQ(finishes, 0);
    EXPECT_TRUE(lens->host->takeCalls().empty());

    // A report after the component is gone does nothing.
    auto handle = component->getHandle();
    component->destroy();
    EXPECT_EQ(lens->host->takeCalls(), (Calls{"close 8"}));
    component.reset();
    lens->host->reportEnd(handle);
    lens->runEvents();
}

// A positive loop count n becomes n - 1 repeats, as the first pass is not a repeat: 3 gives 2 and
// 1 gives 0. Zero also gives 0, and -1 is passed on as it is.
TEST_F(AudioComponentTest, LoopCountsBecomeRepeatCounts) {
    for (const auto& [loops, repeats] : std::vector<std::pair<int, int>>{{3, 2}, {1, 0}, {0, 0}, {-1, -1}}) {
        component->play(loops);
        // Stopping and reporting the end brings the component back to Stopped. Without this the
        // next play would wait as PlayPending and the first recorded call would not be a play.
        component->stop(false);
        lens->host->reportEnd(component->getHandle());
        lens->runEvents();
        EXPECT_EQ(lens->host->takeCalls().front(), "play 7 " + std::to_string(repeats)) << loops;
    }
    auto automatic = lens->add<AudioComponent>();
    automatic->setAudioTrack(lens->track("beep.wav"));
    automatic->setAutoPlay(true);
    lens->host->takeCalls();
    // The second component on this host gets handle 8. With auto-play set, onStart() begins
    // playback with a repeat count of -1.
    automatic->onStart();
    EXPECT_EQ(lens->host->takeCalls(), (Calls{"play 8 -1"}));
}

TEST_F(AudioComponentTest, RefusedLevelsAndFadeTimesAreWarnings) {
    BV::Testing::LogCapture log;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    component->setVolume(1.5f);
    // NaN compares false with both bounds, so a test for "below the minimum or above the maximum"
    // would let it through; this call pins that it is refused.
    component->setVolume(nan);
    component->setPan(-2);
    component->setFadeOutTime(-0.5f);
    component->setFadeInTime(-0.001f);
    EXPECT_EQ(component->getFadeInTime(), -0.001f) << "within the tolerance";
    // Resuming a stopped component is also just a warning, and its text carries the state as a
    // number, 0 for Stopped.
    component->resume();
    EXPECT_TRUE(lens->host->takeCalls().empty());

    component->setFadeInTime(1.0f);
    component->play(1);
    // While the fade-in runs, the fade decides the level, so this volume does not go to the host.
    // The fade-out time set next is refused and stays at 1.
    component->setVolume(0.5f);
    component->setFadeOutTime(3);
    EXPECT_EQ(component->getFadeOutTime(), 1.0f);
    EXPECT_EQ(lens->host->takeCalls(), (Calls{"volume 7 0", "play 7 0"})) << "no level during a fade";
    EXPECT_EQ(log.lines(),
              (std::vector<std::string>{
                  "[AudioComponent] Input value is out of range: 1.500000! Try: [0.000000 .. 1.000000]\n",
                  "[AudioComponent] Input value is out of range: nan! Try: [0.000000 .. 1.000000]\n",
                  "[AudioComponent] Input value is out of range: -2.000000! Try: [-1.000000 .. 1.000000]\n",
                  "[AudioComponent] Input value is out of range: -0.500000! Try: N >= 0.001000\n",
                  "[AudioComponent] Can't resume in 0 state\n",
                  "[AudioComponent] Can't change this property in fade states\n"}));
}

TEST_F(AudioComponentTest, TrackAssets) {
    auto empty = lens->add<AudioComponent>();
    // Operations that need an opened track throw when there is none, and that includes getters and
    // toString().
    for (const auto& call : std::vector<std::function<void()>>{
             [&] { empty->play(1); }, [&] { empty->stop(true); }, [&] { empty->getVolume(); },
             [&] { empty->isPaused(); }, [&] { empty->setPan(0.5f); }, [&] { (void)empty->toString(); },
             [&] { empty->setSystemVolume(1); }})
        EXPECT_EQ(thrown(call), "[AudioComponent] AudioTrackAsset is empty");
    // Plain settings are accepted without a track, so a component can be configured before it gets
    // one.
    EXPECT_EQ(thrown([&] { empty->setFadeInTime(2); }), "nothing");
    EXPECT_EQ(thrown([&] { empty->setDistanceEffectActive(true); }), "nothing");

    // Clearing the track depends on the exporter version of the scene: at 65 it throws and the old
    // track stays, while from 66 it is accepted and closes the handle.
    lens->scene->setExporterCoreVersion(65);
    EXPECT_EQ(thrown([&] { component->setAudioTrack(nullptr); }), "[AudioComponent] AudioTrackAsset is empty");
    EXPECT_NE(component->getAudioTrack(), nullptr);
    lens->scene->setExporterCoreVersion(66);
    component->setAudioTrack(nullptr);
    EXPECT_EQ(component->getAudioTrack(), nullptr);
    EXPECT_EQ(lens->host->takeCalls(), (Calls{"close 7"}));

    // Without a host every attempt opens in vain and playback stays stopped.
    Testing::AudioLens quiet;
    // The scene is built again after the host is dropped, so its context is made with no audio
    // host to reach.
    quiet.host.reset();
    quiet.scene = std::make_unique<Scene>(LensContext::create(quiet.effect.get(), "/lens"));
    auto silent = quiet.add<AudioComponent>();
    silent->setAudioTrack(quiet.track("beep.wav"));
    silent->play(1);
    EXPECT_EQ(silent->getState(), State::Stopped);
    EXPECT_FALSE(silent->isPlaying());
    EXPECT_EQ(silent->getHandle(), -1);
}

TEST_F(AudioComponentTest, TextCopiesAndTheStoredVolume) {
    // The qualified call gives the base class's text, and cutting off its length leaves the part
    // added by the audio component. The duration of 2.5 is the recording host's fixed answer.
    EXPECT_EQ(component->toString().substr(component->Component::toString().size()),
              ", volume: 1.000000, duration: 2.500000, fadeInTime: 0.000000, fadeOutTime: 1.000000, position: "
              "0.000000");
    component->setAutoPlay(true);
    component->setFadeInTime(2);
    component->setSpatialAudioActive(true);
    component->setPanEffectLevel(0.5f);
    component->setVolume(0.25f);
    // A copy takes over the track and nothing else checked here: auto-play, fade-in, spatial flag,
    // pan level and volume all have their defaults, although the source was changed before
    // copying.
    auto* clone = dynamic_cast<AudioComponent*>(component->copy(lens->scene->addSceneObject("copy").get(), nullptr));
    ASSERT_NE(clone, nullptr);
    EXPECT_EQ(clone->getAudioTrack(), component->getAudioTrack());
    EXPECT_FALSE(clone->getAutoPlay());
    EXPECT_EQ(clone->getFadeInTime(), 0.0f);
    EXPECT_FALSE(clone->getSpatialAudioActive());
    EXPECT_EQ(clone->getPanEffectLevel(), 1.0f);
    EXPECT_EQ(clone->getVolumeLevel(), 1.0f);
    EXPECT_EQ(clone->getHandle(), -1) << "opened at its first operation";
}

// The stored volume is the volume level: what a script set is written, and a
// component read back sends it to the host as soon as its track opens.
TEST_F(AudioComponentTest, StoredVolumeReachesTheHost) {
    component->setVolume(0.25f);
    component->setAutoPlay(true);
    Serialization::BinarySerializer writer;
    component->write(&writer);
    std::vector<char> bytes;
    // close() hands over the finished bytes, so it has to come before the reader is made from
    // them.
    writer.close(bytes);
    Serialization::BinaryDeserializer reader(bytes, lens->scene.get());
    auto fresh = std::make_shared<AudioComponent>();
    // Read before it belongs to a scene object or has a track, so the volume can only be stored at
    // this point; it reaches the host when the track is set below.
    fresh->read(&reader);
    lens->scene->addSceneObject("fresh")->addComponent(fresh);
    EXPECT_EQ(fresh->getVolumeLevel(), 0.25f);
    EXPECT_TRUE(fresh->getAutoPlay());
    lens->host->takeCalls();
    fresh->setAudioTrack(component->getAudioTrack());
    // The original component still holds handle 7, so this opening gets 8.
    EXPECT_EQ(lens->host->takeCalls(), (Calls{"open /lens/beep.wav", "volume 8 0.25"}));
    EXPECT_EQ(thrown([&] { fresh->read(nullptr); }), "NULL == context");
}

TEST_F(AudioComponentTest, SpatialGainAndPanFollowTheListener) {
    auto listenerObject = lens->scene->addSceneObject("listener");
    listenerObject->addComponent(std::make_shared<Components::AudioListenerComponent>());
    component->setSpatialAudioActive(true);
    component->setDistanceEffectActive(true);
    component->setDistanceEffectMaxDistance(11);
    component->setDistanceEffectMaxAttenuation(0);
    component->setPanEffectActive(true);
    // The expected gains lie on the line (11 - d) / 10, where d is the distance in the listener's
    // own space: 6 gives 0.5, 3.5 gives 0.75, and 20 ends at 0. A listener scaled by 2 sees a
    // source at 12 as being at 6. Pan is 1 for a source on the listener's +x side and -1 on the
    // other; turning the listener a quarter turn about +y moves a source on +z to its -x side.
    struct Case {
        glm::vec3 source;
        glm::vec3 listenerScale;
        float listenerYaw;  // radians about +y
        float volume, pan;
    };
    for (const Case& c : std::vector<Case>{{{0, 0, 6}, {1, 1, 1}, 0, 0.5f, 0},
                                           {{6, 0, 0}, {1, 1, 1}, 0, 0.5f, 1},
                                           {{-3.5f, 0, 0}, {1, 1, 1}, 0, 0.75f, -1},
                                           {{0, 0, 12}, {2, 2, 2}, 0, 0.5f, 0},
                                           {{0, 0, 6}, {1, 1, 1}, 1.5707964f, 0.5f, -1},
                                           {{0, 0, 20}, {1, 1, 1}, 0, 0, 0}}) {
        component->getTransform()->setLocalPosition(c.source);
        listenerObject->getTransform()->setLocalScale(c.listenerScale);
        listenerObject->getTransform()->setLocalRotation(glm::angleAxis(c.listenerYaw, glm::vec3(0, 1, 0)));
        lens->host->takeCalls();
        component->onUpdate();
        const auto calls = lens->host->takeCalls();
        // Stops the test before the list is indexed. An update sends the volume first and the pan
        // second, and the parsing below relies on that order.
        ASSERT_EQ(calls.size(), 2u);
        // Both starting values lie outside the valid ranges, so a call that does not parse fails
        // the comparison.
        float volume = -1, pan = -2;
        std::sscanf(calls[0].c_str(), "volume 7 %f", &volume);
        std::sscanf(calls[1].c_str(), "pan 7 %f", &pan);
        EXPECT_NEAR(volume, c.volume, 1e-5f) << c.source.x << " " << c.source.z;
        EXPECT_NEAR(pan, c.pan, 1e-5f) << c.source.x << " " << c.source.z;
        // The host's value was read back from text with six significant digits, so this exact
        // comparison needs gains that such text carries in full, such as 0.75.
        EXPECT_EQ(component->getVolumeLevel(), volume) << "the gain becomes the volume level";
    }
    // Facing away from the listener: no gain with a directivity of shape 1.
    component->setDirectivityEffectActive(true);
    component->setDirectivityEffectShapeFactor(1);
    // The identity rotation; glm takes w first.
    listenerObject->getTransform()->setLocalRotation(glm::quat(1, 0, 0, 0));
    listenerObject->getTransform()->setLocalScale({1, 1, 1});
    component->getTransform()->setLocalPosition({0, 0, 2});
    lens->host->takeCalls();
    component->onUpdate();
    EXPECT_EQ(lens->host->takeCalls().front(), "volume 7 0") << "forward +z, listener behind";
    // Half a turn makes the source face the listener, so the directivity no longer reduces the
    // gain and the distance alone gives (11 - 2) / 10 = 0.9.
    component->getTransform()->setLocalRotation(glm::angleAxis(3.1415927f, glm::vec3(0, 1, 0)));
    component->onUpdate();
    EXPECT_EQ(lens->host->takeCalls().front(), "volume 7 0.9");
}

}  // namespace
