/*
 * Answers script questions about weather and venue from the readings that LocationProvider holds.
 * update passes each frame on, and the getters read the current state on every call without
 * caching anything here. Text getters return an empty string when their data is unavailable,
 * whereas the temperatures are passed through unchecked, so callers ask isWeatherAvailable first.
 */
#include "Src/Diorel/Components/Data/GeoData.h"

#include "Src/CoreManager/ContextProviders/LocationProvider.h"
#include "Src/Diorel/Scripting/Binder.h"
#include "Src/Diorel/Scripting/Visibility.h"

namespace BV::Diorel::Components {

GeoData::GeoData() : context_(std::make_unique<::BV::LocationProvider>()) {}
// Defined here because destroying the unique_ptr needs the complete LocationProvider, which the
// header only declares.
GeoData::~GeoData() = default;

void GeoData::update(const TrackingData* data) { context_->updateContext(data); }

bool GeoData::isWeatherAvailable() const { return context_->isWeatherAvailable(); }
double GeoData::getTemperatureCelsius() const { return context_->getTemperatureCelsius(); }
double GeoData::getTemperatureFahrenheit() const { return context_->getTemperatureFahrenheit(); }
bool GeoData::isTaxonomyAvailable() const { return context_->getGeoData().taxonomyData.isTaxonomyDataAvailable; }

// Requires both the availability flag and at least one hourly entry, since front on an empty list
// is undefined. The pointer refers into the data held by context_, so use it at once and do not
// keep it across an update.
const HourlyWeatherForecast* GeoData::currentForecast() const {
    const WeatherTrackingData& weather = context_->getGeoData().weatherTrackingData;
    if (!weather.isWeatherDataAvailable || weather.hourlyForecast.empty())
        return nullptr;
    return &weather.hourlyForecast.front();
}

std::string GeoData::getWeatherCondition() const {
    const HourlyWeatherForecast* forecast = currentForecast();
    return forecast ? forecast->weatherCondition : std::string();
}

// Goes through the text form, so without a forecast the converter receives an empty string and its
// result for that is what callers get.
WeatherCondition GeoData::getWeatherConditionEnum() const {
    return GeoDataUtils::weatherConditionFromString(getWeatherCondition());
}

std::string GeoData::getLocalizedWeatherCondition() const {
    const HourlyWeatherForecast* forecast = currentForecast();
    return forecast ? forecast->localizedWeatherCondition : std::string();
}

std::string GeoData::getLocationName() const {
    return isWeatherAvailable() ? context_->getGeoData().weatherTrackingData.locationName : std::string();
}

std::string GeoData::getTaxonomyJson() const {
    return isTaxonomyAvailable() ? context_->getGeoData().taxonomyData.venueJson : std::string();
}

// Scripts get the two availability checks, the taxonomy text, both temperatures and the
// condition's code. The localized condition, the location name and the enum getter are not bound
// here.
void GeoData::bindScript(Scripting::Binder& binder) {
    using Infrastructure::VisibilityLevel::INTERNAL;
    binder.beginClass<GeoData, AbstractData>("GeoData", INTERNAL);
    binder.addExternalMethod(
        "isTaxonomyAvailable", [](GeoData& g) { return g.isTaxonomyAvailable(); }, INTERNAL);
    binder.addExternalMethod(
        "getTaxonomyJson", [](GeoData& g) { return g.getTaxonomyJson(); }, INTERNAL);
    binder.addExternalMethod(
        "isWeatherAvailable", [](GeoData& g) { return g.isWeatherAvailable(); }, INTERNAL);
    binder.addExternalMethod(
        "getTemperatureCelsius", [](GeoData& g) { return g.getTemperatureCelsius(); }, INTERNAL);
    binder.addExternalMethod(
        "getTemperatureFahrenheit", [](GeoData& g) { return g.getTemperatureFahrenheit(); }, INTERNAL);
    binder.addExternalMethod(
        "getWeatherCondition", [](GeoData& g) { return g.getWeatherCondition(); }, INTERNAL);
    binder.endClass();
    // Registered after endClass, so the enumeration is not declared inside the GeoData class.
    GeoDataUtils::bindWeatherCondition(binder);
}

}  // namespace BV::Diorel::Components
