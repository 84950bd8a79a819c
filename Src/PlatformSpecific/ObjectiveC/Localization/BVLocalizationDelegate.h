#pragma once
// The engine's localisation delegate on this platform: the system's
// preferred languages expanded into the codes lenses know, the current
// locale's date, number, duration and measurement formats (each formatter
// made on first use and kept for the process), and the fallback font table.

#include <memory>

#include "Src/Common/LocalizationDelegate.h"

namespace BV {

class BVLocalizationDelegateImpl;

class BVLocalizationDelegate : public LocalizationDelegate {
public:
    BVLocalizationDelegate();
    ~BVLocalizationDelegate() override;

    std::vector<std::string> getDeviceLanguages() override;
    std::string getFormattedDate(const DateTime& date) override;
    std::string getFormattedDateShort(const DateTime& date) override;
    std::string getFormattedTime(const DateTime& date) override;
    std::string getFormattedDateAndTime(const DateTime& date) override;
    std::string getMonth(const DateTime& date) override;
    std::string getDayOfWeek(const DateTime& date) override;
    std::string getFormattedSeconds(std::int32_t seconds) override;
    std::string getFormattedNumber(float number) override;
    std::string getFormattedTemperatureFromCelsius(float celsius) override;
    std::string getFormattedDistanceFromMeters(float meters) override;
    std::vector<std::string> getFallbackFonts(const std::vector<std::string>& languages) override;

    // The codes of the system's preferred languages, in the order lenses read them.
    static std::vector<std::string> expandPreferredLanguages(const std::vector<std::string>& preferred);

private:
    // The companion that does the work; the delegate forwards every call to it.
    std::shared_ptr<BVLocalizationDelegateImpl> impl_;
};

}  // namespace BV
