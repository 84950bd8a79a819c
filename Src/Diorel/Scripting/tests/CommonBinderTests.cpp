/*
 * Runs the script functions that CommonBinder::bindScript adds and checks what scripts and native
 * code see of them: results, error texts, captured log lines and the profiling filter's state.
 * gtest builds a new CommonBinderTest for each test, so every test evaluates its scripts in a
 * newly constructed ScriptFixture. Where log output matters, a LogCapture is created before the
 * script runs and read afterwards through its lines and types.
 */
#include <gtest/gtest.h>

#include <thread>

#include "Src/Common/Profiling/ProfilingEngine.h"
#include "Src/Diorel/Scripting/CommonBinder.h"
#include "Src/Diorel/Scripting/tests/ScriptTestSupport.h"
#include "testing/engine/LogCapture.h"

namespace BV::ScriptTests {
namespace {

class CommonBinderTest : public ::testing::Test {
protected:
    CommonBinderTest() {
        // The level is set first, so the binder already has it while bindScript adds its
        // functions.
        f.binder->setLevel(Diorel::Infrastructure::VisibilityLevel::INTERNAL);
        Diorel::Scripting::CommonBinder::bindScript(*f.binder);
    }
    ScriptFixture f;
};

TEST_F(CommonBinderTest, PrintWritesUserLines) {
    BV::Testing::LogCapture log(BV::Testing::LogCapture::ALL_TYPES);
    f.eval("print('abc'); print(null); print(12.5); print([1, 2, 3]); print({toString: function() { return 'obj'; }})");
    // Each value goes through script string conversion: the array is joined with commas, the
    // object answers through its own toString, and each call ends its line with a newline.
    EXPECT_EQ(log.lines(), (std::vector<std::string>{"abc\n", "null\n", "12.5\n", "1,2,3\n", "obj\n"}));
    for (unsigned type : log.types())
        EXPECT_EQ(type, LogType::USER);
}

TEST_F(CommonBinderTest, PrintWritesWhateverTheLogMask) {
    // USER is not part of this mask, yet the printed line is still captured.
    BV::Testing::LogCapture log(LogType::ERROR | LogType::WARNING | LogType::INFO);
    f.eval("print('shown')");
    EXPECT_EQ(log.lines(), std::vector<std::string>{"shown\n"});
}

TEST_F(CommonBinderTest, PrintErrors) {
    BV::Testing::LogCapture log(BV::Testing::LogCapture::ALL_TYPES);
    EXPECT_EQ(f.errorOf("print()"), "Wrong argument number count, expected 1, got 0");
    EXPECT_EQ(f.errorOf("print(1, 2)"), "Wrong argument number count, expected 1, got 2");
    EXPECT_EQ(f.errorNameOf("print(undefined)"), "TypeError");
    // The TypeError lives in the script only; no native exception is left waiting for the host.
    EXPECT_NO_THROW(f.engine->rethrowException());
    EXPECT_EQ(f.errorOf("print({toString: function() { return 5; }})"), "Argument -1: Value is not a string");
    EXPECT_NE(f.errorOf("print({toString: function() { throw new Error('inner'); }})").find("inner"),
              std::string::npos);
    f.engine->getInterruptContext().clearPending();
    EXPECT_TRUE(log.lines().size() <= 1u);  // only the logged script error, no print line
}

TEST_F(CommonBinderTest, VersionNumbers) {
    EXPECT_EQ(f.eval("[getCoreVersion(), getDiorelVersion(), getFileVersion()].join()"), "134,1,1");
    EXPECT_EQ(f.errorOf("getCoreVersion(1)"), "Wrong argument number count, expected 0, got 1");
}

TEST_F(CommonBinderTest, MeasurementsAndTheirDebugLine) {
    BV::Testing::LogCapture log(LogType::DEBUG);
    // Taken before beginMeasure, while the outer time is read after endMeasure, so the script's
    // interval lies inside the outer one and a slow machine stretches both.
    const auto before = std::chrono::steady_clock::now();
    f.eval("beginMeasure('m')");
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    const double value = f.evalNumber("endMeasure('m')");
    const double outerMilliseconds =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - before).count();
    EXPECT_GE(value, 4.5);
    EXPECT_LE(value, outerMilliseconds + 0.5);  // milliseconds, however long the machine took
    ASSERT_EQ(log.lines().size(), 1u);
    // rfind from position 0 can match only at the start, so 0 means that the line begins with this
    // text.
    EXPECT_EQ(log.lines()[0].rfind("m time: ", 0), 0u);
    EXPECT_GE(f.evalNumber("endMeasure('m')"), value);  // same start again
    EXPECT_EQ(f.errorOf("beginMeasure(3)"), "Argument 0: Value is not a string");
    const double sinceEpoch = f.evalNumber("endMeasure('never begun')");
    const double now =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
    // A name that was never begun is measured from the clock's epoch. The tolerance grows with the
    // clock: at 1,000,000 ms it is 1,100 ms.
    EXPECT_NEAR(sinceEpoch, now, now * 1e-3 + 100.0);
}

TEST_F(CommonBinderTest, ProfilingSessionSwitchesTheFilters) {
    // Read from the filter instead of assumed, because a session enables the filter only where it
    // is allowed.
    const bool allowed = ProfilingFilter::NativeCPU->allowed;
    f.eval("startProfilingSession(); startProfilingScope('s');");
    EXPECT_EQ(ProfilingFilter::NativeCPU->isEnabled(), allowed);
    EXPECT_EQ(f.eval("endProfilingScope('s'); endProfilingSession(); 'done'"), "done");
    EXPECT_FALSE(ProfilingFilter::NativeCPU->isEnabled());
    EXPECT_EQ(f.errorOf("startProfilingScope(1)"), "Argument 0: Value is not a string");
    EXPECT_EQ(f.errorOf("startProfilingSession(1)"), "Wrong argument number count, expected 0, got 1");
}

}  // namespace
}  // namespace BV::ScriptTests
