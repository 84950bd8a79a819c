// The clock profiler's report and the shared profiler slot.

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "Src/Common/Log.h"
#include "Src/Common/Profiling/StdClockProfiler.h"
#include "testing/engine/LogCapture.h"

namespace BV {
namespace {

// Reports are written to the log, so the fixture captures log lines and the tests check their
// number and text.
class StdClockProfilerTest : public ::testing::Test {
protected:
    // INFO is added to the levels already enabled so that the report lines reach the capture.
    void SetUp() override { log.emplace(static_cast<int>(brevantLogLevel | LogType::INFO)); }
    void TearDown() override { log.reset(); }
    // Runs frames of frame { work } on a fresh thread (fresh per-thread state).
    void runFrames(int frames, const std::vector<std::string>& inner = {"work"}) {
        // Frames are counted per thread, so a call starts again from zero. Joining before
        // returning means the log is complete when a test reads it.
        std::thread thread([&] {
            for (int i = 0; i < frames; ++i) {
                profiler.beginProfileWithName("frame");
                for (const auto& name : inner) {
                    profiler.beginProfileWithName(name);
                    profiler.endProfile();
                }
                // Begin and end calls nest like a stack; this one closes the outermost scope and
                // so completes a frame.
                profiler.endProfile();
            }
        });
        thread.join();
    }
    std::vector<std::string> captured() { return log->lines(); }

