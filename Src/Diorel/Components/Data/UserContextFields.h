#pragma once
// The facts the user context system serves, one field each: how to ask the field's data provider for its value, how
// to tell the value is there, how to read it and how to show it as text. A field keeps the callbacks waiting for its
// value and answers all of them at once, each at most once.

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "Src/Common/DateTime.h"
#include "Src/Diorel/Core/Events/TypedJSStateCallback.h"
#include "Src/Diorel/Components/Data/FriendDataProvider.h"
#include "Src/Diorel/Components/Data/WeatherCondition.h"
#include "Src/Diorel/Infrastructure/VelmoUser.h"

namespace BV::Diorel {
class Scene;
namespace Infrastructure {
class LocalizationSystem;
}
namespace Components {
class AvatoonDataProvider;
class UserDataProvider;
class LocationProvider;
class GeoDataProvider;
}  // namespace Components
}  // namespace BV::Diorel

namespace dukglue::detail {
// A user list reaches scripts as an array of user objects, each sharing its own copy of the user, so that scripts can
// hand them on to the systems that take users.
template <>
struct Pusher<std::vector<BV::Diorel::Infrastructure::VelmoUser>> {
    static void push(duk_context* ctx, const std::vector<BV::Diorel::Infrastructure::VelmoUser>& users) {
        duk_push_array(ctx);
        for (std::size_t i = 0; i < users.size(); ++i) {
            Pusher<std::shared_ptr<BV::Diorel::Infrastructure::VelmoUser>>::push(
                ctx, std::make_shared<BV::Diorel::Infrastructure::VelmoUser>(users[i]));
            duk_put_prop_index(ctx, -2, static_cast<duk_uarridx_t>(i));
        }
    }
};
}  // namespace dukglue::detail

namespace BV::Diorel::Infrastructure::UserContextFields {

// A script's function waiting for a field: called once with the value (queued on the scene's event callbacks).
template <typename T>
using FieldCallback = std::shared_ptr<Events::JSStateCallback<Events::EmptyArgNames, void, T>>;
using FormattedCallback = FieldCallback<std::string>;

class Field {
public:
    explicit Field(Scene* scene) : scene_(scene) {}
    virtual ~Field() = default;
    Field(const Field&) = delete;
    Field& operator=(const Field&) = delete;

    // Answers the waiting callbacks when the value is there.
    virtual void processRequests() = 0;
    virtual bool hasPendingRequests() const = 0;
    void addFormattedCallback(FormattedCallback callback) { pendingFormatted_.push_back(std::move(callback)); }
    // A callback whose script has gone is dropped.
    template <typename T>
    static void answer(const FieldCallback<T>& callback, const T& value) {
        if (!callback)
            return;
        try {
            (*callback)(value);
        } catch (const std::bad_weak_ptr&) {
            // Nobody is left to tell.
        }
    }

protected:
    // Throws BV::Exception without a localization system.
    const LocalizationSystem& localization() const;

    Scene* scene_;
    std::vector<FormattedCallback> pendingFormatted_;
};

template <typename T>
class FieldWithData : public Field {
public:
    using ValueType = T;
    using DataCallback = FieldCallback<T>;
    using Field::Field;

    void addValueCallback(DataCallback callback) { pendingValues_.push_back(std::move(callback)); }
    bool hasPendingRequests() const override { return !pendingValues_.empty() || !pendingFormatted_.empty(); }

