/*
 * Registers journal modules with an ORVStereoEngine and compares the events they write with the
 * expected order of run, clean-up, parameter and destruction events. The modules share the
 * fixture's journal, and each take() starts a fresh stretch of it, so a test calls take() after
 * registration and then sees only what its own pass caused. Behaviour at the edges is checked the
 * same way: failed initialization, a failing step, an abort in mid-pass and a second pass after a
 * single-shot one.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "src/PellinCV/Depth/ORVCommonStereoData.h"
#include "src/PellinCV/Depth/ORVEngine.h"
#include "src/PellinCV/Depth/StereoLog.h"
#include "src/PellinCV/Depth/tests/StereoTestModules.h"

namespace ORV_STEREO {
namespace {

using Events = std::vector<std::string>;

// The record and the journal are fixture members, so they outlive the engine, a local of each test
// body. Modules still write "destroyed" when that engine goes, and need the journal alive then.
class EngineTest : public ::testing::Test {
protected:
    ORVCommonStereoData data;
    Journal journal;
};

TEST_F(EngineTest, ConstructionResetsTheRecordAndItsFrameIndex) {
    data.m_frameIndex = 7;
    data.m_bTerminate = true;
    ORVStereoEngine engine(&data, &data);
    EXPECT_EQ(data.m_frameIndex, 0);
    EXPECT_FALSE(data.m_bTerminate);
}

// The last flag of RegisterModule asks for a clean-up after the step: "b" sets it and "a" does
// not. Release destroys in reverse order of registration.
TEST_F(EngineTest, ModulesRunInOrderWithCleanUpAndTimesAndOnlyTheFirstIsFirst) {
    ORVStereoEngine engine(&data, &data);
    ASSERT_TRUE(engine.RegisterModule(journalModule("a", journal), false, false, false));
    ASSERT_TRUE(engine.RegisterModule(journalModule("b", journal), false, false, true));
    EXPECT_TRUE(engine.module(0)->m_bFirstModule);
    EXPECT_FALSE(engine.module(1)->m_bFirstModule);
    journal.take();
    EXPECT_TRUE(engine.Run());
    EXPECT_EQ(journal.take(), (Events{"a:run", "b:run", "b:cleanup"}));
    EXPECT_EQ(engine.module(0)->m_pCommonData, &data);
    EXPECT_EQ(engine.moduleTimesMs().size(), 2u);
    ASSERT_TRUE(engine.Release());
    EXPECT_EQ(journal.take(), (Events{"b:destroyed", "a:destroyed"}));
    EXPECT_EQ(engine.moduleTimesMs().size(), 2u);  // times outlive the modules
}

TEST_F(EngineTest, AFailingThirdModuleStopsThePassBeforeItsCleanUp) {
    ORVStereoEngine engine(&data, &data);
    for (const char* name : {"m1", "m2", "m3", "m4"})
        ASSERT_TRUE(engine.RegisterModule(journalModule(name, journal), false, false, true));
    // module() hands out a const pointer, so the cast is needed to make the third module fail
    // after it was registered.
    static_cast<JournalModule*>(const_cast<ORVModule*>(engine.module(2)))->processes = false;
    journal.take();
    EXPECT_FALSE(engine.Run());
    EXPECT_EQ(journal.take(), (Events{"m1:run", "m1:cleanup", "m2:run", "m2:cleanup", "m3:run"}));
}

// The abort comes from inside m2's own step, so m2 is still cleaned up and released, while m3 and
// m4 do not start. The abort stays in force: a later Run fails and a new module is refused and
// destroyed at once.
TEST_F(EngineTest, AnAbortDuringTheSecondOfFourFinishesItsStepOnly) {
    ORVStereoEngine engine(&data, &data);
    engine.setReleaseModulesAfterRun(true);
    for (const char* name : {"m1", "m2", "m3", "m4"})
        ASSERT_TRUE(engine.RegisterModule(journalModule(name, journal), false, false, true));
    static_cast<JournalModule*>(const_cast<ORVModule*>(engine.module(1)))->duringRun = [&] { engine.RequestAbort(); };
    journal.take();
    EXPECT_FALSE(engine.Run());
    EXPECT_EQ(journal.take(), (Events{"m1:run", "m1:cleanup", "m1:destroyed", "m2:run", "m2:cleanup", "m2:destroyed"}));
    EXPECT_FALSE(engine.Run());
    EXPECT_FALSE(engine.RegisterModule(journalModule("late", journal), false, false, false));
    EXPECT_EQ(journal.take(), (Events{"late:destroyed"}));
}

// The request is reported before it takes effect; a second one answers that
// the first was made.
const ORVEngine* g_loggingEngine = nullptr;
// One entry per abort line: whether the engine already answered as aborted when that line was
// written.
std::vector<bool> g_flagAtAbortLine;
void noteAbortLine(const char* line) {
    if (std::string(line).find("Requesting abort...") != std::string::npos)
        g_flagAtAbortLine.push_back(g_loggingEngine->abortRequested());
}

TEST_F(EngineTest, AnAbortIsLoggedBeforeItTakesEffect) {
    ORVStereoEngine engine(&data, &data);
    g_loggingEngine = &engine;
    g_flagAtAbortLine.clear();
    const int level = StereoLog::ReportingLevel().load();
    // The level is raised so that the abort line reaches the callback, and put back below because
    // it is process-wide.
    StereoLog::ReportingLevel().store(logDEBUG1);
    Output2FILE::m_CustomCB.store(noteAbortLine);
    // RequestAbort returns the state before the call, hence false and then true.
    EXPECT_FALSE(engine.RequestAbort());
    EXPECT_TRUE(engine.RequestAbort());
    Output2FILE::m_CustomCB.store(nullptr);
    StereoLog::ReportingLevel().store(level);
    EXPECT_EQ(g_flagAtAbortLine, (std::vector<bool>{false, true}));
    EXPECT_TRUE(engine.abortRequested());
}

// The slots remain after the release but hold null, and a pass over them reports failure.
TEST_F(EngineTest, ASingleShotPassReleasesEachModuleAfterItsStepAndALaterPassRunsNothing) {
    ORVStereoEngine engine(&data, &data);
    engine.setReleaseModulesAfterRun(true);
    ASSERT_TRUE(engine.RegisterModule(journalModule("a", journal), false, false, false));
    ASSERT_TRUE(engine.RegisterModule(journalModule("b", journal), false, false, false));
    journal.take();
    EXPECT_TRUE(engine.Run());
    EXPECT_EQ(journal.take(), (Events{"a:run", "a:destroyed", "b:run", "b:destroyed"}));
    EXPECT_EQ(engine.module(0), nullptr);
    EXPECT_EQ(engine.module(1), nullptr);
    EXPECT_FALSE(engine.Run());
    EXPECT_TRUE(journal.take().empty());
}

// The clean-up flag is passed as true, yet "broken:cleanup" is absent from the pass. The module
// does keep its slot and its time entry of 0, and it still runs.
TEST_F(EngineTest, FailedInitializationKeepsTheModuleWithoutCleanUp) {
    ORVStereoEngine engine(&data, &data);
    auto broken = journalModule("broken", journal);
    broken->initializes = false;
    EXPECT_FALSE(engine.RegisterModule(std::move(broken), false, false, true));
    EXPECT_EQ(engine.moduleCount(), 1u);
    EXPECT_EQ(engine.moduleTimesMs(), (std::vector<std::int32_t>{0}));
    journal.take();
    EXPECT_TRUE(engine.Run());
    EXPECT_EQ(journal.take(), (Events{"broken:run"}));
}

TEST_F(EngineTest, ParametersReachAllModulesOrTheFirstOfAName) {
    ORVStereoEngine empty(&data, &data);
    const double value = 2.5;
    EXPECT_TRUE(empty.SetParameter("allModules", 4, &value));
    EXPECT_FALSE(empty.SetParameter("Preprocessor", 4, &value));

    ORVStereoEngine engine(&data, &data);
    ASSERT_TRUE(engine.RegisterModule(journalModule("twin", journal), false, false, false));
    auto second = journalModule("twin", journal);
    // The second twin refuses parameters, so a call that went past the first one would return
    // false or leave a second journal entry.
    second->acceptsParams = false;
    ASSERT_TRUE(engine.RegisterModule(std::move(second), false, false, false));
    auto refusing = journalModule("refusing", journal);
    refusing->acceptsParams = false;
    ASSERT_TRUE(engine.RegisterModule(std::move(refusing), false, false, false));
    journal.take();
    EXPECT_TRUE(engine.SetParameter("twin", 4, &value));
    EXPECT_EQ(journal.take(), (Events{"twin:param 4=2.500000"}));
    EXPECT_FALSE(engine.SetParameter("refusing", 4, &value));
    // Names must match in full: "twi" does not find "twin".
    EXPECT_FALSE(engine.SetParameter("twi", 4, &value));
    journal.take();
    // The broadcast reaches all three modules and succeeds although two of them refuse the value.
    EXPECT_TRUE(engine.SetParameter("allModules", 9, &value));
    EXPECT_EQ(journal.take().size(), 3u);
}

}  // namespace
}  // namespace ORV_STEREO
