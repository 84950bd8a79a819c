// Foundation's locale services for the stand-in, over ICU: the user's
// preferred languages (from the POSIX locale environment, as NSLocale gives
// them: "en-GB", "zh-Hans-CN"), and date, number, duration and measurement
// formatters that follow the current locale when they are made.
#pragma once
#include <memory>
#include <string>
#include <vector>

namespace Platform::Foundation {

class Locale {
public:
    // LANGUAGE (a ':' list), else LC_ALL, LC_MESSAGES, LANG; "C" and "POSIX" are skipped.
    static std::vector<std::string> preferredLanguages();
    // The locale formatters made from now on follow ("en_US", "de-DE", ...).
    static void setCurrent(const std::string& identifier);
    static std::string currentIdentifier();
};

// A date of the current calendar and time zone, month 1-12.
struct DateComponents {
    int year = 1970, month = 1, day = 1, hour = 0, minute = 0, second = 0;
    int millisecond = 0;
};

class DateFormatter {
public:
    enum class Style { None, Short, Medium, Long, Full };
    DateFormatter(Style dateStyle, Style timeStyle);
    // A fixed pattern ("MMMM", "EEEE") in the current locale's words.
    explicit DateFormatter(const std::string& pattern);
    ~DateFormatter();
    // Empty when the formatter could not be made.
    std::string format(const DateComponents& date) const;

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

// Decimal style: grouping, at most three fraction digits.
class NumberFormatter {
public:
    NumberFormatter();
    ~NumberFormatter();
    std::string format(double value) const;

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

// Positional durations: "0:05", "1:05", "1:01:01", "2:00:00:05".
class DateComponentsFormatter {
public:
    std::string format(double seconds) const;
};

// Measurements in the current locale's preferred units.
class MeasurementFormatter {
public:
    MeasurementFormatter();
    ~MeasurementFormatter();
    // The locale's temperature unit ("68°F" in the United States, "20°C" elsewhere).
    std::string formatTemperatureCelsius(double celsius) const;
    // A unit that suits the size in the locale's measurement system, at most
    // `maximumFractionDigits` digits after the point ("0.9 mi", "1,5 km").
    std::string formatDistanceMeters(double meters, int maximumFractionDigits) const;

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace Platform::Foundation
