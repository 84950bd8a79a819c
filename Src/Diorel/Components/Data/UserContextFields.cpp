#include "Src/Diorel/Components/Data/UserContextFields.h"

#include "Src/Common/Exceptions.h"
#include "Src/Common/Logging.h"
#include "Src/Diorel/Components/Data/GeoData.h"
#include "Src/Diorel/Components/Data/GeoDataProvider.h"
#include "Src/Diorel/Components/Data/Location.h"
#include "Src/Diorel/Components/Data/LocationProvider.h"
#include "Src/Diorel/Components/Data/UserDataProvider.h"
#include "Src/Diorel/Infrastructure/LocalizationSystem.h"
#include "Src/Diorel/Scene.h"
#include "Src/Diorel/ScriptObjects/GeneralDataStore.h"

namespace BV::Diorel::Infrastructure::UserContextFields {

namespace {
bool hasUserData(const Components::UserDataProvider& provider) {
    return std::static_pointer_cast<GeneralDataStore>(provider.getData())->size() > 0;
}
std::shared_ptr<Components::GeoData> geoOf(const Components::GeoDataProvider& provider) {
    return std::static_pointer_cast<Components::GeoData>(provider.getData());
}
std::shared_ptr<Components::Location> locationOf(const Components::LocationProvider& provider) {
    return std::static_pointer_cast<Components::Location>(provider.getData());
}
}  // namespace

const LocalizationSystem& Field::localization() const {
    const auto* system = scene_ ? scene_->getLocalizationSystem() : nullptr;
    if (!system)
        throw Exception("The scene has no localization system");
    return *system;
}

void Field::reportFormattingFailure(const std::string& reason) {
    if (formattingFailureLogged_)
        return;
    formattingFailureLogged_ = true;
    BV_LOG_ERROR("UserContextSystem: display text not available: %s\n", reason.c_str());
}

bool UserTextField::isValueAvailable() const { return hasUserData(*provider_); }
std::string UsernameField::readValue() { return provider_->getUsername(); }
std::string DisplayNameField::readValue() { return provider_->getDisplayName(); }
std::string UserIdField::readValue() { return provider_->getUserId(); }

bool BirthdateField::isValueAvailable() const { return provider_->hasBirthdate(); }
DateTime BirthdateField::readValue() { return provider_->getBirthdate(); }
std::string BirthdateField::formatValue(const DateTime& value) const {
    return localization().getFormattedDateShort(value);
}

bool AltitudeField::isValueAvailable() const {
    const auto location = locationOf(*provider_);
    return location && location->isLocationAvailable();
}
double AltitudeField::readValue() { return locationOf(*provider_)->getAltitude(); }
std::string AltitudeField::formatValue(const double& value) const {
    return localization().getFormattedDistanceFromMeters(static_cast<float>(value));
}

template <typename T>
bool GeoField<T>::isValueAvailable() const {
    const auto geo = geoOf(*this->provider_);
    return geo && geo->isWeatherAvailable();
}
template class GeoField<double>;
template class GeoField<std::string>;
template class GeoField<Components::WeatherCondition>;

double TemperatureField::readValue() { return geoOf(*provider_)->getTemperatureCelsius(); }
std::string TemperatureField::formatValue(const double& value) const {
    return localization().getFormattedTemperatureFromCelsius(static_cast<float>(value));
}
double TemperatureFahrenheitField::readValue() { return geoOf(*provider_)->getTemperatureFahrenheit(); }
std::string TemperatureFahrenheitField::formatValue(const double& value) const {
    return localization().getFormattedTemperatureFromFahrenheit(static_cast<float>(value));
}
Components::WeatherCondition WeatherConditionField::readValue() { return geoOf(*provider_)->getWeatherConditionEnum(); }
std::string WeatherConditionField::formatValue(const Components::WeatherCondition&) const {
    return geoOf(*provider_)->getLocalizedWeatherCondition();
}
std::string CityField::readValue() { return geoOf(*provider_)->getLocationName(); }

void FriendsField::requestValue() {
    if (!isValueAvailable())
        provider_->requestFriendsData(policy_);
}
bool FriendsField::isValueAvailable() const { return provider_->isDataAvailableForPolicy(policy_); }
std::vector<VelmoUser> FriendsField::readValue() { return provider_->getFriendData(policy_); }

}  // namespace BV::Diorel::Infrastructure::UserContextFields
