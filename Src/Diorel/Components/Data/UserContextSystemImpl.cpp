#include "Src/Diorel/Components/Data/UserContextSystemImpl.h"

#include <duktape.h>

#include <utility>

#include "Src/Diorel/Components/Data/AvatoonDataProvider.h"
#include "Src/Diorel/Components/Data/FriendDataProvider.h"
#include "Src/Diorel/Components/Data/GeoDataProvider.h"
#include "Src/Diorel/Components/Data/LocationProvider.h"
#include "Src/Diorel/Components/Data/UserDataProvider.h"
#include "Src/Diorel/Core/Events/ScriptReplies.h"
#include "Src/Diorel/Primitives/TrackingFrame.h"
#include "Src/Diorel/Scripting/Binder.h"
#include "Src/Diorel/Scripting/Duk/Glue/Pushers.h"
#include "Src/Diorel/Scripting/ScriptCallbackReader.h"

namespace BV::Diorel::Components {

// The system serves the fields of the user context and the tracking both name.
using namespace Infrastructure;
using namespace Infrastructure::UserContextFields;

namespace {
using Function = std::shared_ptr<Scripting::ScriptCallback>;

template <typename F>
auto valueMethod() {
    return [](UserContextSystemImpl& self, Function function) {
        self.getFieldData<F>(F::DataCallback::element_type::fromScript(Events::holdScriptFunction(function)));
    };
}
template <typename F>
auto formattedMethod() {
    return [](UserContextSystemImpl& self, Function function) {
        self.getFieldDataFormatted<F>(
            FormattedCallback::element_type::fromScript(Events::holdScriptFunction(function)));
    };
}
}  // namespace

UserContextSystemImpl::UserContextSystemImpl(Scene* scene) : UserContextSystem(scene) {
    if (scene)
        init(scene);
    auto user = std::make_shared<Components::UserDataProvider>(scene);
    auto avatoon = std::make_shared<Components::AvatoonDataProvider>(scene);
    auto location = std::make_shared<Components::LocationProvider>(scene);
    auto geo = std::make_shared<Components::GeoDataProvider>(scene);
    auto friends = std::make_shared<Components::FriendDataProvider>(scene);
    fields_.max_load_factor(1.0f);
    const auto add = [this](std::unique_ptr<Field> field, std::string_view key) {
        fields_.emplace(key, std::move(field));  // a key already there keeps its field
    };
    add(std::make_unique<UsernameField>(scene, user), UsernameField::KEY);
    add(std::make_unique<DisplayNameField>(scene, user), DisplayNameField::KEY);
    add(std::make_unique<BirthdateField>(scene, user), BirthdateField::KEY);
    add(std::make_unique<UserIdField>(scene, user), UserIdField::KEY);
    add(std::make_unique<AvatoonAvatarIdField>(scene, avatoon), AvatoonAvatarIdField::KEY);
    add(std::make_unique<AltitudeField>(scene, location), AltitudeField::KEY);
    add(std::make_unique<TemperatureField>(scene, geo), TemperatureField::KEY);
    add(std::make_unique<TemperatureFahrenheitField>(scene, geo), TemperatureFahrenheitField::KEY);
    add(std::make_unique<WeatherConditionField>(scene, geo), WeatherConditionField::KEY);
    add(std::make_unique<CityField>(scene, geo), CityField::KEY);
    add(std::make_unique<AllFriendsField>(scene, friends), AllFriendsField::KEY);
    add(std::make_unique<BestFriendsField>(scene, friends), BestFriendsField::KEY);
    add(std::make_unique<FriendsInCurrentContextField>(scene, friends), FriendsInCurrentContextField::KEY);
    add(std::make_unique<CurrentUserField>(scene, user, avatoon), CurrentUserField::KEY);
    providers_ = {user, avatoon, location, geo, friends};
}

UserContextSystemImpl::~UserContextSystemImpl() = default;

Field& UserContextSystemImpl::fieldFor(std::string_view key) {
    const auto found = fields_.find(key);
    if (found == fields_.end())
        throw Exception("Unknown user context field");
    return *found->second;
}

void UserContextSystemImpl::settle(Field& field) {
    field.processRequests();
    if (field.hasPendingRequests())
        markActive();
}

void UserContextSystemImpl::requestFormatted(std::string_view key, FormattedCallback callback) {
    const auto found = fields_.find(key);
    if (found == fields_.end()) {
        Field::answer(callback, std::string(key));
        return;
    }
    found->second->addFormattedCallback(std::move(callback));
    settle(*found->second);
}

void UserContextSystemImpl::requestDataForKey(const std::string& key, Callback callback) {
    if (fields_.count(key))
        requestFormatted(key, FormattedCallback::element_type::fromNative(std::move(callback)));
    else
        UserContextSystem::requestDataForKey(key, std::move(callback));
}

uint32_t UserContextSystemImpl::getTrackingRequirement() const {
    uint32_t requirement = 0;
    for (const auto& provider : providers_)
        if (provider->enabled)
            requirement |= provider->getTrackingRequirement();
    return requirement;
}

void UserContextSystemImpl::updateTrackingParameters(TrackingParameters& parameters) const {
    for (const auto& provider : providers_)
        if (provider->enabled)
            provider->updateTrackingParameters(parameters);
}

void UserContextSystemImpl::onTrackingDataUpdated(const ITrackingFrame* frame) {
    step(frame ? frame->getTrackingData() : nullptr);
}

void UserContextSystemImpl::step(const TrackingData* data) {
    if (!data)
        return;
    for (const auto& provider : providers_)
        if (provider->enabled)
            provider->update(data);
    for (auto& [key, field] : fields_)
        settle(*field);
}

void UserContextSystemImpl::bindScript(Scripting::Binder& binder) {
    using VisibilityLevel::INTERNAL;
    using VisibilityLevel::PUBLIC;
    using System = UserContextSystemImpl;
    binder.beginClass<System, ScriptObject>("UserContextSystem", PUBLIC);
    binder.addExternalMethod("requestDisplayName", valueMethod<DisplayNameField>(), PUBLIC);
    binder.addExternalMethod("requestBirthdate", valueMethod<BirthdateField>(), PUBLIC);
    binder.addExternalMethod("requestBirthdateFormatted", formattedMethod<BirthdateField>(), PUBLIC);
    binder.addExternalMethod("requestAltitudeInMeters", valueMethod<AltitudeField>(), PUBLIC);
    binder.addExternalMethod("requestAltitudeFormatted", formattedMethod<AltitudeField>(), PUBLIC);
    binder.addExternalMethod("requestTemperatureCelsius", valueMethod<TemperatureField>(), PUBLIC);
    binder.addExternalMethod("requestTemperatureFahrenheit", valueMethod<TemperatureFahrenheitField>(), PUBLIC);
    binder.addExternalMethod("requestTemperatureFormatted", formattedMethod<TemperatureField>(), PUBLIC);
    binder.addExternalMethod("requestWeatherCondition", valueMethod<WeatherConditionField>(), PUBLIC);
    binder.addExternalMethod("requestWeatherLocalized", formattedMethod<WeatherConditionField>(), PUBLIC);
    binder.addExternalMethod("requestCity", valueMethod<CityField>(), PUBLIC);
    binder.addExternalMethod("requestUserId", valueMethod<UserIdField>(), INTERNAL);
    binder.addExternalMethod("requestUsername", valueMethod<UsernameField>(), INTERNAL);
    binder.addExternalMethod("requestAvatoonAvatarId", valueMethod<AvatoonAvatarIdField>(), INTERNAL);
    binder.addExternalMethod("getAllFriends", valueMethod<AllFriendsField>(), INTERNAL);
    binder.addExternalMethod("getBestFriends", valueMethod<BestFriendsField>(), INTERNAL);
    binder.addExternalMethod("getFriendsInCurrentContext", valueMethod<FriendsInCurrentContextField>(), INTERNAL);
    binder.addExternalMethod("getCurrentUser", valueMethod<CurrentUserField>(), INTERNAL);
    binder.endClass();
}

}  // namespace BV::Diorel::Components
