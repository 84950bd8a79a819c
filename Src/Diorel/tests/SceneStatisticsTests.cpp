// A scene's loading, update, script and frame measurements: which calls record
// what, and what misordered calls leave alone.

#include "Src/Common/ExceptionBase.h"
#include "Src/Diorel/Core/Profiling/SceneStatistics.h"
#include "Src/Diorel/Core/Scene.h"
#include "Src/Diorel/Core/SceneObject.h"
#include "Src/Diorel/tests/support/SceneTestSupport.h"
#include "testing/engine/LogCapture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace {

using namespace BV::Diorel;
using Profiling::SceneStatistics;
using Profiling::SceneStatisticsProcessor;

// Counts the captured lines that contain the assertion text. Tests compare running totals: a total
// that stays at 1 after further calls means those calls logged no assertion.
std::size_t assertions(const BV::Testing::LogCapture& capture) {
    const auto lines = capture.lines();
    return static_cast<std::size_t>(std::count_if(lines.begin(), lines.end(), [](const std::string& line) {
        return line.find("Assertion failed") != std::string::npos;
    }));
}

class SceneStatisticsTest : public ::testing::Test {
protected:
    std::unique_ptr<Scene> scene = Testing::makeScene();
    SceneStatistics statistics;
    // Built from the two members above, so it has to stay declared after them. It fills the
    // fixture's own record, which tests read directly and may overwrite.
    SceneStatisticsProcessor processor{scene.get(), statistics};
};

TEST_F(SceneStatisticsTest, NestedScriptUpdatesCountOnceAsTheOutermostInterval) {
    const BV::uid outer, inner;
    processor.beginSceneUpdate();
    processor.beginScriptUpdate(outer);
    processor.beginScriptUpdate(inner);
    processor.endScriptUpdate(inner);
    // Sampled between the two ends, because ending the outer interval writes the same field.
    const double afterInner = statistics.scriptUpdateTime;
    processor.endScriptUpdate(outer);
    const double afterOuter = statistics.scriptUpdateTime;
    processor.endSceneUpdate();
    EXPECT_EQ(afterInner, 0.0) << "the inner interval adds nothing of its own";
    // Not a strict comparison: the calls follow each other so closely that the clock may not have
    // moved.
    EXPECT_GE(afterOuter, 0.0);
    EXPECT_LE(afterOuter, statistics.sceneUpdateCpuTime) << "inside the scene update";
    // The next update starts the script time afresh.
    processor.beginSceneUpdate();
    EXPECT_EQ(statistics.scriptUpdateTime, 0.0);
    processor.endSceneUpdate();
}

TEST_F(SceneStatisticsTest, MisorderedCallsLogAndLeaveTheRecordAlone) {
    BV::Testing::LogCapture capture;
    // An end without a begin logs one assertion and leaves the time at 0.
    processor.endResourcePreloading();
    EXPECT_EQ(assertions(capture), 1u);
    EXPECT_EQ(statistics.resourcePreloadTime, 0.0);

    processor.beginResourcePreloading();
    // The texture end comes first. Both times run from the same begin, so the later resource end
    // can't yield the smaller value.
    processor.endTexturePreloading();
    processor.endResourcePreloading();
    EXPECT_GE(statistics.resourcePreloadTime, statistics.texturePreloadTime)
        << "both measured from the one preloading start";
    // Marked so that any later write shows.
    statistics.resourcePreloadTime = statistics.texturePreloadTime = -1.0;
    processor.endResourcePreloading();
    processor.endTexturePreloading();
    EXPECT_EQ(statistics.resourcePreloadTime, -1.0) << "a second end changes nothing";
    EXPECT_EQ(statistics.texturePreloadTime, -1.0);
    // Still the one assertion from the top of the test: a repeated end is ignored silently, unlike
    // an end with no begin at all.
    EXPECT_EQ(assertions(capture), 1u);

    // A frame ended under another number is ignored; only frame 1 is the first frame.
    processor.beginFrame(1);
    processor.endFrame(2);
    EXPECT_EQ(statistics.firstFrameTime, 0.0);
    // Begun and ended under the same number, yet the first frame time stays 0 because the number
    // isn't 1.
    processor.beginFrame(3);
    processor.endFrame(3);
    EXPECT_EQ(statistics.firstFrameTime, 0.0);
    EXPECT_EQ(assertions(capture), 1u);
}

TEST_F(SceneStatisticsTest, LensLoadingSpansReadingDeserializingAndTurningOn) {
    BV::Testing::LogCapture capture;
    processor.beginReadBinary();
    processor.endReadBinary();
    processor.beginSceneLoading();
    processor.endSceneLoading();
    processor.beginTurnOn();
    processor.endTurnOn();
    // The span runs from the start of the read to the end of the turn-on, so it also holds the
    // gaps between the phases and can exceed the sum of its parts.
    EXPECT_GE(statistics.lensLoadingTime, statistics.readBinaryTime + statistics.deserializationTime);
    EXPECT_GE(statistics.lensLoadingTime, statistics.turnOnTime);
    EXPECT_EQ(assertions(capture), 0u);
    // Loading runs once per scene.
    processor.beginReadBinary();
    EXPECT_EQ(assertions(capture), 1u);
}

