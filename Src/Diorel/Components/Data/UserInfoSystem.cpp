/*
 * Answers two script calls about the user's avatar by passing them to the avatar manager of the
 * lens. The manager is looked up again on each call through scene, services, lens context and
 * delegates, so no manager pointer is held between calls. When the scene, lens context, delegates
 * or manager is missing, the status reads "Undefined" and a request does nothing.
 */
#include "Src/Diorel/Components/Data/UserInfoSystem.h"

#include <map>

#include "Src/Common/DelegateSet.h"
#include "Src/Diorel/Core/LensContext.h"
#include "Src/Diorel/Core/ISceneServices.h"
#include "Src/Diorel/Scripting/Binder.h"
#include "Src/Diorel/Scripting/Visibility.h"
#include "Src/Avatoon/AvatoonManager.h"

namespace BV::Diorel::Infrastructure {

namespace {
AvatoonManager* managerOf(const Scene* scene) {
    const LensContext* lens = scene ? servicesOf(scene)->getLensContext().get() : nullptr;
    return lens && lens->delegates ? lens->delegates->getAvatoonManager() : nullptr;
}

// Built on the first call and shared afterwards; a status added to the enumeration needs an entry
// here, or getAvatoonLinkStatus throws for it.
const std::map<Avatoon::AvatoonStatus, std::string>& statusNames() {
    static const std::map<Avatoon::AvatoonStatus, std::string> NAMES{
        {Avatoon::AvatoonStatus::Undefined, "Undefined"},
        {Avatoon::AvatoonStatus::NotAvailable, "NotAvailable"},
        {Avatoon::AvatoonStatus::Available, "Available"},
    };
    return NAMES;
}
}  // namespace

std::string UserInfoSystem::getAvatoonLinkStatus() const {
    const AvatoonManager* manager = managerOf(scene_);
    if (!manager)
        return "Undefined";
    // A status outside the table fails the lookup, and with it the script's call.
    return statusNames().at(manager->getAvatoonStatus(Avatoon::StickerType::CurrentUserAvatoon));
}

void UserInfoSystem::requestAvatoon(bool required) {
    if (AvatoonManager* manager = managerOf(scene_))
        manager->requestAvatoonFromSCN(required);
}

void UserInfoSystem::bindScript(Scripting::Binder& binder) {
    using VisibilityLevel::RESTRICTED;
    binder.beginClass<UserInfoSystem, ScriptObject>("UserInfoSystem", RESTRICTED);
    binder.addExternalMethod(
        "getAvatoonLinkStatus", [](UserInfoSystem& s) { return s.getAvatoonLinkStatus(); }, RESTRICTED);
    binder.addExternalMethod(
        "requestAvatoon", [](UserInfoSystem& s, bool required) { s.requestAvatoon(required); }, RESTRICTED);
    binder.endClass();
}

}  // namespace BV::Diorel::Infrastructure
