#include "Src/Diorel/Infrastructure/ClientInterfaceSystem.h"

#include <algorithm>

#include "Src/Common/ClientInterfaceData.h"
#include "Src/Common/ClientInterfaceDelegate.h"

namespace BV::Diorel::Infrastructure {

void ClientInterfaceSystem::setHost(std::weak_ptr<ClientInterfaceDelegate> delegate, std::string identifier) {
    delegate_ = std::move(delegate);
    identifier_ = std::move(identifier);
}

bool ClientInterfaceSystem::perform(int control, int action) {
    return performWithData(control, action, ClientInterfaceData());
}

bool ClientInterfaceSystem::performWithData(int control, int action, const ClientInterfaceData& data) {
    auto delegate = delegate_.lock();
    if (!delegate || identifier_.empty())
        return false;
    delegate->performAction(identifier_, control, action, data);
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

}  // namespace BV::Diorel::Infrastructure
