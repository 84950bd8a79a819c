/*
 * Drives a detection schedule in two ways: building its entries from experiment values, and
 * walking a position through them. An entry pairs a number of steps with a wait in milliseconds,
 * and the position is an entry index plus the step within that entry. The walking test sets a
 * position, advances, goes back and compares both numbers.
 */
#include "Src/Tracking/FaceTracking/FaceTrackerImpl/DetectionSchedule.h"
#include "Src/Tracking/FaceTracking/FaceDetector/tests/FakeFaceDetectors.h"

#include <gtest/gtest.h>

namespace BV::Tracking::Face {
namespace {

using Entry = DetectionSchedule::Entry;

TEST(DetectionSchedule, ComesFromTheThrottleExperimentWithItsDefaults) {
    struct Case {
        std::map<std::string, std::string> values;
        std::vector<Entry> expected;
    };
    const std::vector<Entry> defaults{{5, 0}, {30, 30}, {15, 70}, {10, 140}, {4, 350}, {4, 700}};
    // The multiplier of 2 doubles both halves of an entry, so {5, 0} and {30, 30} become {10, 0}
    // and {60, 60}. A tick count of 0 is raised to 1, and 99999 ms is cut to 30000.
    const Case cases[] = {
        {{}, defaults},
        {{{"throttle_states_count", "0"}}, {}},
        {{{"throttle_states_count", "2"}, {"throttle_time_he_ios_multiplier", "2"}}, {{10, 0}, {60, 60}}},
        // Unreadable values take the per-value default, out-of-range ones are clamped.
        {{{"throttle_states_count", "2"}, {"throttle_times_millis", "x 40000"}, {"throttle_ticks", "0 7"}},
         {{1, 100}, {7, 100}}},
        {{{"throttle_states_count", "3"}, {"throttle_times_millis", "1 2 99999"}, {"throttle_ticks", "1 2 3"}},
         {{1, 1}, {2, 2}, {3, 30000}}},
    };
    for (const auto& c : cases) {
        Testing::TextExperiments experiments;
        for (const auto& [name, value] : c.values)
            experiments.values[{DetectionThrottleExperiment::NAME, name}] = value;
        EXPECT_EQ(DetectionSchedule::fromExperiments(&experiments).entries(), c.expected)
            << testing::PrintToString(c.values);
    }
    EXPECT_EQ(DetectionSchedule::fromExperiments(nullptr).entries(), defaults);
}

TEST(DetectionSchedule, StepsForwardAndBackThroughTheEntries) {
    struct Case {
        std::int32_t index, step;
        int advances;
        std::int32_t back;
        std::int32_t expectedIndex, expectedStep;
    };
    const Case cases[] = {
        {0, 0, 4, 0, 0, 4},  {0, 0, 5, 0, 1, 0}, {0, 4, 1, 0, 1, 0},  // the first five wait for nothing
        {5, 2, 1, 0, 5, 3},  {5, 3, 3, 0, 5, 3},                      // the last entry holds its step
        {2, 1, 0, 5, 1, 26},                                          // back across an entry boundary
        {0, 3, 0, 5, 0, 0},  {1, 0, 0, 5, 0, 0},                      // stops at the first entry's start
    };
    const std::vector<Entry> defaults{{5, 0}, {30, 30}, {15, 70}, {10, 140}, {4, 350}, {4, 700}};
    for (const auto& c : cases) {
        DetectionSchedule schedule(defaults);
        schedule.setPosition(c.index, c.step);
        for (int i = 0; i < c.advances; ++i)
            schedule.advance();
        // Going back runs after the advances. From 2/1, five steps back pass 2/0, 1/29, 1/28 and
        // 1/27 to end at 1/26, because the entry before holds 30 steps.
        schedule.goBack(c.back);
        EXPECT_EQ(schedule.scheduleIndex(), c.expectedIndex) << c.index << "/" << c.step;
        EXPECT_EQ(schedule.scheduleStep(), c.expectedStep) << c.index << "/" << c.step;
    }
    // With no entries there is nothing to move through, so both moves must leave the interval at
    // zero.
    DetectionSchedule empty;
    empty.advance();
    empty.goBack(5);
    EXPECT_EQ(empty.currentIntervalNs(), 0);
}

}  // namespace
}  // namespace BV::Tracking::Face
