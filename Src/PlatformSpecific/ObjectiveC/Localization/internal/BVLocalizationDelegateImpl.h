#pragma once
// The localisation delegate's companion: the system's preferred languages,
// the current locale's formats (through formatters made once per process)
// and the fallback font table.

#include <cstdint>
#include <string>
#include <vector>

namespace BV {

class DateTime;

class BVLocalizationDelegateImpl {
public:
    std::vector<std::string> getDeviceLanguages();
    std::string getFormattedDate(const DateTime& date);
    std::string getFormattedDateShort(const DateTime& date);
    std::string getFormattedTime(const DateTime& date);
    std::string getFormattedDateAndTime(const DateTime& date);
    std::string getMonth(const DateTime& date);
    std::string getDayOfWeek(const DateTime& date);
    std::string getFormattedSeconds(std::int32_t seconds);
    std::string getFormattedNumber(float number);
    std::string getFormattedTemperatureFromCelsius(float celsius);
    std::string getFormattedDistanceFromMeters(float meters);
    std::vector<std::string> getFallbackFonts(const std::vector<std::string>& languages);
};

}  // namespace BV
