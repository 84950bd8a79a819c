#include "Src/Diorel/Components/Data/UserContextFields.h"

#include "Src/Common/ExceptionBase.h"
#include "Src/Diorel/Components/Data/AvatoonDataProvider.h"
#include "Src/Diorel/Components/Data/GeoData.h"
#include "Src/Diorel/Components/Data/GeoDataProvider.h"
#include "Src/Diorel/Components/Data/Location.h"
#include "Src/Diorel/Components/Data/LocationProvider.h"
#include "Src/Diorel/Components/Data/UserDataProvider.h"
#include "Src/Diorel/Infrastructure/LocalizationSystem.h"
#include "Src/Diorel/Core/ISceneServices.h"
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
    const auto* system = scene_ ? servicesOf(scene_)->getSystem<Infrastructure::LocalizationSystem>() : nullptr;
    if (!system)
        throw Exception("The scene has no localization system");
    return *system;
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

bool AvatoonAvatarIdField::isValueAvailable() const { return provider_->isAvatoonAvailable(); }
std::string AvatoonAvatarIdField::readValue() { return provider_->getAvatarId(); }

CurrentUserField::CurrentUserField(Scene* scene, std::shared_ptr<Components::UserDataProvider> user,
                                   std::shared_ptr<Components::AvatoonDataProvider> avatoon)
    : FieldWithDataAndProvider(scene, std::move(user)), avatoon_(std::move(avatoon)) {}

CurrentUserField::~CurrentUserField() = default;

void CurrentUserField::requestValue() {
    provider_->enable();
    if (currentUser_ || !hasUserData(*provider_))
        return;
    std::optional<VelmoUserBirthday> birthday;
    if (provider_->hasBirthdate()) {
        const DateTime date = provider_->getBirthdate();
        birthday = VelmoUserBirthday{date.day(), date.month() + 1, date.year()};
    }
    avatoon_->enable();
    std::optional<VelmoAvatoonUserInfo> avatoonInfo;
    if (avatoon_->isAvatoonAvailable())
        avatoonInfo = VelmoAvatoonUserInfo{avatoon_->getAvatarId(), avatoon_->getSelfieId()};
    currentUser_ =
        std::make_shared<VelmoUser>(provider_->getUserId(), provider_->getUsername(), provider_->getDisplayName(),
                                    std::nullopt, avatoonInfo, birthday, std::nullopt);
}

bool CurrentUserField::isValueAvailable() const { return hasUserData(*provider_) && avatoon_->isAvatoonStatusReady(); }

std::shared_ptr<VelmoUser> CurrentUserField::readValue() {
    if (currentUser_ && avatoon_->isAvatoonAvailable() && !currentUser_->getAvatoonUserInfo() &&
        avatoon_->isAvatoonStatusReady())
        currentUser_->setAvatoonUserInfo(VelmoAvatoonUserInfo{avatoon_->getAvatarId(), avatoon_->getSelfieId()});
    return currentUser_;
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
