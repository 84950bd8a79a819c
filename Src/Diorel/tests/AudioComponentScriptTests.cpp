/*
 * Runs script snippets against one published audio component and compares the text that comes back
 * with the expected result. Each lens builds a component with a track and exposes it to scripts as
 * sound(); the level given to the lens decides which members a script can see. Ends of playback
 * are simulated through the recording host, and they reach the script's callback once the lens's
 * events are run.
 */
#include <gtest/gtest.h>

#include "Src/Diorel/Components/Audio/AudioComponent.h"
#include "Src/Diorel/tests/AudioLensFixture.h"
#include "Src/Diorel/tests/support/SceneTestSupport.h"
#include "testing/engine/LogCapture.h"

using namespace BV::Diorel;
using Components::AudioComponent;

namespace {

struct AudioScriptLens : Testing::AudioLens {
    explicit AudioScriptLens(std::int32_t level) : AudioLens(level) {
        sound = add<AudioComponent>();
        sound->setAudioTrack(track("beep.wav"));
        publish("sound", sound);
        // Drops the open and volume calls caused by setting the track, so a test starts with an
        // empty call list.
        host->takeCalls();
    }
    std::string eval(const std::string& source) { return Testing::evalScript(*scene, source); }
    std::shared_ptr<AudioComponent> sound;
};

TEST(AudioComponentScriptTest, MembersFollowTheLensLevel) {
    AudioScriptLens internal(25), outside(100);
    for (const char* member : {"volume", "play", "setOnFinish", "fadeOutTime", "duration", "audioTrack"}) {
        EXPECT_EQ(outside.eval(std::string("'") + member + "' in sound()"), "true") << member;
        EXPECT_EQ(internal.eval(std::string("'") + member + "' in sound()"), "true") << member;
    }
    // These members are present at level 25 and absent at 100. The `in` operator shows the absence
    // as plain false, with no exception to tell apart from other failures.
    for (const char* member : {"pan", "spatialAudioActive", "distanceEffectType", "directivityEffectShapeDecay"}) {
        EXPECT_EQ(outside.eval(std::string("'") + member + "' in sound()"), "false") << member;
        EXPECT_EQ(internal.eval(std::string("'") + member + "' in sound()"), "true") << member;
    }
    EXPECT_EQ(outside.eval("sound().getTypeName()"), "Component.AudioComponent") << "a Component in scripts";
}

TEST(AudioComponentScriptTest, ArgumentsAndFailuresReachTheScript) {
    AudioScriptLens lens(25);
    struct Case {
        const char* source;
        const char* result;
    };
    // The cases share one lens and run in order: the one that sets the track to null has to follow
    // those that need a track, and the last case relies on it. A volume of 2 is refused without an
    // exception, so reading it back gives the earlier 1.
    for (const Case& c : std::vector<Case>{
             {"sound().stop()", "ERROR: Wrong argument number count, expected 1, got 0"},
             {"sound().play('x')", "ERROR: Argument 0: Value is not a number"},
             {"sound().stop(3)", "ERROR: Argument 0: Value is not a boolean"},
             {"(function(){ sound().distanceEffectType = 'x'; })()", "ERROR: Argument 0: Value is not a number (enum)"},
             {"(function(){ sound().duration = 3; })()", "ERROR: Property is read-only"},
             {"sound().setOnFinish(3)", "ERROR: Argument 0: expected EventCallback"},
             {"sound().duration", "2.5"},
             {"(function(){ sound().volume = 2; return sound().volume; })()", "1"},
             {"(function(){ sound().panEffectType = Audio.PanType.PowerConst; return sound().panEffectType; })()", "1"},
             {"sound().audioTrack.isOfType('Asset.AudioTrackAsset')", "true"},
             {"sound().pause()", "false"},
             {"sound().resume()", "false"},
             {"(function(){ sound().audioTrack = null; return sound().audioTrack; })()", "null"},
             {"sound().play(1)", "ERROR: [AudioComponent] AudioTrackAsset is empty"},
         })
        EXPECT_EQ(lens.eval(c.source), c.result) << c.source;
}

TEST(AudioComponentScriptTest, FinishCallbackRunsAtTheEventManagersUpdate) {
    AudioScriptLens lens(100);
    ASSERT_EQ(lens.eval("(function(){ global.finished = []; sound().setOnFinish(function(c){ "
                        "finished.push(c.getTypeName()); }); sound().play(1); return sound().isPaused(); })()"),
              "false");
    // The report runs on a thread that is joined before reportEnd returns, so the count read next
    // cannot race with it. It is still 0 because the callback waits for runEvents().
    lens.host->reportEnd(lens.sound->getHandle());
    EXPECT_EQ(lens.eval("finished.length"), "0") << "not inside the host's report";
    lens.runEvents();
    EXPECT_EQ(lens.eval("finished.join()"), "Component.AudioComponent");

    // Neither a turned-off nor a disabled component calls back.
    lens.eval("sound().play(1)");
    lens.sound->onTurnOff();
    lens.host->reportEnd(lens.sound->getHandle());
    lens.runEvents();
    lens.eval("sound().play(1)");
    lens.sound->setEnabled(false);
    lens.host->reportEnd(lens.sound->getHandle());
    lens.runEvents();
    EXPECT_EQ(lens.eval("finished.length"), "1");
    // The end is handled even when no callback runs: the component still gets back to Stopped.
    EXPECT_EQ(lens.sound->getState(), AudioComponent::State::Stopped);
}

}  // namespace
