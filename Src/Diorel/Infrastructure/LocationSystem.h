#pragma once
// Where one of the user's people is, asked of the host ("app://friendsystem/requestLocationForUser") and answered
// to the script as a UserLocationInfo: locality, venue and time of the fix for scripts, the person's id and
// coordinates for the weather system.

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "Src/Common/DateTime.h"
#include "Src/Diorel/Core/Events/TypedJSStateCallback.h"
#include "Src/Diorel/Infrastructure/HostRequests.h"
#include "Src/Diorel/Infrastructure/SceneSystems.h"
#include "Src/Diorel/Scripting/ScriptObject.h"

namespace BV::Diorel::Infrastructure {

class VelmoUser;

struct UserLocationInfo {
    std::string userId;
    double latitude = 0.0;
    double longitude = 0.0;
    std::string locality;
    std::optional<std::string> venueName;
    DateTime time;

    const std::string& getLocality() const { return locality; }
    const std::optional<std::string>& getVenueName() const { return venueName; }
    const DateTime& getTime() const { return time; }
    // "UserLocationInfo": "locality", "venueName" and "time", read-only, level 25.
    static void bindScript(Scripting::Binder& binder);
};

class LocationSystem final : public ScriptObject, public ISceneSystem {
public:
    explicit LocationSystem(Scene* scene);
    ~LocationSystem() override;
    bool isOfType(std::string_view name) const override { return name == "ScriptObject" || name == "LocationSystem"; }
    bool shouldUseWeakPtr() const override { return false; }
    std::string_view systemName() const override { return "LocationSystem"; }

    using UserLocationCallback =
        std::shared_ptr<Events::JSStateCallback<Events::EmptyArgNames, void, UserLocationInfo>>;
    using FailureCallback = std::shared_ptr<Events::JSStateCallback<Events::EmptyArgNames, void, std::string>>;

    // Exactly one of the two callbacks is called later (or none while the host does not answer).
    void requestLocationOfUser(const VelmoUser& user, const UserLocationCallback& onLocation,
                               const FailureCallback& onFailure);
    std::size_t pendingCount() const { return requests_.pendingCount(); }

    static void bindScript(Scripting::Binder& binder);

    // The steps of a request: the answer's handler for the user (the pair pending until it
    // runs), and the hand-over of the request to the host's URI delegate.
    UriCallbackFn getFriendSystemLocationUriCallback(const std::string& userId, const UserLocationCallback& onLocation,
                                                     const FailureCallback& onFailure);
    void performRequest(const std::shared_ptr<UriRequest>& request) const { requests_.performRequest(request); }

private:
    HostRequests requests_;
};

}  // namespace BV::Diorel::Infrastructure
