/*
 * Checks how DateTime prints, folds and validates its fields, how TimeZone writes its offset, and
 * how TimeMachine and Timestamp keep their values. Months are held from 0 but printed from 1. Zone
 * offsets are seconds west of UTC, so a zone printed as "+01:00" is made with -3600. The time zone
 * variable belongs to the whole process, so the test that changes it puts it back.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <future>
#include <string>

#include "Src/Common/BrevantCoreContext.h"
#include "Src/Common/DateTime.h"
#include "Src/Common/ExceptionBase.h"
#include "Src/Common/TimeMachine.h"
#include "Src/Common/Timestamp.h"
#include "Src/Common/tests/ValueContext.h"
#include "testing/base/CommaLocale.h"
#include "testing/engine/LogCapture.h"

namespace {

using BV::DateTime;
using BV::TimeZone;

DateTime makeDate(int year, int month, int day, int h, int m, int s, int ms, TimeZone zone) {
    DateTime date;
    // The order matters: setMonth may carry into the year, and setDay checks the day against the
    // year and month set so far.
    date.setYear(year);
    date.setMonth(month);
    date.setDay(day);
    date.setHour(h);
    date.setMinute(m);
    date.setSecond(s);
    date.setMillisecond(ms);
    date.setTimeZone(zone);
    return date;
}

TEST(DateTime, PrintsJavaScriptForm) {
    EXPECT_EQ(makeDate(2020, 2, 5, 7, 8, 9, 10, TimeZone(-3600, 0, false)).getJSFormattedDate(),
              "2020-03-05T07:08:09.010+01:00");
    // A negative year keeps its sign in front of four digits.
    EXPECT_EQ(makeDate(-44, 2, 15, 12, 0, 0, 0, TimeZone(0, 0, false)).getJSFormattedDate(),
              "-0044-03-15T12:00:00.000+00:00");
    EXPECT_EQ(DateTime::getDateTime(0).getJSFormattedDate(), "1970-01-01T00:00:00.000+00:00");
    // One day and 61 seconds after the epoch is 00:01:01 on 2 January.
    EXPECT_EQ(DateTime::getDateTimeFromSecondsSinceEpoch(86400 + 61).getJSFormattedDate(),
              "1970-01-02T00:01:01.000+00:00");
}

TEST(TimeZone, OffsetTextTable) {
    struct Case {
        // Seconds west of UTC, so -19800 lies five and a half hours east and prints as "+05:30".
        long long offset;
        // Nonzero when the zone has daylight-saving rules. The extra hour needs inEffect as well:
        // 18000 prints as "-05:00" and becomes "-04:00" only with both.
        int daylight;
        bool inEffect;
        const char* expected;
    } cases[] = {
        {-19800, 0, false, "+05:30"},
        {12600, 0, false, "-03:30"},
        {18000, 1, true, "-04:00"},
        {12600, 1, true, "-02:30"},
        {0, 0, false, "+00:00"},
        {-3600, 1, true, "+02:00"},
        // A zone with daylight-saving rules outside its daylight time keeps its standard offset.
        {18000, 1, false, "-05:00"},
        // Less than an hour from UTC keeps its sign.
        {1800, 0, false, "-00:30"},
        // The flag alone (a zone without rules) adds nothing.
        {18000, 0, true, "-05:00"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TimeZone(c.offset, c.daylight, c.inEffect).getStringFormat(), c.expected) << c.offset;
}

// The daylight hour follows the date: winter and summer in a zone with rules.
TEST(TimeZone, DaylightHourOnlyWhenInEffectAtTheDate) {
    const char* previous = std::getenv("TZ");
    // setenv may invalidate the text getenv returned, so it is copied first. Afterwards the old
    // pointer only tells whether the variable was set at all.
    std::string saved = previous ? previous : "";
    setenv("TZ", "EST5EDT,M3.2.0,M11.1.0", 1);
    // Makes the C library read the changed variable; without it the old zone could stay in force.
    tzset();
    auto printedAt = [](std::time_t time) {
        std::tm local{};
        localtime_r(&time, &local);
        return DateTime::getDateTimeForTZ(&local, TimeZone()).getJSFormattedDate();
    };
    EXPECT_EQ(printedAt(1579089600), "2020-01-15T07:00:00.000-05:00");  // 12:00 UTC in January
    EXPECT_EQ(printedAt(1594814400), "2020-07-15T08:00:00.000-04:00");  // 12:00 UTC in July
    // A time that leaves the flag unknown gets the state of its own date, not
    // that of the moment the zone was made.
    auto printedUnknown = [](int month, const TimeZone& zone) {
        std::tm date{};
        // tm_year counts from 1900, so 120 is 2020.
        date.tm_year = 120;
        date.tm_mon = month;
        date.tm_mday = 15;
        date.tm_hour = 12;
        // A negative flag means that it is not known whether daylight time applies.
        date.tm_isdst = -1;
        return DateTime::getDateTimeForTZ(&date, zone).getJSFormattedDate();
    };
    // Both zones carry the flag opposite to their date, July without daylight time and January
    // with it, so the right offset can come only from the date.
    EXPECT_EQ(printedUnknown(6, TimeZone(18000, 1, false)), "2020-07-15T12:00:00.000-04:00");
    EXPECT_EQ(printedUnknown(0, TimeZone(18000, 1, true)), "2020-01-15T12:00:00.000-05:00");
    // An unset variable and an empty one differ, so one that was not set before is removed again.
    if (previous)
        setenv("TZ", saved.c_str(), 1);
    else
        unsetenv("TZ");
    tzset();
}

TEST(DateTime, MonthsFoldIntoYears) {
    struct Case {
        int month;
        int year;
        int month0;
    } cases[] = {{-13, 1998, 11}, {12, 2001, 0}, {-1, 1999, 11}, {-12, 1999, 0}, {25, 2002, 1}, {5, 2000, 5}};
    // Negative months need division that rounds down: month -13 of 2000 is month 11 of 1998, since
    // 2000 * 12 - 13 = 1998 * 12 + 11. Plain integer division would round towards zero.
    for (const auto& c : cases) {
        DateTime date;
        date.setYear(2000);
        date.setMonth(c.month);
        EXPECT_EQ(date.year(), c.year) << c.month;
        EXPECT_EQ(date.month(), c.month0) << c.month;
    }
}

TEST(DateTime, DaysAreCheckedAgainstTheMonth) {
    BV::Testing::LogCapture log(BV::Testing::LogCapture::KEEP_MASK);
    DateTime date;
    date.setYear(1900);
    date.setMonth(1);
    date.setDay(29);  // 1900 is no leap year: kept with a warning
    EXPECT_EQ(date.day(), 29);
    ASSERT_EQ(log.lines().size(), 1u);
    // The message counts months from 1, so the stored month 1 appears as 2.
    EXPECT_EQ(log.lines()[0], "Wrong day number: 29, for 2 month of 1900 year\n");

    date.setYear(2000);
    date.setDay(29);
    // 2000 is divisible by 400 and so is a leap year; the count stays at the one earlier warning.
    EXPECT_EQ(log.lines().size(), 1u);  // accepted silently

    try {
        date.setDay(-1);
        ADD_FAILURE();
    } catch (const BV::Exception& e) {
        EXPECT_STREQ(e.what(), "Cannot set negative day: -1");
    }
    // The refused value must not have replaced the old day.
    EXPECT_EQ(date.day(), 29);

    EXPECT_FALSE(DateTime::validateDayValue(31, 3, 2020));  // 31 April
    EXPECT_TRUE(DateTime::validateDayValue(40, 12, 2020));  // month beyond the table
    EXPECT_FALSE(DateTime::validateDayValue(1, -1, 2020));  // negative: no warning
    // Of the three calls above only the one for 31 April logs a line, which joins the earlier
    // warning.
    EXPECT_EQ(log.lines().size(), 2u);
}

TEST(DateTime, TimeOfDaySettersRefuseOutOfRange) {
    DateTime date;
    // Hour 24 is still accepted; 25 is the first one refused.
    date.setHour(24);
    EXPECT_EQ(date.hour(), 24);
    for (int bad : {25, -1})
        EXPECT_THROW(date.setHour(bad), BV::Exception);
    EXPECT_THROW(date.setMinute(60), BV::Exception);
    EXPECT_THROW(date.setSecond(60), BV::Exception);
    EXPECT_THROW(date.setMillisecond(1000), BV::Exception);
    EXPECT_EQ(date.hour(), 24);

    BV::Testing::LogCapture log(BV::Testing::LogCapture::KEEP_MASK);
    // An unusual year is kept with a warning, whereas the time fields throw.
    date.setYear(300000);
    EXPECT_EQ(date.year(), 300000);
    EXPECT_EQ(log.lines(), std::vector<std::string>{"Wrong year number: 300000\n"});
}

TEST(DateTime, LeapSecondAndUnrepresentableTimesThrow) {
    // 31 December 2016, 23:59:60. A tm may hold second 60, but setSecond refuses it, so the
    // conversion throws.
    std::tm leap{};
    leap.tm_year = 116;
    leap.tm_mday = 31;
    leap.tm_mon = 11;
    leap.tm_hour = 23;
    leap.tm_min = 59;
    leap.tm_sec = 60;
    EXPECT_THROW(DateTime::getDateTimeForTZ(&leap, TimeZone(0, 0, false)), BV::Exception);
    EXPECT_THROW(DateTime::getDateTimeFromSecondsSinceEpoch(UINT64_MAX), BV::Exception);
    EXPECT_THROW(DateTime::getDateTimeForTZ(nullptr, TimeZone(0, 0, false)), BV::Exception);
}

TEST(DateTime, NowIsInTheSystemZoneAndIgnoresLocale) {
    QuorTesting::CommaLocale comma;
    ASSERT_TRUE(comma.active());
    DateTime now = DateTime::now();
    EXPECT_GE(now.year(), 2020);
    std::string text = now.getJSFormattedDate();
    // The length is fixed: 10 for the date, 1 for the "T", 12 for the time with milliseconds and 6
    // for the offset make 29. Index 19 is the separator before the milliseconds, where formatting
    // by locale would put a comma.
    EXPECT_EQ(text.size(), 29u) << text;
    EXPECT_EQ(text[19], '.');
}

TEST(TimeMachine, AbsoluteTimeStartsAtZeroAndNeverGoesBack) {
    // Zero is the first call of the process, which an earlier test in this
    // process may have made: a fresh run of this test alone checks it.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The child process reports through its exit code: 0 if its reading is below one millisecond.
    EXPECT_EXIT(std::_Exit(BV::TimeMachine::_getAbsoluteTime() < 1e-3 ? 0 : 1), ::testing::ExitedWithCode(0), "");
    double previous = BV::TimeMachine::_getAbsoluteTime();
    for (int i = 0; i < 1000; ++i) {
        double now = BV::TimeMachine::_getAbsoluteTime();
        // Two readings may fall into the same clock tick, so equal values are allowed.
        EXPECT_GE(now, previous);
        previous = now;
    }
    BV::TimeMachine clock;
    // Moves the fields away from their reset values, so that reset has something to change.
    clock.lastFrameTime = 3.0;
    clock.awaitingFirstFrame = false;
    clock.reset();
    EXPECT_EQ(clock.lastFrameTime, 0.0);
    EXPECT_TRUE(clock.awaitingFirstFrame);
    EXPECT_TRUE(clock.jumpedBackwardThisFrame);
}

TEST(TimeMachine, InstanceIsKeptByTheEngineContext) {
    BV::TimeMachine* clock = BV::TimeMachine::Instance();
    ASSERT_NE(clock, nullptr);
    EXPECT_EQ(clock, BV::TimeMachine::Instance());
    EXPECT_EQ(BV::BrevantCoreContext::getContext(false)->timeMachineSlot().get(), clock);
    // Another thread without an OpenGL context has an engine context of its own.
    auto* other = std::async(std::launch::async, [] { return BV::TimeMachine::Instance(); }).get();
    // Only the addresses are compared; the other clock belongs to a thread that may have ended, so
    // it must not be used.
    EXPECT_NE(other, clock);
}

TEST(Timestamp, ReadsWritesAndKeepsValueWithoutRecord) {
    BV::Timestamp stamp{2.5, true};
    BV::Testing::ValueContext context;
    stamp.writeTo(context);
    BV::Timestamp copy;
    copy.readFrom(context);
    EXPECT_EQ(copy.seconds, 2.5);
    EXPECT_TRUE(copy.valid);

    BV::Testing::ValueContext empty;
    copy.readFrom(empty);
    // Without a record the old value stays.
    EXPECT_EQ(copy.seconds, 2.5);

    BV::Testing::ValueContext partial;
    partial.begin("Timestamp");
    partial.end();
    copy.readFrom(partial);
    // A record that exists but lacks the entries replaces the old values by the defaults, 0 and
    // false.
    EXPECT_EQ(copy.seconds, 0.0);
    EXPECT_FALSE(copy.valid);
}

}  // namespace
