#pragma once
// Calendar dates with a time zone, as lens scripts and host user data see
// them, printed in the ISO-like form JavaScript's Date accepts.

#include <cstdint>
#include <ctime>
#include <string>

namespace BV {

// The platform's zone: offset in seconds west of UTC (as the C library's
// `timezone`) and whether the zone has daylight-saving rules (`daylight`).
// `daylightInEffect` tells whether daylight-saving time applies at the
// moment the zone was taken for; only then does the printed offset gain the
// daylight hour.
class TimeZone {
public:
    // The system zone now (calls tzset).
    TimeZone();
    TimeZone(std::int64_t offset, int daylight, bool daylightInEffect);

    std::int64_t offset() const { return offset_; }
    int daylight() const { return daylight_; }
    bool daylightInEffect() const { return daylightInEffect_; }

    // "+05:30", "-04:00": the offset east of UTC, with the daylight hour when in effect.
    std::string getStringFormat() const;

private:
    std::int64_t offset_ = 0;
    int daylight_ = 0;
    bool daylightInEffect_ = false;
};

class DateTime {
public:
    // 1970, month index 1, day 1, 00:00:00.000 in the system zone.
    DateTime();
    virtual ~DateTime() = default;

    // Out-of-range years and months are repaired or kept with a warning; a
    // negative day and out-of-range hours, minutes, seconds and milliseconds
    // throw BV::Exception and leave the field unchanged.
    void setYear(std::int32_t year);
    void setMonth(std::int32_t month);  // 0-11; others fold into the year
    void setDay(std::int32_t day);
    void setHour(std::int32_t hour);  // 0-24
    void setMinute(std::int32_t minute);
    void setSecond(std::int32_t second);
    void setMillisecond(std::int32_t millisecond);
    void setTimeZone(const TimeZone& zone) { zone_ = zone; }

    std::int32_t year() const { return year_; }
    std::int32_t month() const { return month_; }
    std::int32_t day() const { return day_; }
    std::int32_t hour() const { return hour_; }
    std::int32_t minute() const { return minute_; }
    std::int32_t second() const { return second_; }
    std::int32_t millisecond() const { return millisecond_; }
    const TimeZone& timeZone() const { return zone_; }

    static bool validateDayValue(std::int32_t day, std::int32_t month, std::int32_t year);
    static int daysInMonth(std::int32_t month, std::int32_t year);

    // From broken-down time in `zone` (the daylight hour applies when `tm`
    // says daylight-saving time is in effect and the zone has it).
    static DateTime getDateTimeForTZ(const std::tm* time, const TimeZone& zone);
    // UTC. Throw BV::Exception for times the C library cannot break down.
    static DateTime getDateTime(std::time_t time);
    static DateTime getDateTimeFromSecondsSinceEpoch(std::uint64_t seconds);
    // Local time in the system zone.
    static DateTime now();

    // "2020-03-05T07:08:09.010+01:00"; a negative year gets a leading "-".
    std::string getJSFormattedDate() const;

private:
    std::int32_t year_ = 1970;
    std::int32_t month_ = 1;
    std::int32_t day_ = 1;
    std::int32_t hour_ = 0;
    std::int32_t minute_ = 0;
    std::int32_t second_ = 0;
    std::int32_t millisecond_ = 0;
    TimeZone zone_;
};

}  // namespace BV
