/*
 * Checks the calls by which a lens script asks something of its host: haptic feedback, recording,
 * lens data and emoji images. Haptic and recording requests go straight out to the delegates. A
 * lens data request goes out too, but its answer comes later through setLensData, which stores the
 * values and posts the script's callback for the next callback run. The emoji system instead calls
 * a function that the host has set on the scene and returns its result at once. Fakes record what
 * arrives, and log captures cover the cases where no host is there.
 */
#include <duktape.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "Src/Common/ExceptionBase.h"
#include "Src/Common/HapticFeedbackDelegate.h"
#include "Src/Common/LensDataDelegate.h"
#include "Src/Common/QuorRecordingDelegate.h"
#include "Src/Diorel/Infrastructure/EmojiSystem.h"
#include "Src/Diorel/Infrastructure/LensDataSystem.h"
#include "Src/Diorel/Infrastructure/tests/StoreLens.h"
#include "Src/Diorel/Scripting/Duk/JsRef.h"
#include "Src/Diorel/Scripting/Duk/JsScriptEvaluator.h"
#include "Src/Diorel/Scripting/ScriptCallback.h"
#include "Src/Diorel/Scripting/ScriptManager.h"
#include "Src/PlatformSpecific/ObjectiveC/BVImageObjC.h"
#include "testing/engine/LogCapture.h"

using namespace BV::Diorel;
using BV::Diorel::Testing::StoreLens;

namespace {
// One recording fake for the three hosts a lens asks without an answer in the call.
struct FakeHost final : BV::HapticFeedbackDelegate, BV::QuorRecordingDelegate, BV::LensDataDelegate {
    void hapticFeedback(const std::string& lensId, BV::HapticFeedbackType type) override {
        // Written as a number, so that a value without a name in the enum can be seen as well.
        calls.push_back("haptic " + lensId + " " + std::to_string(static_cast<int>(type)));
    }
    void startQuorRecording() override { calls.emplace_back("start"); }
    void stopQuorRecording() override { calls.emplace_back("stop"); }
    void captureQuorImage() override { calls.emplace_back("capture"); }
    void requestLensData(const std::string& lensId) override { calls.push_back("lensData " + lensId); }
    std::vector<std::string> take() { return std::exchange(calls, {}); }
    std::vector<std::string> calls;
};

// One object stands behind all three delegates, so its list keeps the order of calls across them.
// The delegates do not keep the host alive, which the test that drops its host depends on.
BV::EffectDelegates delegatesOf(const std::shared_ptr<FakeHost>& host) {
    BV::EffectDelegates d;
    d.hapticFeedback = host;
    d.recording = host;
    d.lensData = host;
    return d;
}

// The leading "ERROR: " is how eval reports a thrown error; the remainder is the message, compared
// in full.
const char* const NO_LENS_DATA_DELEGATE =
    "ERROR: [Core][LensDataSystem] no LensDataDelegate provided to ComplexEffect before calling system's methods.";
const char* const NOT_READY = "[Core][LensDataSystem] lens hasn't been yet provided from the client app";
}  // namespace

TEST(HostRequests, HapticAndRecordingReachTheHostAsAsked) {
    auto host = std::make_shared<FakeHost>();
    StoreLens lens(delegatesOf(host), "asking-lens");
    lens.open();
    // The 7 is passed on unchanged, and the second stop goes out as well, since nothing on the way
    // keeps track of whether a recording is running. The result is "undefined" because the
    // statements return nothing.
    EXPECT_EQ(lens.run("hapticFeedbackSystem.hapticFeedback(HapticFeedbackType.Vibration);"
                       "hapticFeedbackSystem.hapticFeedback(7);"
                       "quorRecordingSystem.startQuorRecording();"
                       "quorRecordingSystem.stopQuorRecording();"
                       "quorRecordingSystem.stopQuorRecording();"
                       "quorRecordingSystem.captureQuorImage()"),
              "undefined");
    EXPECT_EQ(host->take(), (std::vector<std::string>{"haptic asking-lens 1", "haptic asking-lens 7", "start", "stop",
                                                      "stop", "capture"}));
    // rfind with position 0 is a test for a prefix. The text argument fails before the host is
    // called, as the empty list below shows.
    EXPECT_EQ(lens.eval("hapticFeedbackSystem.hapticFeedback('x')").rfind("ERROR: ", 0), 0u);
    EXPECT_TRUE(host->take().empty());
}

