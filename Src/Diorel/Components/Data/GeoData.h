#pragma once
// The place around the device as scripts read it: the weather there (temperature, the
// condition of the first hourly forecast, the place's name) and the venue taxonomy. Each
// frame with geo data replaces the readings whole; other frames keep them.

#include <memory>
#include <string>
#include <string_view>

#include "Src/Diorel/ScriptObjects/AbstractData.h"
#include "Src/Diorel/Components/Data/WeatherCondition.h"

namespace BV {
class LocationProvider;
class TrackingData;
struct HourlyWeatherForecast;
}  // namespace BV

namespace BV::Diorel::Components {

class GeoData final : public AbstractData {
public:
    static constexpr std::string_view typeNameString = "GeoData";

    GeoData();
    ~GeoData() override;
    bool isOfType(std::string_view name) const override {
        return name == typeNameString || AbstractData::isOfType(name);
    }

    void update(const TrackingData* data);

    bool isWeatherAvailable() const;
    // Whatever the last geo data carried, weather or not.
    double getTemperatureCelsius() const;
    double getTemperatureFahrenheit() const;
    // The first forecast's code while weather is there; empty otherwise.
    std::string getWeatherCondition() const;
    WeatherCondition getWeatherConditionEnum() const;
    std::string getLocalizedWeatherCondition() const;
    std::string getLocationName() const;
    bool isTaxonomyAvailable() const;
    std::string getTaxonomyJson() const;

    // The class at level 25, then the enumeration "WeatherCondition" at level 100.
    static void bindScript(Scripting::Binder& binder);

private:
    const HourlyWeatherForecast* currentForecast() const;

    // The engine's knowledge of the place, owned alone; its location and compass are
    // not shown here.
    std::unique_ptr<::BV::LocationProvider> context_;
};

}  // namespace BV::Diorel::Components