    StdClockProfiler profiler;
    std::optional<Testing::LogCapture> log;
};

TEST_F(StdClockProfilerTest, ReportsATreeEvery540Frames) {
    runFrames(539);
    EXPECT_TRUE(captured().empty());
    // The 539 frames above do not carry over to this new thread: if they did, 1618 frames in total
    // would give two reports instead of one.
    runFrames(540 + 539);  // one report, then a fresh count that is not reached
    auto report = captured();
    // The five lines are the start banner, the Global root, frame, its child work, and the end
    // banner.
    ASSERT_EQ(report.size(), 5u);
    EXPECT_EQ(report[0].rfind("BVPROF ===== THREAD ", 0), 0u);
    EXPECT_NE(report[0].find("PROFILE START =====\n"), std::string::npos);
    EXPECT_EQ(report[1].rfind("BVPROF  Global ", 0), 0u);
    EXPECT_EQ(report[2].rfind("BVPROF - frame ", 0), 0u);
    EXPECT_EQ(report[3].rfind("BVPROF -- work ", 0), 0u);
    EXPECT_NE(report[4].find("PROFILE END ======\n"), std::string::npos);
    for (int i = 1; i <= 3; ++i) {
        ASSERT_GT(report[i].size(), 111u);
        // Names are padded so that column 110 is blank and the figures begin at column 111,
        // whatever the depth.
        EXPECT_EQ(report[i][110], ' ');
        EXPECT_TRUE(std::isdigit(static_cast<unsigned char>(report[i][111]))) << report[i];
        EXPECT_EQ(report[i].back(), '\n');
    }
    EXPECT_NE(report[1].find("540 it;"), std::string::npos) << "the root counts frames";
    EXPECT_NE(report[2].find("540 it;"), std::string::npos);
    // Fixed-point numbers with a dot whatever the locale.
    EXPECT_NE(report[2].find("100.00 prev;\t "), std::string::npos);
}

TEST_F(StdClockProfilerTest, LongNamesKeepTheirEndAndStatsStartAtColumn110) {
    std::string longName(150, 'a');
    // The name is 200 characters long, and the differing tail shows which end is kept: its last
    // 100 characters are 50 of a and 50 of z.
    longName += std::string(50, 'z');
    runFrames(540, {longName, "x"});
    auto report = captured();
    // One line more than a frame with a single child, since both inner names are reported.
    ASSERT_EQ(report.size(), 6u);
    // Siblings come in the children map's order: find each by its name.
    const std::string depth2 = "BVPROF -- ";
    const auto longLine = std::find_if(report.begin(), report.end(), [&](const std::string& line) {
        return line.rfind(depth2 + longName.substr(100), 0) == 0;
    });
    ASSERT_NE(longLine, report.end()) << "a depth-2 line keeps the name's last 100 characters";
    // The prefix takes 10 characters and the shortened name 100, so the name ends just before
    // column 110.
    EXPECT_EQ((*longLine)[110], ' ');
    const auto shortLine = std::find_if(report.begin(), report.end(),
                                        [&](const std::string& line) { return line.rfind(depth2 + "x ", 0) == 0; });
    ASSERT_NE(shortLine, report.end());
    // "BVPROF -- x" fills columns 0 to 10, so the search starts at 11 and crosses the padding to
    // the first figure.
    EXPECT_EQ(shortLine->find_first_not_of(' ', 11), 111u);
}

TEST_F(StdClockProfilerTest, SameNameUnderTwoParentsIsTwoEvents) {
    std::thread thread([&] {
        for (int i = 0; i < 540; ++i) {
            // The outer name alternates, so a and b get 270 of the 540 frames apiece, and so does
            // the shared child under either of them.
            profiler.beginProfileWithName(i % 2 ? "a" : "b");
            profiler.beginProfileWithName("shared");
            profiler.endProfile();
            profiler.endProfile();
        }
    });
    thread.join();
    auto report = captured();
    // Two banners, the Global root, and two lines for each of the two parents.
    ASSERT_EQ(report.size(), 7u);
    // Each parent's line is followed by its own "shared" child, whichever parent comes first.
    for (const char* parent : {"BVPROF - a ", "BVPROF - b "}) {
        const auto line = std::find_if(report.begin(), report.end(),
                                       [&](const std::string& text) { return text.rfind(parent, 0) == 0; });
        ASSERT_NE(line, report.end()) << parent;
        // The following line is read next, so the parent must not be the last line of the report.
        ASSERT_NE(line + 1, report.end());
        EXPECT_EQ(line[1].rfind("BVPROF -- shared ", 0), 0u) << parent;
        EXPECT_NE(line[1].find("270 it;"), std::string::npos) << parent;
    }
}

TEST_F(StdClockProfilerTest, UnmatchedEndIsIgnored) {
    std::thread thread([&] {
        // Nothing is open on this thread yet, so this end has no scope to close.
        profiler.endProfile();
        for (int i = 0; i < 540; ++i) {
            profiler.beginProfileWithName("frame");
            profiler.endProfile();
        }
    });
    thread.join();
    // Banner, Global, frame and banner: the stray end adds no line and does not keep the report
    // from appearing.
    EXPECT_EQ(captured().size(), 4u);
}

TEST(SharedProfiler, DefaultClockProfilerUntilOneIsSet) {
    auto byDefault = Profiling::getSharedProfiler();
    ASSERT_NE(byDefault, nullptr);
    EXPECT_NE(dynamic_cast<StdClockProfiler*>(byDefault.get()), nullptr);
    auto own = std::make_shared<StdClockProfiler>();
    Profiling::setSharedProfiler(own);
    EXPECT_EQ(Profiling::getSharedProfiler(), own);
    Profiling::setSharedProfiler(nullptr);
    // Clearing the slot brings back the same default object as before, not merely another clock
    // profiler.
    EXPECT_EQ(Profiling::getSharedProfiler(), byDefault);

    EXPECT_FALSE(Profiling::isEnabled());
    Profiling::setEnabled(true);
    EXPECT_TRUE(Profiling::isEnabled());
    // The switch is process-wide, so it is turned off again for tests that run later.
    Profiling::setEnabled(false);
}

// The switch and the shared profiler are set by one thread while profiled
// code on others reads them (a race ThreadSanitizer reports otherwise).
TEST(SharedProfiler, SwitchAndProfilerChangeWhileOtherThreadsReadThem) {
    std::vector<std::thread> readers;
    // Few rounds: the profiler slot is a spin lock, which crawls under
    // ThreadSanitizer when contended.
    for (int t = 0; t < 2; ++t)
        readers.emplace_back([] {
            for (int i = 0; i < 300; ++i) {
                (void)Profiling::isEnabled();
                // The getter must return a profiler even in rounds where the writer has just
                // cleared the slot.
                EXPECT_NE(Profiling::getSharedProfiler(), nullptr);
            }
        });
    for (int i = 0; i < 300; ++i) {
        Profiling::setEnabled(i % 2 == 0);
        // A new profiler is installed in every third round and the slot is cleared in the other
        // two, so readers meet both transitions. A reader's shared pointer keeps a replaced
        // profiler alive while it is used.
        Profiling::setSharedProfiler(i % 3 == 0 ? std::make_shared<StdClockProfiler>() : nullptr);
    }
    // The readers must be joined before the vector goes away, because destroying a joinable
    // std::thread terminates the process.
    for (auto& reader : readers)
        reader.join();
    // Both settings outlive the test, and the default-profiler test expects to find the switch off
    // and the slot empty.
    Profiling::setEnabled(false);
    Profiling::setSharedProfiler(nullptr);
    EXPECT_FALSE(Profiling::isEnabled());
}

}  // namespace
}  // namespace BV
