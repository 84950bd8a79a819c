/*
 * Turns C library times into calendar dates and prints them with a zone offset. now and
 * getDateTime break a time_t down into fields; getDateTimeForTZ passes those through the checking
 * setters and settles whether the daylight hour applies. Seconds since the epoch take the route
 * through getDateTime and so come out in UTC. The year must be set before the month and both
 * before the day, because setMonth may move the year and setDay checks against the two.
 */
#include "Src/Common/DateTime.h"

#include <chrono>
#include <cstdlib>
#include <limits>
#include <string>

#include "Src/Common/ExceptionBase.h"
#include "Src/Common/Log.h"
#include "Src/Common/StringFormat.h"

namespace BV {
namespace {

constexpr std::int32_t MIN_JS_YEAR = -271821;
constexpr std::int32_t MAX_JS_YEAR = 275760;
constexpr int DAYS_IN_MONTH[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};

// Century years count only when divisible by 400: 2000 is a leap year, 1900 is not.
bool isLeapYear(std::int64_t year) { return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0); }

std::int32_t saturated(std::int64_t value) {
    if (value > std::numeric_limits<std::int32_t>::max())
        return std::numeric_limits<std::int32_t>::max();
    if (value < std::numeric_limits<std::int32_t>::min())
        return std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int32_t>(value);
}

void warnWrongDay(std::int32_t day, std::int32_t month, std::int32_t year) {
    BV_LOG_WARNING("Wrong day number: %d, for %d month of %d year\n", day, month + 1, year);
}

// Whether daylight-saving time applies at a broken-down time whose own flag
// says "unknown": the system zone's rules decide for the date itself. A zone
// that is not the system's carries no rules, only the state it was made with.
bool daylightInEffectAt(const std::tm& time, const TimeZone& zone) {
    if (zone.daylight() == 0)
        return false;
    tzset();
    if (zone.offset() != ::timezone)
        return zone.daylightInEffect();
    // mktime rewrites its argument, so it gets a copy; the flag of -1 asks it to work out the
    // daylight state itself.
    std::tm probe = time;
    probe.tm_isdst = -1;
    // A result of -1 is also the valid time one second before the epoch, so it counts as failure
    // only if the flag was left negative too.
    if (std::mktime(&probe) == static_cast<std::time_t>(-1) && probe.tm_isdst < 0)
        return zone.daylightInEffect();
    return probe.tm_isdst > 0;
}

}  // namespace

TimeZone::TimeZone() {
    tzset();
    offset_ = ::timezone;
    daylight_ = ::daylight;
    std::time_t now = std::time(nullptr);
    std::tm local{};
    daylightInEffect_ = localtime_r(&now, &local) && local.tm_isdst > 0 && daylight_ != 0;
}

// A zone without daylight rules is never marked as in daylight time, whatever the caller passes.
TimeZone::TimeZone(std::int64_t offset, int daylight, bool daylightInEffect)
    : offset_(offset), daylight_(daylight), daylightInEffect_(daylightInEffect && daylight != 0) {}

std::string TimeZone::getStringFormat() const {
    // Work on the whole offset so that zones less than an hour from UTC keep their sign.
    const std::int64_t east = (daylightInEffect_ ? 3600 : 0) - offset_;
    // For example, an offset of 18000 with daylight in effect gives 3600 - 18000 = -14400, printed
    // as -04:00; an offset of 1800 without it gives -00:30.
    const std::int64_t magnitude = east < 0 ? -east : east;
    return string_format("%s%0*lld:%0*lld", east < 0 ? "-" : "+", 2, static_cast<long long>(magnitude / 3600), 2,
                         static_cast<long long>(magnitude % 3600 / 60));
}

DateTime::DateTime() = default;

void DateTime::setYear(std::int32_t year) {
    if (year < MIN_JS_YEAR || year > MAX_JS_YEAR)
        BV_LOG_WARNING("Wrong year number: %d\n", year);
    // A year outside the range is still stored; the log is the only sign of it.
    year_ = year;
}

void DateTime::setMonth(std::int32_t month) {
    if (month >= 0 && month <= 11) {
        month_ = month;
        return;
    }
    BV_LOG_WARNING("Wrong month number: %d, should be in [0..11] range\n", month);
    // Month 14 becomes month 2 of the next year. Month -1 divides to 0 with remainder 1, which
    // turns into month 11 with one more year taken off; -12 has no remainder and is month 0 of the
    // year before. The 64-bit copy lets the lowest 32-bit value be negated without overflow.
    const std::int64_t m = month;
    std::int64_t year = static_cast<std::int64_t>(year_) + m / 12;
    std::int64_t remainder = (m < 0 ? -m : m) % 12;
    if (m < 0 && remainder != 0) {
        remainder = 12 - remainder;
        --year;
    }
    year_ = saturated(year);
    month_ = static_cast<std::int32_t>(remainder);
}

