#include "Src/Diorel/Infrastructure/ClientInterfaceSystem.h"

#include <algorithm>

#include "Src/Common/ClientInterfaceData.h"
#include "Src/Common/ClientInterfaceDelegate.h"
#include "Src/Common/DelegateSet.h"
#include "Src/Diorel/LensContext.h"
#include "Src/Diorel/Scene.h"

namespace BV::Diorel::Infrastructure {

void ClientInterfaceSystem::setHost(std::weak_ptr<ClientInterfaceDelegate> delegate, std::string identifier) {
    delegate_ = std::move(delegate);
    identifier_ = std::move(identifier);
}

bool ClientInterfaceSystem::perform(int control, int action) {
    return performWithData(control, action, ClientInterfaceData());
}

bool ClientInterfaceSystem::performWithData(int control, int action, const ClientInterfaceData& data) {
    std::shared_ptr<ClientInterfaceDelegate> delegate = delegate_.lock();
    std::string identifier = identifier_;
    const LensContext* lens = scene_ ? scene_->getLensContext().get() : nullptr;
    if (!delegate && lens && lens->delegates) {
        delegate = lens->delegates->getClientInterfaceDelegate().lock();
        identifier = lens->lensId;
    }
    if (!delegate || identifier.empty())
        return false;
    delegate->performAction(identifier, control, action, data);
    return true;
}

void ClientInterfaceSystem::addExternalImageObserver(IExternalImageObserver* observer) {
    if (observer && std::find(observers_.begin(), observers_.end(), observer) == observers_.end())
        observers_.push_back(observer);
}

void ClientInterfaceSystem::removeExternalImageObserver(IExternalImageObserver* observer) {
    observers_.erase(std::remove(observers_.begin(), observers_.end(), observer), observers_.end());
}

template <typename Image>
void ClientInterfaceSystem::notify(const Image& image, const IExternalImageObserver::FaceRect& faceRect,
                                   int orientation) {
    // An observer may register or leave while it hears of the image.
    const std::vector<IExternalImageObserver*> observers = observers_;
    for (IExternalImageObserver* observer : observers)
        if (std::find(observers_.begin(), observers_.end(), observer) != observers_.end())
            observer->onExternalImageUpdate(image, faceRect, orientation);
}

bool ClientInterfaceSystem::setExternalImage(const std::string& path, const IExternalImageObserver::FaceRect& faceRect,
                                             int orientation) {
    notify(path, faceRect, orientation);
    return true;
}

bool ClientInterfaceSystem::setExternalImage(const std::shared_ptr<const ImageObjC>& image,
                                             const IExternalImageObserver::FaceRect& faceRect, int orientation) {
    notify(image, faceRect, orientation);
    return true;
}

void ClientInterfaceSystem::registerHandler(const std::shared_ptr<IClientInterfaceActionHandler>& handler) {
    if (!handler)
        return;
    std::erase_if(handlers_, [](const auto& weak) { return weak.expired(); });
    for (const auto& weak : handlers_)
        if (weak.lock() == handler)
            return;
    handlers_.push_back(handler);
}

void ClientInterfaceSystem::unregisterHandler(const std::shared_ptr<IClientInterfaceActionHandler>& handler) {
    std::erase_if(handlers_, [&](const auto& weak) {
        auto held = weak.lock();
        return !held || held == handler;
    });
}

void ClientInterfaceSystem::handleAction(int32_t control, int32_t action) const {
    // A handler may (un)register others while it runs.
    const auto handlers = handlers_;
    for (const auto& weak : handlers)
        if (auto handler = weak.lock())
            handler->handleAction(control, action);
}

}  // namespace BV::Diorel::Infrastructure