TEST(HostRequests, WithoutHostsHapticLogsAndRecordingDoesNothing) {
    // Covers a lens that never had a host and one whose host has gone; both have to behave the
    // same.
    for (const bool hostWentAway : {false, true}) {
        SCOPED_TRACE(hostWentAway);
        auto host = std::make_shared<FakeHost>();
        StoreLens lens(hostWentAway ? delegatesOf(host) : BV::EffectDelegates{});
        lens.open();
        // Drops the test's own reference after the lens has opened, so in the second case the
        // delegate disappears under a running lens.
        host.reset();
        // Created after the opening, so only lines logged by the script's calls are counted.
        BV::Testing::LogCapture log;
        EXPECT_EQ(lens.run("hapticFeedbackSystem.hapticFeedback(0);"
                           "quorRecordingSystem.startQuorRecording();"
                           "quorRecordingSystem.stopQuorRecording();"
                           "quorRecordingSystem.captureQuorImage()"),
                  "undefined");
        EXPECT_EQ(log.count("No HapticFeedbackDelegate set or delegate deallocated"), 1u);
        // The one line is the haptic one, so the three recording calls pass in silence.
        EXPECT_EQ(log.lines().size(), 1u);
    }
}

TEST(HostRequests, LessPrivilegedLensesSeeNeitherSystem) {
    for (const int level : {50, 100}) {
        StoreLens lens;
        lens.open(nullptr, level);
        // typeof does not throw on an unknown name, so this proves that the names are absent, and
        // not merely present and failing.
        EXPECT_EQ(lens.eval("[typeof hapticFeedbackSystem, typeof HapticFeedbackType, typeof HapticFeedbackSystem, "
                            "typeof quorRecordingSystem, typeof lensDataSystem, typeof LensDataKey].join()"),
                  "undefined,undefined,undefined,undefined,undefined,undefined")
            << level;
    }
}

TEST(LensData, WithoutADelegateTheRequestFailsWordForWordAndNothingIsReady) {
    StoreLens lens;
    lens.open();
    EXPECT_EQ(lens.eval("lensDataSystem.isLensDataReady()"), "false");
    EXPECT_EQ(lens.eval("lensDataSystem.requestLensData(function () { globalThis.called = true; })"),
              NO_LENS_DATA_DELEGATE);
    EXPECT_EQ(lens.eval("lensDataSystem.isLensDataReady()"), "false");
    BV::Testing::LogCapture log;
    // Before data arrives, getLensData does not throw: it logs one line and returns an empty
    // value, and it is getString on that value that throws "Invalid value".
    EXPECT_EQ(lens.run("var v = lensDataSystem.getLensData(LensDataKey.QuorSendWithLens); "
                       "try { return v.getString() } catch (e) { return 'empty: ' + e.message }"),
              "empty: Invalid value");
    EXPECT_EQ(log.count(NOT_READY), 1u);
    // The failed request's callback is kept: data that the effect hands over later reaches it.
    lens.scene->getSystem<Infrastructure::LensDataSystem>()->setLensData({{"quorSavedWithLens", BV::Any(3)}});
    EXPECT_EQ(lens.eval("typeof called"), "undefined") << "posted, not run inside the hand-over";
    lens.runCallbacks();
    EXPECT_EQ(lens.eval("called + ' ' + lensDataSystem.getLensData(LensDataKey.QuorSavedWithLens).getInt()"), "true 3");
}

TEST(LensData, TheLastRequestsCallbackHearsOfEachDataSet) {
    auto host = std::make_shared<FakeHost>();
    StoreLens lens(delegatesOf(host), "data-lens");
    lens.open();
    // The second request replaces the callback of the first, yet the host is asked both times. The
    // second callback reads a value itself, so its log entry shows which data it finds when it
    // runs.
    lens.run(
        "globalThis.log = [];"
        "lensDataSystem.requestLensData(function () { log.push('first'); });"
        "lensDataSystem.requestLensData(function () { log.push('second:' + (function () { "
        "try { return lensDataSystem.getLensData('quorSendWithLens').getString(); } "
        "catch (e) { return 'none'; } })()); });");
    EXPECT_EQ(host->take(), (std::vector<std::string>{"lensData data-lens", "lensData data-lens"}));
    auto& system = *lens.scene->getSystem<Infrastructure::LensDataSystem>();
    system.setLensData({{"quorSendWithLens", BV::Any("4")}, {"storyPostWithLens", BV::Any(true)}});
    EXPECT_EQ(lens.eval("log.join()"), "") << "the callback runs at the next callback run";
    lens.runCallbacks();
    EXPECT_EQ(lens.eval("log.join() + ' ' + lensDataSystem.isLensDataReady()"), "second:4 true");

    // No new request is made here: the callback stays registered and runs again for the second
    // set.
    system.setLensData({{"quorSendWithLens", BV::Any("5")}});
    lens.runCallbacks();
    BV::Testing::LogCapture log;
    // The second set replaces the first as a whole, so a key present only in the first now gives
    // an empty value and one log line.
    EXPECT_EQ(
        lens.eval("log.join() + ' ' + "
                  "(function () { try { lensDataSystem.getLensData('storyPostWithLens').getBool(); return 'kept' }"
                  " catch (e) { return e.message } })()"),
        "second:4,second:5 Invalid value")
        << "values missing from the second set are gone";
    EXPECT_EQ(log.count("[Core][LensDataSystem] storyPostWithLens is a wrong key for lens data."), 1u);

    // An empty set still counts as data: the callback runs a third time, which makes the log three
    // entries long, and the system stays ready.
    system.setLensData({});
    lens.runCallbacks();
    EXPECT_EQ(lens.eval("log.length + ' ' + lensDataSystem.isLensDataReady()"), "3 true");
    // The constants are the plain key strings, so scripts may use either form, as the literal keys
    // above do.
    EXPECT_EQ(lens.eval("LensDataKey.StoryPostWithLens + LensDataKey.QuorReceivedWithLens + "
                        "LensDataKey.QuorSavedWithLens"),
              "storyPostWithLensquorReceivedWithLensquorSavedWithLens");
}