    void processRequests() override {
        if (!hasPendingRequests())
            return;
        requestValue();
        if (!isValueAvailable())
            return;
        const T value = readValue();
        // Taken out first: a callback may ask again.
        auto values = std::exchange(pendingValues_, {});
        for (const auto& callback : values)
            answer(callback, value);
        if (pendingFormatted_.empty())
            return;
        // Throws without a localization delegate: the values have been answered, the formatted callbacks wait
        // for a later try and the caller sees the failure.
        const std::string text = formatValue(value);
        auto formatted = std::exchange(pendingFormatted_, {});
        for (const auto& callback : formatted)
            answer(callback, text);
    }

protected:
    virtual void requestValue() {}
    virtual bool isValueAvailable() const = 0;
    virtual T readValue() = 0;
    virtual std::string formatValue(const T& value) const = 0;

private:
    std::vector<DataCallback> pendingValues_;
};

template <typename T, typename P>
class FieldWithDataAndProvider : public FieldWithData<T> {
public:
    FieldWithDataAndProvider(Scene* scene, std::shared_ptr<P> provider)
        : FieldWithData<T>(scene), provider_(std::move(provider)) {}

protected:
    void requestValue() override { provider_->enable(); }
    std::shared_ptr<P> provider_;
};

// ---- the user's own data

class UserTextField : public FieldWithDataAndProvider<std::string, Components::UserDataProvider> {
public:
    using FieldWithDataAndProvider::FieldWithDataAndProvider;

protected:
    bool isValueAvailable() const override;
    std::string formatValue(const std::string& value) const override { return value; }
};

class UsernameField final : public UserTextField {
public:
    static constexpr const char* KEY = "Username";
    using UserTextField::UserTextField;

protected:
    std::string readValue() override;
};

class DisplayNameField final : public UserTextField {
public:
    static constexpr const char* KEY = "DisplayName";
    using UserTextField::UserTextField;

protected:
    std::string readValue() override;
};

class UserIdField final : public UserTextField {
public:
    static constexpr const char* KEY = "UserId";
    using UserTextField::UserTextField;

protected:
    std::string readValue() override;
};

class BirthdateField final : public FieldWithDataAndProvider<DateTime, Components::UserDataProvider> {
public:
    static constexpr const char* KEY = "Birthdate";
    using FieldWithDataAndProvider::FieldWithDataAndProvider;

protected:
    bool isValueAvailable() const override;
    DateTime readValue() override;
    std::string formatValue(const DateTime& value) const override;
};

class AvatoonAvatarIdField final : public FieldWithDataAndProvider<std::string, Components::AvatoonDataProvider> {
public:
    static constexpr const char* KEY = "AvatoonAvatarId";
    using FieldWithDataAndProvider::FieldWithDataAndProvider;

protected:
    bool isValueAvailable() const override;
    std::string readValue() override;
    std::string formatValue(const std::string& value) const override { return value; }
};

// The one current user, built once from the user data when it is there; its avatar ids are filled in once the
// avatar is known to be available. Every answer shares the same object.
class CurrentUserField final
    : public FieldWithDataAndProvider<std::shared_ptr<VelmoUser>, Components::UserDataProvider> {
public:
    static constexpr const char* KEY = "CurrentUser";
    CurrentUserField(Scene* scene, std::shared_ptr<Components::UserDataProvider> user,
                     std::shared_ptr<Components::AvatoonDataProvider> avatoon);
    ~CurrentUserField() override;

protected:
    void requestValue() override;
    // The user data is there and the avatar status is known, whether or not there is an avatar.
    bool isValueAvailable() const override;
    std::shared_ptr<VelmoUser> readValue() override;
    std::string formatValue(const std::shared_ptr<VelmoUser>&) const override { return {}; }

private:
    std::shared_ptr<Components::AvatoonDataProvider> avatoon_;
    std::shared_ptr<VelmoUser> currentUser_;
};

// ---- place and weather

class AltitudeField final : public FieldWithDataAndProvider<double, Components::LocationProvider> {
public:
    static constexpr const char* KEY = "Altitude";
    using FieldWithDataAndProvider::FieldWithDataAndProvider;

protected:
    bool isValueAvailable() const override;
    double readValue() override;
    std::string formatValue(const double& value) const override;
};

template <typename T>
class GeoField : public FieldWithDataAndProvider<T, Components::GeoDataProvider> {
public:
    using FieldWithDataAndProvider<T, Components::GeoDataProvider>::FieldWithDataAndProvider;

protected:
    // Every geographic field waits for the weather.
    bool isValueAvailable() const override;
};

class TemperatureField final : public GeoField<double> {
public:
    static constexpr const char* KEY = "Temperature";
    using GeoField::GeoField;

protected:
    double readValue() override;
    std::string formatValue(const double& value) const override;
};

class TemperatureFahrenheitField final : public GeoField<double> {
public:
    static constexpr const char* KEY = "TemperatureFahrenheit";
    using GeoField::GeoField;

protected:
    double readValue() override;
    std::string formatValue(const double& value) const override;
};

class WeatherConditionField final : public GeoField<Components::WeatherCondition> {
public:
    static constexpr const char* KEY = "WeatherCondition";
    using GeoField::GeoField;

protected:
    Components::WeatherCondition readValue() override;
    // The data object's localized condition.
    std::string formatValue(const Components::WeatherCondition& value) const override;
};

class CityField final : public GeoField<std::string> {
public:
    static constexpr const char* KEY = "City";
    using GeoField::GeoField;

protected:
    std::string readValue() override;
    std::string formatValue(const std::string& value) const override { return value; }
};

// ---- friends

class FriendsField : public FieldWithDataAndProvider<std::vector<VelmoUser>, Components::FriendDataProvider> {
public:
    FriendsField(Scene* scene, std::shared_ptr<Components::FriendDataProvider> provider,
                 Components::FriendDataProvider::FriendDataRequestPolicy policy)
        : FieldWithDataAndProvider(scene, std::move(provider)), policy_(policy) {}

protected:
    // Asks the host while no list is stored; the friend provider is never enabled.
    void requestValue() override;
    bool isValueAvailable() const override;
    std::vector<VelmoUser> readValue() override;
    std::string formatValue(const std::vector<VelmoUser>&) const override { return {}; }

private:
    Components::FriendDataProvider::FriendDataRequestPolicy policy_;
};

class AllFriendsField final : public FriendsField {
public:
    static constexpr const char* KEY = "allFriends";
    AllFriendsField(Scene* scene, std::shared_ptr<Components::FriendDataProvider> provider)
        : FriendsField(scene, std::move(provider),
                       Components::FriendDataProvider::FriendDataRequestPolicy::AllFriends) {}
};

class BestFriendsField final : public FriendsField {
public:
    static constexpr const char* KEY = "bestFriends";
    BestFriendsField(Scene* scene, std::shared_ptr<Components::FriendDataProvider> provider)
        : FriendsField(scene, std::move(provider),
                       Components::FriendDataProvider::FriendDataRequestPolicy::BestFriends) {}
};

class FriendsInCurrentContextField final : public FriendsField {
public:
    static constexpr const char* KEY = "friendsInCurrentContext";
    FriendsInCurrentContextField(Scene* scene, std::shared_ptr<Components::FriendDataProvider> provider)
        : FriendsField(scene, std::move(provider),
                       Components::FriendDataProvider::FriendDataRequestPolicy::FriendsInCurrentContext) {}
};

}  // namespace BV::Diorel::Infrastructure::UserContextFields
