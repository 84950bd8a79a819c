/*
 * Asks the host for another user's location and turns the protobuf answer into a UserLocationInfo
 * for a script or native caller. A request first wraps the two callbacks in a handler held by
 * requests_, then travels as a protobuf message to the host's URI delegate. When the host answers,
 * the handler passes the response to the free function answer, which checks the code, parses the
 * payload and calls one callback. Nothing is returned to the caller directly, so both results and
 * failures arrive through the callbacks.
 */
#include "Src/Diorel/Infrastructure/LocationSystem.h"

#include <duktape.h>

#include <utility>

#include "Src/Common/Log.h"
#include "Src/Diorel/Infrastructure/VelmoUser.h"
#include "Src/Diorel/Scripting/Binder.h"
#include "Src/Diorel/Scripting/Duk/Glue/GlueError.h"
#include "Src/Diorel/Scripting/Duk/Glue/Pushers.h"
#include "Src/Diorel/Scripting/ScriptCallbackReader.h"
#include "Src/Diorel/Scripting/Visibility.h"
#include "lenses/user_location_info.pb.h"

namespace BV::Diorel::Infrastructure {

namespace {
// Built on the first call and kept until the program ends, so the returned reference stays valid.
const std::string& locationUri() {
    static const std::string URI = "app://friendsystem/requestLocationForUser";
    return URI;
}

// The scene's thread (or the delegate's, for native callbacks).
void answer(const std::string& userId, const UriResponse& response,
            const LocationSystem::UserLocationCallback& onLocation, const LocationSystem::FailureCallback& onFailure) {
    // Both ends of the range count as success: 200 and 299 go on to parsing, while 199, 304 or 404
    // report a failure without looking at the payload.
    if (response.code < 200 || response.code > 299) {
        (*onFailure)("Failed to get location for user!");
        return;
    }
    const auto [data, size] = response.payload.getDataBuffer();
    velmo::lenses::UserLocationInfo message;
    if (!message.ParseFromArray(data, static_cast<int>(size))) {
        BV_LOG_ERROR("[LocationSystem] received corrupted data for user location from delegate\n");
        (*onFailure)("Failed to parse data from delegate!");
        return;
    }
    // Protobuf getters give defaults for fields that were not sent, so an answer without a
    // position yields latitude and longitude 0.
    UserLocationInfo info;
    info.userId = userId;
    info.latitude = message.latlng().lat();
    info.longitude = message.latlng().lng();
    info.locality = message.locality();
    // An empty name leaves the optional unset, so a reader can tell "no venue" from a venue with
    // text.
    if (!message.venue_name().empty())
        info.venueName = message.venue_name();
    // The seconds are signed but the epoch conversion takes an unsigned value: -1 cast directly
    // would become 18446744073709551615, so zero and negative values both give the epoch itself.
    info.time = DateTime::getDateTimeFromSecondsSinceEpoch(
        message.timestamp().seconds() > 0 ? static_cast<uint64_t>(message.timestamp().seconds()) : 0);
    (*onLocation)(info);
}
}  // namespace

void UserLocationInfo::bindScript(Scripting::Binder& binder) {
    using VisibilityLevel::INTERNAL;
    using Self = UserLocationInfo;
    binder.beginClass<Self>("UserLocationInfo", INTERNAL);
    binder.addReadOnlyProperty([](Self& info) { return info.getLocality(); }, "locality", INTERNAL);
    binder.addReadOnlyProperty([](Self& info) { return info.getVenueName(); }, "venueName", INTERNAL);
    binder.addReadOnlyProperty([](Self& info) { return info.getTime(); }, "time", INTERNAL);
    binder.endClass();
}

LocationSystem::LocationSystem(Scene* scene) : requests_(scene) {}

LocationSystem::~LocationSystem() = default;

// The user id is captured by value, because the handler runs after the caller's string may be
// gone.
UriCallbackFn LocationSystem::getFriendSystemLocationUriCallback(const std::string& userId,
                                                                 const UserLocationCallback& onLocation,
                                                                 const FailureCallback& onFailure) {
    return requests_.makeHandler<UserLocationCallback, FailureCallback>(
        onLocation, onFailure,
        [userId](const UriResponse& response, const UserLocationCallback& ok, const FailureCallback& ko) {
            answer(userId, response, ok, ko);
        });
}

// The id goes both into the handler, which stamps it on the result, and into the message for the
// host. The handler has to exist first, since it is moved into the request.
void LocationSystem::requestLocationOfUser(const VelmoUser& user, const UserLocationCallback& onLocation,
                                           const FailureCallback& onFailure) {
    auto handler = getFriendSystemLocationUriCallback(user.getUserId(), onLocation, onFailure);
    velmo::lenses::UserLocationInfoRequest request;
    request.set_user_id(user.getUserId());
    performRequest(requests_.makeRequest(locationUri(), UriData::fromProtobufMessage(request), std::move(handler)));
}

void LocationSystem::bindScript(Scripting::Binder& binder) {
    using VisibilityLevel::INTERNAL;
    using Function = std::shared_ptr<Scripting::ScriptCallback>;
    binder.beginClass<LocationSystem, ScriptObject>("LocationSystem", INTERNAL);
    binder.addExternalMethod(
        "requestLocationOfUser",
        [](LocationSystem& self, std::shared_ptr<VelmoUser> user, Function onLocation, Function onFailure) {
            // The method below takes a reference, so a null user is turned into a script error,
            // "Argument 0: Value was null...", before it is dereferenced.
            if (!user)
                dukglue::detail::throwArgumentError("Argument %d: Value was null (native function expects reference)",
                                                    0);
            self.requestLocationOfUser(
                *user, UserLocationCallback::element_type::fromScript(Events::holdScriptFunction(onLocation)),
                FailureCallback::element_type::fromScript(Events::holdScriptFunction(onFailure)));
        },
        INTERNAL);
    binder.endClass();
}

}  // namespace BV::Diorel::Infrastructure
