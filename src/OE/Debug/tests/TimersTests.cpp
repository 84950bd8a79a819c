/*
 * Checks how durations are written, what timers and stopwatches log and at which level, and the
 * stopwatches' statistics, reset and printing at exit. Stopwatches are looked up by name across
 * the process, so each test uses names of its own.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "src/OE/Debug/Timers.h"
#include "src/OE/Debug/testing/VisionLogCapture.h"

namespace {

TEST(VisionTimers, DurationTextPicksItsUnit) {
    // Values below one unit move to the next smaller one: 0.999 s becomes 999ms. Zero ends up in
    // the smallest, as 0us.
    const std::pair<float, const char*> cases[] = {{0.0000421f, "42.1us"}, {0.25f, "250ms"},  {3.0f, "3s"},
                                                   {2.5f, "2.5s"},         {0.999f, "999ms"}, {0.0f, "0us"}};
    for (const auto& [seconds, text] : cases)
        EXPECT_EQ(OE::durationText(seconds), text) << seconds;
}

TEST(VisionTimers, TimerAndStopwatchLogAtInfoOnly) {
    OE::Testing::VisionLogCapture capture;
    // A start 2.5 s in the past gives a known duration without sleeping. A little more time passes
    // before printing, so only the beginning of that text is compared.
    const std::int64_t start = OE::steadyNowNanoseconds() - 2'500'000'000;
    OE::Timer("Track", start).PrintElapsedTime();
    OE::Stopwatch& watch = OE::get_stopwatch("Detect");
    watch.AddMeasurement(0.25);
    watch.AddMeasurement(0.75);
    watch.PrintElapsedTime();
    // Mask 3 leaves out level 4, so the next two calls must add nothing to the two captured lines.
    OE::Logger::setLogLevel(3);
    OE::Timer("Hidden", start).PrintElapsedTime();
    OE::print_stopwatch_times();
    OE::Logger::setLogLevel(7);

    const auto lines = capture.lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].level, 4u);
    EXPECT_EQ(lines[0].function, "PrintElapsedTime");
    EXPECT_EQ(lines[0].text.rfind("VaroRA: Track section took 2.5", 0), 0u) << lines[0].text;
    // The deviation divides by n - 1: around the mean of 0.5 the squares add up to 0.125, over 1,
    // and the root is 0.353553 s. Dividing by n would give 250ms.
    EXPECT_EQ(
        lines[1].text,
        "VaroRA: Detect stopwatch. Calls: 2. Total time: 1s. Mean time: 500ms. Standard deviation: 353.553ms.\n\n");
}

TEST(VisionTimers, StatisticsWithoutEnoughMeasurementsAreNotNumbers) {
    OE::Stopwatch& empty = OE::get_stopwatch("Empty");
    EXPECT_TRUE(std::isnan(empty.GetStandardDeviationSeconds()));
    OE::Stopwatch& once = OE::get_stopwatch("Once");
    once.AddMeasurement(1.0);
    // With one measurement n - 1 is 0, so there is no finite result.
    EXPECT_FALSE(std::isfinite(once.GetStandardDeviationSeconds()));
    OE::reset_stopwatches();
    // The reset clears the figures in place: a reference taken earlier stays valid and keeps its
    // name.
    EXPECT_EQ(once.calls, 0u);
    EXPECT_EQ(once.total, 0.0);
    EXPECT_STREQ(once.name, "Once");
}

TEST(VisionTimersDeathTest, StopwatchesPrintAtExit) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            OE::Logger::setLogCallback([](std::uint32_t, const char*, const char*, std::uint32_t,
                                          const std::string& text) { std::fputs(text.c_str(), stderr); });
            OE::get_stopwatch("AtExit").AddMeasurement(3.0);
            std::exit(0);
        },
        testing::ExitedWithCode(0), "AtExit stopwatch. Calls: 1. Total time: 3s");
}

}  // namespace
