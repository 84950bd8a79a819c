/*
 * Answers questions about the user's own avatar by asking the lens's avatar manager at the moment
 * of the call, with fixed fallbacks when the scene has no manager.
 */
#include "Src/Diorel/Components/Data/AvatoonDataProvider.h"

#include "Src/Common/DelegateSet.h"
#include "Src/Diorel/Core/LensContext.h"
#include "Src/Diorel/Core/ISceneServices.h"
#include "Src/Avatoon/AvatoonManager.h"

namespace BV::Diorel::Components {

namespace {
// Gives null as soon as the scene, its lens context or the context's delegates are absent.
AvatoonManager* managerOf(const Scene* scene) {
    const LensContext* lens = scene ? servicesOf(scene)->getLensContext().get() : nullptr;
    return lens && lens->delegates ? lens->delegates->getAvatoonManager() : nullptr;
}
}  // namespace

// The lookup happens once, here; a manager that turns up later is not noticed.
AvatoonDataProvider::AvatoonDataProvider(Scene* scene) : IDataProvider(scene), manager_(managerOf(scene)) {}

AvatoonDataProvider::~AvatoonDataProvider() = default;

std::shared_ptr<AbstractData> AvatoonDataProvider::getData() const {
    if (!enabled)
        throwNotEnabled("AvatoonDataProvider is not enabled in DataComponent\n");
    return nullptr;
}

// The flag is set even without a manager, so getData then returns null instead of throwing.
void AvatoonDataProvider::enable() {
    enabled = true;
    if (manager_)
        manager_->requestAvatoonFromSCN(true);
}

bool AvatoonDataProvider::isAvatoonAvailable() const {
    return manager_ &&
           manager_->getAvatoonStatus(Avatoon::StickerType::CurrentUserAvatoon) == Avatoon::AvatoonStatus::Available;
}

// A status that is neither Undefined nor Available makes this true and isAvatoonAvailable false;
// Undefined makes both false.
bool AvatoonDataProvider::isAvatoonStatusReady() const {
    return manager_ &&
           manager_->getAvatoonStatus(Avatoon::StickerType::CurrentUserAvatoon) != Avatoon::AvatoonStatus::Undefined;
}

std::string AvatoonDataProvider::getAvatarId() const {
    return manager_ ? manager_->getAvatoonAvatarId() : std::string();
}

std::string AvatoonDataProvider::getSelfieId() const {
    return manager_ ? manager_->getSelfieStickerId() : std::string();
}

}  // namespace BV::Diorel::Components
