/*
 * Checks the text, filtering and destinations of the stereo log, then its two time helpers.
 * Standard output is swapped for a string buffer while a line is logged, and the text is matched
 * against a pattern because the time stamp varies. The reporting level, the callback and the log
 * stream are shared by the whole process, so the fixture resets the level and the callback around
 * each test. The time helpers are given their input directly and need no waiting.
 */
#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>

#include <ctime>
#include <filesystem>
#include <iostream>
#include <memory>
#include <mutex>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "src/PellinCV/Depth/NowTime.h"
#include "src/PellinCV/Depth/StereoLog.h"
#include "testing/base/TempFolder.h"
#include "testing/base/WorkingFolder.h"

namespace ORV_STEREO {
namespace {

// What the log writes to standard output while alive.
class CoutCapture {
public:
    // The buffer has to exist before std::cout is pointed at it, so captured_ must stay declared
    // ahead of previous_.
    CoutCapture() : previous_(std::cout.rdbuf(captured_.rdbuf())) {}
    // Restores the old buffer before captured_ goes away; otherwise std::cout would write into a
    // destroyed one.
    ~CoutCapture() { std::cout.rdbuf(previous_); }
    std::string text() const { return captured_.str(); }

private:
    std::ostringstream captured_;
    std::streambuf* previous_;
};

std::mutex g_callbackMutex;
std::vector<std::string> g_callbackLines;

void recordLine(const char* line) {
    std::lock_guard<std::mutex> guard(g_callbackMutex);
    g_callbackLines.emplace_back(line);
}

class StereoLogTest : public ::testing::Test {
protected:
    // Opens the level wide, since a test may have narrowed it for the whole process.
    void SetUp() override {
        StereoLog::ReportingLevel() = logDEBUG4;
        g_callbackLines.clear();
    }
    void TearDown() override {
        StereoLog::ReportingLevel() = logDEBUG4;
        Output2FILE::m_CustomCB = nullptr;
    }
};

// Time of day, then a millisecond count of nine or more digits.
const char* const STAMP = R"(\d\d:\d\d:\d\d \d{9,}ms)";

TEST_F(StereoLogTest, LineIsNewlineDashStampLevelTabsMessage) {
    CoutCapture out;
    STEREO_LOG(logDEBUG1) << "frames=" << 42 << " fps=" << 29.97f << " done";
    // regex_match must cover the whole text, so this also proves that no newline follows the
    // message.
    EXPECT_TRUE(
        std::regex_match(out.text(), std::regex(std::string("\n- ") + STAMP + " DEBUG1: \tframes=42 fps=29.97 done")))
        << out.text();
}

// The numbered debug levels are indented by as many tabs as their number; the other levels get
// none.
TEST_F(StereoLogTest, LevelNamesAndTabs) {
    struct Case {
        TLogLevel level;
        const char* prefix;  // after the stamp
    };
    const Case cases[] = {
        {logERROR, " ERROR: "},     {logINFO, " INFO: "},         {logDEBUG, " DEBUG: "},
        {logDEBUG1, " DEBUG1: \t"}, {logDEBUG2, " DEBUG2: \t\t"}, {logDEBUG3, " DEBUG3: \t\t\t"},
    };
    for (const Case& c : cases) {
        CoutCapture out;
        STEREO_LOG(c.level) << "m";
        EXPECT_TRUE(std::regex_match(out.text(), std::regex(std::string("\n- ") + STAMP + c.prefix + "m")))
            << c.prefix << " in " << out.text();
    }
}

TEST_F(StereoLogTest, ReportingLevelFourDropsDebug2AndDebug3WithoutEvaluating) {
    int evaluated = 0;
    // Counts its own calls, which shows whether a dropped line still evaluates what is streamed
    // into it.
    auto counted = [&] { return ++evaluated; };
    {
        CoutCapture out;
        STEREO_LOG(logDEBUG3) << counted();
        EXPECT_EQ(evaluated, 1);
        EXPECT_NE(out.text().find("DEBUG3"), std::string::npos);
    }
    StereoLog::ReportingLevel() = logDEBUG1;
    CoutCapture out;
    STEREO_LOG(logDEBUG2) << counted();
    STEREO_LOG(logDEBUG3) << counted();
    EXPECT_EQ(evaluated, 1);
    EXPECT_EQ(out.text(), "");
    // Four levels pass the filter, taking the count from 1 to 5. The pattern allows for the single
    // tab that DEBUG1 adds.
    for (TLogLevel level : {logERROR, logINFO, logDEBUG, logDEBUG1})
        STEREO_LOG(level) << counted();
    EXPECT_EQ(evaluated, 5);
    EXPECT_TRUE(std::regex_match(out.text(), std::regex(std::string("(\n- ") + STAMP + " [A-Z1]+: \t?\\d){4}")))
        << out.text();
}

TEST_F(StereoLogTest, ConsecutiveLinesAreSeparatedByTheirLeadingNewline) {
    CoutCapture out;
    STEREO_LOG(logINFO) << "first";
    STEREO_LOG(logINFO) << "second";
    const std::string text = out.text();
    EXPECT_TRUE(
        std::regex_match(text, std::regex(std::string("\n- ") + STAMP + " INFO: first\n- " + STAMP + " INFO: second")))
        << text;
}

TEST_F(StereoLogTest, CallbackGetsEveryLaterLineWhole) {
    CoutCapture out;
    STEREO_LOG(logINFO) << "before";
    Output2FILE::m_CustomCB = recordLine;
    // The message has a line break of its own and must still reach the callback in one call.
    STEREO_LOG(logERROR) << "after\nwith a break";
    Output2FILE::m_CustomCB = nullptr;
    STEREO_LOG(logINFO) << "removed";

    ASSERT_EQ(g_callbackLines.size(), 1u);
    EXPECT_TRUE(
        std::regex_match(g_callbackLines[0], std::regex(std::string("\n- ") + STAMP + " ERROR: after\nwith a break")))
        << g_callbackLines[0];
    // The callback is an extra destination: standard output gets the same text.
    EXPECT_NE(out.text().find(g_callbackLines[0]), std::string::npos);
}

TEST_F(StereoLogTest, LogFileIsMadeInTheCurrentFolderNeverWrittenAndClosedOnce) {
    QuorTesting::TempFolder folder;
    // Held by pointer so that the working folder can be restored before the temporary one is
    // removed.
    auto working = std::make_unique<QuorTesting::WorkingFolder>(folder.path());

    FILE* file = Output2FILE::OpenLogFile("stereo_log_release.txt");
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(Output2FILE::Stream().load(), file);
    {
        CoutCapture out;
        STEREO_LOG(logERROR) << "to standard output only";
    }
    // Takes the pointer by reference and sets it to null, which makes the second close harmless.
    Output2FILE::CloseLogFile(file);
    EXPECT_EQ(file, nullptr);
    Output2FILE::CloseLogFile(file);  // a second close closes nothing

    working.reset();
    EXPECT_TRUE(std::filesystem::exists(folder.file("stereo_log_release.txt")));
    // The file stays empty although an error was logged while it was open.
    EXPECT_EQ(std::filesystem::file_size(folder.file("stereo_log_release.txt")), 0u);

    // Closing without a file of its own, or the initial stream, leaves standard error open.
    FILE* none = nullptr;
    Output2FILE::CloseLogFile(none);
    // The variable is set to null, but the stream itself must stay open; fcntl would return -1 for
    // a closed descriptor.
    FILE* initial = stderr;
    Output2FILE::CloseLogFile(initial);
    EXPECT_EQ(initial, nullptr);
    EXPECT_NE(fcntl(fileno(stderr), F_GETFD), -1);
    EXPECT_GE(std::fputs("", stderr), 0);
}

TEST(StereoLogDurationTest, PrintsTruncatedHundredthsOfMilliseconds) {
    struct Case {
        long long nanoseconds;
        float milliseconds;
        const char* printed;
    };
    // Digits past the hundredths are cut, not rounded: 19,999,999 ns gives 19.99, not 20. The last
    // row prints as 12345.7 because streams show six significant digits by default.
    const Case cases[] = {
        {999, 0.0f, "0"},
        {1'234'567, 1.23f, "1.23"},
        {19'999'999, 19.99f, "19.99"},
        {12'345'678'901, 12345.67f, "12345.7"},
    };
    for (const Case& c : cases) {
        const float ms = stereoLogMilliseconds(c.nanoseconds);
        EXPECT_EQ(ms, c.milliseconds) << c.nanoseconds;
        std::ostringstream text;
        text << ms;
        EXPECT_EQ(text.str(), c.printed);
    }
}

TEST(NowTimeTest, CountsMillisecondsFromTheFirstStampWithAtLeastNineDigits) {
    // Starts far from zero, to show that the count runs from the first stamp and not from the
    // clock's own origin.
    std::chrono::steady_clock::time_point now{std::chrono::hours(1000)};
    const std::time_t wall = 1700000000;
    NowTimeSource source([&] { return now; }, [&] { return wall; });

    // The expected time of day goes through the same local time conversion, so the test holds in
    // any time zone.
    std::tm local{};
    localtime_r(&wall, &local);
    char timeOfDay[16];
    std::strftime(timeOfDay, sizeof(timeOfDay), "%H:%M:%S", &local);

    EXPECT_EQ(source(), std::string(timeOfDay) + " 000000000ms");
    // 12,345,999 microseconds are cut to 12345 ms. The next step brings the total to 1,000,000,000
    // ms, where the padded width of nine grows to ten digits.
    now += std::chrono::microseconds(12'345'999);
    EXPECT_EQ(source(), std::string(timeOfDay) + " 000012345ms");
    now += std::chrono::milliseconds(1'000'000'000 - 12'345);
    EXPECT_EQ(source(), std::string(timeOfDay) + " 1000000000ms");
    // Past 2^31 ms (about 24.9 days) the count stays positive.
    now += std::chrono::milliseconds(2'000'000'000);
    EXPECT_EQ(source(), std::string(timeOfDay) + " 3000000000ms");
}

}  // namespace
}  // namespace ORV_STEREO
