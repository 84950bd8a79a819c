#pragma once
// The host's localisation services for lenses: the user's languages,
// locale-formatted dates, numbers and measurements, and the fonts the text
// renderer falls back on per script.

#include <cstdint>
#include <string>
#include <vector>

namespace BV {

class DateTime;

class LocalizationDelegate {
public:
    virtual ~LocalizationDelegate() = default;

    virtual std::vector<std::string> getDeviceLanguages() = 0;
    virtual std::string getFormattedDate(const DateTime& date) = 0;
    virtual std::string getFormattedDateShort(const DateTime& date) = 0;
    virtual std::string getFormattedTime(const DateTime& date) = 0;
    virtual std::string getFormattedDateAndTime(const DateTime& date) = 0;
    virtual std::string getMonth(const DateTime& date) = 0;
    virtual std::string getDayOfWeek(const DateTime& date) = 0;
    virtual std::string getFormattedSeconds(std::int32_t seconds) = 0;
    virtual std::string getFormattedNumber(float number) = 0;
    virtual std::string getFormattedTemperatureFromCelsius(float celsius) = 0;
    virtual std::string getFormattedDistanceFromMeters(float meters) = 0;
    virtual std::vector<std::string> getFallbackFonts(const std::vector<std::string>& languages) = 0;
};

}  // namespace BV