// The month is an index from 0; one outside 0 to 11 has no days.
int DateTime::daysInMonth(std::int32_t month, std::int32_t year) {
    if (month < 0 || month > 11)
        return 0;
    return month == 1 && isLeapYear(year) ? 29 : DAYS_IN_MONTH[month];
}

// Day 0 or day 30 in February is logged but stored as given, with no roll-over into the next
// month. Only a negative day is refused.
void DateTime::setDay(std::int32_t day) {
    if (month_ >= 0 && month_ <= 11 && day >= 0 && year_ >= 0) {
        if (day < 1 || day > daysInMonth(month_, year_))
            warnWrongDay(day, month_, year_);
    }
    if (day < 0)
        throw Exception("Cannot set negative day: " + std::to_string(day));
    day_ = day;
}

// Negative arguments are refused without a log line; a warning comes only when the day does not
// fit a real month.
bool DateTime::validateDayValue(std::int32_t day, std::int32_t month, std::int32_t year) {
    if (day < 0 || month < 0 || year < 0)
        return false;
    if (month > 11)
        return true;
    if (day >= 1 && day <= daysInMonth(month, year))
        return true;
    warnWrongDay(day, month, year);
    return false;
}

void DateTime::setHour(std::int32_t hour) {
    if (hour < 0 || hour > 24)
        throw Exception("Wrong hour number\n");
    hour_ = hour;
}

void DateTime::setMinute(std::int32_t minute) {
    if (minute < 0 || minute > 59)
        throw Exception("Wrong minute number\n");
    minute_ = minute;
}

void DateTime::setSecond(std::int32_t second) {
    if (second < 0 || second > 59)
        throw Exception("Wrong second number\n");
    second_ = second;
}

void DateTime::setMillisecond(std::int32_t millisecond) {
    if (millisecond < 0 || millisecond > 999)
        throw Exception("Wrong millisecond number\n");
    millisecond_ = millisecond;
}

DateTime DateTime::getDateTimeForTZ(const std::tm* time, const TimeZone& zone) {
    if (!time)
        throw Exception("DateTime: no broken-down time given");
    DateTime result;
    // tm_year counts from 1900. The sum is made in 64 bits so it cannot overflow, then clamped to
    // the field's range.
    result.setYear(saturated(static_cast<std::int64_t>(time->tm_year) + 1900));
    result.setMonth(time->tm_mon);
    result.setDay(time->tm_mday);
    result.setHour(time->tm_hour);
    result.setMinute(time->tm_min);
    result.setSecond(time->tm_sec);
    result.millisecond_ = 0;
    // A negative tm_isdst means unknown, and only then is the zone consulted.
    const bool inEffect = time->tm_isdst < 0 ? daylightInEffectAt(*time, zone) : time->tm_isdst > 0;
    result.zone_ = TimeZone(zone.offset(), zone.daylight(), inEffect);
    return result;
}

DateTime DateTime::getDateTime(std::time_t time) {
    std::tm utc{};
    if (!gmtime_r(&time, &utc))
        throw Exception("DateTime: time out of range: " + std::to_string(static_cast<long long>(time)));
    return getDateTimeForTZ(&utc, TimeZone(0, 0, false));
}

DateTime DateTime::getDateTimeFromSecondsSinceEpoch(std::uint64_t seconds) {
    using std::chrono::system_clock;
    // The clock's own range (nanoseconds in 64 bits) bounds what converts.
    const auto limit = std::chrono::duration_cast<std::chrono::seconds>(system_clock::duration::max()).count();
    // With a nanosecond clock the limit is 9223372036 seconds, in the year 2262. Checking first
    // keeps the signed cast and the multiplication below in range: the product is at most about
    // 9.2e15.
    if (seconds > static_cast<std::uint64_t>(limit))
        throw Exception("DateTime: seconds since epoch out of range: " + std::to_string(seconds));
    system_clock::time_point point(std::chrono::duration_cast<system_clock::duration>(
        std::chrono::microseconds(static_cast<std::int64_t>(seconds) * 1000000)));
    return getDateTime(system_clock::to_time_t(point));
}

DateTime DateTime::now() {
    std::time_t time = std::time(nullptr);
    std::tm local{};
    // localtime_r need not set the zone globals, so tzset runs before ::timezone and ::daylight
    // are read below.
    tzset();
    if (!localtime_r(&time, &local))
        throw Exception("DateTime: cannot read the local time");
    return getDateTimeForTZ(&local, TimeZone(::timezone, ::daylight, local.tm_isdst > 0));
}

std::string DateTime::getJSFormattedDate() const {
    const long long year = year_;
    // The sign is printed apart from the digits so that the padding stays at four: year -5 prints
    // as -0005. The stored month starts at 0, hence the added 1.
    std::string text =
        string_format("%s%0*lld-%0*d-%0*dT%0*d:%0*d:%0*d.%0*d", year < 0 ? "-" : "", 4, year < 0 ? -year : year, 2,
                      month_ + 1, 2, day_, 2, hour_, 2, minute_, 2, second_, 3, millisecond_);
    return text.append(zone_.getStringFormat());
}

}  // namespace BV
