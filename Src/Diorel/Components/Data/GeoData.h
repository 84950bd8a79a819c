#pragma once
// The place around the device as scripts read it: the weather there (temperature, the
// condition of the first hourly forecast, the place's name) and the venue taxonomy. Each
// frame with geo data replaces the readings whole; other frames keep them.

#include <string>
#include <string_view>

#include "Src/Diorel/Components/AbstractData.h"
#include "Src/Diorel/Components/Data/WeatherCondition.h"
#include "Src/Tracking/TrackingRecords.h"

namespace BV {
class TrackingData;
}

namespace BV::Diorel::Components {

class GeoData final : public AbstractData {
public:
    static constexpr std::string_view TYPE_NAME = "GeoData";

    ~GeoData() override;
    bool isOfType(const std::string& name) const override { return name == TYPE_NAME || AbstractData::isOfType(name); }
    std::string getTypeName() const override { return std::string(TYPE_NAME); }

    void update(const TrackingData* data);

    bool isWeatherAvailable() const { return geo_.weatherTrackingData.isWeatherDataAvailable; }
    // Whatever the last geo data carried, weather or not.
    double getTemperatureCelsius() const { return geo_.weatherTrackingData.celsius; }
    double getTemperatureFahrenheit() const { return geo_.weatherTrackingData.fahrenheit; }
    // The first forecast's code while weather is there; empty otherwise.
    std::string getWeatherCondition() const;
    WeatherCondition getWeatherConditionEnum() const;
    std::string getLocalizedWeatherCondition() const;
    std::string getLocationName() const;
    bool isTaxonomyAvailable() const { return geo_.taxonomyData.isTaxonomyDataAvailable; }
    std::string getTaxonomyJson() const;

    // The class at level 25, then the enumeration "WeatherCondition" at level 100.
    static void bindScript(Scripting::Binder& binder);

private:
    const HourlyWeatherForecast* currentForecast() const;

    GeoTrackingData geo_;
};

}  // namespace BV::Diorel::Components