TEST(LensData, ACallbackWhoseScriptWentFailsTheCallAfterTheDataIsKept) {
    StoreLens lens;
    lens.open();
    auto& system = *lens.scene->getSystem<Infrastructure::LensDataSystem>();
    {
        // A function of another lens's script engine, which then goes.
        StoreLens gone;
        // At the end of this block the other lens is destroyed together with its script engine,
        // while the callback made from it stays registered.
        gone.open();
        duk_context* context = gone.scene->getScriptManager()->getEngine()->getContext();
        duk_eval_string(context, "(function () {})");
        auto function = std::make_shared<Scripting::ScriptCallback>();
        function->function = std::make_shared<BV::JsRef>(context);
        // The scene given is the one that lives on, so what goes missing is the function's engine
        // and not its scene.
        function->scene = lens.scene.get();
        system.setOnLensDataReadyEvent(Infrastructure::LensDataSystem::OnReadyCallback::element_type::fromScript(
            Events::holdScriptFunction(function)));
    }
    // std::bad_weak_ptr is what the standard library throws when a shared_ptr is made from an
    // expired weak_ptr. It leaves setLensData uncaught, so the caller sees it, but the data has
    // been stored by then.
    EXPECT_THROW(system.setLensData({{"k", BV::Any("v")}}), std::bad_weak_ptr);
    EXPECT_TRUE(system.isLensDataReady());
    EXPECT_EQ(system.getLensData("k").getString(), "v") << "stored before the callback is posted";
}

TEST(EmojiSystem, EachScenesCallbackIsSetReplacedAndUnset) {
    StoreLens lens;
    lens.open();
    auto& emoji = *lens.scene->getSystem<Infrastructure::EmojiSystem>();
    EXPECT_FALSE(emoji.isEmojiCallbackSet());
    // The inner catch checks the message and throws again, so that EXPECT_THROW can still check
    // the type.
    EXPECT_THROW(
        {
            try {
                emoji.getImageSync("x");
            } catch (const BV::Exception& error) {
                EXPECT_STREQ(error.what(), "EmojiCallback has not been set");
                throw;
            }
        },
        BV::Exception);
    auto picture = std::make_shared<BV::ImageObjC>(1, 1, BV::ColorSpace::RGBA, false);
    std::vector<std::string> asked;
    // The lambda refers to locals of this test, so it may be called only while they exist; the
    // last step of the test unsets the callback.
    emoji.setEmojiCallback([&](const std::string& text) {
        asked.push_back("first " + text);
        return picture;
    });
    EXPECT_TRUE(emoji.isEmojiCallbackSet());
    EXPECT_EQ(emoji.getImageSync("a"), picture);
    emoji.setEmojiCallback([&](const std::string& text) -> std::shared_ptr<BV::ImageObjC> {
        asked.push_back("second " + text);
        return nullptr;
    });
    // Null is a valid answer here and is not turned into an error, unlike a callback that was
    // never set.
    EXPECT_EQ(emoji.getImageSync("b"), nullptr) << "an empty image passes unchanged";
    EXPECT_EQ(asked, (std::vector<std::string>{"first a", "second b"}));
    StoreLens other;
    other.open();
    EXPECT_FALSE(other.scene->getSystem<Infrastructure::EmojiSystem>()->isEmojiCallbackSet())
        << "each scene has its own";
    // Setting an empty function is the way to unset the callback.
    emoji.setEmojiCallback({});
    EXPECT_FALSE(emoji.isEmojiCallbackSet());
}