TEST(SceneStatistics, AnUpdateThatThrowsStillEndsItsMeasurement) {
    auto scene = Testing::makeScene();
    BV::Testing::LogCapture capture;
    auto& processor = scene->getStatisticsProcessor();
    processor.beginSceneUpdate();
    EXPECT_EQ(assertions(capture), 0u);
    // The interval opened by hand is closed before scene->update() measures its own, so the counts
    // below concern the scene's updates alone.
    processor.endSceneUpdate();
    scene->update();
    scene->update();
    EXPECT_EQ(assertions(capture), 0u) << "each update ends before the next begins";
    EXPECT_EQ(scene->getStatistics(true).shadowTexturesCount, 0u);

    struct Throwing : Testing::RecordingComponent {
        void onUpdate() override { throw BV::Exception("bad hook"); }
    };
    scene->addSceneObject("o")->addComponent(std::make_shared<Throwing>());
    EXPECT_THROW(scene->update(), BV::Exception);
    // The second throw is the real check: had the first left its measurement open, beginning this
    // one would log an assertion.
    EXPECT_THROW(scene->update(), BV::Exception);
    EXPECT_EQ(assertions(capture), 0u) << "a thrown update ends its measurement too";
}

TEST(SceneStatistics, PrintedLinesDoNotDependOnTheLocale) {
    auto scene = Testing::makeScene();
    BV::Testing::LogCapture capture;
    scene->getStatisticsProcessor().debugPrintInfo();
    const auto lines = capture.lines();
    // Fatal on a mismatch, since the checks below index lines up to 20.
    ASSERT_EQ(lines.size(), 22u);
    EXPECT_EQ(lines.front().substr(0, 41), std::string(41, '-'));
    // A position of 0 makes this a prefix check, so a line ending doesn't matter. A locale with a
    // decimal comma would print 0,000000 and fail here.
    EXPECT_EQ(lines[5].find("Diorel: scene update CPU elapsed time: 0.000000"), 0u) << lines[5];
    EXPECT_EQ(lines[18].find("Diorel: total ShaderCache time spent: 0.00 ms"), 0u) << lines[18];
    const std::pair<std::size_t, const char*> exact[] = {
        {1, "Diorel resource usage stats:"},
        {2, "Diorel: texture memory usage: 0"},
        {4, "Diorel: shadow textures count: 0"},
        {12, "Diorel: total lens loading time (binary+deserialization+turnOn): 0.000000"},
        {16, "Diorel: shaders got from binary cache: 0"},
        {20, "Diorel: Metal shaders permutation time spent: 0.00 ms"},
    };
    // Cuts trailing newlines before comparing whole lines. For a line of nothing but newlines the
    // search gives npos, and npos + 1 wraps to a length of 0.
    for (const auto& [index, text] : exact)
        EXPECT_EQ(lines[index].substr(0, lines[index].find_last_not_of('\n') + 1), text) << index;
}

}  // namespace

namespace {

// The registered reader is a plain function without arguments, so the values it returns live
// outside the test, which changes them between the begin and the end of a frame.
Profiling::MetalShaderCounters metalNow;
Profiling::MetalShaderCounters readMetalNow() { return metalNow; }

TEST_F(SceneStatisticsTest, AFramesMetalShaderWorkAddsToTheShaderCounts) {
    Profiling::registerMetalShaderCounters(readMetalNow);
    metalNow = {3, 5, 0.25, 0.5};
    processor.beginFrame(1);
    metalNow = {5, 6, 0.75, 0.625};
    processor.endFrame(1);
    // The registration isn't tied to the fixture. It is cleared so that later tests, and frame 2
    // below, have no counters to read.
    Profiling::registerMetalShaderCounters(nullptr);
    // The frame adds end minus begin: 5 - 3 = 2 compiled, 6 - 5 = 1 from the cache, 0.75 - 0.25 =
    // 0.5 for the libraries and 0.625 - 0.5 = 0.125 for the permutations.
    EXPECT_EQ(statistics.shadersCompiled, 2u);
    EXPECT_EQ(statistics.shadersFromCache, 1u);
    EXPECT_DOUBLE_EQ(statistics.metalShaderLibsTime, 0.5);
    EXPECT_DOUBLE_EQ(statistics.metalShaderPermutationTime, 0.125);
    // The sum of both Metal times, 0.5 + 0.125.
    EXPECT_DOUBLE_EQ(statistics.shaderCacheTime, 0.625);
    // Without a Metal back end a frame adds nothing of it.
    processor.beginFrame(2);
    processor.endFrame(2);
    // Unchanged rather than back at 0: the total outlasts the frame that added to it.
    EXPECT_DOUBLE_EQ(statistics.metalShaderLibsTime, 0.5);
}

}  // namespace
