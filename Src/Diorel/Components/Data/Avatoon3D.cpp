/*
 * Holds one metadata string, a map of further ones by user id, and the status of the request for
 * them, and lets scripts read all three. Moving the status to Success runs the script's callback,
 * at most once for each callback set. The metadata has to be in place before that, because the
 * callback is given whatever is stored at that moment.
 */
#include "Src/Diorel/Components/Data/Avatoon3D.h"

#include <duktape.h>

#include <map>
#include <utility>

#include "Src/Diorel/Core/Events/ScriptReplies.h"
#include "Src/Diorel/Scripting/Binder.h"
#include "Src/Diorel/Scripting/ScriptCallbackReader.h"

namespace BV::Diorel::Components {

namespace {
// getRequestStatus looks names up with at, which throws for a status that has no entry, so a new
// status needs a name here.
const std::map<RequestStatus, std::string>& statusNames() {
    static const std::map<RequestStatus, std::string> NAMES{
        {RequestStatus::Success, "Available"},
        {RequestStatus::Pending, "InProgress"},
        {RequestStatus::NotAvailable, "Unavailable"},
    };
    return NAMES;
}
}  // namespace

Avatoon3D::Avatoon3D() { friendMetadata_.max_load_factor(1.0f); }

Avatoon3D::~Avatoon3D() = default;

std::string Avatoon3D::getRequestStatus() const { return statusNames().at(requestStatus_); }

void Avatoon3D::setRequestStatus(RequestStatus status) {
    if (status == RequestStatus::Success && !callbackFired_ && metadataCallback_) {
        try {
            (*metadataCallback_)(metadata_);
        } catch (const std::bad_weak_ptr&) {
            // The callback's script engine has gone.
        }
        // The flag is also set when the script engine has gone, so the call is not tried again.
        // Any other exception leaves both the flag and the status as they were.
        callbackFired_ = true;
    }
    requestStatus_ = status;
}

void Avatoon3D::setMetadataCallback(MetadataCallback callback) {
    metadataCallback_ = std::move(callback);
    // A new callback may fire again, but only at the next setRequestStatus with Success; setting
    // it does not run it.
    callbackFired_ = false;
}

std::string Avatoon3D::getMetadataById(const std::string& userId) const {
    const auto found = friendMetadata_.find(userId);
    // An unknown id and a known one with empty metadata both give an empty string.
    return found == friendMetadata_.end() ? std::string() : found->second;
}

void Avatoon3D::setDuotoonMetadataMap(const std::unordered_map<std::string, std::string>& metadata) {
    friendMetadata_ = metadata;
    // Copy assignment also takes over the other map's maximum load factor, so it is set again.
    friendMetadata_.max_load_factor(1.0f);
}

std::vector<std::string> Avatoon3D::getFriendUserIds() const {
    std::vector<std::string> ids;
    ids.reserve(friendMetadata_.size());
    // The map is unordered, so scripts must not rely on the order of the ids.
    for (const auto& [id, metadata] : friendMetadata_)
        ids.push_back(id);
    return ids;
}

void Avatoon3D::bindScript(Scripting::Binder& binder) {
    using Infrastructure::VisibilityLevel::INTERNAL;
    using Infrastructure::VisibilityLevel::RESTRICTED;
    using Self = Avatoon3D;
    binder.beginClass<Self, AbstractData>("Avatoon3D", RESTRICTED);
    binder.addExternalMethod(
        "getMetadata", [](Self& a) { return a.getMetadata(); }, RESTRICTED);
    binder.addExternalMethod(
        "getRequestStatus", [](Self& a) { return a.getRequestStatus(); }, RESTRICTED);
    binder.addExternalMethod(
        "setMetadataCallback",
        [](Self& a, std::shared_ptr<Scripting::ScriptCallback> callback) {
            a.setMetadataCallback(MetadataCallback::element_type::fromScript(Events::holdScriptFunction(callback)));
        },
        RESTRICTED);
    binder.addExternalMethod(
        "getMetadataById", [](Self& a, std::string id) { return a.getMetadataById(id); }, INTERNAL);
    binder.addExternalMethod(
        "getFriendUserIds", [](Self& a) { return a.getFriendUserIds(); }, INTERNAL);
    binder.endClass();
}

}  // namespace BV::Diorel::Components
